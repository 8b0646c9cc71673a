#pragma once
// SHA-1 and SHA-256 block compression with the processor's SHA instructions (x86 and x86-64).
#include <cstddef>
#include <cstdint>

namespace quillet {

// Compresses `count` 64-byte blocks into `state` (5 words for SHA-1, 8 for SHA-256, in the
// algorithm's word order).
using ShaBlocks = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

struct ShaInstructions {
  ShaBlocks sha1 = nullptr;
  ShaBlocks sha256 = nullptr;
};

// The processor's, asked of it on first use; nulls where it has no SHA instructions.
const ShaInstructions& CpuShaInstructions();

}  // namespace quillet
