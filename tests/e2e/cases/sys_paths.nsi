; IsValidPath, GetDriveFreeSpace and GetFileDir. The hook passes a folder of this case (BASE),
; paths of exactly 160 and 161 ANSI bytes below it (AT160, AT161), a file that exists (FILE) and a
; drive letter the prefix does not have (NODRIVE); it checks what was made and the free space.
!include quillet_test.nsh

!macro ValidPath path expected
  !insertmacro QSentinel
  Quillet::IsValidPath "${path}"
  Pop $0
  !insertmacro QExpect "IsValidPath ${path}" "$0" "${expected}"
  !insertmacro QExpectSentinel "IsValidPath ${path}"
!macroend

!macro FileDir label text expected
  Quillet::GetFileDir `${text}`
  !insertmacro QExpectTop "GetFileDir ${label}" `${expected}`
!macroend

Section
  !insertmacro QBegin
  !insertmacro ValidPath "${BASE}\deep\er\and\deeper" "0"
  !insertmacro ValidPath "${BASE}\ends\with\" "0"
  !insertmacro ValidPath "${AT160}" "0"
  !insertmacro ValidPath "${AT161}" "-2"
  !insertmacro ValidPath "${FILE}" "0"
  !insertmacro ValidPath "C:\" "0"
  !insertmacro ValidPath "${NODRIVE}\Quillet\App" "-1"
  !insertmacro ValidPath "C:" "-1"
  !insertmacro ValidPath "D:/games" "-1"
  !insertmacro ValidPath "${BASE}\a\\b" "-1"
  !insertmacro ValidPath "${BASE}\a:b" "-1"
  !insertmacro ValidPath "${BASE}\a." "-1"
  !insertmacro ValidPath "${BASE}\a?b" "-1"
  !insertmacro ValidPath "${BASE}\a|b" "-1"
  !insertmacro ValidPath "1:\a" "-1"
  !insertmacro ValidPath "C:\CON" "-1"
  !insertmacro ValidPath "C:\Program Files\NUL" "-1"
  !insertmacro ValidPath "${BASE}\COM1" "-1"
  !insertmacro ValidPath "${BASE}\con.txt" "-1"
  !insertmacro ValidPath "${BASE}\Aux" "-1"
  !insertmacro ValidPath "${BASE}\LPT1\App" "-1"
  ; The console's devices: under Wine CONIN$ "exists" in every folder, so it was given "0" (usable
  ; and made) with nothing made.
  !insertmacro ValidPath "${BASE}\CONIN$$" "-1"
  !insertmacro ValidPath "${BASE}\conout$$.log" "-1"
  !insertmacro ValidPath "${BASE}\CONFIG" "0"
  Quillet::IsValidPath
  !insertmacro QExpectTop "IsValidPath without argument" "-1"
  !insertmacro QExpectEmptyStack "IsValidPath without argument"

  Quillet::GetDriveFreeSpace "C:\"
  Pop $0
  !insertmacro QRecord "free C" "$0"
  Quillet::GetDriveFreeSpace "C:\Program Files\Not There"
  Pop $0
  !insertmacro QRecord "free C below" "$0"
  Quillet::GetDriveFreeSpace "Z:\"
  Pop $0
  !insertmacro QRecord "free Z" "$0"
  Quillet::GetDriveFreeSpace "${LONG}"
  Pop $0
  !insertmacro QRecord "free long" "$0"
  Quillet::GetDriveFreeSpace "\\server\share"
  !insertmacro QExpectTop "GetDriveFreeSpace network path" "-1"
  Quillet::GetDriveFreeSpace "${NODRIVE}\"
  !insertmacro QExpectTop "GetDriveFreeSpace missing drive" "-1"
  Quillet::GetDriveFreeSpace
  !insertmacro QExpectTop "GetDriveFreeSpace without argument" "error"
  !insertmacro QExpectEmptyStack "GetDriveFreeSpace"

  !insertmacro FileDir "quoted command" `"C:\Program Files\App\uninst.exe"` "C:\Program Files\App"
  !insertmacro FileDir "quoted command with a parameter" `"C:\Program Files\App\uninst.exe" /log=C:\Logs\u.txt` \
      "C:\Program Files\App\uninst.exe /log=C:\Logs"
  !insertmacro FileDir "C:\file.txt" "C:\file.txt" "C:"
  !insertmacro FileDir "file.txt" "file.txt" ""
  !insertmacro FileDir "C:\a\b\" "C:\a\b\" "C:\a\b"
  !insertmacro FileDir "C:/a/b.txt" "C:/a/b.txt" ""
  Quillet::GetFileDir
  !insertmacro QExpectTop "GetFileDir without argument" ""
  !insertmacro QExpectEmptyStack "GetFileDir"
  !insertmacro QEnd
SectionEnd
