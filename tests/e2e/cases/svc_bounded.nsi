; The bounded waits of _StartService through the real service manager (services created by
; svc_bounded.py): one service fails while starting and returns to stopped, one hangs in start
; pending with a wait hint of 1 s and a check point that never moves. Both give "-1" well before
; the 60-second limit; how long each call took is recorded for the hook.
!include quillet_test.nsh
!include StrFunc.nsh
${StrStr}

!macro Timed label call expected
  !insertmacro QSentinel
  System::Call "kernel32::GetTickCount() i .r8"
  ${call}
  System::Call "kernel32::GetTickCount() i .r9"
  IntOp $9 $9 - $8
  !insertmacro QRecord "ms ${label}" "$9"
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

!macro State label name expected
  nsExec::ExecToStack '"$SYSDIR\sc.exe" query ${name}'
  Pop $0
  Pop $1
  ${If} $0 != 0
    StrCpy $2 "missing"
  ${Else}
    ${StrStr} $2 $1 "${expected}"
    ${IfThen} $2 != "" ${|} StrCpy $2 "${expected}" ${|}
  ${EndIf}
  !insertmacro QExpect "${label}: state" "$2" "${expected}"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Timed "fails while starting" "Quillet::_StartService ${FAIL}" "-1"
  !insertmacro State "fails while starting" "${FAIL}" "1  STOPPED"
  !insertmacro Timed "hangs while starting" "Quillet::_StartService ${HANG}" "-1"
  !insertmacro State "hangs while starting" "${HANG}" "2  START_PENDING"
  ; Pending is not running: nothing is sent, and the service stays as it is.
  !insertmacro Timed "stop while start pending" "Quillet::_StopService ${HANG}" "0"
  !insertmacro State "stop while start pending" "${HANG}" "2  START_PENDING"
  !insertmacro Timed "start while start pending" "Quillet::_StartService ${HANG}" "0"
  ; Not running, so deleted at once (it goes when its process ends).
  !insertmacro Timed "delete while start pending" "Quillet::_DeleteService ${HANG}" "0"
  !insertmacro Timed "delete when stopped" "Quillet::_DeleteService ${FAIL}" "0"
  !insertmacro State "delete when stopped" "${FAIL}" "missing"

  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
