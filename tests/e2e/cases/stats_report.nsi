; Statistics through the real host: an event before any InstUnInstInit sends nothing, the
; finish event pair, then three events reported in the background and waited for.
!include quillet_test.nsh

!macro Quiet label
  ; The export pushes nothing: only the sentinel is left.
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  ; Not configured yet: the event is dropped, the waits return at once.
  !insertmacro QSentinel
  Quillet::InstUnInstCount 9 "early" 1 1 0 0 ""
  !insertmacro Quiet "InstUnInstCount before InstUnInstInit"
  ; The finish event is made on first need: a Finished before any InstUnInstInit releases the wait.
  !insertmacro QSentinel
  Quillet::Finished
  Quillet::WaitForFinish
  !insertmacro Quiet "WaitForFinish before InstUnInstInit"
  !insertmacro QSentinel
  Quillet::WaitForComplete
  !insertmacro Quiet "WaitForComplete after the early event"

  !insertmacro QSentinel
  Quillet::InstUnInstInit "${STATS}" "${APPKEY}" "install" 42 "1.2.3" "channel-x"
  !insertmacro Quiet "InstUnInstInit"

  ; Finished before WaitForFinish: the wait is released at once (else the run times out).
  !insertmacro QSentinel
  Quillet::Finished
  !insertmacro Quiet "Finished"
  !insertmacro QSentinel
  Quillet::WaitForFinish
  !insertmacro Quiet "WaitForFinish after Finished"

  !insertmacro QSentinel
  Quillet::InstUnInstCount 1 "task-a" 1 11 0 0 ""
  !insertmacro Quiet "InstUnInstCount 1"
  !insertmacro QSentinel
  Quillet::InstUnInstCount 2 "task-b" 2 21 22 0 "extra=two"
  !insertmacro Quiet "InstUnInstCount 2"
  !insertmacro QSentinel
  Quillet::InstUnInstCount 3 "task-c" 3 31 32 33 "k1=v1`k2=v2"
  !insertmacro Quiet "InstUnInstCount 3"
  !insertmacro QSentinel
  Quillet::WaitForComplete
  !insertmacro Quiet "WaitForComplete"

  !insertmacro QEnd
SectionEnd
