; Stored proxy settings whose lengths run past the value's end count as no settings: each
; request goes WinHTTP's default way (straight here) and the installer lives on. A whole value
; naming the same dead proxy shows that its proxy would have been used.
!include quillet_test.nsh

!define SETTINGS_KEY "Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"

!macro Req label hex expected
  WriteRegBin HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings" ${hex}
  !insertmacro QSentinel
  Quillet::HttpRequest "${ORIGIN}/${label}" "GET" "" ""
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin
  !insertmacro Req "proxy-length-ffffffff" ${LENGTH_FFFFFFFF} "reached"
  !insertmacro Req "proxy-length-80000000" ${LENGTH_80000000} "reached"
  !insertmacro Req "bypass-length-past-the-end" ${BYPASS_PAST_END} "reached"
  !insertmacro Req "whole-value-dead-proxy" ${WHOLE} "error"
  DeleteRegValue HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings"
  !insertmacro QEnd
SectionEnd
