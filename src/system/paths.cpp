#include "system/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/exports.h"
#include "frame/text.h"
#include "system/ascii.h"

namespace quillet {
namespace {

constexpr std::size_t kPathUnits = 4096;
constexpr std::size_t kDriveUnits = 260;
constexpr std::size_t kDriveRootUnits = 3;
constexpr int kAnsiLimitBytes = 160;
constexpr char16_t kForbidden[] = u"\"*/<>?|";

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The ANSI length without the terminator; a failed size query counts as -1.
int AnsiLength(TextCodec& text, const std::u16string& path) {
  return text.WideToBytes(CodePage::Ansi, path.c_str(), -1, nullptr, 0) - 1;
}

// The system reads the superscripts one to three as port digits too: COM\u00B9 is COM1.
bool IsPortDigit(char16_t c) { return (c >= u'1' && c <= u'9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// CON, PRN, AUX, NUL, the console's CONIN$ and CONOUT$, COM1-COM9 and LPT1-LPT9 name a device in
// every folder, whatever follows the first full stop and in any case: C:\Apps\con.txt opens the
// console, not a file.
bool IsDeviceName(const std::u16string& component) {
  std::u16string base = component.substr(0, component.find(u'.'));
  // Spaces before the full stop (or at the end) do not count: "NUL .txt" is the device too.
  while (!base.empty() && base.back() == u' ') base.pop_back();
  for (const char16_t* name : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (EqualsAsciiNoCase(base.c_str(), name)) return true;
  }
  if (base.size() != 4 || !IsPortDigit(base[3])) return false;
  std::u16string stem = base.substr(0, 3);
  return EqualsAsciiNoCase(stem.c_str(), u"COM") || EqualsAsciiNoCase(stem.c_str(), u"LPT");
}

bool NamesADevice(const std::u16string& path) {
  for (std::size_t from = 3; from < path.size();) {
    std::size_t end = path.find(u'\\', from);
    if (end == std::u16string::npos) end = path.size();
    if (IsDeviceName(path.substr(from, end - from))) return true;
    from = end + 1;
  }
  return false;
}

bool BreaksARule(const std::u16string& path) {
  if (!IsAsciiLetter(path[0]) || path[1] != u':' || path[2] != u'\\') return true;
  if (path.back() == u'.') return true;
  if (path.find(u':', 2) != std::u16string::npos) return true;
  if (path.find(u"\\\\") != std::u16string::npos) return true;
  if (path.find_first_of(kForbidden) != std::u16string::npos) return true;
  return NamesADevice(path);
}

bool EnsureDirectory(Disks& disks, const std::u16string& path) {
  return disks.Exists(path.c_str()) || disks.MakeDirectory(path.c_str());
}

}  // namespace

int ValidatePathAndCreate(TextCodec& text, Disks& disks, const std::u16string& path) {
  if (path.size() < 3) return kPathInvalid;
  if (AnsiLength(text, path) > kAnsiLimitBytes) return kPathTooLong;
  if (BreaksARule(path)) return kPathInvalid;
  // Every prefix up to and including a backslash, from the drive root on, then the whole path.
  for (std::size_t at = path.find(u'\\'); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    if (!EnsureDirectory(disks, path.substr(0, at + 1))) return kPathInvalid;
  }
  return EnsureDirectory(disks, path) ? kPathValid : kPathInvalid;
}

std::u16string DriveFreeSpaceText(Disks& disks, const std::u16string& path) {
  std::u16string root = path.substr(0, kDriveRootUnits);
  std::uint64_t bytes = 0;
  if (!disks.TotalFreeBytes(root.c_str(), bytes)) return u"-1";
  double gib = static_cast<double>(bytes);
  for (int i = 0; i < 3; ++i) gib *= 1.0 / 1024.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", gib);
  return AsciiToWide(text);
}

std::u16string DirectoryPart(const std::u16string& pathOrCommand) {
  std::u16string unquoted;
  for (char16_t c : pathOrCommand) {
    if (c != u'"') unquoted += c;
  }
  std::size_t last = unquoted.rfind(u'\\');
  return last == std::u16string::npos ? std::u16string() : unquoted.substr(0, last);
}

namespace exports {

void IsValidPath(Call& call) {
  char16_t path[kPathUnits] = {};
  if (call.stack.popstringn(path, 0) != 0) {
    call.stack.pushint(kPathInvalid);
    return;
  }
  call.stack.pushint(ValidatePathAndCreate(*call.platform.text, *call.platform.disks, path));
}

void GetDriveFreeSpace(Call& call) {
  char16_t path[kDriveUnits] = {};
  if (call.stack.popstringn(path, 0) != 0) {
    call.stack.pushstring(u"error");
    return;
  }
  call.stack.pushstring(DriveFreeSpaceText(*call.platform.disks, path));
}

void GetFileDir(Call& call) {
  char16_t text[kPathUnits] = {};
  if (call.stack.popstringn(text, 0) != 0) {
    call.stack.pushstring(u"");
    return;
  }
  call.stack.pushstring(DirectoryPart(text));
}

}  // namespace exports
}  // namespace quillet
