#include "report_format/report_format.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "frame/codec.h"
#include "report_format/md5.h"

#ifndef QUILLET_STATS_CHECKSUM_SUFFIX
#error "QUILLET_STATS_CHECKSUM_SUFFIX comes from cmake/settings.cmake"
#endif

namespace quillet {
namespace {

constexpr std::size_t kFormatBytes = 128;
constexpr std::size_t kGzipPiece = 16384;

static_assert(sizeof(QUILLET_STATS_CHECKSUM_SUFFIX) == 12, "the checksum suffix has 11 characters");

}  // namespace

std::string RecordBase(const RecordFacts& facts, std::int64_t seconds) {
  const std::string tm = std::to_string(seconds);
  const std::string productId = std::to_string(static_cast<std::uint32_t>(facts.productId));
  const std::pair<const char*, const std::string*> fields[] = {
      {"lt=", &facts.logType},         {"tm=", &tm},
      {"uuid=", &facts.machineId},     {"ver=", &facts.version},
      {"pro_id=", &productId},         {"os=", &facts.osVersion},
      {"resolution=", &facts.resolution}, {"mac=", &facts.macText},
      {"channel_info=", &facts.channelInfo},
  };
  // One loop of appends rather than a chain of temporaries: smaller in the DLL.
  std::string r;
  for (const auto& field : fields) {
    if (field.second != &facts.logType) r += kRecordSeparator;  // none before the first
    r += field.first;
    r += *field.second;
  }
  r += kRecordSeparator;
  r += "re_type=2";
  return r;
}

void AppendEventFields(std::string& record, std::uint32_t opType, const std::string& taskId, int contentCount,
                       std::uint32_t contentId1, std::uint32_t contentId2, std::uint32_t contentId3,
                       const std::string& moreFields) {
  char field[kFormatBytes];
  std::snprintf(field, sizeof field, "`op_type=%u", static_cast<unsigned>(opType));
  record += field;
  const unsigned c1 = contentId1, c2 = contentId2, c3 = contentId3;
  field[0] = 0;
  switch (contentCount) {
    case 1:
      std::snprintf(field, sizeof field, "`pg=%u`con_ids=%u`con_1_id=%u", c1, c1, c1);
      break;
    case 2:
      std::snprintf(field, sizeof field, "`pg=%u`con_ids=%u_%u`con_1_id=%u`con_2_id=%u", c1, c1, c2, c1, c2);
      break;
    case 3:
      std::snprintf(field, sizeof field, "`pg=%u`con_ids=%u_%u_%u`con_1_id=%u`con_2_id=%u`con_3_id=%u", c1, c1,
                    c2, c3, c1, c2, c3);
      break;
    default:
      break;
  }
  record += field;
  record += kRecordSeparator;
  record += "task_id=";
  record += taskId;
  if (!moreFields.empty()) {
    record += kRecordSeparator;
    record += moreFields;
  }
}

std::string MachineId(const std::string& plainMac) {
  std::string upper = plainMac;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Md5Hex(upper);
}

std::string MacTag(const std::array<std::uint8_t, 6>& mac) {
  std::string tag;
  for (char c : Base64Encode(mac.data(), mac.size())) {
    if (c == '+') tag += '-';
    else if (c == '/') tag += '_';
    else if (c != '=') tag += c;
  }
  return tag;
}

std::string SequenceId(const std::string& macTag, std::int64_t millis, std::int32_t counter) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(counter));
  return macTag + "_" + std::to_string(millis) + digits;
}

const char* ChecksumSuffix() { return QUILLET_STATS_CHECKSUM_SUFFIX; }

std::string ReportChecksum(const std::string& appKey, const std::string& machineId, const std::string& sequenceId) {
  return Md5Hex(appKey + machineId + sequenceId + ChecksumSuffix()).substr(24);
}

std::string ReportQuery(const std::string& appKey, const std::string& machineId, const std::string& sequenceId,
                        const std::string& checksum) {
  return "?app=" + appKey + "&uuid=" + machineId + "&vno=" + sequenceId + "&chk=" + checksum + "&zip=gzip";
}

int GzipCompress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
  GzipStreams once;
  return once.Compress(bytes, length, out);
}

void GzipStreams::Release() {
  if (stream_ == nullptr) return;
  deflateEnd(stream_);
  delete stream_;
  stream_ = nullptr;
}

int GzipStreams::Compress(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
  out.clear();
  try {
    out.reserve(kGzipPiece);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // With these fixed parameters the compressor can only fail to start for want of memory; an
  // empty body would be posted as if it were the record.
  if (stream_ != nullptr && deflateReset(stream_) != Z_OK) Release();
  if (stream_ == nullptr) {
    auto* stream = new (std::nothrow) z_stream();
    if (stream == nullptr) return -1;
    if (deflateInit2(stream, 6, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete stream;
      out.clear();
      out.shrink_to_fit();
      return -1;
    }
    stream_ = stream;
  }
  z_stream& z = *stream_;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::size_t offset = 0;
  try {
    std::vector<std::uint8_t> scratch(kGzipPiece);
    do {
      std::size_t piece = length - offset < kGzipPiece ? length - offset : kGzipPiece;
      bool last = offset + piece == length;
      z.next_in = const_cast<Bytef*>(in + offset);
      z.avail_in = static_cast<uInt>(piece);
      do {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(kGzipPiece);
        deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        std::size_t produced = kGzipPiece - z.avail_out;
        if (out.size() + produced > out.capacity()) out.reserve(out.capacity() + kGzipPiece);
        out.insert(out.end(), scratch.data(), scratch.data() + produced);
      } while (z.avail_out == 0);
      offset += piece;
    } while (offset < length);
  } catch (const std::bad_alloc&) {
    Release();
    out.clear();
    out.shrink_to_fit();
    return -1;
  }
  return 0;
}

ReportAnswer ClassifyAnswer(const std::string& body) {
  if (body.find(kAnswerSucceeded) != std::string::npos) return ReportAnswer::Succeeded;
  if (body.find(kAnswerChecksumRejected) != std::string::npos) return ReportAnswer::ChecksumRejected;
  if (body.find(kAnswerDecodeFailed) != std::string::npos) return ReportAnswer::DecodeFailed;
  return ReportAnswer::None;
}

}  // namespace quillet
