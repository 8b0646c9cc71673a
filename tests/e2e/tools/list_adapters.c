/* Prints one line per network adapter that has a 6-byte address, as Windows lists them:
   "<AdapterName> <12 lowercase hex digits>". Case hooks use it to mark adapters physical. */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  ULONG size = 15000;
  IP_ADAPTER_ADDRESSES *list = NULL;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  int attempt;
  for (attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    free(list);
    list = (IP_ADAPTER_ADDRESSES *)malloc(size);
    if (list == NULL) return 3;
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, NULL, list, &size);
  }
  if (rc != ERROR_SUCCESS) {
    fprintf(stderr, "GetAdaptersAddresses: %lu\n", rc);
    free(list);
    return 4;
  }
  for (IP_ADAPTER_ADDRESSES *a = list; a != NULL; a = a->Next) {
    if (a->PhysicalAddressLength != 6 || a->AdapterName == NULL) continue;
    printf("%s ", a->AdapterName);
    for (int i = 0; i < 6; ++i) printf("%02x", a->PhysicalAddress[i]);
    printf("\n");
  }
  free(list);
  return 0;
}
