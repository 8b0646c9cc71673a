#pragma once
// The receiving side of the report format: the request's query, the gzip body and the record
// read back into the values they were made from. Functions of their arguments only, no state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "report_format/report_format.h"

namespace quillet {

// The query's values, URL-decoded as the sender's request line carries them.
struct ReportQueryFields {
  std::string appKey, machineId, sequenceId, checksum, zip;
  bool hasZip = false;
};

// app, uuid, vno and chk once each (zip may be left out), nothing else; false with the reason
// otherwise.
bool ParseReportQuery(const std::string& rawQuery, ReportQueryFields& fields, std::string& why);

// One whole gzip stream and nothing after it, inflating to at most `limit` bytes; false with
// the reason otherwise (a stream that inflates further is refused, not cut).
bool GzipDecompress(const std::string& stream, std::size_t limit, std::string& out, std::string& why);

// What RecordBase and AppendEventFields were given.
struct RecordValues {
  RecordFacts facts;
  std::int64_t seconds = 0;
  std::uint32_t opType = 0;
  int contentCount = 0;  // 0 when the record has no content fields
  std::uint32_t contentIds[3] = {0, 0, 0};
  std::string taskId;
  std::string moreFields;  // empty when the event gave none
};

// The record in its documented order, its numbers in their plain form (no sign but tm's, no
// leading zeros), re_type 2, the content fields of one count agreeing; false with the reason
// otherwise. A NUL byte is refused. Texts are kept byte for byte.
bool ParseRecord(const std::string& record, RecordValues& values, std::string& why);

}  // namespace quillet
