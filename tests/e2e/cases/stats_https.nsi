; A statistics server over https, with a certificate from the CA trusted for this run.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  Quillet::InstUnInstInit "${STATS}" "quillet-e2e" "install" 5 "3.0" "tls"
  Quillet::InstUnInstCount 4 "secure" 0 0 0 0 ""
  Quillet::WaitForComplete
  !insertmacro QExpectEmptyStack "https report"
  !insertmacro QEnd
SectionEnd
