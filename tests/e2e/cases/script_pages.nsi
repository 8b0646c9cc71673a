; Script code on one thread at a time in a shown installer. The first page downloads while an
; nsDialogs timer runs checked pushes and pops beside it; after the third report a click on the
; page's Cancel button is posted, its OnClick function stops the download, and no report comes
; after it. The second page starts a download and is left (a posted Next from its first report)
; without a stop: its reports wait while the section runs its own loop, and come when the section
; waits. Every piece of script code raises its "in" flag and checks the others'.
!define QSHOWN
!include quillet_test.nsh
!include nsDialogs.nsh
!include WinMessages.nsh
Caption "Quillet script pages"

Page custom ShowCancel LeaveCancel
Page custom ShowLeft
Page instfiles

Var InReport
Var InTimer
Var InMain
Var Overlaps
Var BadPairs
Var P
Var PT
Var Reports1
Var Count1
Var AtCancel
Var Cancelled
Var Ticks
Var TicksAfter
Var CancelButton
Var Started1
Var Started2
Var Reports2
Var Last2
Var Rising2
Var Done2
Var Left2
Var Rounds

Function .onInit
  StrCpy $Overlaps 0
  StrCpy $BadPairs 0
  StrCpy $Count1 0
FunctionEnd

!macro Pair tag var
  Push "${tag}-outer"
  Push "${tag}-inner"
  Pop ${var}
  ${If} ${var} != "${tag}-inner"
    IntOp $BadPairs $BadPairs + 1
  ${EndIf}
  Pop ${var}
  ${If} ${var} != "${tag}-outer"
    IntOp $BadPairs $BadPairs + 1
  ${EndIf}
!macroend

!macro Post window message wparam
  System::Call 'user32::PostMessageW(p ${window}, i ${message}, p ${wparam}, p 0)'
!macroend

Function Report1
  StrCpy $InReport 1
  ${If} $InTimer == 1
  ${OrIf} $InMain == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  Pop $P
  StrCpy $Reports1 "$Reports1 $P"
  ${If} $Cancelled == 1
    StrCpy $Reports1 "$Reports1 (after the stop)"
  ${EndIf}
  IntOp $Count1 $Count1 + 1
  !insertmacro Pair "report1" $P
  ${If} $Count1 == 3
    !insertmacro Post $CancelButton ${BM_CLICK} 0
  ${EndIf}
  StrCpy $InReport 0
FunctionEnd

Function Tick
  StrCpy $InTimer 1
  ${If} $InReport == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  !insertmacro Pair "tick" $PT
  IntOp $Ticks $Ticks + 1
  ${If} $Cancelled == 1
    IntOp $TicksAfter $TicksAfter + 1
    ; Some time after the stop, for a report that would still come; then Next.
    ${If} $TicksAfter == 40
      ${NSD_KillTimer} Tick
      !insertmacro Post $HWNDPARENT ${WM_COMMAND} 1
    ${EndIf}
  ${EndIf}
  StrCpy $InTimer 0
FunctionEnd

Function CancelClicked
  Pop $P
  StrCpy $InTimer 1  ; the page's own script code, as the timer's
  ${If} $InReport == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  Quillet::StopDownloadFile
  StrCpy $AtCancel $Count1
  StrCpy $Cancelled 1
  StrCpy $InTimer 0
FunctionEnd

Function ShowCancel
  nsDialogs::Create 1018
  Pop $P
  ${NSD_CreateButton} 0 0 80u 14u "Cancel download"
  Pop $CancelButton
  ${NSD_OnClick} $CancelButton CancelClicked
  ${NSD_CreateTimer} Tick 5
  GetFunctionAddress $P Report1
  Quillet::DownloadFile "${DL}/slow/200000" "${DIR}\cancelled.bin" $P
  Pop $Started1
  nsDialogs::Show
FunctionEnd

Function LeaveCancel
  Quillet::StopDownloadFile
FunctionEnd

Function Report2
  StrCpy $InReport 1
  ${If} $InTimer == 1
  ${OrIf} $InMain == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  Pop $P
  StrCpy $Reports2 "$Reports2 $P"
  ${If} $P == "-1"
    StrCpy $Rising2 "failed"
  ${ElseIf} $P <= $Last2
    StrCpy $Rising2 "no"
  ${EndIf}
  StrCpy $Last2 $P
  !insertmacro Pair "report2" $P
  ${If} $Left2 != 1
    StrCpy $Left2 1
    !insertmacro Post $HWNDPARENT ${WM_COMMAND} 1
  ${EndIf}
  ${If} $Last2 == "100"
  ${OrIf} $Last2 == "-1"
    StrCpy $Done2 1
    Quillet::Finished
  ${EndIf}
  StrCpy $InReport 0
FunctionEnd

Function ShowLeft
  StrCpy $Rising2 "yes"
  StrCpy $Last2 0
  nsDialogs::Create 1018
  Pop $P
  GetFunctionAddress $P Report2
  Quillet::DownloadFile "${DL}/slow/30000" "${DIR}\left.bin" $P
  Pop $Started2
  nsDialogs::Show
FunctionEnd

Section
  !insertmacro QBegin
  ; The second page's download goes on while the section runs its own script code.
  StrCpy $InMain 1
  StrCpy $Rounds 0
  ${Do}
    ${If} $InReport == 1
      IntOp $Overlaps $Overlaps + 1
    ${EndIf}
    !insertmacro Pair "main" $R0
    IntOp $Rounds $Rounds + 1
    Sleep 10
  ${LoopUntil} $Rounds >= 150
  StrCpy $InMain 0
  ${DoUntil} $Done2 == 1
    Quillet::WaitForFinish
  ${Loop}
  Quillet::StopDownloadFile

  !insertmacro QExpect "cancel page: started" "$Started1" "0"
  !insertmacro QRecord "cancel page: reports" "$Reports1"
  !insertmacro QRecord "cancel page: timer ticks" "$Ticks"
  !insertmacro QExpect "cancel page: cancelled after the third report" "$AtCancel" "3"
  !insertmacro QExpect "cancel page: reports after the stop" "$Count1" "3"
  !insertmacro QExpect "left page: started" "$Started2" "0"
  !insertmacro QRecord "left page: reports" "$Reports2"
  !insertmacro QExpect "left page: reports rising" "$Rising2" "yes"
  !insertmacro QExpect "left page: last report" "$Last2" "100"
  !insertmacro QExpect "overlaps" "$Overlaps" "0"
  !insertmacro QExpect "checked pairs that failed" "$BadPairs" "0"
  !insertmacro QEnd
SectionEnd
