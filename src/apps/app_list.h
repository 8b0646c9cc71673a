#pragma once
// The application list a script hands over as JSON, matched against the uninstall registry.
#include <string>
#include <vector>

namespace quillet {

// One application entry of the document, its strings converted to UTF-16.
struct AppEntry {
  std::u16string id;
  std::u16string name;
  std::u16string url;
  std::u16string params;
  std::u16string reg_key;
};

// Process-wide, kept from the library's load to the end of the process and shared by every
// call without a lock (scripts call these exports from one thread at a time).
struct AppLists {
  // The entries of the most recent ParseAddInstall that were not installed, possibly cut to
  // the document's show_count; positions are 1-based for the script.
  std::vector<AppEntry> added;
  // The id of every entry ParseAddInstall has seen since load, joined with "_"; only grows.
  std::u16string rawItems;
};

AppLists& ProcessAppLists();

}  // namespace quillet
