; LoadRTF into a real rich-edit control (the runner gives this case a display): the hook writes
; the RTF files; the installer makes the control, loads them and reads the control's text back.
!include quillet_test.nsh

Var Edit

!macro ControlText out
  System::Call 'user32::GetWindowTextW(p $Edit, w .s, i ${NSIS_MAX_STRLEN})'
  Pop ${out}
!macroend

Section
  !insertmacro QBegin
  System::Call 'kernel32::LoadLibraryW(w "riched20.dll") p .r9'
  ; WS_OVERLAPPEDWINDOW | ES_MULTILINE, never shown.
  System::Call 'user32::CreateWindowExW(i 0, w "RichEdit20W", w "", i 0x00CF0004, i 0, i 0, i 400, i 300, p 0, p 0, p 0, p 0) p .r1'
  StrCpy $Edit $1
  ${If} $Edit == 0
    !insertmacro QExpect "rich-edit control made" "0" "a window"
  ${EndIf}

  !insertmacro QSentinel
  Quillet::LoadRTF "${RTF_PLAIN}" $Edit
  !insertmacro QExpectSentinel "LoadRTF plain"
  !insertmacro ControlText $0
  !insertmacro QExpect "LoadRTF plain: control text" "$0" "Quillet license text, second line"

  ; Text mode: a byte 0x1A ends the input, so the control holds only what came before it.
  Quillet::LoadRTF "${RTF_CUT}" $Edit
  !insertmacro ControlText $0
  !insertmacro QExpect "LoadRTF cut at 0x1A: control text" "$0" "Before"

  !insertmacro QSentinel
  Quillet::LoadRTF "${RTF_MISSING}" $Edit
  !insertmacro QExpectSentinel "LoadRTF missing file"
  !insertmacro ControlText $0
  !insertmacro QExpect "LoadRTF missing file: control unchanged" "$0" "Before"

  !insertmacro QSentinel
  Quillet::LoadRTF "${RTF_PLAIN}" 0
  !insertmacro QExpectSentinel "LoadRTF window 0"
  !insertmacro ControlText $0
  !insertmacro QExpect "LoadRTF window 0: control unchanged" "$0" "Before"

  ; A file another handle holds open for writing (FileOpen shares reading) still loads.
  FileOpen $3 "${RTF_HELD}" a
  Quillet::LoadRTF "${RTF_HELD}" $Edit
  FileClose $3
  !insertmacro ControlText $0
  !insertmacro QExpect "LoadRTF file open for writing: control text" "$0" "Held open for writing"

  ; Only the first 16 MiB of a 40 MiB file are given to the control.
  Quillet::LoadRTF "${RTF_BIG}" $Edit
  System::Call 'user32::SendMessageW(p $Edit, i 0x000E, p 0, p 0) i .r0'  ; WM_GETTEXTLENGTH
  !insertmacro QRecord "LoadRTF 40 MiB: control length" "$0"

  Quillet::LoadRTF "${RTF_PLAIN}"
  !insertmacro QExpectEmptyStack "LoadRTF without window"

  System::Call 'user32::DestroyWindow(p $Edit)'
  !insertmacro QEnd
SectionEnd
