#include "report_format/report_decode.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <vector>

#include "frame/codec.h"

namespace quillet {
namespace {

// Plain decimal digits without leading zeros (a lone "0" aside), optionally signed, in range.
bool ParseNumber(const std::string& s, bool allowSign, std::uint64_t max, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (allowSign && !s.empty() && s[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i == s.size() || (s[i] == '0' && (s.size() > i + 1 || negative))) return false;
  std::uint64_t limit = max + (negative ? 1 : 0);
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    std::uint64_t d = static_cast<std::uint64_t>(s[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  value = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

bool ParseU32(const std::string& s, std::uint32_t& value) {
  std::int64_t v = 0;
  if (!ParseNumber(s, false, std::numeric_limits<std::uint32_t>::max(), v)) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

struct Field {
  std::string key;
  bool hasKey = false;
  std::string value;
  std::size_t offset = 0;  // where the piece starts in the record
};

std::vector<Field> SplitRecord(const std::string& text) {
  std::vector<Field> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(kRecordSeparator, start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Field f;
    f.offset = start;
    std::size_t eq = piece.find('=');
    if (eq != std::string::npos) {
      f.key = piece.substr(0, eq);
      f.hasKey = true;
      f.value = piece.substr(eq + 1);
    } else {
      f.value = piece;
    }
    out.push_back(std::move(f));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool Named(const std::vector<Field>& f, std::size_t i, const std::string& key) {
  return i < f.size() && f[i].hasKey && f[i].key == key;
}

}  // namespace

bool ParseReportQuery(const std::string& rawQuery, ReportQueryFields& fields, std::string& why) {
  fields = ReportQueryFields{};
  static const char* const kKeys[] = {"app", "uuid", "vno", "chk", "zip"};
  std::string* slots[] = {&fields.appKey, &fields.machineId, &fields.sequenceId, &fields.checksum, &fields.zip};
  bool seen[5] = {false, false, false, false, false};
  std::size_t start = 0;
  while (start <= rawQuery.size()) {
    std::size_t end = rawQuery.find('&', start);
    if (end == std::string::npos) end = rawQuery.size();
    std::string pair = rawQuery.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key = UrlDecode(pair.substr(0, eq));
    std::size_t k = 0;
    while (k < 5 && key != kKeys[k]) ++k;
    if (k == 5 || eq == std::string::npos) {
      why = "the query holds a field other than app, uuid, vno, chk and zip";
      return false;
    }
    if (seen[k]) {
      why = "the query names " + key + " twice";
      return false;
    }
    seen[k] = true;
    *slots[k] = UrlDecode(pair.substr(eq + 1));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    if (!seen[k]) {
      why = std::string("the query has no ") + kKeys[k];
      return false;
    }
  }
  fields.hasZip = seen[4];
  return true;
}

bool GzipDecompress(const std::string& stream, std::size_t limit, std::string& out, std::string& why) {
  out.clear();
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, 16 + 15) != Z_OK) {
    why = "the inflater could not start";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t produced = sizeof chunk - z.avail_out;
    if (out.size() + produced > limit) {
      inflateEnd(&z);
      out.clear();
      why = "the body inflates to more than " + std::to_string(limit) + " bytes";
      return false;
    }
    out.append(chunk, produced);
  }
  bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) {
    why = rc == Z_STREAM_END ? "bytes follow the gzip stream" : "the body is not a whole gzip stream";
    out.clear();
  }
  return whole;
}

bool ParseRecord(const std::string& record, RecordValues& v, std::string& why) {
  v = RecordValues{};
  if (record.find('\0') != std::string::npos) {
    why = "the record holds a NUL byte";
    return false;
  }
  std::vector<Field> f = SplitRecord(record);
  static const char* const kBase[] = {"lt", "tm", "uuid", "ver", "pro_id", "os", "resolution",
                                      "mac", "channel_info", "re_type", "op_type"};
  constexpr std::size_t kBaseCount = sizeof kBase / sizeof kBase[0];
  for (std::size_t i = 0; i < kBaseCount; ++i) {
    if (!Named(f, i, kBase[i])) {
      why = "field " + std::to_string(i + 1) + " is not " + kBase[i];
      return false;
    }
  }
  RecordFacts& facts = v.facts;
  facts.logType = f[0].value;
  facts.machineId = f[2].value;
  facts.version = f[3].value;
  facts.osVersion = f[5].value;
  facts.resolution = f[6].value;
  facts.macText = f[7].value;
  facts.channelInfo = f[8].value;
  std::uint32_t productId = 0;
  if (!ParseNumber(f[1].value, true, std::numeric_limits<std::int64_t>::max(), v.seconds)) {
    why = "tm is not whole seconds";
    return false;
  }
  if (!ParseU32(f[4].value, productId) || f[9].value != "2" || !ParseU32(f[10].value, v.opType)) {
    why = "pro_id, re_type or op_type is not the record's number";
    return false;
  }
  facts.productId = static_cast<std::int32_t>(productId);
  std::size_t i = kBaseCount;
  if (Named(f, i, "pg")) {
    std::string joined;
    std::size_t k = i + 2;
    while (v.contentCount < 3 && Named(f, k, "con_" + std::to_string(v.contentCount + 1) + "_id")) {
      if (!ParseU32(f[k].value, v.contentIds[v.contentCount])) {
        why = f[k].key + " is not a number";
        return false;
      }
      joined += (joined.empty() ? "" : "_") + f[k].value;
      ++v.contentCount;
      ++k;
    }
    if (v.contentCount == 0 || !Named(f, i + 1, "con_ids") || f[i + 1].value != joined || f[i].value != f[i + 2].value) {
      why = "the content fields are not pg, con_ids and con_N_id of the same ids";
      return false;
    }
    i = k;
  }
  if (!Named(f, i, "task_id")) {
    why = "task_id does not follow the event's fields";
    return false;
  }
  v.taskId = f[i].value;
  if (i + 1 < f.size()) {
    // The extra fields are the rest of the record, separators and all.
    v.moreFields = record.substr(f[i + 1].offset);
    if (v.moreFields.empty()) {
      why = "a separator ends the record";
      return false;
    }
  }
  return true;
}

}  // namespace quillet
