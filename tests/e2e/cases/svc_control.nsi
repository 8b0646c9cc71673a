; _StartService, _StopService and _DeleteService through the real host and the prefix's service
; manager: a service that starts and stops normally and one that refuses the stop request
; (created by svc_control.py; it stops by itself later). States are read with sc.exe between the
; calls.
!include quillet_test.nsh
!include StrFunc.nsh
${StrStr}

!macro Call1 label call expected
  !insertmacro QSentinel
  ${call}
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

; Compares the state sc.exe reports ("1  STOPPED", "4  RUNNING", ...; "missing" when there is no
; such service).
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

  ${ForEach} $3 1 3 + 1
    ${If} $3 == 1
      Quillet::_StartService
    ${ElseIf} $3 == 2
      Quillet::_StopService
    ${Else}
      Quillet::_DeleteService
    ${EndIf}
    !insertmacro QExpectTop "empty stack $3" "-1"
    !insertmacro QExpectEmptyStack "empty stack $3"
  ${Next}
  !insertmacro Call1 "start by display name" 'Quillet::_StartService "${NORMAL_DISPLAY}"' "-1"
  !insertmacro Call1 "delete by display name" 'Quillet::_DeleteService "${NORMAL_DISPLAY}"' "-1"
  !insertmacro Call1 "start: no such service" "Quillet::_StartService QuilletE2ENone" "-1"

  !insertmacro Call1 "stop when stopped" "Quillet::_StopService ${NORMAL}" "0"
  !insertmacro State "stop when stopped" "${NORMAL}" "1  STOPPED"
  !insertmacro Call1 "start" "Quillet::_StartService ${NORMAL}" "0"
  !insertmacro State "start" "${NORMAL}" "4  RUNNING"
  !insertmacro Call1 "start when running" "Quillet::_StartService ${NORMAL}" "0"
  !insertmacro Call1 "stop" "Quillet::_StopService ${NORMAL}" "0"
  !insertmacro State "stop" "${NORMAL}" "1  STOPPED"
  !insertmacro Call1 "start again, key name in another case" "Quillet::_StartService ${NORMAL_LOWER}" "0"
  !insertmacro State "start again" "${NORMAL}" "4  RUNNING"
  !insertmacro Call1 "delete while running" "Quillet::_DeleteService ${NORMAL}" "0"
  !insertmacro State "delete while running" "${NORMAL}" "missing"
  !insertmacro Call1 "start after delete" "Quillet::_StartService ${NORMAL}" "-1"

  !insertmacro Call1 "refusing: start" "Quillet::_StartService ${NOSTOP}" "0"
  !insertmacro State "refusing: start" "${NOSTOP}" "4  RUNNING"
  !insertmacro Call1 "refusing: stop" "Quillet::_StopService ${NOSTOP}" "-1"
  !insertmacro Call1 "refusing: delete" "Quillet::_DeleteService ${NOSTOP}" "-1"
  !insertmacro State "refusing: delete" "${NOSTOP}" "4  RUNNING"
  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
