#pragma once
// Files as the logic reads and writes them: whole-file reads in blocks, writes chunk by
// chunk, deletion. A failing call returns false (or the null handle) and leaves its reason
// in LastError(), to be read on the same thread before the next call.
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace quillet {

using FileHandle = std::uintptr_t;  // an open file; 0 is none

class Files {
 public:
  virtual ~Files() = default;
  // An existing file, for reading, shared for reading by others.
  virtual FileHandle OpenRead(const char16_t* path) = 0;
  // The same, shared for reading and writing, as a C runtime open for reading shares it: a file
  // another program holds open for writing opens too.
  virtual FileHandle OpenReadSharingWrite(const char16_t* path) = 0;
  // Creates the file, or truncates an existing one, for writing, shared for reading by others.
  virtual FileHandle CreateWrite(const char16_t* path) = 0;
  // Up to `toRead` bytes; `read` 0 at the end of the file.
  virtual bool Read(FileHandle file, void* buffer, std::uint32_t toRead, std::uint32_t& read) = 0;
  // All `count` bytes, or false.
  virtual bool Write(FileHandle file, const void* data, std::uint32_t count) = 0;
  virtual bool Close(FileHandle file) = 0;
  virtual bool Delete(const char16_t* path) = 0;
  // Moves a closed file to `to`, replacing a file there in one step: a reader of `to` finds the
  // old file or the new one, never a part of either.
  virtual bool Replace(const char16_t* from, const char16_t* to) = 0;
  virtual SysError LastError() = 0;
};

// Owner policy for files opened through a Files.
struct FilePolicy {
  using Handle = FileHandle;
  Files* files = nullptr;
  static FileHandle Invalid() { return 0; }
  void Close(FileHandle f) const { files->Close(f); }
};

}  // namespace quillet
