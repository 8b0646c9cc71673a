; GetProcFilePath and KillProcByFilePath through the real host: the sleeper runs as qsleep.exe
; from a folder on C: (the first program of the Wine session, so the first entry of the snapshot)
; and one on Z:, and as qroot.exe in C:'s root (set up by proc_path.py). Image paths come back
; from the system's device form through the drive list.
!include quillet_test.nsh

!macro Call1 label call expected
  !insertmacro QSentinel
  ${call}
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Call1 "dir: the first of two" "Quillet::GetProcFilePath qsleep.exe" "C:\quillet-e2e\proc_path\a"
  !insertmacro Call1 "dir: in a drive's root" "Quillet::GetProcFilePath qroot.exe" "C:"
  !insertmacro Call1 "dir: letter case of the name counts" "Quillet::GetProcFilePath QSLEEP.EXE" ""
  !insertmacro Call1 "dir: own process" 'Quillet::GetProcFilePath "$EXEFILE"' ""
  !insertmacro Call1 "dir: empty name" 'Quillet::GetProcFilePath ""' ""
  !insertmacro Call1 "dir: no such program" "Quillet::GetProcFilePath quillet-none.exe" ""
  Quillet::GetProcFilePath
  !insertmacro QExpectTop "dir: empty stack" ""
  !insertmacro QExpectEmptyStack "dir: empty stack"

  !insertmacro Call1 "kill: file name only" "Quillet::KillProcByFilePath qsleep.exe" "-1"
  !insertmacro Call1 "kill: empty path" 'Quillet::KillProcByFilePath ""' "-1"
  !insertmacro Call1 "kill: no such path" 'Quillet::KillProcByFilePath "C:\quillet-e2e\proc_path\c\qsleep.exe"' "-1"
  !insertmacro Call1 "kill: own process" 'Quillet::KillProcByFilePath "$EXEPATH"' "-1"
  Quillet::KillProcByFilePath
  !insertmacro QExpectTop "kill: empty stack" "-1"
  !insertmacro QExpectEmptyStack "kill: empty stack"

  ; The copy on Z:, named in upper case; the one on C: stays and is then found first still.
  !insertmacro Call1 "kill: the copy on Z:" 'Quillet::KillProcByFilePath "${SLEEP_B_UPPER}"' "0"
  !insertmacro Call1 "kill: the copy on C: remains" "Quillet::GetProcFilePath qsleep.exe" "C:\quillet-e2e\proc_path\a"
  !insertmacro Call1 "kill: in the root" 'Quillet::KillProcByFilePath "c:\QROOT.EXE"' "0"
  ; 255 characters: the system's device form of the path is longer than 259.
  !insertmacro Call1 "dir: a path of 255 characters" "Quillet::GetProcFilePath qdeep.exe" "${DEEP_DIR}"
  !insertmacro Call1 "kill: a path of 255 characters" 'Quillet::KillProcByFilePath "${DEEP_EXE}"' "0"
  !insertmacro Call1 "kill: the first program of the session" 'Quillet::KillProcByFilePath "C:\quillet-e2e\proc_path\a\qsleep.exe"' "0"

  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
