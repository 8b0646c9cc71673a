; Stop, then start at once, while the server draws out the stopped download's headers (under Wine
; the client holds that worker past the stop): the new start gives "0" at once and completes into
; the same file; the worker let go never reports and never touches that file. With four workers
; let go and still held, a start gives -1; once they have ended, starts work again.
!include quillet_download.nsh

Var StaleReports

; The report function of the drawn-out downloads: it must never run.
Function StaleReport
  Pop $0
  IntOp $StaleReports $StaleReports + 1
FunctionEnd

!macro Round n
  !insertmacro QResetReports
  Quillet::DownloadFile "${DL}/headers/8/1000" "${DIR}\same.bin" $R7
  !insertmacro QExpectTop "round ${n}: the drawn-out start" "0"
  Sleep 300
  Quillet::StopDownloadFile
!macroend

Section
  !insertmacro QBegin
  StrCpy $StaleReports 0
  GetFunctionAddress $R7 StaleReport
  GetFunctionAddress $R8 QOnProgress
  !insertmacro Round 1
  !insertmacro QDownload "round 1: the next start" "${DL}/bytes/5000" "${DIR}\same.bin"
  !insertmacro QExpect "round 1: last report" "$QLast" "100"
  !insertmacro Round 2
  !insertmacro QDownload "round 2: the next start" "${DL}/bytes/6000" "${DIR}\same.bin"
  !insertmacro QExpect "round 2: last report" "$QLast" "100"
  !insertmacro Round 3
  !insertmacro QDownload "round 3: the next start" "${DL}/bytes/7000" "${DIR}\same.bin"
  !insertmacro QExpect "round 3: last report" "$QLast" "100"
  !insertmacro QFileSize "${DIR}\same.bin"
  !insertmacro QExpect "the file of round 3" "$QSize" "7000"

  ; A fourth worker let go: four are held now.
  !insertmacro Round 4
  !insertmacro QSentinel
  Quillet::DownloadFile "${DL}/bytes/8000" "${DIR}\same.bin" $R8
  !insertmacro QExpectTop "a start while four are held" "-1"
  !insertmacro QExpectSentinel "a start while four are held"
  !insertmacro QResetReports
  !insertmacro QDownloadWhenFree "once they have ended" "${DL}/bytes/8000" "${DIR}\same.bin"
  !insertmacro QExpect "once they have ended: last report" "$QLast" "100"
  !insertmacro QFileSize "${DIR}\same.bin"
  !insertmacro QExpect "the last file" "$QSize" "8000"
  !insertmacro QExpect "reports of the workers let go" "$StaleReports" "0"
  !insertmacro QEnd
SectionEnd
