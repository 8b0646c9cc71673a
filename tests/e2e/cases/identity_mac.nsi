; GetMinMacAddress after the hook marked every adapter Wine lists as physical: the export pushes
; the smallest address in plain form (the hook compares it with what Linux reports), twice alike.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  !insertmacro QSentinel
  Quillet::GetMinMacAddress
  Pop $0
  !insertmacro QRecord "min mac" "$0"
  !insertmacro QExpectSentinel "GetMinMacAddress"
  !insertmacro QExpectEmptyStack "GetMinMacAddress"

  Quillet::GetMinMacAddress
  !insertmacro QExpectTop "GetMinMacAddress again" "$0"
  !insertmacro QExpectEmptyStack "GetMinMacAddress again"
  !insertmacro QEnd
SectionEnd
