; The macros of Quillet.nsh in a real installer: the statistics macros send their events, the
; single-copy macro holds its mutex and leaves the variables alone, and for a name another
; process holds it quits the installation (here a section, so .onInstFailed records the end).
; The hook defines QUILLET_INCLUDE (the folder of Quillet.nsh), STATS and HELD.
!include quillet_test.nsh
!addincludedir "${QUILLET_INCLUDE}"
!include Quillet.nsh

Var Reached

Section
  !insertmacro QBegin
  !insertmacro QuilletStatsInit "${STATS}" "quillet-e2e" "install" 5 "3.1" "macros"
  !insertmacro QuilletStatsCount 1 "setup" ""
  !insertmacro QuilletStatsCountItem 3 "addon" 42 "lang=en"
  !insertmacro QuilletStatsWait

  StrCpy $0 "kept"
  !insertmacro QSentinel
  !insertmacro QuilletSingleCopy "Quillet.Test.Macros" "unused"
  !insertmacro QExpectSentinel "single copy, first"
  !insertmacro QExpect "single copy keeps $$0" "$0" "kept"
  Quillet::_CreateMutex "Quillet.Test.Macros"
  !insertmacro QExpectTop "the single-copy mutex is held" "-1"

  StrCpy $Reached "held name"
  !insertmacro QuilletSingleCopy "${HELD}" "Setup is already running."
  StrCpy $Reached "past the held name"
SectionEnd

Function .onInstFailed
  !insertmacro QExpect "a held name quits" "$Reached" "held name"
  !insertmacro QEnd
  ${If} $QFailed == 0
    SetErrorLevel 0
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  !insertmacro QExpect "a held name quits" "$Reached" "held name"
  !insertmacro QEnd
FunctionEnd
