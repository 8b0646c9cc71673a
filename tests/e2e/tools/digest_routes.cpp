// Digests files through the plug-in's own digest code on both of its routes: the processor's SHA
// instructions (where it has them) and the system's providers, so a test holds both equal to the
// reference tools under Wine.
//   digest_routes FILE...  ->  "instructions SHA1 SHA256" (1 where the processor has them), then
//                              "INDEX KIND ROUTE HEX" per file, kind and route (ROUTE: fastest, system)
#include <cstdio>
#include <string>

#include "integrity/stream_digest.h"
#include "platform/win32/win32_platform.h"

using namespace quillet;

int main(int argc, char** argv) {
  const ShaInstructions& cpu = CpuShaInstructions();
  std::printf("instructions %d %d\n", cpu.sha1 != nullptr, cpu.sha256 != nullptr);
  static unsigned char block[65536];
  const struct { DigestKind kind; const char* name; } kinds[] = {
      {DigestKind::Md5, "md5"}, {DigestKind::Sha1, "sha1"}, {DigestKind::Sha256, "sha256"}};
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& k : kinds) {
      for (DigestRoute route : {DigestRoute::Fastest, DigestRoute::System}) {
        StreamDigest digest({win32::HashingApi(), ProcessHashContext(), win32::SyncApi(), route});
        std::FILE* file = std::fopen(argv[i], "rb");
        bool ok = file != nullptr && digest.Begin(k.kind);
        std::size_t read;
        while (ok && (read = std::fread(block, 1, sizeof block, file)) > 0) ok = digest.Update(block, read);
        std::string hex;
        ok = ok && file != nullptr && !std::ferror(file) && digest.Finish(hex);
        if (file != nullptr) std::fclose(file);
        const DigestFailure& failure = digest.Failure();
        std::printf("%d %s %s %s\n", i, k.name, route == DigestRoute::System ? "system" : "fastest",
                    ok ? hex.c_str() : failure.call != nullptr ? failure.call : "unreadable");
        if (!ok) code = 1;
      }
    }
  }
  return code;
}
