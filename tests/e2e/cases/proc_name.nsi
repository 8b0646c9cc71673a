; FindProc and KillProc through the real host: two copies of the sleeper run as qsleep.exe from
; two folders, after the first program of the Wine session, qfirst.exe (set up by proc_name.py).
; Name rules: FindProc ignores the case of ASCII letters, KillProc does not; the installer's own
; process is never found or ended.
!include quillet_test.nsh

!macro Call1 label call expected
  !insertmacro QSentinel
  ${call}
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Call1 "find: same name" "Quillet::FindProc qsleep.exe" "0"
  !insertmacro Call1 "find: ASCII letters in another case" "Quillet::FindProc QSleep.EXE" "0"
  ; Under Wine the first entry of the snapshot is this program, not the idle process.
  !insertmacro Call1 "find: the first program of the session" "Quillet::FindProc qfirst.exe" "0"
  !insertmacro Call1 "find: without extension" "Quillet::FindProc qsleep" "-1"
  !insertmacro Call1 "find: with a directory" 'Quillet::FindProc "${SLEEP_A}"' "-1"
  !insertmacro Call1 "find: no such program" "Quillet::FindProc quillet-none.exe" "-1"
  ; 199 characters are taken; a longer name is not cut to find the process its start names.
  !insertmacro Call1 "find: a name of 199" "Quillet::FindProc ${LONG_NAME}" "0"
  !insertmacro Call1 "find: a name of 200" "Quillet::FindProc ${LONG_NAME}x" "-1"
  !insertmacro Call1 "find: own process" 'Quillet::FindProc "$EXEFILE"' "-1"
  Quillet::FindProc
  !insertmacro QExpectTop "find: empty stack" "-1"
  !insertmacro QExpectEmptyStack "find: empty stack"

  !insertmacro Call1 "kill: another letter case" "Quillet::KillProc QSLEEP.EXE" "-1"
  !insertmacro Call1 "kill: another letter case ended nothing" "Quillet::FindProc qsleep.exe" "0"
  !insertmacro Call1 "kill: own process" 'Quillet::KillProc "$EXEFILE"' "-1"
  !insertmacro Call1 "kill: empty name" 'Quillet::KillProc ""' "-1"
  !insertmacro Call1 "kill: with a directory" 'Quillet::KillProc "${SLEEP_A}"' "-1"
  Quillet::KillProc
  !insertmacro QExpectTop "kill: empty stack" "-1"
  !insertmacro QExpectEmptyStack "kill: empty stack"

  ; Both copies end; the first program, under another name, stays.
  !insertmacro Call1 "kill: both copies" "Quillet::KillProc qsleep.exe" "0"
  StrCpy $1 0
  ${Do}
    Quillet::FindProc qsleep.exe
    Pop $0
    ${IfThen} $0 == "-1" ${|} ${ExitDo} ${|}
    IntOp $1 $1 + 1
    Sleep 100
  ${LoopWhile} $1 < 50
  !insertmacro QExpect "kill: copies gone" "$0" "-1"
  !insertmacro Call1 "kill: none left" "Quillet::KillProc qsleep.exe" "-1"
  !insertmacro Call1 "kill: the first program still runs" "Quillet::FindProc qfirst.exe" "0"

  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
