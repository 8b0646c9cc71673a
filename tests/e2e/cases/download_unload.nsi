; The installer ends mid-download, without a stop: at the host's unload the transfer is stopped
; and deletes its partial file (the hook checks after the installer has exited). The worker
; waits for the second piece inside the client meanwhile, so no callback runs while the
; script thread ends.
!include quillet_download.nsh

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup
  !insertmacro QResetReports
  StrCpy $QReleaseOn "first"
  !insertmacro QSentinel
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadFile "${DL}/chunks/4000,196000" "${DIR}\partial.bin" $0
  !insertmacro QExpectTop "started" "0"
  !insertmacro QExpectSentinel "started"
  Quillet::WaitForFinish
  !insertmacro QExpect "the first piece was reported" "$QReports" "2"
  !insertmacro QEnd
SectionEnd
