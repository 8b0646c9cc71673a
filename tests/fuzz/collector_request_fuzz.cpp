// The collector's request decoder over a report's query and body, and the form decoder.
// Input: one option byte, then the query up to the first "\n", then the body. Option bit 0 signs
// the query with the right checksum (when its app, uuid and vno can be read), so the body is
// reached; bit 1 gzips the body first, so the record itself is reached. Whatever the input, a
// refusal gives its reason, and a stored report holds only UTF-8 texts without NUL whose uuid is
// the query's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode.h"
#include "report_format/report_decode.h"
#include "report_format/report_format.h"

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

void RequireText(const std::string& s) {
  Require(s.find('\0') == std::string::npos);
  Require(collector::AsUtf8(s) == s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t option = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t nl = rest.find('\n');
  std::string query = rest.substr(0, nl);
  std::string body = nl == std::string::npos ? std::string() : rest.substr(nl + 1);

  quillet::ReportQueryFields q;
  std::string why;
  if ((option & 1) && quillet::ParseReportQuery(query, q, why)) {
    query = quillet::ReportQuery(q.appKey, q.machineId, q.sequenceId,
                                 quillet::ReportChecksum(q.appKey, q.machineId, q.sequenceId))
                .substr(1);
  }
  if (option & 2) {
    std::vector<std::uint8_t> gz;
    if (quillet::GzipCompress(body.data(), body.size(), gz) != 0) return 0;
    body.assign(gz.begin(), gz.end());
  }
  collector::DecodeLimits limits;
  limits.maxInflated = 4096;
  collector::Decoded d = collector::DecodeReport(query, body, limits);
  if (d.verdict != collector::Verdict::Stored) {
    Require(!d.reason.empty());
  } else {
    const collector::ReportRow& r = d.row;
    for (const std::string* s : {&r.lt, &r.uuid, &r.ver, &r.os, &r.resolution, &r.mac, &r.channel_info, &r.task_id,
                                 &r.app, &r.vno}) {
      RequireText(*s);
    }
    if (r.extra) RequireText(*r.extra);
    Require(quillet::ParseReportQuery(query, q, why) && q.machineId == r.uuid && r.re_type == 2);
    Require(r.pro_id >= 0 && r.pro_id <= 4294967295LL && r.op_type >= 0 && r.op_type <= 4294967295LL);
  }
  std::optional<std::string> form = collector::DecodeForm(body);
  if (form) Require(collector::AsUtf8(*form) == *form);
  return 0;
}
