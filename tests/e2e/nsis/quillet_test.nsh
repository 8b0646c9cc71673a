; Shared frame of the end-to-end installers. The runner defines OUTFILE, RESULTS and PLUGINS, and
; ANSI for an ANSI installer (makensis -XTarget x86-ansi, where `Unicode true` would switch back).
; A case whose hook says SHOWN defines QSHOWN first: its installer shows the pages the case declares
; and closes itself at the end.
; Each check writes one line "PASS|label|got" or "FAIL|label|got|expected" (UTF-16LE, or the code
; page's bytes in an ANSI installer) to the results file; a failed check makes the installer exit
; with error level 1.
!ifndef ANSI
  Unicode true
!endif
!ifdef QSHOWN
  AutoCloseWindow true
!else
  SilentInstall silent
!endif
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"
!include LogicLib.nsh

Var QResults
Var QFailed
Var QGot

!macro QBegin
  StrCpy $QFailed 0
  FileOpen $QResults "${RESULTS}" w
!macroend

!macro QLine text
  !ifdef ANSI
    FileWrite $QResults "${text}$\r$\n"
  !else
    FileWriteUTF16LE $QResults "${text}$\r$\n"
  !endif
!macroend

; Compares a value with the expected text, case-sensitively.
!macro QExpect label got expected
  StrCpy $QGot "${got}"
  ${If} $QGot S== "${expected}"
    !insertmacro QLine "PASS|${label}|$QGot"
  ${Else}
    !insertmacro QLine "FAIL|${label}|$QGot|${expected}"
    StrCpy $QFailed 1
  ${EndIf}
!macroend

; Records a value for the runner to judge.
!macro QRecord label value
  !insertmacro QLine "VALUE|${label}|${value}"
!macroend

; Pops the top of the stack and compares it.
!macro QExpectTop label expected
  Pop $QGot
  !insertmacro QExpect "${label}" "$QGot" "${expected}"
!macroend

; Pushes a sentinel below a call's arguments; QExpectSentinel pops it back.
!macro QSentinel
  Push "quillet-sentinel"
!macroend
!macro QExpectSentinel label
  ClearErrors
  Pop $QGot
  ${If} ${Errors}
    StrCpy $QGot "<empty stack>"
  ${EndIf}
  !insertmacro QExpect "${label}: sentinel" "$QGot" "quillet-sentinel"
!macroend

; The stack must be empty at this point.
!macro QExpectEmptyStack label
  ClearErrors
  Pop $QGot
  ${If} ${Errors}
    !insertmacro QLine "PASS|${label}: stack empty|"
  ${Else}
    !insertmacro QLine "FAIL|${label}: stack empty|$QGot|<empty stack>"
    StrCpy $QFailed 1
  ${EndIf}
!macroend

!macro QEnd
  !insertmacro QLine "DONE"
  FileClose $QResults
  ${If} $QFailed != 0
    SetErrorLevel 1
  ${EndIf}
!macroend
