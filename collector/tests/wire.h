#pragma once
// Reports as a sender makes them, for the tests: the record text, its gzip body and the query.
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "report_format/report_format.h"

namespace collector::test {

inline std::string Md5(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 15];
  }
  return out;
}

inline std::string Gzip(const std::string& s) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  deflateInit2(&z, 6, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, s.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline const char* const kSuffix = quillet::ChecksumSuffix();
constexpr const char* kMac = "0a:1b:2c:3d:4e:5f";
// MD5 of the MAC's 12 digits in upper case, as the plug-in makes its machine id.
inline std::string MachineId() { return Md5("0A1B2C3D4E5F"); }

inline std::string Record(const std::string& events = "op_type=1`pg=7`con_ids=7`con_1_id=7`task_id=setup",
                          const std::string& uuid = MachineId()) {
  return "lt=install`tm=1767400000`uuid=" + uuid + "`ver=1.2.3`pro_id=42`os=10,0,19045`resolution=1920 x 1080`mac=" +
         std::string(kMac) + "`channel_info=web`re_type=2`" + events;
}

inline std::string Query(const std::string& vno, const std::string& suffix = kSuffix,
                         const std::string& app = "quillet-test", const std::string& uuid = MachineId()) {
  return "app=" + app + "&uuid=" + uuid + "&vno=" + vno + "&chk=" + Md5(app + uuid + vno + suffix).substr(24) +
         "&zip=gzip";
}

// A distinct sequence id for each n.
inline std::string Vno(int n) { return "ChssPU5f_" + std::to_string(1767400000000LL + n) + "000000"; }

}  // namespace collector::test
