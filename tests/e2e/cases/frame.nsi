; The frame through the real host: CompareVersion's table, the stack left as it was, UnLoad,
; missing arguments, and the library kept loaded after a call.
!include quillet_test.nsh

!macro Version a b expected
  !insertmacro QSentinel
  Quillet::CompareVersion "${a}" "${b}"
  !insertmacro QExpectTop "CompareVersion '${a}' '${b}'" "${expected}"
  !insertmacro QExpectSentinel "CompareVersion '${a}' '${b}'"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Version "1.10" "1.9" "1"
  !insertmacro Version "1.9" "1.10" "-1"
  !insertmacro Version "1.0" "1" "0"
  !insertmacro Version "1.0.0.1" "1" "1"
  !insertmacro Version "2" "10" "-1"
  !insertmacro Version "007" "7" "0"
  !insertmacro Version ".5" "0.5" "1"
  !insertmacro Version "..." "0" "0"
  !insertmacro Version "1..2" "1.2" "0"
  !insertmacro Version "1.2a" "1" "9"
  !insertmacro Version "1.2 " "1" "9"
  !insertmacro Version "-1" "1" "9"
  !insertmacro Version "" "1" "9"
  !insertmacro Version "1" "" "9"
  !insertmacro Version "99999999999" "2147483647" "0"
  !insertmacro Version "111111111111111111111111111111111111111111111111111111111111111.1" "111111111111111111111111111111111111111111111111111111111111111.2" "0"
  !insertmacro Version "1.éa" "1" "9"

  ; Fewer arguments than the export takes: "9" and nothing else.
  Quillet::CompareVersion
  !insertmacro QExpectTop "CompareVersion with no arguments" "9"
  !insertmacro QExpectEmptyStack "CompareVersion with no arguments"
  Push "1.2"
  Quillet::CompareVersion
  !insertmacro QExpectTop "CompareVersion with one argument" "9"
  !insertmacro QExpectEmptyStack "CompareVersion with one argument"

  ; UnLoad pops nothing and pushes nothing.
  Push "below"
  Push "top"
  Quillet::UnLoad
  !insertmacro QExpectTop "UnLoad: top" "top"
  !insertmacro QExpectTop "UnLoad: below" "below"
  !insertmacro QExpectEmptyStack "UnLoad"

  ; The library stays loaded after a call, although no /NOUNLOAD was given.
  Quillet::CompareVersion "1" "1"
  Pop $0
  System::Call 'kernel32::GetModuleHandle(t "$PLUGINSDIR\Quillet.dll") p.r0'
  ${If} $0 P<> 0
    StrCpy $0 "loaded"
  ${Else}
    StrCpy $0 "unloaded"
  ${EndIf}
  !insertmacro QExpect "Quillet.dll still loaded after a call" "$0" "loaded"

  !insertmacro QEnd
SectionEnd
