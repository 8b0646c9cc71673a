; ShellExe, _CreateMutex, _CloseHandle and GenerateGUID. The hook registers a document type whose
; open command copies the document to OPENED, and starts a helper that holds the mutex HELD.
!include quillet_test.nsh

; Waits up to 10 s for a file that a started program writes.
!macro WaitForFile path label
  StrCpy $9 0
  ${DoUntil} ${FileExists} "${path}"
    ${If} $9 >= 100
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $9 $9 + 1
  ${Loop}
  ${If} ${FileExists} "${path}"
    !insertmacro QExpect "${label}" "written" "written"
  ${Else}
    !insertmacro QExpect "${label}" "missing" "written"
  ${EndIf}
!macroend

!macro Shell label file parameters expected
  !insertmacro QSentinel
  Quillet::ShellExe `${file}` `${parameters}`
  Pop $0
  !insertmacro QExpect "ShellExe ${label}" "$0" "${expected}"
  !insertmacro QExpectSentinel "ShellExe ${label}"
!macroend

Section
  !insertmacro QBegin
  !insertmacro Shell "document with its default program" "${DOC}" "" "0"
  !insertmacro WaitForFile "${OPENED}" "ShellExe: the document's program ran"
  !insertmacro Shell "program with parameters" "cmd.exe" `/c echo passed> "${MARKER}"` "0"
  !insertmacro WaitForFile "${MARKER}" "ShellExe: the program got its parameters"
  !insertmacro Shell "missing file" "${BASE}\missing.exe" "" "-1"
  !insertmacro Shell "unknown extension" "${UNKNOWN}" "" "-1"
  Quillet::ShellExe "${DOC}"
  !insertmacro QExpectTop "ShellExe with one argument" "-1"
  !insertmacro QExpectEmptyStack "ShellExe with one argument"

  !insertmacro QSentinel
  Quillet::_CreateMutex "Quillet.Test.Mutex"
  Pop $1
  !insertmacro QRecord "first mutex" "$1"
  !insertmacro QExpectSentinel "_CreateMutex"
  ${If} $1 == "-1"
  ${OrIf} $1 == "0"
    !insertmacro QExpect "_CreateMutex first: a handle" "$1" "a handle"
  ${EndIf}
  Quillet::_CreateMutex "Quillet.Test.Mutex"
  !insertmacro QExpectTop "_CreateMutex again while held" "-1"
  !insertmacro QSentinel
  Quillet::_CloseHandle $1
  !insertmacro QExpectSentinel "_CloseHandle"
  Quillet::_CreateMutex "Quillet.Test.Mutex"
  Pop $2
  !insertmacro QRecord "mutex after close" "$2"
  ${If} $2 == "-1"
  ${OrIf} $2 == "0"
    !insertmacro QExpect "_CreateMutex after _CloseHandle: a handle" "$2" "a handle"
  ${EndIf}
  Quillet::_CloseHandle $2
  ; The file opened now takes the freed handle slot: the stale handle closed again, and the
  ; file's own handle, close nothing, so what is written still reaches the file.
  FileOpen $3 "${BASE}\kept.txt" w
  !insertmacro QRecord "file handle" "$3"
  Quillet::_CloseHandle $2
  Quillet::_CloseHandle $3
  FileWrite $3 "written after both"
  FileClose $3
  Quillet::_CreateMutex "${HELD}"
  !insertmacro QExpectTop "_CreateMutex held by another process" "-1"
  ; A name that an event has taken is no mutex's to make: "0", not a handle to the event.
  System::Call 'kernel32::CreateEventW(p 0, i 0, i 0, w "Quillet.Test.Event") p .r7'
  Quillet::_CreateMutex "Quillet.Test.Event"
  !insertmacro QExpectTop "_CreateMutex on an event's name" "0"
  System::Call 'kernel32::CloseHandle(p r7)'
  Quillet::_CreateMutex
  !insertmacro QExpectTop "_CreateMutex without argument" "-1"
  Quillet::_CloseHandle
  !insertmacro QExpectEmptyStack "mutexes"

  Quillet::GenerateGUID
  Pop $0
  !insertmacro QRecord "guid 1" "$0"
  Quillet::GenerateGUID
  Pop $0
  !insertmacro QRecord "guid 2" "$0"
  !insertmacro QExpectEmptyStack "GenerateGUID"
  !insertmacro QEnd
SectionEnd
