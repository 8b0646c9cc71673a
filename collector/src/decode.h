#pragma once
// Turns what arrives on the wire into what the collector stores: a statistics report (its query and
// gzip body) into a row, or refuses it with the answer the sender reads; a form post into its text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace collector {

// One stored report: the record's fields by name, numbers as the record writes them, plus the
// report's application key and sequence id (from the query).
struct ReportRow {
  std::string lt;
  std::int64_t tm = 0;
  std::string uuid;
  std::string ver;
  std::int64_t pro_id = 0;
  std::string os;
  std::string resolution;
  std::string mac;
  std::string channel_info;
  std::int64_t re_type = 0;
  std::int64_t op_type = 0;
  std::optional<std::int64_t> pg;
  std::optional<std::string> con_ids;
  std::optional<std::int64_t> con_1_id, con_2_id, con_3_id;
  std::string task_id;
  std::optional<std::string> extra;  // the event's extra text, absent when the event gave none
  std::string app;
  std::string vno;
  std::int64_t received_at_ms = 0;
};

enum class Verdict { Stored, BadChecksum, BadBody };

struct Decoded {
  Verdict verdict = Verdict::BadBody;
  std::string reason;  // why it was refused, for the log
  ReportRow row;
};

struct DecodeLimits {
  std::size_t maxBody = 64 * 1024;
  std::size_t maxInflated = 64 * 1024;
};

// The raw query (after "?", undecoded) and body of a report POST, checked with the build's checksum
// suffix. The checksum is checked first, so a report with a wrong checksum is refused as such
// whatever its body holds.
Decoded DecodeReport(const std::string& rawQuery, const std::string& body, const DecodeLimits& limits);

// The text a form post carried: its Base64 body decoded and unscrambled with the build's form key,
// as UTF-8 (each byte is the character of the same value). None when the body is not Base64.
std::optional<std::string> DecodeForm(const std::string& body);

// Texts of the record are stored as UTF-8: valid UTF-8 stays, any other byte string is read as
// Latin-1 (the installer's ANSI code page sends its bytes unchanged).
std::string AsUtf8(const std::string& bytes);

}  // namespace collector
