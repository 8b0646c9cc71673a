/* Plays the user of a shown installer, step by step. For each step it waits until the page of the
   installer window whose title begins with TITLE (the host adds the page's name to it) shows a
   status line (the control with id 1006) that begins with PREFIX while the step's button is enabled;
   it writes what the page shows to OUT (UTF-8, three lines a step: the status text, the position of
   the bar with id 1004 and the top of its range), then clicks: a number is a command of the
   installer's window (1 Next, 2 Cancel), posted as the button's click; "Escape" and "AltF4" are
   presses of those keys and "CloseBox" a click on the window's close box, while Cancel is enabled;
   other text is the caption of a button on the page, which gets a posted click.
     click_page.exe TITLE OUT SECONDS PREFIX BUTTON [PREFIX BUTTON ...]
   Exit 0 after the last step; 1 when a step did not come within SECONDS of the start. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Search {
  const wchar_t *text;
  HWND found;
};

static BOOL CALLBACK TakeInstaller(HWND window, LPARAM arg) {
  struct Search *search = (struct Search *)arg;
  wchar_t title[256];
  if (GetWindowTextW(window, title, 256) > 0 && wcsncmp(title, search->text, wcslen(search->text)) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK TakeButton(HWND child, LPARAM arg) {
  struct Search *search = (struct Search *)arg;
  wchar_t text[256], kind[32];
  if (GetClassNameW(child, kind, 32) > 0 && lstrcmpiW(kind, L"Button") == 0 && IsWindowVisible(child) &&
      GetWindowTextW(child, text, 256) > 0 && wcscmp(text, search->text) == 0) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

static void WriteUtf8(FILE *out, const wchar_t *text) {
  char bytes[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  fprintf(out, "%s\n", n > 0 ? bytes : "");
}

int wmain(int argc, wchar_t **argv) {
  if (argc < 6 || (argc - 4) % 2 != 0) return 2;
  int seconds = _wtoi(argv[3]);
  if (seconds <= 0 || seconds > 600) seconds = 120;
  FILE *out = _wfopen(argv[2], L"w");
  if (!out) return 3;
  DWORD deadline = GetTickCount() + (DWORD)seconds * 1000;
  for (int step = 4; step < argc; step += 2) {
    const wchar_t *prefix = argv[step], *button = argv[step + 1];
    int escape = wcscmp(button, L"Escape") == 0, altF4 = wcscmp(button, L"AltF4") == 0,
        closeBox = wcscmp(button, L"CloseBox") == 0;
    int command = escape || altF4 || closeBox ? IDCANCEL : _wtoi(button);
    for (;;) {
      if ((LONG)(deadline - GetTickCount()) <= 0) {
        fclose(out);
        return 1;
      }
      struct Search installer = {argv[1], NULL};
      EnumWindows(TakeInstaller, (LPARAM)&installer);
      HWND window = installer.found;
      HWND page = window ? FindWindowExW(window, NULL, L"#32770", NULL) : NULL;
      HWND status = page ? GetDlgItem(page, 1006) : NULL;
      HWND bar = page ? GetDlgItem(page, 1004) : NULL;
      HWND target = NULL;
      if (page && command > 0) {
        target = GetDlgItem(window, command);
      } else if (page) {
        struct Search found = {button, NULL};
        EnumChildWindows(page, TakeButton, (LPARAM)&found);
        target = found.found;
      }
      wchar_t text[1024] = L"";
      if (status && target && IsWindowEnabled(target) && GetWindowTextW(status, text, 1024) > 0 &&
          wcsncmp(text, prefix, wcslen(prefix)) == 0) {
        WriteUtf8(out, text);
        fprintf(out, "%ld\n%ld\n", bar ? (long)SendMessageW(bar, PBM_GETPOS, 0, 0) : -1L,
                bar ? (long)SendMessageW(bar, PBM_GETRANGE, FALSE, 0) : -1L);
        fflush(out);
        if (escape) {
          PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
          PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        } else if (altF4) {
          PostMessageW(target, WM_SYSKEYDOWN, VK_F4, 0x203E0001);  /* bit 29: Alt is held */
          PostMessageW(target, WM_SYSKEYUP, VK_F4, 0xE03E0001);
        } else if (closeBox) {
          PostMessageW(window, WM_NCLBUTTONDOWN, HTCLOSE, 0);
        } else if (command > 0) {
          PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), (LPARAM)target);
        } else {
          PostMessageW(target, BM_CLICK, 0, 0);
        }
        break;
      }
      Sleep(50);
    }
  }
  fclose(out);
  return 0;
}
