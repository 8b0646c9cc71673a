#!/usr/bin/env python3
"""The source and README checks catch what they claim to, on small fixture trees."""
import pathlib
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
import check_readme  # noqa: E402
import check_sources  # noqa: E402
import user_reference  # noqa: E402


def tree(files):
    """A temporary folder holding `files` (relative path -> text)."""
    folder = tempfile.TemporaryDirectory()
    for rel, text in files.items():
        path = pathlib.Path(folder.name) / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return folder


REAL_LAYER = {"src/platform/win32/layer.cpp": "#include <windows.h>\n#include <cstdio>\n#include <newsdk.h>\n"}


class SourceRules(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, a logic file's text, refused)
            ("portable includes", "#include <cstdio>\n#include <zlib.h>\n#include \"platform/host.h\"\n", False),
            ("windows.h", "#include <windows.h>\n", True),
            ("shellapi.h", "#include <shellapi.h>\n", True),
            ("psapi.h", "#include <psapi.h>\n", True),
            ("objbase.h", "#include <objbase.h>\n", True),
            ("shlwapi.h", "#include <shlwapi.h>\n", True),
            ("letter case and spaces", "  #  include <WinUser.h>\n", True),
            ("in quotes", "#include \"winsvc.h\"\n", True),
            ("a win header on no list", "#include <wincon.h>\n", True),
            ("a header only the real layer uses so far", "#include <newsdk.h>\n", True),
            ("a real-layer header", "#include \"platform/win32/win32_common.h\"\n", True),
            ("wchar_t", "void f(wchar_t* text);\n", True),
            ("a wide literal", "auto t = L\"text\";\n", True),
        ]
        for what, text, refused in cases:
            with self.subTest(what), tree({**REAL_LAYER, "src/frame/logic.cpp": text}) as root:
                bad = check_sources.problems(root)
                self.assertEqual(bool(bad), refused, bad)
                if refused:
                    self.assertTrue(bad[0].startswith("src/frame/logic.cpp:"), bad)

    def test_the_platform_layer_includes_nothing_of_the_frame(self):
        for rel in ("src/platform/fake/fake_x.cpp", "src/platform/win32/x.cpp", "src/platform/x.h"):
            with self.subTest(rel), tree({**REAL_LAYER, rel: "#include \"frame/stack.h\"\n"}) as root:
                bad = check_sources.problems(root)
                self.assertEqual(len(bad), 1, bad)
                self.assertTrue(bad[0].startswith(rel + ":1:"), bad)
        with tree({**REAL_LAYER, "src/http/x.cpp": "#include \"frame/stack.h\"\n"}) as root:
            self.assertEqual(check_sources.problems(root), [])

    def test_the_report_format_includes_only_itself_and_the_codecs(self):
        cases = [("#include \"report_format/md5.h\"\n#include \"frame/codec.h\"\n#include <zlib.h>\n", False),
                 ("#include \"platform/platform.h\"\n", True), ("#include \"frame/text.h\"\n", True)]
        for text, refused in cases:
            with self.subTest(text), tree({**REAL_LAYER, "src/report_format/x.cpp": text}) as root:
                self.assertEqual(bool(check_sources.problems(root)), refused)

    def test_the_real_layer_and_the_dll_may_use_windows(self):
        files = {**REAL_LAYER, "src/dll/entry.cpp": "#include <windows.h>\nconst wchar_t* t = L\"x\";\n"}
        with tree(files) as root:
            self.assertEqual(check_sources.problems(root), [])


EXPORTS = "// the table\nQUILLET_EXPORT(Alpha, RecordEntry)\nQUILLET_EXPORT(Beta, SkipEntry)\n"
README = """# Thing

It does things: 2 exports. More words.

## Exports

| Export | Arguments | Pushes |
|---|---|---|
| `Alpha` | none | "1" |

### Beta's room

| What | `Gamma` |
|---|---|
| `Gamma` | not an export table |

| Export | Arguments | Pushes |
|---|---|---|
| `Beta` | none | nothing |
"""


class ReadmeExports(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, README text, the problem named, or None)
            ("as the table says", README, None),
            ("a wrong count", README.replace("2 exports", "3 exports"), "the opening says 3 exports"),
            ("no count", README.replace("2 exports", "two exports"), "no export count"),
            ("a missing row", README.replace("| `Beta` | none | nothing |\n", ""), "no README row for `Beta`"),
            ("a row for no export", README.replace("`Beta` | none", "`Delta` | none"), "`Delta` is not in"),
            ("a doubled row", README.replace("| `Alpha` | none | \"1\" |\n", "| `Alpha` | a |\n| `Alpha` | b |\n"),
             "`Alpha` has a row already"),
        ]
        for what, text, problem in cases:
            with self.subTest(what), tree({"README.md": text, "src/frame/exports.def": EXPORTS}) as root:
                bad = check_readme.problems(root)
                if problem is None:
                    self.assertEqual(bad, [])
                else:
                    self.assertTrue(any(problem in line for line in bad), bad)


GUIDE = """# Thing

Use it. See [the exports](#the-exports-table).

<!-- developers -->
## Building it

Run `make`; see [inside](#inside).

### Inside
<!-- users -->

## The exports: table

| Export | Arguments |
<!-- developers -->
Benchmarks print figures.
"""


class UserReference(unittest.TestCase):
    def test_developer_parts_left_out(self):
        text, problems = user_reference.user_text(GUIDE)
        self.assertEqual(problems, [])
        self.assertEqual(text, "# Thing\n\nUse it. See [the exports](#the-exports-table).\n\n"
                               "## The exports: table\n\n| Export | Arguments |\n")

    def test_faults_named(self):
        cases = [
            # (what, README text, the problem named)
            ("a link into a developer part", GUIDE.replace("[the exports](#the-exports-table)", "[how](#inside)"),
             "the link to #inside"),
            ("a link to no heading", GUIDE.replace("#the-exports-table", "#the-export-table"),
             "the link to #the-export-table"),
            ("a part begun twice", GUIDE.replace("<!-- users -->", "<!-- developers -->"), "begins inside another"),
            ("an end without a beginning", GUIDE.replace("<!-- developers -->\n## Building", "## Building"),
             "ends no developer part"),
        ]
        for what, text, problem in cases:
            with self.subTest(what):
                _, problems = user_reference.user_text(text)
                self.assertTrue(any(problem in line for line in problems), problems)


if __name__ == "__main__":
    unittest.main()
