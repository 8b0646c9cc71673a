; The plug-in carries the project's version where scripts read it: GetDLLVersion on the copy
; NSIS unpacked for its first call. The hook defines VERSION (major.minor.patch).
!include quillet_test.nsh

Section
  !insertmacro QBegin
  Quillet::UnLoad
  ClearErrors
  GetDLLVersion "$PLUGINSDIR\Quillet.dll" $0 $1
  ${If} ${Errors}
    StrCpy $2 "no version resource"
  ${Else}
    IntOp $R0 $0 >> 16
    IntOp $R1 $0 & 0xFFFF
    IntOp $R2 $1 >> 16
    IntOp $R3 $1 & 0xFFFF
    StrCpy $2 "$R0.$R1.$R2.$R3"
  ${EndIf}
  !insertmacro QExpect "GetDLLVersion" "$2" "${VERSION}.0"
  !insertmacro QEnd
SectionEnd
