#include "decode.h"

#include "report_format/form_format.h"
#include "report_format/report_decode.h"
#include "report_format/report_format.h"

namespace collector {

namespace {

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool IsHex32(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// MAC tag (8 URL-safe Base64 characters), "_", milliseconds and a six-digit counter.
bool IsSequenceId(const std::string& s) {
  if (s.size() < 8 + 1 + 7 || s.size() > 64 || s[8] != '_') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  }
  for (std::size_t i = 9; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string AsUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > bytes.size()) return Latin1ToUtf8(bytes);
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc >> 6) != 2) return Latin1ToUtf8(bytes);
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Latin1ToUtf8(bytes);
    i += len;
  }
  return bytes;
}

Decoded DecodeReport(const std::string& rawQuery, const std::string& body, const DecodeLimits& limits) {
  Decoded d;
  quillet::ReportQueryFields q;
  if (!quillet::ParseReportQuery(rawQuery, q, d.reason)) {
    d.verdict = Verdict::BadChecksum;
    return d;
  }
  if (q.checksum != quillet::ReportChecksum(q.appKey, q.machineId, q.sequenceId)) {
    d.verdict = Verdict::BadChecksum;
    d.reason = "the checksum does not match";
    return d;
  }
  d.verdict = Verdict::BadBody;
  if (!IsHex32(q.machineId) || !IsSequenceId(q.sequenceId)) {
    d.reason = "uuid or vno is not of the report's form";
    return d;
  }
  if (q.appKey.find('\0') != std::string::npos) {
    d.reason = "the application key holds a NUL byte";
    return d;
  }
  if (!q.hasZip || q.zip != "gzip") {
    d.reason = "the body is not declared as gzip";
    return d;
  }
  if (body.size() > limits.maxBody) {
    d.reason = "the body is longer than " + std::to_string(limits.maxBody) + " bytes";
    return d;
  }
  std::string record;
  if (!quillet::GzipDecompress(body, limits.maxInflated, record, d.reason)) return d;
  quillet::RecordValues v;
  if (!quillet::ParseRecord(record, v, d.reason)) return d;
  if (v.facts.machineId != q.machineId) {
    d.reason = "the record's uuid is not the query's";
    return d;
  }
  ReportRow& r = d.row;
  r.lt = AsUtf8(v.facts.logType);
  r.tm = v.seconds;
  r.uuid = v.facts.machineId;
  r.ver = AsUtf8(v.facts.version);
  r.pro_id = static_cast<std::uint32_t>(v.facts.productId);
  r.os = AsUtf8(v.facts.osVersion);
  r.resolution = AsUtf8(v.facts.resolution);
  r.mac = AsUtf8(v.facts.macText);
  r.channel_info = AsUtf8(v.facts.channelInfo);
  r.re_type = 2;
  r.op_type = v.opType;
  if (v.contentCount > 0) {
    r.pg = v.contentIds[0];
    std::string ids;
    for (int i = 0; i < v.contentCount; ++i) ids += (i ? "_" : "") + std::to_string(v.contentIds[i]);
    r.con_ids = ids;
    r.con_1_id = v.contentIds[0];
    if (v.contentCount > 1) r.con_2_id = v.contentIds[1];
    if (v.contentCount > 2) r.con_3_id = v.contentIds[2];
  }
  r.task_id = AsUtf8(v.taskId);
  if (!v.moreFields.empty()) r.extra = AsUtf8(v.moreFields);
  r.app = AsUtf8(q.appKey);
  r.vno = q.sequenceId;
  d.verdict = Verdict::Stored;
  return d;
}

std::optional<std::string> DecodeForm(const std::string& body) {
  std::string bytes;
  if (!quillet::FormData(body, bytes)) return std::nullopt;
  return Latin1ToUtf8(bytes);
}

}  // namespace collector
