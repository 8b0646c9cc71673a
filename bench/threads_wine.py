#!/usr/bin/env python3
"""How soon a download's first report runs, in real installers under Wine, for two builds of the
plug-in side by side in one run (--plugins and --baseline, each a Plugins/<target> folder):

  - on a page (a shown installer on an Xvfb display of its own): from DownloadFile's return in
    the page's code to the first report, run by the page's loop;
  - in a section that waits at once (silent): from the call of DownloadFile to the return of the
    WaitForFinish its report ends (the report runs inside the wait).

Each download is 10 bytes from the loopback download server (one chunk: the first report is
100). Beside them, a blocking HttpRequest of the same 10 bytes in the same installer: about what
the first data costs. Medians and spread of ROUNDS downloads each; figures are printed, never
judged.

  bench/threads_wine.py --plugins dist/Plugins/x86-unicode --baseline <old>/Plugins/x86-unicode --work build/windows/e2e
"""
import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "servers"))
import download  # noqa: E402
import run as e2e  # noqa: E402

ROUNDS = 20

COMMON = r"""Unicode true
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"
!include LogicLib.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

Var Times      ; "returned first-report" counter pairs, one round after another
Var Round
Var Pending    ; 1 while a round waits for its first report
Var T
Var Got

!macro Now var
  System::Call 'kernel32::QueryPerformanceCounter(*l .s)'
  Pop ${var}
!macroend

Function OnReport
  Pop $Got
  ${If} $Pending == 1
    !insertmacro Now $T
    StrCpy $Times "$Times $T"
    StrCpy $Pending 0
  ${EndIf}
  ${If} $Got == "100"
  ${OrIf} $Got == "-1"
    Quillet::Finished
  ${EndIf}
FunctionEnd

!macro Start
  GetFunctionAddress $0 OnReport
  StrCpy $Pending 1
  Quillet::DownloadFile "${URL}" "${FILE}" $0
  !insertmacro Now $T
  Pop $0
  StrCpy $Times "$Times $T"
  IntOp $Round $Round + 1
!macroend

!macro Results
  System::Call 'kernel32::QueryPerformanceFrequency(*l .s)'
  Pop $1
  !insertmacro Now $2
  Quillet::HttpRequest "${URL}" "GET" "" ""
  Pop $0
  !insertmacro Now $3
  FileOpen $0 "${RESULTS}" w
  FileWrite $0 "$1 $2 $3$Times"
  FileClose $0
!macroend
"""

SECTION = COMMON + r"""
SilentInstall silent
Section
  ; The baseline's WaitForFinish needs the event this makes; it sends nothing.
  Quillet::InstUnInstInit "http://127.0.0.1:9/unused" "key" "bench" 0 "0" "none"
  ${DoUntil} $Round >= ${ROUNDS}
    !insertmacro Now $T
    StrCpy $Times "$Times $T"
    GetFunctionAddress $0 OnReport
    Quillet::DownloadFile "${URL}" "${FILE}" $0
    Pop $0
    Quillet::WaitForFinish
    !insertmacro Now $T
    StrCpy $Times "$Times $T"
    Quillet::StopDownloadFile
    IntOp $Round $Round + 1
  ${Loop}
  !insertmacro Results
SectionEnd
"""

PAGE = COMMON + r"""
AutoCloseWindow true
Page custom ShowPage
Page instfiles

; Every 20 ms: once the round before has had its first report, the next starts; after the last,
; Next.
Function Tick
  ${If} $Pending == 1
    Return
  ${EndIf}
  Quillet::StopDownloadFile
  ${If} $Round >= ${ROUNDS}
    ${NSD_KillTimer} Tick
    System::Call 'user32::PostMessageW(p $HWNDPARENT, i ${WM_COMMAND}, p 1, p 0)'
    Return
  ${EndIf}
  !insertmacro Start
FunctionEnd

Function ShowPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateProgressBar} 0 0 100% 12u ""
  Pop $0
  ${NSD_CreateTimer} Tick 20
  nsDialogs::Show
FunctionEnd

Section
  !insertmacro Results
SectionEnd
"""


def build(work, name, script, plugins, url, target, results):
    path = work / f"{name}.nsi"
    path.write_text(script)
    exe = work / f"{name}.exe"
    defines = {"OUTFILE": exe, "PLUGINS": plugins, "URL": url, "FILE": e2e.winpath(target),
               "RESULTS": e2e.winpath(results), "ROUNDS": ROUNDS}
    subprocess.run(["makensis", "-V2", *[f"-D{k}={v}" for k, v in defines.items()], str(path)], check=True)
    return exe


def run(env, exe, results, shown):
    results.unlink(missing_ok=True)
    e2e.run_bounded(["wine", str(exe)] + ([] if shown else ["/S"]), env, 300)
    if not results.exists():
        return None
    numbers = [int(x) for x in results.read_text(encoding="latin-1").split()]
    freq, before, after, pairs = numbers[0], numbers[1], numbers[2], numbers[3:]
    ms = lambda a, b: (b - a) * 1000.0 / freq  # noqa: E731
    firsts = [ms(pairs[i], pairs[i + 1]) for i in range(0, len(pairs) - 1, 2)]
    return {"request": ms(before, after), "first": firsts}


def describe(values):
    if not values:
        return "no figures"
    values = sorted(values)
    return (f"median {statistics.median(values):8.2f} ms  (min {values[0]:.2f}, max {values[-1]:.2f}, "
            f"{len(values)} downloads)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--baseline", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    a = ap.parse_args()
    work = a.work.resolve()
    builds = (("this build", a.plugins.resolve()), ("baseline", a.baseline.resolve()))
    worker = e2e.take_worker(work)
    display, name = e2e.start_display()
    server = download.start(lifetime=3600)
    bad = 0
    try:
        worker.start_server(display=name)
        env = dict(worker.env, DISPLAY=name)
        with tempfile.TemporaryDirectory(dir=work) as tmp:
            tmp = pathlib.Path(tmp)
            target, results = tmp / "file.bin", tmp / "results.txt"
            figures = {}
            for label, plugins in builds:
                for kind, script, shown in (("page", PAGE, True), ("section", SECTION, False)):
                    exe = build(tmp, f"{kind}_{label.replace(' ', '_')}", script, plugins,
                                f"{server.base}/bytes/10", target, results)
                    figures[(label, kind)] = run(env, exe, results, shown)
        for kind, title in (("page", "on a page, DownloadFile's return to its first report"),
                            ("section", "in a section waiting at once, DownloadFile's call to the end of its wait")):
            print(title + ":")
            for label, _ in builds:
                r = figures[(label, kind)]
                if r is None or len(r["first"]) != ROUNDS:
                    print(f"  {label:12s} the installer did not record every round")
                    bad = 1
                    continue
                print(f"  {label:12s} {describe(r['first'])}; a blocking HttpRequest of the same "
                      f"10 bytes: {r['request']:.2f} ms")
    finally:
        server.stop()
        worker.stop()
        worker.release()
        e2e.stop_display(display)
    return bad


if __name__ == "__main__":
    sys.exit(main())
