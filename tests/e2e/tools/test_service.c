/* A service for the service cases, with the behaviour named by its first argument:
     test_service.exe normal|hang|fail|nostop [SECONDS]
   normal  start pending for 0.3 s, then running; stops on request (stop pending for 0.2 s)
   hang    start pending with a wait hint of 1 s and a check point that never moves
   fail    start pending for 0.3 s, then stopped with a service-specific error
   nostop  running at once, accepting no controls (a stop request is refused)
   Every mode stops by itself after SECONDS (default 30), so no run leaves a service behind. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

static SERVICE_STATUS_HANDLE g_handle;
static SERVICE_STATUS g_status;
static HANDLE g_stop;
static const char *g_mode = "normal";
static DWORD g_lifetime_ms = 30000;

static void Report(DWORD state, DWORD accepted, DWORD checkpoint, DWORD hint) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  g_status.dwCheckPoint = checkpoint;
  g_status.dwWaitHint = hint;
  SetServiceStatus(g_handle, &g_status);
}

static DWORD WINAPI Handler(DWORD control, DWORD type, LPVOID data, LPVOID context) {
  (void)type;
  (void)data;
  (void)context;
  if (control == SERVICE_CONTROL_STOP && strcmp(g_mode, "normal") == 0) {
    Report(SERVICE_STOP_PENDING, 0, 1, 2000);
    SetEvent(g_stop);
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  return ERROR_CALL_NOT_IMPLEMENTED;
}

static void WINAPI ServiceMain(DWORD argc, LPWSTR *argv) {
  (void)argc;
  (void)argv;
  g_handle = RegisterServiceCtrlHandlerExW(L"", Handler, NULL);
  if (g_handle == NULL) return;
  g_stop = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (strcmp(g_mode, "nostop") == 0) {
    Report(SERVICE_RUNNING, 0, 0, 0);
  } else if (strcmp(g_mode, "hang") == 0) {
    Report(SERVICE_START_PENDING, 0, 1, 1000);
  } else {
    Report(SERVICE_START_PENDING, 0, 1, 2000);
    Sleep(300);
    if (strcmp(g_mode, "fail") == 0) {
      g_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      g_status.dwServiceSpecificExitCode = 7;
      Report(SERVICE_STOPPED, 0, 0, 0);
      return;
    }
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0);
  }
  if (WaitForSingleObject(g_stop, g_lifetime_ms) == WAIT_OBJECT_0) Sleep(200);
  Report(SERVICE_STOPPED, 0, 0, 0);
}

int main(int argc, char **argv) {
  static SERVICE_TABLE_ENTRYW table[] = {{L"", ServiceMain}, {NULL, NULL}};
  if (argc > 1) g_mode = argv[1];
  if (argc > 2) g_lifetime_ms = (DWORD)atoi(argv[2]) * 1000;
  if (g_lifetime_ms == 0 || g_lifetime_ms > 600000) g_lifetime_ms = 30000;
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
