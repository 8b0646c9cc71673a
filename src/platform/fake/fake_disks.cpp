/*
 * Answers path questions from sets of normalized names filled in by the test. Every lookup and
 * insertion goes through Normal, so two spellings of one path meet in the same entry. Calls that
 * are made to fail still appear in the probed and asked logs.
 */
#include "platform/fake/fake_disks.h"

namespace quillet::fake {

std::u16string FakeDisks::Normal(const std::u16string& path) {
  // Letter case does not count, and "C:\a\" names the same directory as "C:\a"; a drive root
  // keeps its backslash.
  std::u16string n = path;
  for (char16_t& c : n) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (n.size() > 3 && n.back() == u'\\') n.pop_back();
  return n;
}

bool FakeDisks::IsDirectory(const std::u16string& normal) const {
  // A drive is recorded only through its free space, yet it has to count as a directory so that a
  // first level can be made under it.
  return entries_.count(normal) != 0 || freeBytes_.count(normal) != 0;
}

bool FakeDisks::Exists(const char16_t* path) {
  probed.emplace_back(path);
  std::uint32_t code = 0;
  if (failures.Fails("Exists", code)) return false;
  std::u16string normal = Normal(path);
  return IsDirectory(normal) || files_.count(normal) != 0;
}

bool FakeDisks::MakeDirectory(const char16_t* path) {
  std::uint32_t code = 0;
  if (failures.Fails("MakeDirectory", code)) return false;
  std::u16string normal = Normal(path);
  if (normal.size() <= 3 || IsDirectory(normal) || files_.count(normal) != 0) return false;
  std::size_t cut = normal.rfind(u'\\');
  if (cut == std::u16string::npos) return false;
  // A drive root keeps its backslash: "C:\A" is cut at 2 and gives "C:\", while "C:\A\B" is cut at
  // 4 and gives "C:\A".
  std::u16string parent = normal.substr(0, cut < 3 ? 3 : cut);
  if (cut < 2 || !IsDirectory(parent)) return false;
  entries_.insert(normal);
  made.push_back(path);
  return true;
}

bool FakeDisks::TotalFreeBytes(const char16_t* path, std::uint64_t& bytes) {
  asked.emplace_back(path);
  std::uint32_t code = 0;
  if (failures.Fails("TotalFreeBytes", code)) return false;
  auto it = freeBytes_.find(Normal(path));
  if (it == freeBytes_.end()) return false;
  bytes = it->second;
  return true;
}

}  // namespace quillet::fake
