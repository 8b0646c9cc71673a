; The application list through the real host and the prefix's uninstall registry (entries set up
; by apps_list.py): installed names, kept entries queried over many calls without /NOUNLOAD, the
; raw id list growing across calls, failing documents, positions, and \u escapes outside ASCII.
!include quillet_test.nsh

; Runs one call above a sentinel and checks its one result.
!macro Call1 label call expected
  !insertmacro QSentinel
  ${call}
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

!define OK `{"code":0,"data":{"applist":`

Section
  !insertmacro QBegin

  ; Which names are installed, in list order; a name differing only in letter case matches.
  !insertmacro Call1 "installed names" \
    'Quillet::ParseGetInstalledAdd `${OK}["QuilletE2E.Alpha","QuilletE2E.NoValue","QuilletE2E.Beta","QuilletE2E.Shadow","QuilletE2E.Zero","QuilletE2E.Empty","QuilletE2E.Parent\\Child","QuilletE2E.Parent","quillete2e.ALPHA","","QuilletE2E.Dword",5,"QuilletE2E.Missing"]}}`' \
    "QuilletE2E.Alpha, QuilletE2E.Beta, QuilletE2E.Empty, QuilletE2E.Parent\Child, quillete2e.ALPHA, QuilletE2E.Dword"
  !insertmacro Call1 "installed names, code as a string" \
    'Quillet::ParseGetInstalledAdd `{"code":"0","data":{"applist":["QuilletE2E.Alpha"]}}`' ""
  !insertmacro Call1 "installed names, code 0.0" \
    'Quillet::ParseGetInstalledAdd `{"code":0.0,"data":{"applist":["QuilletE2E.Alpha"]}}`' ""
  !insertmacro Call1 "installed names, root an array" \
    'Quillet::ParseGetInstalledAdd `[${OK}["QuilletE2E.Alpha"]}}]`' ""
  !insertmacro Call1 "installed names, empty list" 'Quillet::ParseGetInstalledAdd `${OK}[]}}`' ""
  !insertmacro Call1 "installed names, NUL escape ends the name" \
    'Quillet::ParseGetInstalledAdd `${OK}["QuilletE2E.Beta\u0000tail"]}}`' "QuilletE2E.Beta"

  ; An entry name outside ASCII, written as escapes, reaches the registry intact.
  Quillet::ParseGetInstalledAdd `${OK}["QuilletE2E.\u00dcn\u00ef\u4e2d\ud83d\ude00","QuilletE2E.\u00dcn","QuilletE2E.Alpha"]}}`
  Pop $0
  !insertmacro QRecord "installed wide" "$0"

  ; Nothing kept yet.
  !insertmacro Call1 "items before any list" "Quillet::GetItemList" ""
  !insertmacro Call1 "raw items before any list" "Quillet::GetRawItemList" ""
  !insertmacro Call1 "id before any list" "Quillet::GetAddedId 1" "error"

  ; Entries not installed are kept, cut to show_count.
  !insertmacro Call1 "first list" \
    'Quillet::ParseAddInstall `${OK}[{"id":"101","name":"Alpha","url":"http://127.0.0.1/a","params":"/S","reg_key":"QuilletE2E.Alpha"},{"id":"\u00e9-102","name":"Caf\u00e9 \ud83d\ude00 \u4e2d","url":"http://127.0.0.1/b?x=1&y=2","params":"--quiet \"x\"","reg_key":"QuilletE2E.Zero"},"skipped",{"id":"103","name":"Gamma","url":"","params":"","reg_key":"QuilletE2E.Shadow"},{"id":"104","name":"Delta","reg_key":"QuilletE2E.Beta"},{"id":"105","name":"Parent","url":"u5","params":"p5","reg_key":"QuilletE2E.Parent"},{"id":"106","reg_key":"QuilletE2E.Parent\\Child"}],"show_count":2}}`' \
    "2"
  !insertmacro Call1 "first list: url 1" "Quillet::GetAddedUrl 1" "http://127.0.0.1/b?x=1&y=2"
  Quillet::GetAddedParams 1
  Pop $0
  StrCpy $1 `--quiet "x"`
  !insertmacro QExpect "first list: params 1" "$0" "$1"
  !insertmacro Call1 "first list: reg_key 1" "Quillet::GetAddedRegKey 1" "QuilletE2E.Zero"
  !insertmacro Call1 "first list: id 2 as 0x2" "Quillet::GetAddedId 0x2" "103"
  !insertmacro Call1 "first list: name 2" "Quillet::GetAddedName 2" "Gamma"
  !insertmacro Call1 "first list: url 2" "Quillet::GetAddedUrl 2" ""
  !insertmacro Call1 "first list: reg_key 2" "Quillet::GetAddedRegKey 2" "QuilletE2E.Shadow"
  !insertmacro Call1 "first list: name 3 (cut by show_count)" "Quillet::GetAddedName 3" "error"
  !insertmacro Call1 "first list: name 0" "Quillet::GetAddedName 0" "error"
  !insertmacro Call1 "first list: name -1" "Quillet::GetAddedName -1" "error"
  Quillet::GetAddedName
  !insertmacro QExpectTop "first list: name with an empty stack" "error"
  !insertmacro QExpectEmptyStack "first list: name with an empty stack"
  Quillet::GetItemList
  Pop $0
  !insertmacro QRecord "items first" "$0"
  Quillet::GetAddedName 1
  Pop $0
  !insertmacro QRecord "name 1" "$0"
  Quillet::GetAddedId 1
  Pop $0
  !insertmacro QRecord "id 1" "$0"
  Quillet::GetRawItemList
  Pop $0
  !insertmacro QRecord "raw after first" "$0"

  ; A second list replaces the kept entries; the raw list grows.
  !insertmacro Call1 "second list" \
    'Quillet::ParseAddInstall `${OK}[{"id":"7","name":"Seven","url":"u7","params":"p7","reg_key":"QuilletE2E.NoValue"},{"id":"9","name":"Nine","url":"u9","params":"p9","reg_key":"QuilletE2E.Dword"}]}}`' \
    "1"
  !insertmacro Call1 "second list: items" "Quillet::GetItemList" "7"
  !insertmacro Call1 "second list: name 1" "Quillet::GetAddedName 1" "Seven"
  !insertmacro Call1 "second list: name 2" "Quillet::GetAddedName 2" "error"
  !insertmacro Call1 "second list again" \
    'Quillet::ParseAddInstall `${OK}[{"id":"7","name":"Seven","url":"u7","params":"p7","reg_key":"QuilletE2E.NoValue"},{"id":"9","name":"Nine","url":"u9","params":"p9","reg_key":"QuilletE2E.Dword"}]}}`' \
    "1"
  Quillet::GetRawItemList
  Pop $0
  !insertmacro QRecord "raw after second" "$0"
  StrLen $1 $0
  IntOp $1 $1 - 8
  StrCpy $0 $0 "" $1
  !insertmacro QExpect "raw list ends with 7_9_7_9" "$0" "_7_9_7_9"

  ; A failing document empties the kept list and leaves the raw list alone.
  Quillet::GetRawItemList
  Pop $1
  !insertmacro Call1 "failing list (text after the root)" 'Quillet::ParseAddInstall `${OK}[{"id":"x"}]}} x`' "0"
  !insertmacro Call1 "after failing: items" "Quillet::GetItemList" ""
  !insertmacro Call1 "after failing: id 1" "Quillet::GetAddedId 1" "error"
  Quillet::GetRawItemList
  Pop $0
  !insertmacro QExpect "after failing: raw list unchanged" "$0" "$1"

  ; show_count that is no unsigned 32-bit integer caps nothing; an empty first id joins nothing.
  !insertmacro Call1 "show_count -1 ignored" \
    'Quillet::ParseAddInstall `${OK}[{"id":""},{"id":"z"},{"id":"","reg_key":"QuilletE2E.Alpha"}],"show_count":-1}}`' "2"
  !insertmacro Call1 "empty first id" "Quillet::GetItemList" "z"
  !insertmacro Call1 "missing members read as empty" "Quillet::GetAddedUrl 2" ""
  !insertmacro Call1 "show_count 0" 'Quillet::ParseAddInstall `${OK}[{"id":"q"}],"show_count":0}}`' "0"

  ; Deep nesting as long as the host's strings allow parses on the installer's own stack.
  StrCpy $2 ""
  StrCpy $3 ""
  ${For} $1 1 480
    StrCpy $2 "$2["
    StrCpy $3 "$3]"
  ${Next}
  !insertmacro Call1 "deeply nested member" \
    'Quillet::ParseAddInstall `{"code":0,"x":$2$3,"data":{"applist":[{"id":"deep"}]}}`' "1"
  !insertmacro Call1 "deeply nested member: items" "Quillet::GetItemList" "deep"

  ; Characters written as they are pass through the code page: one it lacks arrives as "?",
  ; never as a look-alike it holds (U+FF0F as "/"; checked by the hook). An ANSI installer's
  ; texts are in the code page already, converted by makensis, which picks look-alikes itself.
  !ifndef ANSI
    !insertmacro Call1 "look-alikes in the text" 'Quillet::ParseAddInstall `${OK}[{"id":"l","name":"a／b＼cĀ"}]}}`' "1"
    Quillet::GetAddedName 1
    Pop $0
    !insertmacro QRecord "look-alike name" "$0"
  !endif

  !insertmacro QExpectEmptyStack "end"
  !insertmacro QEnd
SectionEnd
