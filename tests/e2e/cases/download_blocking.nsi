; Quillet::Download in a real installer against the loopback transfer server: a whole file, a
; body cut at half continued (by ETag and by date), a server that ignores Range, one whose file
; changed between tries, a connection that ends or is reset before the answer or ends inside its
; headers, tries again after 503 and after Retry-After, no try again after a 404,
; digests right and wrong, options that shape the request, an unknown option, a folder that does
; not exist and a refused port. Each call leaves its one result above the sentinel.
!include quillet_test.nsh

!macro Fetch label expected args
  !insertmacro QSentinel
  Quillet::Download ${args}
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

!macro Old path
  FileOpen $R0 "${path}" w
  FileWrite $R0 "old content"
  FileClose $R0
!macroend

Section
  !insertmacro QBegin

  !insertmacro Fetch "whole" "OK" '"${DL}/file/100000/a" "${DIR}\whole.bin"'
  !insertmacro Fetch "resume" "OK" '/RETRY 1 /RESUME "${DL}/cut/300000/a" "${DIR}\resume.bin"'
  !insertmacro Fetch "resume by date" "OK" '/RESUME /RETRY 1 "${DL}/lastmod/300000/a" "${DIR}\lastmod.bin"'
  !insertmacro Fetch "weak ETag restarts" "OK" '/RESUME /RETRY 1 "${DL}/weak/300000/a" "${DIR}\weak.bin"'
  !insertmacro Fetch "Range ignored" "OK" '/RETRY 1 /RESUME "${DL}/norange/300000/a" "${DIR}\norange.bin"'
  !insertmacro Fetch "file changed" "OK" '/RETRY 1 /RESUME "${DL}/etag/300000/a" "${DIR}\etag.bin"'
  !insertmacro Fetch "no resume" "OK" '/RETRY 1 "${DL}/cut/300000/b" "${DIR}\noresume.bin"'
  !insertmacro Old "${DIR}\cut.bin"
  !insertmacro Fetch "cut, no try again" "answer cut short" '"${DL}/cut/300000/c" "${DIR}\cut.bin"'
  !insertmacro Fetch "closed before the answer" "OK" '/RETRY 1 "${DL}/closed/1000/a" "${DIR}\closed.bin"'
  !insertmacro Fetch "reset before the answer" "OK" '/RETRY 1 "${DL}/reset/1000/a" "${DIR}\reset.bin"'
  !insertmacro Old "${DIR}\cuthead.bin"
  !insertmacro Fetch "cut inside the headers" "answer cut short" '"${DL}/cuthead/1000/a" "${DIR}\cuthead.bin"'
  !insertmacro Fetch "503 then 200" "OK" '/RETRY 2 "${DL}/flaky/503/1000/a" "${DIR}\flaky.bin"'
  !insertmacro Fetch "Retry-After" "OK" '/RETRY 1 "${DL}/retryafter/2/1000/a" "${DIR}\after.bin"'
  !insertmacro Fetch "404" "HTTP 404" '/RETRY 3 "${DL}/status/404" "${DIR}\404.bin"'
  !insertmacro Fetch "503, no try again" "HTTP 503" '"${DL}/status/503" "${DIR}\503.bin"'
  !insertmacro Fetch "right MD5" "OK" '/MD5 ${MD5_1000} "${DL}/file/1000/m" "${DIR}\md5.bin"'
  !insertmacro Fetch "right SHA-1" "OK" '/SHA1 ${SHA1_1000} "${DL}/file/1000/s" "${DIR}\sha1.bin"'
  !insertmacro Fetch "right SHA-256" "OK" '/SHA256 ${SHA256_1000} "${DL}/file/1000/s2" "${DIR}\sha256.bin"'
  !insertmacro Old "${DIR}\hash.bin"
  !insertmacro Fetch "wrong hash" "checksum mismatch" '/RETRY 3 /SHA256 ${SHA256_OTHER} "${DL}/file/1000/h" "${DIR}\hash.bin"'
  !insertmacro Fetch "unknown option" "unknown option /FOO" '/FOO "${DL}/file/10/u" "${DIR}\unknown.bin"'
  !insertmacro Fetch "unknown option with a value" "unknown option /BAR" '/BAR 5 "${DL}/file/10/u" "${DIR}\unknown.bin"'
  !insertmacro Fetch "options" "OK" '/UA "MyInstaller/1.0" /HEADER "X-Test: yes" /TIMEOUT 20 "${DL}/file/10/o" "${DIR}\options.bin"'
  !insertmacro Fetch "no folder" "cannot write file" '"${DL}/file/10/n" "${DIR}\nofolder\x.bin"'
  !insertmacro Fetch "refused port" "could not connect" '"http://127.0.0.1:${CLOSED_PORT}/file/10" "${DIR}\refused.bin"'

  !insertmacro QEnd
SectionEnd
