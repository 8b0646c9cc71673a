; AsynchronousCall in a real installer: addresses that are no function, a function run on the
; worker (the script waits inside WaitForFinish meanwhile), a second call refused while the
; first runs (also from the running function itself), a new call once it has ended, and 2000
; calls in a row in the order scripts are told to use, each exact.
!include quillet_download.nsh

Var Ran
Var Inner
Var Tries
Var Count
Var Bad
Var InMain
Var InBump
Var Overlaps

Function Worker
  StrCpy $Ran "ran"
  Quillet::AsynchronousCall $R5
  Pop $Inner
  ; Sleeping is no script work: the script thread may call an export meanwhile.
  Sleep 1500
  Quillet::Finished
FunctionEnd

; Raises its "in" flag and checks the section's, and pushes and pops a checked pair.
Function Bump
  StrCpy $InBump 1
  ${If} $InMain == 1
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  Push "bump-$Count"
  Pop $1
  ${If} $1 != "bump-$Count"
    IntOp $Overlaps $Overlaps + 1
  ${EndIf}
  IntOp $Count $Count + 1
  StrCpy $InBump 0
  Quillet::Finished
FunctionEnd

Function Quick
  StrCpy $Ran "quick"
  Quillet::Finished
FunctionEnd

Section
  !insertmacro QBegin
  !insertmacro QWaitSetup

  !insertmacro QSentinel
  Quillet::AsynchronousCall 0
  !insertmacro QExpectTop "address 0" "-1"
  !insertmacro QExpectSentinel "address 0"
  !insertmacro QSentinel
  Quillet::AsynchronousCall -5
  !insertmacro QExpectTop "negative address" "-1"
  !insertmacro QExpectSentinel "negative address"
  Quillet::AsynchronousCall
  !insertmacro QExpectTop "empty stack" "-1"
  !insertmacro QExpectEmptyStack "empty stack"

  GetFunctionAddress $R5 Quick
  GetFunctionAddress $0 Worker
  !insertmacro QSentinel
  Quillet::AsynchronousCall $0
  !insertmacro QExpectTop "started" "0"
  !insertmacro QExpectSentinel "started"
  Quillet::AsynchronousCall $R5
  !insertmacro QExpectTop "second call while the first runs" "-1"
  Quillet::WaitForFinish
  !insertmacro QExpect "the function ran" "$Ran" "ran"
  !insertmacro QExpect "call from the running function" "$Inner" "-1"

  ; The flag clears once the function has returned: try again for up to 5 s.
  StrCpy $Tries 0
  ${Do}
    Quillet::AsynchronousCall $R5
    Pop $0
    ${If} $0 == "0"
      ${Break}
    ${EndIf}
    IntOp $Tries $Tries + 1
    Sleep 50
  ${LoopUntil} $Tries >= 100
  !insertmacro QExpect "a new call after the first ended" "$0" "0"
  Quillet::WaitForFinish
  !insertmacro QExpect "the second function ran" "$Ran" "quick"

  ; Call, wait, pop: script code never runs on both threads, so no round is lost or doubled.
  GetFunctionAddress $R6 Bump
  StrCpy $Count 0
  StrCpy $Bad ""
  StrCpy $Tries 0
  !insertmacro QSentinel
  StrCpy $Overlaps 0
  StrCpy $InBump 0
  ${Do}
    Quillet::AsynchronousCall $R6
    Quillet::WaitForFinish
    StrCpy $InMain 1
    ${If} $InBump == 1
      IntOp $Overlaps $Overlaps + 1
    ${EndIf}
    Pop $0
    ${If} $0 != "0"
    ${AndIf} $Bad == ""
      StrCpy $Bad "round $Tries gave $0"
    ${EndIf}
    IntOp $Tries $Tries + 1
    StrCpy $InMain 0
  ${LoopUntil} $Tries >= 2000
  !insertmacro QExpect "2000 rounds: runs" "$Count" "2000"
  !insertmacro QExpect "2000 rounds: every call started" "$Bad" ""
  !insertmacro QExpect "2000 rounds: overlaps and failed pairs" "$Overlaps" "0"
  !insertmacro QExpectSentinel "2000 rounds"

  !insertmacro QEnd
SectionEnd
