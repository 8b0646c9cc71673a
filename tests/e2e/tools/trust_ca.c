/* Adds a DER certificate to, or removes it from, the LocalMachine "Root" store of the prefix
   it runs in, so a test CA is trusted by WinHTTP there and nowhere else.
     trust_ca.exe add|remove FILE.der      exit code 0 on success */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BYTE *ReadAll(const char *path, DWORD *size) {
  FILE *f = fopen(path, "rb");
  BYTE *data;
  long n;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = n > 0 ? (BYTE *)malloc((size_t)n) : NULL;
  if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = (DWORD)n;
  return data;
}

int main(int argc, char **argv) {
  DWORD size = 0;
  BYTE *der;
  HCERTSTORE store;
  PCCERT_CONTEXT cert;
  int ok = 0;
  if (argc != 3 || (strcmp(argv[1], "add") != 0 && strcmp(argv[1], "remove") != 0)) {
    fprintf(stderr, "usage: trust_ca add|remove FILE.der\n");
    return 2;
  }
  der = ReadAll(argv[2], &size);
  if (der == NULL) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 3;
  }
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == NULL) {
    fprintf(stderr, "CertOpenStore failed: %lu\n", GetLastError());
    free(der);
    return 4;
  }
  if (strcmp(argv[1], "add") == 0) {
    ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, size, CERT_STORE_ADD_REPLACE_EXISTING,
                                          NULL) != FALSE;
  } else {
    cert = CertCreateCertificateContext(X509_ASN_ENCODING, der, size);
    if (cert != NULL) {
      PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, NULL);
      ok = found == NULL || CertDeleteCertificateFromStore(found) != FALSE; /* delete frees `found` */
      CertFreeCertificateContext(cert);
    }
  }
  if (!ok) fprintf(stderr, "%s failed: %lu\n", argv[1], GetLastError());
  CertCloseStore(store, 0);
  free(der);
  return ok ? 0 : 5;
}
