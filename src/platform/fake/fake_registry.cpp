/*
 * Keeps a tree of keys in memory and answers registry calls from it. The setup methods walk down
 * from the root and create what is absent; Open walks the same way without creating and maps a new
 * number to the node it reaches. Enumeration and queries go through that number, so they need an
 * Open first. Nodes are never removed while the registry lives, which is why the open map can hold
 * plain pointers.
 */
#include "platform/fake/fake_registry.h"

#include <cstring>
#include <stdexcept>

namespace quillet::fake {
namespace {

// Upper-cases ASCII and Latin-1 letters, whose two cases lie 32 apart: 0xE9 becomes 0xC9. 0xF7 is
// the division sign, not a letter, and 0xFF is left out because its capital lies outside Latin-1.
// Other characters match only exactly.
std::u16string Fold(const std::u16string& s) {
  std::u16string out = s;
  for (auto& c : out) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 32);
  }
  return out;
}

// The key names of a path, as the registry reads it: empty names between separators are none.
std::vector<std::u16string> KeyNames(const std::u16string& path) {
  std::vector<std::u16string> names(1);
  for (char16_t c : path) {
    if (c != u'\\') names.back() += c;
    else if (!names.back().empty()) names.emplace_back();
  }
  if (names.back().empty()) names.pop_back();
  return names;
}

// The path a 32-bit process reaches under WoW64 when it asks for the given one.
std::u16string Redirected32(const std::u16string& path) {
  std::vector<std::u16string> parts = KeyNames(path);
  // Software\Foo becomes Software\Wow6432Node\Foo, while Software alone has a single part and is
  // returned unchanged.
  if (parts.size() < 2 || Fold(parts[0]) != u"SOFTWARE" || Fold(parts[1]) == u"WOW6432NODE") return path;
  std::u16string out = parts[0] + u"\\Wow6432Node";
  for (std::size_t i = 1; i < parts.size(); ++i) out += u"\\" + parts[i];
  return out;
}

}  // namespace

// Children sit behind unique_ptr so that their addresses survive growth of the vector. Its order
// is what EnumKey's index counts through.
struct FakeRegistry::Node {
  std::u16string name;
  bool denied = false;
  std::vector<std::unique_ptr<Node>> children;
  std::map<std::u16string, std::pair<std::uint32_t, std::string>> values;  // folded name -> type, bytes

  Node* Child(const std::u16string& n) {
    for (auto& c : children) {
      if (Fold(c->name) == Fold(n)) return c.get();
    }
    return nullptr;
  }
};

// Constructor and destructor are defined here because unique_ptr needs the complete Node to delete
// it, and the header only declares that type.
FakeRegistry::FakeRegistry() : root_(new Node) {}
FakeRegistry::~FakeRegistry() = default;

// With `create` set, missing parents are made too and the result is never null. A new key keeps
// the spelling it was first given, and later paths in another case reach the same node.
FakeRegistry::Node* FakeRegistry::Find(const std::u16string& path, bool create) {
  Node* node = root_.get();
  for (const auto& part : KeyNames(path)) {
    Node* child = node->Child(part);
    if (child == nullptr) {
      if (!create) return nullptr;
      node->children.emplace_back(new Node);
      child = node->children.back().get();
      child->name = part;
    }
    node = child;
  }
  return node;
}

void FakeRegistry::AddKey(const std::u16string& path) { Find(path, true); }

void FakeRegistry::SetValue(const std::u16string& path, const std::u16string& name, std::uint32_t type,
                            const std::string& bytes) {
  Find(path, true)->values[Fold(name)] = {type, bytes};
}

void FakeRegistry::SetString(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  // The terminator is stored as part of the value, so "abc" takes 8 bytes.
  std::string bytes((text.size() + 1) * 2, '\0');
  std::memcpy(&bytes[0], text.c_str(), bytes.size());
  SetValue(path, name, kRegSz, bytes);
}

void FakeRegistry::SetDword(const std::u16string& path, const std::u16string& name, std::uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  SetValue(path, name, kRegDword, bytes);
}

// Creates the key if needed. Open tests only the last key of a path, so subkeys of a denied key
// still open.
void FakeRegistry::DenyAccess(const std::u16string& path) { Find(path, true)->denied = true; }

SysError FakeRegistry::Open(RegRoot root, const std::u16string& subkey, std::uint32_t access, RegKey& key) {
  ++calls;
  openAttempts.push_back(subkey);
  openAccess.push_back(access);
  std::uint32_t code = 0;
  if (failures.Fails("Open", code)) return code;
  if (root != RegRoot::LocalMachine) return kErrorFileNotFound;
  // Only the lookup is redirected; `openAttempts` keeps the path as the caller gave it.
  const bool redirect = wow64 && (access & kKeyWow64_64Key) == 0;
  Node* node = Find(redirect ? Redirected32(subkey) : subkey, false);
  if (node == nullptr) return kErrorFileNotFound;
  if (node->denied) return kErrorAccessDenied;
  key = next_++;
  open_[key] = node;
  return kErrorSuccess;
}

SysError FakeRegistry::EnumKey(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t& nameUnits) {
  ++calls;
  std::uint32_t code = 0;
  if (failures.Fails("EnumKey", code)) return code;
  auto it = open_.find(key);
  if (it == open_.end()) return kErrorInvalidHandle;  // ERROR_INVALID_HANDLE
  if (index >= it->second->children.size()) return kErrorNoMoreItems;
  const std::u16string& n = it->second->children[index]->name;
  // On entry the count includes room for the terminator, on return it leaves it out: "Run" needs 4
  // and gives 3. When the room is too small the count stays unchanged.
  if (nameUnits < n.size() + 1) return kErrorMoreData;
  std::memcpy(name, n.c_str(), (n.size() + 1) * 2);
  nameUnits = static_cast<std::uint32_t>(n.size());
  return kErrorSuccess;
}

SysError FakeRegistry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, void* data,
                              std::uint32_t* dataBytes) {
  ++calls;
  std::uint32_t code = 0;
  if (failures.Fails("QueryValue", code)) return code;
  auto it = open_.find(key);
  if (it == open_.end()) return kErrorInvalidHandle;
  // A null name and an empty one both reach the value stored under the empty name.
  auto v = it->second->values.find(Fold(name != nullptr ? std::u16string(name) : std::u16string()));
  if (v == it->second->values.end()) return kErrorFileNotFound;
  const std::string& bytes = v->second.second;
  if (type != nullptr) *type = v->second.first;
  // Null data asks for the size alone. With an 8-byte value and a 4-byte buffer, nothing is
  // copied, the size becomes 8 and kErrorMoreData is returned, with the type already filled in.
  if (data != nullptr) {
    if (dataBytes == nullptr) return kErrorNoAccess;
    if (*dataBytes < bytes.size()) {
      *dataBytes = static_cast<std::uint32_t>(bytes.size());
      return kErrorMoreData;
    }
    std::memcpy(data, bytes.data(), bytes.size());
  }
  if (dataBytes != nullptr) *dataBytes = static_cast<std::uint32_t>(bytes.size());
  return kErrorSuccess;
}

SysError FakeRegistry::Close(RegKey key) {
  ++calls;
  std::uint32_t code = 0;
  // The key is released before the scripted failure is tested, so a failing Close still lowers
  // OpenKeys().
  if (open_.erase(key) == 0) throw std::logic_error("closing a key that is not open");
  if (failures.Fails("Close", code)) return code;
  return kErrorSuccess;
}

}  // namespace quillet::fake
