#pragma once
// The statistics report as it travels, defined once for the plug-in that sends it and the
// collector that receives it: the record text, the sequence id, the checksum, the request's
// query, the gzip body and the answer texts. Functions of their arguments only, no state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct z_stream_s;  // zlib's, kept behind a pointer so that users need not include zlib

namespace quillet {

// The HTTP agent name the sender gives.
constexpr char kReportAgent[] = "pinwheel_win_http";
constexpr char16_t kReportAgentWide[] = u"pinwheel_win_http";

// Between the record's key=value fields.
constexpr char kRecordSeparator = '`';

// The record's fields that do not belong to one event: the script's settings (narrow texts in
// the sender's ANSI code page, byte for byte) and the machine facts.
struct RecordFacts {
  std::string logType;
  std::string machineId;  // MachineId of the smallest physical MAC; empty without one
  std::string version;
  std::int32_t productId = 0;
  std::string osVersion;   // UTF-8
  std::string resolution;  // "W x H"
  std::string macText;     // colon form; empty without a physical adapter
  std::string channelInfo;
};

// lt, tm (`seconds` since 1970 UTC), uuid, ver, pro_id (unsigned), os, resolution, mac,
// channel_info, re_type=2, joined by the separator; nothing escaped.
std::string RecordBase(const RecordFacts& facts, std::int64_t seconds);

// The event's own part, after the base: op_type, the content fields of `contentCount` 1 to 3
// (pg, con_ids, con_N_id), task_id, and `moreFields` after one separator when it is not empty.
void AppendEventFields(std::string& record, std::uint32_t opType, const std::string& taskId, int contentCount,
                       std::uint32_t contentId1, std::uint32_t contentId2, std::uint32_t contentId3,
                       const std::string& moreFields);

// MD5 of the plain MAC text (12 hex digits) upper-cased, as 32 lowercase hex digits.
std::string MachineId(const std::string& plainMac);

// URL-safe Base64 of the address with no padding: always 8 characters.
std::string MacTag(const std::array<std::uint8_t, 6>& mac);

// The report's "vno": the MAC tag, "_", the millisecond in decimal and the counter in six digits.
std::string SequenceId(const std::string& macTag, std::int64_t millis, std::int32_t counter);

// The build's 11-character checksum suffix, shared by sender and receiver.
const char* ChecksumSuffix();

// The last 8 hex digits of MD5(appKey + machineId + sequenceId + the suffix).
std::string ReportChecksum(const std::string& appKey, const std::string& machineId, const std::string& sequenceId);

// "?app=..&uuid=..&vno=..&chk=..&zip=gzip", nothing escaped: appended to the report URL.
std::string ReportQuery(const std::string& appKey, const std::string& machineId, const std::string& sequenceId,
                        const std::string& checksum);

// A gzip stream of the bytes (level 6, window bits 31, memory level 9, 16384-byte pieces).
// 0 with `out` holding the stream; -1 with `out` empty when memory runs out.
int GzipCompress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out);

// GzipCompress for one stream after another, keeping the compressor's memory (about 400 KiB,
// which cost a report 0.1 ms under Wine to get afresh) between them. The streams are the same.
// Used by one thread at a time.
class GzipStreams {
 public:
  GzipStreams() = default;
  ~GzipStreams() { Release(); }
  GzipStreams(const GzipStreams&) = delete;
  GzipStreams& operator=(const GzipStreams&) = delete;
  int Compress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out);
  // Gives the compressor's memory back; the next stream gets it again.
  void Release();

 private:
  ::z_stream_s* stream_ = nullptr;
};

// The receiver's answers; the sender searches the answer body for them in this order, and the
// first one present decides, wherever it stands.
constexpr char kAnswerSucceeded[] = "retmsg=succ";
constexpr char kAnswerChecksumRejected[] = "retmsg=error appchk";
constexpr char kAnswerDecodeFailed[] = "retmsg=error decode";
enum class ReportAnswer { Succeeded, ChecksumRejected, DecodeFailed, None };
ReportAnswer ClassifyAnswer(const std::string& body);

}  // namespace quillet
