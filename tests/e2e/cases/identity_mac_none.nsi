; GetMinMacAddress in a prefix without network class entries: no adapter counts as physical,
; so the export pushes an empty text, and nothing else.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  !insertmacro QSentinel
  Quillet::GetMinMacAddress
  !insertmacro QExpectTop "GetMinMacAddress without class entries" ""
  !insertmacro QExpectSentinel "GetMinMacAddress without class entries"
  !insertmacro QExpectEmptyStack "GetMinMacAddress without class entries"
  !insertmacro QEnd
SectionEnd
