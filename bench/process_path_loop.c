/* The reference of the KillProcByFilePath benchmark: the bare work of one call, a process
   snapshot and, for each entry, an open for the image name, the name query and the close.
     process_path_loop.exe CALLS
   prints "<entries of the last snapshot> <milliseconds per call, as a decimal>". */
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>

static int one_call(void) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  int entries = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ++entries;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
    if (process == NULL) continue;
    wchar_t image[1024];
    GetProcessImageFileNameW(process, image, 1024);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return entries;
}

int main(int argc, char **argv) {
  int calls = argc > 1 ? atoi(argv[1]) : 10;
  if (calls < 1) calls = 1;
  one_call();  /* the first call loads what the later ones reuse, as the installer's warm-up does */
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  int entries = 0;
  for (int i = 0; i < calls; ++i) entries = one_call();
  QueryPerformanceCounter(&end);
  printf("%d %.3f\n", entries, (double)(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart / calls);
  return entries < 0;
}
