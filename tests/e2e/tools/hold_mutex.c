/* Holds a named mutex for a case hook: hold_mutex NAME READY_FILE SECONDS creates the mutex,
   then writes READY_FILE, then keeps the mutex until it is ended or SECONDS have passed. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: hold_mutex NAME READY_FILE SECONDS\n");
    return 2;
  }
  HANDLE mutex = CreateMutexA(NULL, TRUE, argv[1]);
  if (mutex == NULL || GetLastError() == ERROR_ALREADY_EXISTS) {
    fprintf(stderr, "CreateMutexA: %lu\n", GetLastError());
    return 3;
  }
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(ready);
  Sleep((DWORD)atoi(argv[3]) * 1000);
  CloseHandle(mutex);
  return 0;
}
