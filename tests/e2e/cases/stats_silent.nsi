; Statistics servers that cannot be reached or never answer: WaitForComplete gives the reports
; at most 30 seconds and the installer ends normally.
!include quillet_test.nsh

Section
  !insertmacro QBegin

  ; Nothing listens: the report fails at once and the wait is short.
  Quillet::InstUnInstInit "${CLOSED}" "quillet-e2e" "install" 1 "1.0" "c"
  Quillet::InstUnInstCount 1 "t" 1 1 0 0 ""
  Quillet::WaitForComplete
  !insertmacro QExpectEmptyStack "unreachable server"

  ; A server that never answers holds each report for the 5 s time-outs; eight reports in a row
  ; outlast the 30 s bound.
  Quillet::InstUnInstInit "${STALLED}" "quillet-e2e" "install" 1 "1.0" "c"
  StrCpy $1 0
  ${Do}
    Quillet::InstUnInstCount 1 "t" 1 1 0 0 ""
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= 8
  System::Call 'kernel32::GetTickCount() i.r2'
  Quillet::WaitForComplete
  System::Call 'kernel32::GetTickCount() i.r3'
  IntOp $4 $3 - $2
  !insertmacro QRecord "waited ms" "$4"
  !insertmacro QExpectEmptyStack "silent server"

  !insertmacro QEnd
SectionEnd
