/* Plays the user of a shown installer: waits for the installer window whose title begins with
   TITLE (the host adds the page's name to it) to show, on
   its install page, a status line that begins with PREFIX while its Cancel button is enabled,
   writes what the page shows to OUT (UTF-8 lines: the status text, the bar's position and the
   top of its range), then posts a click of Cancel and exits 0.
     click_cancel.exe TITLE PREFIX OUT [SECONDS]    gives up after SECONDS (default 120): exit 1 */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void WriteUtf8(FILE *out, const wchar_t *text) {
  char bytes[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  fprintf(out, "%s\n", n > 0 ? bytes : "");
}

struct Search {
  const wchar_t *title;
  HWND found;
};

static BOOL CALLBACK TakeInstaller(HWND window, LPARAM arg) {
  struct Search *search = (struct Search *)arg;
  wchar_t title[256];
  size_t length = wcslen(search->title);
  if (GetWindowTextW(window, title, 256) > 0 && wcsncmp(title, search->title, length) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int wmain(int argc, wchar_t **argv) {
  if (argc < 4) return 2;
  int seconds = argc > 4 ? _wtoi(argv[4]) : 120;
  if (seconds <= 0 || seconds > 600) seconds = 120;
  size_t prefix = wcslen(argv[2]);
  DWORD deadline = GetTickCount() + (DWORD)seconds * 1000;
  while ((LONG)(deadline - GetTickCount()) > 0) {
    struct Search search = {argv[1], NULL};
    EnumWindows(TakeInstaller, (LPARAM)&search);
    HWND window = search.found;
    HWND page = window ? FindWindowExW(window, NULL, L"#32770", NULL) : NULL;
    HWND status = page ? GetDlgItem(page, 1006) : NULL;
    HWND bar = page ? GetDlgItem(page, 1004) : NULL;
    HWND cancel = window ? GetDlgItem(window, IDCANCEL) : NULL;
    wchar_t text[1024] = L"";
    if (status && bar && cancel && IsWindowEnabled(cancel) && GetWindowTextW(status, text, 1024) > 0 &&
        wcsncmp(text, argv[2], prefix) == 0) {
      FILE *out = _wfopen(argv[3], L"w");
      if (!out) return 3;
      WriteUtf8(out, text);
      fprintf(out, "%ld\n%ld\n", (long)SendMessageW(bar, PBM_GETPOS, 0, 0),
              (long)SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
      fclose(out);
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
      return 0;
    }
    Sleep(50);
  }
  return 1;
}
