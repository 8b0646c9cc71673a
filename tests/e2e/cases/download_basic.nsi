; DownloadFile in a real installer against the loopback download server: progress from
; chunks, empty and unannounced bodies (chunked ones too), a length that is no number, a
; destination folder that does not exist, error statuses, a refused port,
; bodies cut short or longer than announced, servers that close or stall before the body, a
; redirect, the longest URL a string holds, https with a trusted and an untrusted certificate.
; Every case waits inside WaitForFinish while the callback runs.
!include quillet_download.nsh

!macro Case label url file reports size
  !insertmacro QResetReports
  !insertmacro QDownload "${label}" "${url}" "${DIR}\${file}"
  !insertmacro QExpect "${label}: reports" "$QReports" "${reports}"
  !insertmacro QFileSize "${DIR}\${file}"
  !insertmacro QExpect "${label}: file size" "$QSize" "${size}"
!macroend

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup

  !insertmacro Case "chunks 300/300/400" "${DL}/chunks/300,300,400" "chunks.bin" "30 60 100" "1000"
  !insertmacro Case "large file" "${DL}/bytes/3000000" "large.bin" "$QReports" "3000000"
  !insertmacro QExpect "large file: last report" "$QLast" "100"
  !insertmacro Case "query kept" "${DL}/bytes/10?x=1&y=2" "query.bin" "100" "10"
  !insertmacro Case "Content-Length 0" "${DL}/length0" "empty.bin" "100" "0"
  !insertmacro Case "no Content-Length" "${DL}/nolength/500" "nolength.bin" "-1" "none"
  !insertmacro QOldFile "${DIR}\old404.bin"
  !insertmacro Case "404 with an old file" "${DL}/status/404" "old404.bin" "-1" "none"
  ; No range is asked for: a 206 is part of a file, a 416 an error page; only 200 completes.
  !insertmacro Case "206 page" "${DL}/status/206" "partial.bin" "-1" "none"
  !insertmacro Case "416 page" "${DL}/status/416" "range.bin" "-1" "none"
  !insertmacro Case "refused port" "http://127.0.0.1:${CLOSED_PORT}/bytes/10" "refused.bin" "-1" "none"
  !insertmacro Case "closed mid-body" "${DL}/wrong/100000/40000" "cut.bin" "$QReports" "none"
  !insertmacro QExpect "closed mid-body: last report" "$QLast" "-1"
  !insertmacro Case "more than announced" "${DL}/wrong/100/150" "surplus.bin" "100" "100"
  !insertmacro Case "silent server" "${DL}/delay/60000/10" "silent.bin" "-1" "none"
  !insertmacro Case "closed before the headers" "${DL}/close" "close.bin" "-1" "none"
  !insertmacro Case "headers then nothing" "${DL}/stall/100" "stall.bin" "-1" "none"
  !insertmacro Case "chunked, no Content-Length" "${DL}/chunked/3000,5000,7000" "chunked.bin" "-1" "none"
  ; A Content-Length that is no number gives no total (the client reads no body for it).
  !insertmacro Case "Content-Length no number" "${DL}/badlength/20" "badlength.bin" "-1" "none"
  ; Nor does one that is no clean number, or two that differ.
  !insertmacro Case "Content-Length 12abc" "${DL}/length/12abc/12" "len-abc.bin" "-1" "none"
  !insertmacro Case "Content-Length +10" "${DL}/length/+10/10" "len-plus.bin" "-1" "none"
  !insertmacro Case "Content-Length 10, 10" "${DL}/length/10,%2010/10" "len-list.bin" "-1" "none"
  !insertmacro Case "Content-Length 10 and 20" "${DL}/lengths/10,20/10" "len-two.bin" "-1" "none"
  !insertmacro Case "Content-Length 10 twice" "${DL}/lengths/10,10/10" "len-same.bin" "100" "10"
  !insertmacro Case "no folder for the file" "${DL}/bytes/10" "nofolder\x.bin" "-1" "none"
  !insertmacro Case "redirect 302" "${DL}/redirect/302/bytes/10" "redirect.bin" "100" "10"
  ; The longest URL a string of this installer holds (1023 characters) fits the job whole.
  !insertmacro QPad $2 "${DL}/bytes/10?pad=" 1023
  !insertmacro Case "URL of 1023 characters" "$2" "longurl.bin" "100" "10"
  ; https: our CA is trusted in this prefix; the rogue CA is not.
  !insertmacro Case "https" "https://localhost:${HTTPS_PORT}/large/5000" "tls.bin" "$QReports" "5000"
  !insertmacro QExpect "https: last report" "$QLast" "100"
  !insertmacro Case "untrusted certificate" "https://localhost:${ROGUE_PORT}/large/5000" "rogue.bin" "-1" "none"

  !insertmacro QEnd
SectionEnd
