; The process, service, checksum, path and shell exports 1000 times in a row, as a long-running
; installer may call them. Every call must keep giving its own answer, and none may leave a
; handle behind (snapshot, process, token, service manager, service, file, CryptoAPI context or
; mutex): the wine server hands out the lowest free handle slot, so a mutex made after the
; rounds gets the same handle value as one made and closed before them only when every
; handle opened in between was closed again. The hook starts qrow.exe and makes a stopped service.
!include quillet_test.nsh

Var Round
Var Bad
Var First

; Counts a wrong answer and records the first few.
!macro Expect label call expected
  ${call}
  Pop $0
  ${If} $0 != "${expected}"
    IntOp $Bad $Bad + 1
    ${If} $Bad < 10
      !insertmacro QRecord "round $Round: ${label}" "$0"
    ${EndIf}
  ${EndIf}
!macroend

Section
  !insertmacro QBegin
  !insertmacro QSentinel

  Quillet::_CreateMutex "Quillet.Row.Probe"
  Pop $First
  Quillet::_CloseHandle $First

  StrCpy $Round 0
  StrCpy $Bad 0
  ${Do}
    !insertmacro Expect "FindProc" "Quillet::FindProc QROW.EXE" "0"
    !insertmacro Expect "KillProc" "Quillet::KillProc qrow-none.exe" "-1"
    !insertmacro Expect "GetProcFilePath" "Quillet::GetProcFilePath qrow.exe" "${ROW_DIR}"
    !insertmacro Expect "KillProcByFilePath" 'Quillet::KillProcByFilePath "${ROW_DIR}\qrow-none.exe"' "-1"
    !insertmacro Expect "_StopService" "Quillet::_StopService ${SVC}" "0"
    !insertmacro Expect "_DeleteService" "Quillet::_DeleteService QuilletE2ENoSuchService" "-1"
    !insertmacro Expect "MD5" 'Quillet::FileContentCheckSumChecker "${FILE}" "${FILE_MD5}" 0' "1"
    !insertmacro Expect "CRC-32" 'Quillet::FileContentCheckSumChecker "${FILE}" "${FILE_CRC}" 2' "1"
    !insertmacro Expect "IsValidPath" 'Quillet::IsValidPath "${ROW_DIR}"' "0"
    Quillet::_CreateMutex "Quillet.Row.Held"
    Pop $1
    !insertmacro Expect "_CreateMutex again" "Quillet::_CreateMutex Quillet.Row.Held" "-1"
    Quillet::_CloseHandle $1
    ${If} $1 == "0"
    ${OrIf} $1 == "-1"
      IntOp $Bad $Bad + 1
    ${EndIf}
    IntOp $Round $Round + 1
  ${LoopUntil} $Round >= 1000
  !insertmacro QExpect "1000 rounds: wrong answers" "$Bad" "0"

  Quillet::_CreateMutex "Quillet.Row.Probe"
  Pop $0
  !insertmacro QExpect "no handle left behind" "$0" "$First"
  Quillet::_CloseHandle $0

  !insertmacro QExpectSentinel "after every call"
  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
