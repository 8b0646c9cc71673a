#include "integrity/stream_digest.h"

#include <algorithm>
#include <cstring>

#include "integrity/digest.h"

namespace quillet {
namespace {

constexpr std::uint32_t kSha1Start[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
constexpr std::uint32_t kSha256Start[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// The providers take 32-bit lengths.
constexpr std::size_t kProviderChunk = std::size_t{1} << 30;

}  // namespace

std::size_t DigestBytes(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return 16;
    case DigestKind::Sha1: return 20;
    case DigestKind::Sha256: return 32;
  }
  return 0;
}

DigestTools ProcessDigestTools(const Platform& platform) {
  return {*platform.hashing, ProcessHashContext(), *platform.sync};
}

StreamDigest::StreamDigest(const DigestTools& tools)
    : tools_(tools), crypt_(CryptHashPolicy{&tools.hashing}), cng_(Sha256HashPolicy{&tools.hashing}) {}

bool StreamDigest::Fail(const char* call) {
  failure_ = {call, tools_.hashing.LastError()};
  engine_ = Engine::None;
  crypt_.reset();
  cng_.reset();
  return false;
}

bool StreamDigest::Begin(DigestKind kind) {
  crypt_.reset();
  cng_.reset();
  failure_ = {};
  engine_ = Engine::None;
  kind_ = kind;
  const ShaInstructions& cpu = CpuShaInstructions();
  ShaBlocks fast = tools_.route == DigestRoute::System ? nullptr
                   : kind == DigestKind::Sha1          ? cpu.sha1
                   : kind == DigestKind::Sha256        ? cpu.sha256
                                                       : nullptr;
  if (fast != nullptr) {
    blocks_ = fast;
    if (kind == DigestKind::Sha1) {
      std::memcpy(state_, kSha1Start, sizeof kSha1Start);
    } else {
      std::memcpy(state_, kSha256Start, sizeof kSha256Start);
    }
    pendingBytes_ = 0;
    totalBytes_ = 0;
    engine_ = Engine::Instructions;
    return true;
  }
  Hashing& hashing = tools_.hashing;
  if (kind == DigestKind::Sha256) {
    if (!hashing.OpenSha256(*cng_.out())) return Fail("BCryptCreateHash");
    engine_ = Engine::Cng;
    return true;
  }
  CryptProvider provider = tools_.context.Get(hashing, tools_.sync);
  if (provider == 0) return Fail("CryptAcquireContext");
  if (!hashing.CreateHash(provider, kind == DigestKind::Md5 ? kCalgMd5 : kCalgSha1, *crypt_.out())) {
    return Fail("CryptCreateHash");
  }
  engine_ = Engine::CryptoApi;
  return true;
}

void StreamDigest::Compress(const std::uint8_t* bytes, std::size_t length) {
  totalBytes_ += length;
  if (pendingBytes_ > 0) {
    std::size_t take = std::min(length, sizeof pending_ - pendingBytes_);
    std::memcpy(pending_ + pendingBytes_, bytes, take);
    pendingBytes_ += take;
    bytes += take;
    length -= take;
    if (pendingBytes_ < sizeof pending_) return;
    blocks_(state_, pending_, 1);
    pendingBytes_ = 0;
  }
  blocks_(state_, bytes, length / 64);
  pendingBytes_ = length % 64;
  std::memcpy(pending_, bytes + length - pendingBytes_, pendingBytes_);
}

bool StreamDigest::Update(const void* bytes, std::size_t length) {
  if (engine_ == Engine::None) return false;
  if (length == 0) return true;  // an empty chunk may come without a buffer
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  if (engine_ == Engine::Instructions) {
    Compress(at, length);
    return true;
  }
  while (length > 0) {
    auto chunk = static_cast<std::uint32_t>(std::min(length, kProviderChunk));
    if (engine_ == Engine::Cng ? !tools_.hashing.Sha256Data(cng_.get(), at, chunk)
                               : !tools_.hashing.HashData(crypt_.get(), at, chunk)) {
      return Fail(engine_ == Engine::Cng ? "BCryptHashData" : "CryptHashData");
    }
    at += chunk;
    length -= chunk;
  }
  return true;
}

// The padding both algorithms share: a 1 bit, zeros, and the length in bits as 64 bits big-endian
// ending a block; then the state's words big-endian.
void StreamDigest::FinishInstructions(std::uint8_t* value) {
  std::uint64_t bits = totalBytes_ * 8;
  std::uint8_t tail[128] = {};
  std::memcpy(tail, pending_, pendingBytes_);
  tail[pendingBytes_] = 0x80;
  std::size_t tailBytes = pendingBytes_ < 56 ? 64 : 128;
  for (int i = 0; i < 8; ++i) tail[tailBytes - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  blocks_(state_, tail, tailBytes / 64);
  std::size_t words = DigestBytes(kind_) / 4;
  for (std::size_t i = 0; i < words; ++i) {
    for (int b = 0; b < 4; ++b) value[4 * i + b] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * b));
  }
}

bool StreamDigest::Finish(std::string& hex) {
  std::uint8_t value[32];
  std::size_t length = DigestBytes(kind_);
  switch (engine_) {
    case Engine::None: return false;
    case Engine::Instructions: FinishInstructions(value); break;
    case Engine::Cng:
      if (!tools_.hashing.Sha256Value(cng_.get(), value)) return Fail("BCryptFinishHash");
      break;
    case Engine::CryptoApi: {
      std::uint32_t size = static_cast<std::uint32_t>(length);
      if (!tools_.hashing.GetHashValue(crypt_.get(), value, size)) return Fail("CryptGetHashParam");
      if (size != length) return Fail("CryptGetHashParam");
      break;
    }
  }
  hex = HexLower(value, length);
  engine_ = Engine::None;
  crypt_.reset();
  cng_.reset();
  return true;
}

}  // namespace quillet
