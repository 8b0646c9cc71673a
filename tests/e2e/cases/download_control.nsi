; Starting, refusing and stopping downloads in a real installer: a stop with nothing running,
; starts refused while one runs (DownloadFile and DownloadMarlin), a stop before the answer
; came (the old file stays), a stop mid-transfer and a new start, a stop from inside the
; callback, a stop while DownloadMarlin's answer trickles in.
!include quillet_download.nsh

Var Before

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup

  !insertmacro QSentinel
  Quillet::StopDownloadFile
  !insertmacro QExpectSentinel "stop with nothing running"

  ; The worker waits 2.5 s for the answer's headers: no callback runs meanwhile, so the
  ; script may call exports.
  !insertmacro QResetReports
  !insertmacro QOldFile "${DIR}\kept.bin"
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadFile "${DL}/delay/2500/10" "${DIR}\kept.bin" $0
  !insertmacro QExpectTop "delayed: started" "0"
  !insertmacro QSentinel
  Quillet::DownloadFile "${DL}/bytes/10" "${DIR}\second.bin" $0
  !insertmacro QExpectTop "second start while busy" "-1"
  !insertmacro QExpectSentinel "second start while busy"
  !insertmacro QSentinel
  Quillet::DownloadFile "${DL}/bytes/10" "${DIR}\nocallback.bin" 0
  !insertmacro QExpectTop "callback 0" "-1"
  !insertmacro QExpectSentinel "callback 0 takes its arguments"
  !insertmacro QSentinel
  Quillet::DownloadMarlin "${DIR}\pkg.bin" $0 "${DL}/answer/good" "GET" "" ""
  !insertmacro QExpectTop "DownloadMarlin while busy" "-1"
  !insertmacro QExpectTop "DownloadMarlin while busy: URL left" "${DL}/answer/good"
  !insertmacro QExpectTop "DownloadMarlin while busy: method left" "GET"
  !insertmacro QExpectTop "DownloadMarlin while busy: headers left" ""
  !insertmacro QExpectTop "DownloadMarlin while busy: body left" ""
  !insertmacro QExpectSentinel "DownloadMarlin while busy"
  !insertmacro QSentinel
  Quillet::StopDownloadFile
  !insertmacro QExpectSentinel "stop before the answer"
  !insertmacro QExpect "stop before the answer: reports" "$QReports" ""
  !insertmacro QFileSize "${DIR}\kept.bin"
  !insertmacro QExpect "stop before the answer: old file kept" "$QSize" "11"
  !insertmacro QFileSize "${DIR}\second.bin"
  !insertmacro QExpect "refused start wrote nothing" "$QSize" "none"
  ; The stop may have returned before the client's wait ended: the next start runs beside it.
  !insertmacro QDownload "start after the stop before the answer" "${DL}/bytes/12" "${DIR}\free.bin"
  !insertmacro QExpect "stop before the answer: nothing reported after it" "$QReports" "100"
  !insertmacro QFileSize "${DIR}\kept.bin"
  !insertmacro QExpect "stop before the answer: old file kept once the worker ended" "$QSize" "11"

  ; Stop mid-transfer from the script thread: released on the first report.
  !insertmacro QResetReports
  StrCpy $QReleaseOn "first"
  !insertmacro QDownload "stop mid-transfer" "${DL}/slow/200000" "${DIR}\stopped.bin"
  StrCpy $Before $QReports
  Sleep 600
  !insertmacro QExpect "stop mid-transfer: no report after the stop" "$QReports" "$Before"
  !insertmacro QRecord "stop mid-transfer: reports" "$QReports"
  !insertmacro QFileSize "${DIR}\stopped.bin"
  !insertmacro QExpect "stop mid-transfer: partial file removed" "$QSize" "none"

  !insertmacro QResetReports
  !insertmacro QDownload "new start after a stop" "${DL}/bytes/1000" "${DIR}\after.bin"
  !insertmacro QExpect "new start after a stop: reports" "$QReports" "100"

  ; Stop from inside the callback: it must return (not wait for its own thread).
  !insertmacro QResetReports
  StrCpy $QStopInside "1"
  !insertmacro QDownload "stop inside the callback" "${DL}/slow/200000" "${DIR}\inside.bin"
  !insertmacro QExpect "stop inside the callback: reports" "$QReports" "1"
  !insertmacro QFileSize "${DIR}\inside.bin"
  !insertmacro QExpect "stop inside the callback: partial file removed" "$QSize" "none"

  !insertmacro QResetReports
  !insertmacro QDownload "new start after a stop inside" "${DL}/bytes/1000" "${DIR}\after2.bin"
  !insertmacro QExpect "new start after a stop inside: reports" "$QReports" "100"

  ; A stop while DownloadMarlin's answer trickles in (a byte every 0.1 s for a minute, each
  ; within the time-outs) ends the request: the server sees the client go away.
  !insertmacro QResetReports
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadMarlin "${DIR}\trickled.bin" $0 "${DL}/trickle/600/100" "GET" "" ""
  !insertmacro QExpectTop "stop during a trickled answer: started" "0"
  Sleep 500
  Quillet::StopDownloadFile
  !insertmacro QExpect "stop during a trickled answer: reports" "$QReports" ""
  !insertmacro QFileSize "${DIR}\trickled.bin"
  !insertmacro QExpect "stop during a trickled answer: no file" "$QSize" "none"

  !insertmacro QEnd
SectionEnd
