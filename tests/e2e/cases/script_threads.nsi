; Script code runs on one thread at a time, whatever the script does around a download or an
; asynchronous call. Every piece of script code below (the download's report function, the
; asynchronous function, the section's own busy loops) raises its "in" flag while it runs, checks
; the others' flags, and pushes and pops checked pairs; any overlap counts. The patterns: a
; download running while an asynchronous call waits (both), a Finished nobody waited for before a
; call and its wait (stale), a download while the section runs its own loop without waiting
; (dl_busy), and a call followed by seconds of the section's own work (async_busy).
!include quillet_download.nsh

Var InMain
Var InReport
Var InF
Var Overlaps
Var BadPairs
Var Last
Var Rising
Var DlDone
Var FDone
Var FRounds
Var MainRounds
Var P
Var PR
Var PF

Function Report
  StrCpy $InReport 1
  ${If} $InMain == 1
  ${OrIf} $InF == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  Pop $PR
  ${If} $PR == "-1"
    StrCpy $Rising "failed"
  ${ElseIf} $PR <= $Last
    StrCpy $Rising "no: $PR after $Last"
  ${EndIf}
  StrCpy $Last $PR
  StrCpy $QReports "$QReports $PR"
  Push "report-$PR"
  Push "inner-$PR"
  Pop $P
  ${If} $P != "inner-$PR"
    IntOp $BadPairs $BadPairs + 1
  ${EndIf}
  Pop $P
  ${If} $P != "report-$PR"
    IntOp $BadPairs $BadPairs + 1
  ${EndIf}
  ${If} $PR == "100"
  ${OrIf} $PR == "-1"
    StrCpy $DlDone 1
  ${EndIf}
  ${If} $InMain == 1
  ${OrIf} $InF == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  StrCpy $InReport 0
  Quillet::Finished
FunctionEnd

; 300 checked rounds with a short sleep every tenth, so reports come while it runs.
Function AsyncWork
  StrCpy $InF 1
  StrCpy $FRounds 0
  ${Do}
    ${If} $InMain == 1
    ${OrIf} $InReport == 1
      IntOp $Overlaps $Overlaps + 1
    ${EndIf}
    Push "f-$FRounds"
    Pop $PF
    ${If} $PF != "f-$FRounds"
      IntOp $BadPairs $BadPairs + 1
    ${EndIf}
    IntOp $FRounds $FRounds + 1
    IntOp $PF $FRounds % 10
    ${If} $PF == 0
      Sleep 5
    ${EndIf}
  ${LoopUntil} $FRounds >= 300
  StrCpy $FDone 1
  StrCpy $InF 0
  Quillet::Finished
FunctionEnd

; The section's own script work: ${rounds} checked rounds, sleeping ${sleep} ms in each.
!macro Busy rounds sleep
  StrCpy $InMain 1
  StrCpy $MainRounds 0
  ${Do}
    ${If} $InReport == 1
    ${OrIf} $InF == 1
      IntOp $Overlaps $Overlaps + 1
    ${EndIf}
    Push "m-$MainRounds"
    Pop $P
    ${If} $P != "m-$MainRounds"
      IntOp $BadPairs $BadPairs + 1
    ${EndIf}
    IntOp $MainRounds $MainRounds + 1
    Sleep ${sleep}
  ${LoopUntil} $MainRounds >= ${rounds}
  StrCpy $InMain 0
!macroend

!macro WaitUntilDone flag
  ${DoUntil} ${flag} == 1
    Quillet::WaitForFinish
  ${Loop}
!macroend

!macro Fresh
  StrCpy $Overlaps 0
  StrCpy $BadPairs 0
  StrCpy $Last 0
  StrCpy $Rising "yes"
  StrCpy $DlDone 0
  StrCpy $FDone 0
  StrCpy $FRounds 0
  StrCpy $QReports ""
!macroend

!macro Verdict name download async
  !insertmacro QExpect "${name}: overlaps" "$Overlaps" "0"
  !insertmacro QExpect "${name}: checked pairs that failed" "$BadPairs" "0"
  !if ${download} == 1
    !insertmacro QRecord "${name}: reports" "$QReports"
    !insertmacro QExpect "${name}: reports rising" "$Rising" "yes"
    !insertmacro QExpect "${name}: last report" "$Last" "100"
  !endif
  !if ${async} == 1
    !insertmacro QExpect "${name}: the function's rounds" "$FRounds" "300"
  !endif
!macroend

Section
  !insertmacro QBegin
  GetFunctionAddress $R8 Report
  GetFunctionAddress $R9 AsyncWork

  ; both: reports arrive while the asynchronous function runs; they wait until it returns.
  !insertmacro Fresh
  Quillet::DownloadFile "${DL}/slow/20000" "${DIR}\both.bin" $R8
  !insertmacro QExpectTop "both: download started" "0"
  Quillet::AsynchronousCall $R9
  !insertmacro QExpectTop "both: call started" "0"
  !insertmacro WaitUntilDone $FDone
  !insertmacro WaitUntilDone $DlDone
  Quillet::StopDownloadFile
  !insertmacro Verdict "both" 1 1

  ; stale: the wait after the call runs the function to its end before it returns.
  !insertmacro Fresh
  Quillet::Finished
  Quillet::AsynchronousCall $R9
  !insertmacro QExpectTop "stale: call started" "0"
  Quillet::WaitForFinish
  !insertmacro QExpect "stale: the function had returned when the wait did" "$FDone" "1"
  !insertmacro Busy 300 0
  !insertmacro Verdict "stale" 0 1

  ; dl_busy: the section's own loop while the download reports; they come when it waits.
  !insertmacro Fresh
  Quillet::DownloadFile "${DL}/slow/20000" "${DIR}\busy.bin" $R8
  !insertmacro QExpectTop "dl_busy: download started" "0"
  !insertmacro Busy 250 10
  !insertmacro WaitUntilDone $DlDone
  Quillet::StopDownloadFile
  !insertmacro Verdict "dl_busy" 1 0

  ; async_busy: seconds of the section's own work; the function starts only once it waits.
  !insertmacro Fresh
  Quillet::AsynchronousCall $R9
  !insertmacro QExpectTop "async_busy: call started" "0"
  !insertmacro Busy 250 10
  !insertmacro QExpect "async_busy: the function waited for the script" "$FRounds" "0"
  !insertmacro WaitUntilDone $FDone
  !insertmacro Verdict "async_busy" 0 1

  !insertmacro QEnd
SectionEnd
