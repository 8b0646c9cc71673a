; The real collector behind real reports: the same events and form posts go to a collector on
; SQLite and to two on one throwaway PostgreSQL cluster (through relays that keep their answers). The
; hook checks the stored rows, the answers, altered copies of a real report and the dashboard.
!include quillet_test.nsh

!macro Report url
  Quillet::InstUnInstInit "${url}" "${APPKEY}" "install" 42 "1.2.3" "kanal-ö"
  Quillet::InstUnInstCount 1 "task-a" 1 11 0 0 ""
  Quillet::InstUnInstCount 1 "task-b" 2 21 22 0 "extra=two"
  Quillet::InstUnInstCount 2 "task-c" 3 31 32 33 "k1=v1`k2=v2"
  Quillet::WaitForComplete
  Quillet::InstUnInstInit "${url}" "${APPKEY}" "uninstall" 4294967295 "1.2.4" "web"
  Quillet::InstUnInstCount 2 "task-d" 0 7 7 7 ""
  Quillet::WaitForComplete
!macroend

!macro Forms url
  Quillet::PostData "${url}/form/plain" "user=alice&id=42"
  Quillet::PostData "${url}/form/latin1" "café ÿ"
!macroend

Section
  !insertmacro QBegin
  !insertmacro QSentinel
  !insertmacro Report "${SQLITE}/stats/report"
  !insertmacro Forms "${SQLITE}"
  !insertmacro Report "${POSTGRES}/stats/report"
  !insertmacro Forms "${POSTGRES}"
  !insertmacro QExpectSentinel "the statistics exports and PostData leave the stack as it was"
  !insertmacro QEnd
SectionEnd
