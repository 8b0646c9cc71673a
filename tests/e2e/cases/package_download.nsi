; DownloadMarlin in a real installer: the JSON answer names the package, which is downloaded
; with progress; every answer shape that names none gives one -1 and no file; a 404 answer
; with valid JSON is still used; the request carries the script's method, headers and body;
; a request that the server closes, redirects or answers with 300 MiB; arguments at and one past
; their limits.
!include quillet_download.nsh

!macro Package label url reports size
  !insertmacro QResetReports
  !insertmacro QSentinel
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadMarlin "${DIR}\${label}.bin" $0 "${url}" "GET" "" ""
  !insertmacro QExpectTop "${label}: started" "0"
  !insertmacro QExpectSentinel "${label}"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
  !insertmacro QExpect "${label}: last report" "$QLast" "${reports}"
  !insertmacro QFileSize "${DIR}\${label}.bin"
  !insertmacro QExpect "${label}: file size" "$QSize" "${size}"
!macroend

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup

  !insertmacro Package "good" "${DL}/answer/good" "100" "5000"
  !insertmacro Package "spaced" "${DL}/answer/spaced" "100" "5000"
  !insertmacro Package "extra-members" "${DL}/answer/extra-members" "100" "5000"
  !insertmacro Package "first-wins" "${DL}/answer/first-wins" "100" "5000"
  !insertmacro Package "answer-404" "${DL}/answer404/good" "100" "5000"
  !insertmacro Package "status-1" "${DL}/answer/status-1" "-1" "none"
  !insertmacro Package "status-string" "${DL}/answer/status-string" "-1" "none"
  !insertmacro Package "status-float" "${DL}/answer/status-float" "-1" "none"
  !insertmacro Package "no-status" "${DL}/answer/no-status" "-1" "none"
  !insertmacro Package "no-info" "${DL}/answer/no-info" "-1" "none"
  !insertmacro Package "info-array" "${DL}/answer/info-array" "-1" "none"
  !insertmacro Package "no-url" "${DL}/answer/no-url" "-1" "none"
  !insertmacro Package "url-number" "${DL}/answer/url-number" "-1" "none"
  !insertmacro Package "url-empty" "${DL}/answer/url-empty" "-1" "none"
  !insertmacro Package "root-array" "${DL}/answer/root-array" "-1" "none"
  !insertmacro Package "trailing" "${DL}/answer/trailing" "-1" "none"
  !insertmacro Package "not-json" "${DL}/answer/not-json" "-1" "none"
  !insertmacro Package "empty" "${DL}/answer/empty" "-1" "none"
  !insertmacro QOldFile "${DIR}\missing-package.bin"
  !insertmacro Package "missing-package" "${DL}/answer/missing-package" "-1" "none"
  !insertmacro QOldFile "${DIR}\partial-package.bin"
  !insertmacro Package "partial-package" "${DL}/answer/partial-package" "-1" "none"
  !insertmacro Package "unclean-package" "${DL}/answer/unclean-package" "-1" "none"
  !insertmacro Package "refused-port" "http://127.0.0.1:${CLOSED_PORT}/answer/good" "-1" "none"
  !insertmacro Package "closed" "${DL}/close" "-1" "none"
  !insertmacro Package "redirect" "${DL}/redirect/302/answer/good" "100" "5000"
  ; A 300 MiB answer: no crash and no hang, one -1, and the next call works.
  !insertmacro Package "huge-answer" "${DL}/stream/314572800" "-1" "none"
  !insertmacro Package "after-huge" "${DL}/answer/good" "100" "5000"
  ; A valid answer is read up to 1 MiB; a longer one (64 MiB here) is refused without being held.
  !insertmacro Package "answer-1mib" "${DL}/bigjson/1048576" "100" "5000"
  !insertmacro Package "answer-64mib" "${DL}/bigjson/67108864" "-1" "none"
  ; An answer that goes on past 1 MiB (a blank every 0.5 s) is refused once its byte past 1 MiB
  ; is in, without waiting for its end.
  !insertmacro Package "answer-endless" "${DL}/endless/1048577" "-1" "none"

  ; Argument lengths at and one past each limit. A path of 255 characters is taken.
  !insertmacro QResetReports
  !insertmacro QPad $2 "${DIR}\path255-" 255
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadMarlin "$2" $0 "${DL}/answer/good" "GET" "" ""
  !insertmacro QExpectTop "path of 255: started" "0"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
  !insertmacro QExpect "path of 255: last report" "$QLast" "100"
  !insertmacro QFileSize "$2"
  !insertmacro QExpect "path of 255: file size" "$QSize" "5000"
  ; 256 characters: refused before the request arguments are taken.
  !insertmacro QPad $2 "${DIR}\path256-" 256
  !insertmacro QSentinel
  Quillet::DownloadMarlin "$2" $0 "${DL}/answer/good?path256" "GET" "" ""
  !insertmacro QExpectTop "path of 256" "-1"
  !insertmacro QExpectTop "path of 256: URL left" "${DL}/answer/good?path256"
  !insertmacro QExpectTop "path of 256: method left" "GET"
  !insertmacro QExpectTop "path of 256: headers left" ""
  !insertmacro QExpectTop "path of 256: body left" ""
  !insertmacro QExpectSentinel "path of 256"
  ; A request URL of 511 characters is sent whole; one of 512 takes every argument and gives -1.
  !insertmacro QResetReports
  !insertmacro QPad $2 "${DL}/answer/good?url511=" 511
  Quillet::DownloadMarlin "${DIR}\url511.bin" $0 "$2" "GET" "" ""
  !insertmacro QExpectTop "URL of 511: started" "0"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
  !insertmacro QExpect "URL of 511: last report" "$QLast" "100"
  !insertmacro QPad $2 "${DL}/answer/good?url512=" 512
  !insertmacro QResetReports
  !insertmacro QSentinel
  Quillet::DownloadMarlin "${DIR}\url512.bin" $0 "$2" "GET" "" ""
  !insertmacro QExpectTop "URL of 512" "-1"
  !insertmacro QExpectSentinel "URL of 512: every argument taken"
  Sleep 300
  !insertmacro QExpect "URL of 512: reports" "$QReports" ""
  ; The header argument is cut to 511 characters.
  !insertmacro QResetReports
  !insertmacro QPad $2 "X-Long: " 600
  Quillet::DownloadMarlin "${DIR}\header.bin" $0 "${DL}/answer/good?header" "GET" "$2" ""
  !insertmacro QExpectTop "long header: started" "0"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
  !insertmacro QExpect "long header: last report" "$QLast" "100"

  ; The request as the script wrote it: method, header lines (empty pieces skipped), UTF-8 body.
  !insertmacro QResetReports
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadMarlin "${DIR}\post.bin" $0 "${DL}/answer/good?from=e2e" "POST" "X-One: 1,,X-Two: two" "ask é"
  !insertmacro QExpectTop "POST: started" "0"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
  !insertmacro QExpect "POST: last report" "$QLast" "100"

  ; Refusals before the request arguments are taken: they stay on the stack.
  !insertmacro QSentinel
  Quillet::DownloadMarlin "${DIR}\zero.bin" 0 "${DL}/answer/good" "GET" "H: v" "b"
  !insertmacro QExpectTop "callback 0" "-1"
  !insertmacro QExpectTop "callback 0: URL left" "${DL}/answer/good"
  !insertmacro QExpectTop "callback 0: method left" "GET"
  !insertmacro QExpectTop "callback 0: headers left" "H: v"
  !insertmacro QExpectTop "callback 0: body left" "b"
  !insertmacro QExpectSentinel "callback 0"
  Quillet::DownloadMarlin
  !insertmacro QExpectTop "empty stack" "-1"
  !insertmacro QExpectEmptyStack "empty stack"

  !insertmacro QEnd
SectionEnd
