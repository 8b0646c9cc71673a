; Quillet::Download where the network is in the way: a server that never answers and one whose
; body stalls (both past a 2-second time-out), one that draws its headers out past the time-out, https with a trusted and with an unknown
; certificate, a body cut at half and continued through a real forward proxy, and a proxy that
; wants credentials; and DownloadFile against headers drawn out past its time-out.
!include quillet_download.nsh

!define SETTINGS_KEY "Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"

!macro Fetch label expected args
  !insertmacro QSentinel
  Quillet::Download ${args}
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Fetch "headers never come" "timeout" '/TIMEOUT 2 "${DL}/hold" "${DIR}\hold.bin"'
  !insertmacro Fetch "body stalls" "timeout" '/TIMEOUT 2 "${DL}/stall/1000" "${DIR}\stall.bin"'
  !insertmacro Fetch "headers drawn out" "answer cut short" '/TIMEOUT 1 "${SLOW}/headers/3/2500" "${DIR}\slowheaders.bin"'
  !insertmacro Fetch "https" "OK" '"https://localhost:${TLS_PORT}/file/50000/t" "${DIR}\tls.bin"'
  !insertmacro Fetch "unknown certificate" "certificate not trusted" '/RETRY 2 "https://localhost:${ROGUE_PORT}/file/10" "${DIR}\rogue.bin"'

  WriteRegBin HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings" ${PROXIED}
  !insertmacro Fetch "resume behind the proxy" "OK" '/RETRY 1 /RESUME "${ORIGIN}/cut/200000/p" "${DIR}\proxied.bin"'
  WriteRegBin HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings" ${REFUSING}
  !insertmacro Fetch "proxy wants credentials" "proxy refused" '/RETRY 2 "${ORIGIN}/file/10/r" "${DIR}\refused.bin"'
  DeleteRegValue HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings"

  ; The background download meets the same drawn-out headers past its 3-second time-out.
  !insertmacro QWaitSetup
  !insertmacro QResetReports
  !insertmacro QDownload "DownloadFile, headers drawn out" "${SLOW}/headers/3/4500" "${DIR}\slowheaders-bg.bin"
  !insertmacro QExpect "DownloadFile, headers drawn out: reports" "$QReports" "-1"

  !insertmacro QEnd
SectionEnd
