; Progress callback of the background-work cases. Each report goes into $QReports (joined by
; spaces) and $QLast. The callback releases Quillet::WaitForFinish on 100 or -1, or on its
; first report when $QReleaseOn is "first"; with $QStopInside "1" it first calls
; StopDownloadFile from inside itself (on the worker thread). While it runs the script
; thread waits inside WaitForFinish or StopDownloadFile, never running script code.
!include quillet_test.nsh

Var QReports
Var QLast
Var QReleaseOn
Var QStopInside
Var QSize

Function QOnProgress
  Pop $QLast
  ${If} $QReports == ""
    StrCpy $QReports $QLast
  ${Else}
    StrCpy $QReports "$QReports $QLast"
  ${EndIf}
  ${If} $QStopInside == "1"
    StrCpy $QStopInside "done"
    Quillet::StopDownloadFile
    Quillet::Finished
  ${ElseIf} $QReleaseOn == "first"
    StrCpy $QReleaseOn "released"
    Quillet::Finished
  ${ElseIf} $QLast == "100"
    Quillet::Finished
  ${ElseIf} $QLast == "-1"
    Quillet::Finished
  ${EndIf}
FunctionEnd

; WaitForFinish needs the finish event that InstUnInstInit makes; nothing is sent by it.
!macro QWaitSetup
  Quillet::InstUnInstInit "http://127.0.0.1:9/unused" "key" "e2e" 0 "0" "none"
!macroend

!macro QResetReports
  StrCpy $QReports ""
  StrCpy $QLast ""
  StrCpy $QReleaseOn "end"
  StrCpy $QStopInside ""
!macroend

; Starts a download with QOnProgress, expects "0" and nothing else pushed, and waits for the
; release; StopDownloadFile then returns once the worker has ended.
!macro QDownload label url path
  !insertmacro QSentinel
  GetFunctionAddress $0 QOnProgress
  Quillet::DownloadFile "${url}" "${path}" $0
  !insertmacro QExpectTop "${label}: started" "0"
  !insertmacro QExpectSentinel "${label}"
  Quillet::WaitForFinish
  Quillet::StopDownloadFile
!macroend

; As QDownload, for a start that may find a stopped worker still draining (a client call that
; its stop could not end): a refused start (-1) is tried again every 0.5 s, 60 times at most.
; The tries are recorded under "${label}: tries".
!macro QDownloadWhenFree label url path
  !insertmacro QSentinel
  GetFunctionAddress $0 QOnProgress
  StrCpy $R1 0
  ${Do}
    IntOp $R1 $R1 + 1
    Quillet::DownloadFile "${url}" "${path}" $0
    Pop $R2
    ${IfThen} $R2 != "-1" ${|} ${ExitDo} ${|}
    ${IfThen} $R1 >= 60 ${|} ${ExitDo} ${|}
    Sleep 500
  ${Loop}
  !insertmacro QExpect "${label}: started" "$R2" "0"
  !insertmacro QExpectSentinel "${label}"
  !insertmacro QRecord "${label}: tries" "$R1"
  ${If} $R2 == "0"
    Quillet::WaitForFinish
    Quillet::StopDownloadFile
  ${EndIf}
!macroend

; The file's size in bytes into $QSize, or "none" when it cannot be opened.
!macro QFileSize path
  ClearErrors
  FileOpen $R0 "${path}" r
  ${If} ${Errors}
    StrCpy $QSize "none"
  ${Else}
    FileSeek $R0 0 END $QSize
    FileClose $R0
  ${EndIf}
!macroend

; An old file at the destination, to see whether a download removes or keeps it.
!macro QOldFile path
  FileOpen $R0 "${path}" w
  FileWrite $R0 "old content"
  FileClose $R0
!macroend

; ${text} padded with "p" to ${length} characters, into ${var} (not $R9, which it uses).
!macro QPad var text length
  StrCpy ${var} "${text}"
  ${Do}
    StrLen $R9 ${var}
    ${IfThen} $R9 >= ${length} ${|} ${ExitDo} ${|}
    StrCpy ${var} "${var}p"
  ${Loop}
!macroend
