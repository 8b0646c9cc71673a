; Statistics at volume: COUNT events counted in a row must all arrive, in the order they were
; counted (content id i for the i-th). The tick counts around the calls are recorded for the
; hook (and the benchmark that runs this installer).
!include quillet_test.nsh

Var Index
Var TickFirst
Var TickCounted
Var TickWaited

Section
  !insertmacro QBegin
  Quillet::InstUnInstInit "${STATS}" "${APPKEY}" "install" 7 "3.0" "volume"

  StrCpy $Index 1
  System::Call "kernel32::GetTickCount() i .s"
  Pop $TickFirst
  count:
    Quillet::InstUnInstCount 1 "volume" 1 $Index 0 0 ""
    IntOp $Index $Index + 1
    IntCmp $Index ${COUNT} count count
  System::Call "kernel32::GetTickCount() i .s"
  Pop $TickCounted
  !insertmacro QSentinel
  Quillet::WaitForComplete
  System::Call "kernel32::GetTickCount() i .s"
  Pop $TickWaited
  !insertmacro QExpectSentinel "WaitForComplete"

  !insertmacro QRecord "tick_first" "$TickFirst"
  !insertmacro QRecord "tick_counted" "$TickCounted"
  !insertmacro QRecord "tick_waited" "$TickWaited"
  !insertmacro QEnd
SectionEnd
