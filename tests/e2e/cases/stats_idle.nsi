; The sender keeps its connection between reports; a server that closed it while it lay idle
; must cost no report: the second event, counted after that, arrives on a new connection.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  Quillet::InstUnInstInit "${STATS}" "quillet-e2e" "install" 7 "2.0" "idle"
  Quillet::InstUnInstCount 1 "first" 1 1 0 0 ""
  !insertmacro QSentinel
  Quillet::WaitForComplete
  !insertmacro QExpectSentinel "WaitForComplete"
  Sleep 1000
  Quillet::InstUnInstCount 1 "second" 1 2 0 0 ""
  !insertmacro QSentinel
  Quillet::WaitForComplete
  !insertmacro QExpectSentinel "WaitForComplete"
  !insertmacro QEnd
SectionEnd
