; Every network export under the current user's proxy settings, written as the proxy dialog
; stores them (the binary DefaultConnectionSettings value) before each block: a per-scheme
; proxy with a bypass list, one proxy for all with <local>, "direct" with a proxy text kept, an
; auto-config script, one whose server never answers, a proxy nobody listens on and one that
; demands credentials. The origin
; servers answer "via:yes" when a request came through the proxy, "via:no" when it came
; straight; the hook checks what each server and proxy saw.
!include quillet_download.nsh
!include StrFunc.nsh
${StrStr}

!define SETTINGS_KEY "Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"

!macro Settings hex
  WriteRegBin HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings" ${hex}
!macroend

!macro Req label url expected
  !insertmacro QSentinel
  Quillet::HttpRequest "${url}" "GET" "" ""
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

!macro File label url file last
  !insertmacro QResetReports
  !insertmacro QDownload "${label}" "${url}" "${DIR}\${file}"
  !insertmacro QExpect "${label}: last report" "$QLast" "${last}"
!macroend

!macro Package label url file last
  !insertmacro QResetReports
  !insertmacro QSentinel
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadMarlin "${DIR}\${file}" $0 "${url}" "GET" "" ""
  !insertmacro QExpectTop "${label}: started" "0"
  !insertmacro QExpectSentinel "${label}"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
  !insertmacro QExpect "${label}: last report" "$QLast" "${last}"
!macroend

!macro Post label url
  !insertmacro QSentinel
  Quillet::PostData "${url}" "form=${label}"
  !insertmacro QExpectSentinel "${label}"
!macroend

; One statistics report to ${url}; WaitForComplete returns once it is done, whatever came of it.
!macro Report label url
  Quillet::InstUnInstInit "${url}" "quillet-e2e" "install" 7 "1.0" "${label}"
  Quillet::InstUnInstCount 1 "${label}" 0 0 0 0 ""
  Quillet::WaitForComplete
  !insertmacro QExpectEmptyStack "${label}: report"
!macroend

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup

  ; http through one proxy, https through another; 127.0.0.3 is in the bypass list.
  !insertmacro Settings ${PER_SCHEME}
  !insertmacro Req "per-scheme http" "${ORIGIN}/echo/a" "via:yes"
  !insertmacro Req "per-scheme https" "https://localhost:${TLS_PORT}/echo/a-tls" "via:no"
  !insertmacro Req "untrusted certificate behind the proxy" "https://localhost:${ROGUE_PORT}/echo/a-rogue" "error"
  !insertmacro Req "bypass list" "${ORIGIN3}/echo/a-bypass" "via:no"
  !insertmacro File "per-scheme download" "${ORIGIN}/bytes/100?a" "a.bin" "100"
  !insertmacro Package "per-scheme package" "${ORIGIN}/marlin/a" "a-marlin.bin" "100"
  !insertmacro Post "per-scheme-post" "${ORIGIN}/form/a"
  !insertmacro Report "per-scheme-report" "${ORIGIN}/report-a"

  ; One proxy for every scheme; names without a dot ("localhost") go straight.
  !insertmacro Settings ${LOCAL}
  !insertmacro Req "one proxy http" "${ORIGIN}/echo/b" "via:yes"
  !insertmacro Req "<local> https" "https://localhost:${TLS_PORT}/echo/b-tls" "via:no"
  !insertmacro Req "<local> http" "http://localhost:${PAC_PORT}/echo/b-local" "via:no"

  ; "Direct" chosen in the dialog, with the proxy it once named still stored.
  !insertmacro Settings ${DIRECT}
  !insertmacro Req "direct" "${ORIGIN}/echo/c" "via:no"
  !insertmacro File "direct download" "${ORIGIN}/bytes/100?c" "c.bin" "100"

  ; The auto-config script sends 127.0.0.2 through the proxy and everything else straight.
  !insertmacro Settings ${AUTO_CONFIG}
  !insertmacro Req "script: proxied host" "${ORIGIN}/echo/d" "via:yes"
  !insertmacro Req "script: direct host" "${ORIGIN3}/echo/d-direct" "via:no"
  !insertmacro File "script: download" "${ORIGIN}/bytes/100?d" "d.bin" "100"
  !insertmacro Package "script: package" "${ORIGIN}/marlin/d" "d-marlin.bin" "100"
  !insertmacro Post "script-post" "${ORIGIN}/form/d"
  !insertmacro Report "script-report" "${ORIGIN}/report-d"

  ; A script server that never answers: each request waits for the script no longer than its
  ; bound, then takes the fixed proxy; the next does not wait again while that lookup hangs.
  !insertmacro Settings ${STALLED}
  !insertmacro Req "script stalls: fixed proxy" "${ORIGIN}/echo/g" "via:yes"
  !insertmacro Req "script still stalled: fixed proxy" "${ORIGIN}/echo/g2" "via:yes"
  ; New settings naming another script are looked up while that lookup still hangs.
  !insertmacro Settings ${AFTER_STALL}
  !insertmacro Req "next script after the stall" "${ORIGIN}/echo/h" "via:yes"

  ; Nobody listens on the proxy's port: every export fails, nothing goes straight instead.
  !insertmacro Settings ${DEAD}
  !insertmacro Req "dead proxy http" "${ORIGIN}/echo/e" "error"
  !insertmacro Req "dead proxy https" "https://localhost:${TLS_PORT}/echo/e-tls" "error"
  !insertmacro File "dead proxy download" "${ORIGIN}/bytes/100?e" "e.bin" "-1"
  !insertmacro Package "dead proxy package" "${ORIGIN}/marlin/e" "e-marlin.bin" "-1"
  !insertmacro Post "dead-proxy-post" "${ORIGIN}/form/e"
  !insertmacro Report "dead-proxy-report" "${ORIGIN}/report-e"

  ; The proxy demands credentials: its 407 page is an answer like any other for HttpRequest,
  ; a failure for the downloads; nothing reaches the origin.
  !insertmacro Settings ${REFUSING}
  !insertmacro QSentinel
  Quillet::HttpRequest "${ORIGIN}/echo/f" "GET" "" ""
  Pop $1
  ${StrStr} $2 $1 "<h1>Proxy Authentication Required</h1>"
  StrCpy $2 $2 38
  !insertmacro QExpect "407 page" "$2" "<h1>Proxy Authentication Required</h1>"
  !insertmacro QExpectSentinel "407 page"
  ; Wine's client fails a tunnel the proxy refuses, so there is no page to return.
  !insertmacro Req "407 https" "https://localhost:${TLS_PORT}/echo/f-tls" "error"
  !insertmacro File "407 download" "${ORIGIN}/bytes/100?f" "f.bin" "-1"
  !insertmacro Package "407 package" "${ORIGIN}/marlin/f" "f-marlin.bin" "-1"
  !insertmacro Post "refused-post" "${ORIGIN}/form/f"
  !insertmacro Report "refused-report" "${ORIGIN}/report-f"

  DeleteRegValue HKCU "${SETTINGS_KEY}" "DefaultConnectionSettings"
  !insertmacro QEnd
SectionEnd
