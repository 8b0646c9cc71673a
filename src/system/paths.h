#pragma once
#include <string>

#include "platform/disks.h"
#include "platform/code_pages.h"

namespace quillet {

constexpr int kPathValid = 0;
constexpr int kPathInvalid = -1;
constexpr int kPathTooLong = -2;

// Checks a directory path typed by a user and makes every directory along it: kPathValid
// when it passes every rule and the chain exists afterwards, kPathTooLong when it takes more
// than 160 bytes in the ANSI code page, kPathInvalid otherwise. Directories made before a
// failing one stay.
int ValidatePathAndCreate(TextCodec& text, Disks& disks, const std::u16string& path);

// The total free space of the drive named by the path's first three units, in gibibytes as
// "%.2f"; "-1" when the system cannot report it.
std::u16string DriveFreeSpaceText(Disks& disks, const std::u16string& path);

// The text before the last backslash once every double quote is removed; "" without one.
std::u16string DirectoryPart(const std::u16string& pathOrCommand);

}  // namespace quillet
