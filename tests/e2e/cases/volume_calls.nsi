; Calls in a row, as a long-running installer makes them: 1000 requests, 300 downloads each
; run to its end, 300 downloads stopped at once. Every call must
; give its own answer (no handle, thread or busy flag left behind by an earlier one) and the
; stack must stay as it was.
!include quillet_download.nsh

Var Count
Var Bad

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup
  !insertmacro QSentinel

  StrCpy $Count 0
  StrCpy $Bad 0
  ${Do}
    Quillet::HttpRequest "${ECHO}/echo?n=$Count" "GET" "X-N: $Count" ""
    Pop $0
    ${If} $0 != "GET /echo?n=$Count 0:"
      IntOp $Bad $Bad + 1
    ${EndIf}
    IntOp $Count $Count + 1
  ${LoopUntil} $Count >= 1000
  !insertmacro QExpect "1000 requests: wrong answers" "$Bad" "0"

  StrCpy $Count 0
  StrCpy $Bad 0
  ${Do}
    !insertmacro QResetReports
    GetFunctionAddress $0 QOnProgress
    Quillet::DownloadFile "${DL}/bytes/1000" "${DIR}\whole.bin" $0
    Pop $1
    ${If} $1 == "0"
      Quillet::WaitForFinish
    ${EndIf}
    Quillet::StopDownloadFile
    ${If} "$1 $QLast" != "0 100"
      ${If} $Bad == 0
        !insertmacro QRecord "first wrong end" "$Count: $1 [$QReports]"
      ${EndIf}
      IntOp $Bad $Bad + 1
    ${EndIf}
    IntOp $Count $Count + 1
  ${LoopUntil} $Count >= 300
  !insertmacro QExpect "300 whole downloads: wrong ends" "$Bad" "0"
  !insertmacro QFileSize "${DIR}\whole.bin"
  !insertmacro QExpect "300 whole downloads: last file" "$QSize" "1000"

  ; Stopped at once: whatever stage the worker reached, the stop waits for its end, so the
  ; next start is never refused as busy.
  StrCpy $Count 0
  StrCpy $Bad 0
  ${Do}
    !insertmacro QResetReports
    GetFunctionAddress $0 QOnProgress
    Quillet::DownloadFile "${DL}/slow/100000" "${DIR}\stopped.bin" $0
    Pop $1
    Quillet::StopDownloadFile
    ${If} $1 != "0"
      IntOp $Bad $Bad + 1
    ${EndIf}
    IntOp $Count $Count + 1
  ${LoopUntil} $Count >= 300
  !insertmacro QExpect "300 stopped downloads: refused starts" "$Bad" "0"
  !insertmacro QFileSize "${DIR}\stopped.bin"
  !insertmacro QExpect "300 stopped downloads: no partial file" "$QSize" "none"

  !insertmacro QExpectSentinel "after every call"
  !insertmacro QEnd
SectionEnd
