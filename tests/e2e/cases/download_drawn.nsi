; A stop while a server draws out the answer's headers (30 lines a second apart): the stop
; returns within a few seconds whatever the client does with the closed handle; the worker, let
; go, reports nothing and writes no file; a new download starts at once and works, and the
; installer ends cleanly.
!include quillet_download.nsh

Var Began
Var Took

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup
  !insertmacro QResetReports
  !insertmacro QSentinel
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadFile "${DL}/headers/30/1000" "${DIR}\drawn.bin" $0
  !insertmacro QExpectTop "drawn out: started" "0"
  !insertmacro QExpectSentinel "drawn out: started"
  ; Into the headers' wait (the first line comes at once, the next after a second).
  Sleep 1500
  System::Call "kernel32::GetTickCount() i .s"
  Pop $Began
  Quillet::StopDownloadFile
  System::Call "kernel32::GetTickCount() i .s"
  Pop $Took
  IntOp $Took $Took - $Began
  !insertmacro QRecord "stop took (ms)" "$Took"
  ${If} $Took < 5000
    !insertmacro QExpect "the stop returned within 5 s" "yes" "yes"
  ${Else}
    !insertmacro QExpect "the stop returned within 5 s" "$Took ms" "yes"
  ${EndIf}

  !insertmacro QDownload "a start after the stop" "${DL}/bytes/1000" "${DIR}\after.bin"
  !insertmacro QExpect "the stopped download reported nothing" "$QReports" "100"
  !insertmacro QFileSize "${DIR}\drawn.bin"
  !insertmacro QExpect "the stopped download wrote no file" "$QSize" "none"
  !insertmacro QFileSize "${DIR}\after.bin"
  !insertmacro QExpect "the new download's file" "$QSize" "1000"
  !insertmacro QEnd
SectionEnd
