/* HttpRequest called the way the installer calls it (a stack of host nodes, string size 1024),
   call by call beside a bare WinHTTP GET with a session of its own, in one process, so both
   meet the same load at the same moment. With a script URL, the auto-config settings are stored
   before each export call of the second kind and removed before each of the first, so the export
   with settings and without alternates too.
     http_request_host.exe DLL HOST PORT PATH N [SCRIPT-URL]
   Prints one line per kind: "kind median-us fastest-us slowest-us" over the N calls, and the
   median of the call-by-call ratios against the first kind. */
#include <windows.h>
#include <winhttp.h>
#include "bench_winhttp.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STRING_SIZE 1024

typedef struct Node {
  struct Node *next;
  wchar_t text[STRING_SIZE];
} Node;

typedef void(__cdecl *Export)(HWND, int, wchar_t *, Node **, void *);

static void Push(Node **top, const wchar_t *text) {
  Node *n = (Node *)GlobalAlloc(GPTR, sizeof(Node));
  lstrcpynW(n->text, text, STRING_SIZE);
  n->next = *top;
  *top = n;
}

static size_t PopLength(Node **top) {
  Node *n = *top;
  if (!n) return 0;
  *top = n->next;
  size_t length = wcslen(n->text);
  GlobalFree(n);
  return length;
}

static const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

static void StoreSettings(const char *script) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS) return;
  if (script) {
    unsigned char value[1024] = {0};
    DWORD words[6] = {0x46, 1, 1 | 4, 0, 0, (DWORD)strlen(script)};
    memcpy(value, words, sizeof words);
    memcpy(value + sizeof words, script, strlen(script));
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, value, (DWORD)(sizeof words + strlen(script) + 32));
  } else {
    RegDeleteValueW(key, L"DefaultConnectionSettings");
  }
  RegCloseKey(key);
}

static int Compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static void Report(const char *kind, double *us, int n) {
  qsort(us, n, sizeof *us, Compare);
  printf("%s %.3f %.3f %.3f\n", kind, us[n / 2], us[0], us[n - 1]);
}

int main(int argc, char **argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: http_request_host DLL HOST PORT PATH N [SCRIPT-URL]\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW(Wide(argv[1]));
  Export request = dll ? (Export)GetProcAddress(dll, "HttpRequest") : NULL;
  if (!request) {
    fprintf(stderr, "no HttpRequest in %s\n", argv[1]);
    return 1;
  }
  const wchar_t *host = Wide(argv[2]), *path = Wide(argv[4]);
  INTERNET_PORT port = (INTERNET_PORT)atoi(argv[3]);
  int n = atoi(argv[5]);
  const char *script = argc == 7 ? argv[6] : NULL;
  wchar_t url[512];
  swprintf(url, 512, L"http://%ls:%d%ls", host, port, path);
  static wchar_t variables[30 * STRING_SIZE];
  double *first = malloc(n * sizeof(double)), *second = malloc(n * sizeof(double)), *ratio = malloc(n * sizeof(double));
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  int bad = 0;
  for (int i = -1; i < n; ++i) { /* the first round warms up both */
    for (int turn = 0; turn < 2; ++turn) {
      int kind = (turn + i) & 1; /* which goes first alternates */
      if (script) StoreSettings(kind ? script : NULL);
      LARGE_INTEGER start, end;
      Node *top = NULL;
      size_t length = 0;
      QueryPerformanceCounter(&start);
      if (kind == 0 && !script) {
        length = (size_t)BareGet(host, port, path);
      } else {
        Push(&top, L"");
        Push(&top, L"");
        Push(&top, L"GET");
        Push(&top, url);
        request(NULL, STRING_SIZE, variables, &top, NULL);
        length = PopLength(&top);
      }
      QueryPerformanceCounter(&end);
      if (length != 1023 && length != 1024) bad = 1;
      if (i >= 0) (kind ? second : first)[i] = (double)(end.QuadPart - start.QuadPart) * 1e6 / freq.QuadPart;
    }
    if (i >= 0) ratio[i] = second[i] / first[i];
  }
  if (script) StoreSettings(NULL);
  Report(script ? "no-settings" : "bare", first, n);
  Report(script ? "auto-config" : "export", second, n);
  Report("ratio", ratio, n);
  return bad;
}
