; GetOSVersion and GetSystemVersion push one text each and pop nothing; the hook runs this
; installer once per Windows version Wine can report and judges the recorded values.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  !insertmacro QSentinel
  Quillet::GetOSVersion
  Pop $0
  !insertmacro QRecord "os version" "$0"
  !insertmacro QExpectSentinel "GetOSVersion"
  !insertmacro QExpectEmptyStack "GetOSVersion"

  !insertmacro QSentinel
  Quillet::GetSystemVersion
  Pop $0
  !insertmacro QRecord "system version" "$0"
  !insertmacro QExpectSentinel "GetSystemVersion"
  !insertmacro QExpectEmptyStack "GetSystemVersion"
  !insertmacro QEnd
SectionEnd
