#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/failures.h"
#include "platform/registry.h"

namespace quillet::fake {

// An in-memory HKEY_LOCAL_MACHINE. Key and value names match without regard to letter case,
// as the registry matches them; subkeys enumerate in the order they were added. Steps
// "Open", "EnumKey", "QueryValue" and "Close" can be made to fail.
//
// Paths are where keys lie in the 64-bit view; the 32-bit view of Software is the subtree
// Software\Wow6432Node. With `wow64` set the registry answers a 32-bit process on 64-bit
// Windows: an Open without KEY_WOW64_64KEY of a key under Software (other than under
// Software\Wow6432Node) reaches that key's twin under Software\Wow6432Node. Without it (a
// 64-bit process, or 32-bit Windows, which ignores the flag) nothing is redirected.
class FakeRegistry : public Registry {
 public:
  FakeRegistry();
  ~FakeRegistry() override;

  void AddKey(const std::u16string& path);
  void SetValue(const std::u16string& path, const std::u16string& name, std::uint32_t type,
                const std::string& bytes);
  void SetString(const std::u16string& path, const std::u16string& name, const std::u16string& text);
  void SetDword(const std::u16string& path, const std::u16string& name, std::uint32_t value);
  void DenyAccess(const std::u16string& path);  // opening it gives ERROR_ACCESS_DENIED

  SysError Open(RegRoot root, const std::u16string& subkey, std::uint32_t access, RegKey& key) override;
  SysError EnumKey(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t& nameUnits) override;
  SysError QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, void* data,
                  std::uint32_t* dataBytes) override;
  SysError Close(RegKey key) override;

  std::size_t OpenKeys() const { return open_.size(); }
  std::vector<std::u16string> openAttempts;  // every subkey path given to Open, in order
  std::vector<std::uint32_t> openAccess;     // the access mask of each Open, in order
  std::size_t calls = 0;                     // registry calls of any kind
  bool wow64 = false;
  FailureScript failures{"Close", "EnumKey", "Open", "QueryValue"};

 private:
  struct Node;
  Node* Find(const std::u16string& path, bool create);
  std::unique_ptr<Node> root_;
  std::map<RegKey, Node*> open_;
  RegKey next_ = 0x1000;
};

}  // namespace quillet::fake
