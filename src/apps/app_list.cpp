#include "apps/app_list.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "apps/installed.h"
#include "frame/exports.h"
#include "frame/json.h"
#include "frame/text.h"

namespace quillet {

AppLists& ProcessAppLists() {
  static AppLists lists;
  return lists;
}

namespace {

constexpr std::size_t kDocumentBytes = 0x100000;  // the narrow buffer the text is popped into

using Json = JsonValue;

// A member by exact name; the first of duplicates counts and a missing one reads as null.
const Json* Member(const Json& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// A string of the document in UTF-16, taken up to its first NUL as a C string would be.
// Anything that is not a string reads as the empty text.
std::u16string Text(TextCodec& codec, const Json* value) {
  if (value == nullptr || !value->IsString()) return std::u16string();
  const char* s = value->GetString();
  return BytesToWide(codec, CodePage::Utf8, s, std::strlen(s));
}

// A separator goes before an item only when the text built so far is not empty.
void Join(std::u16string& out, const std::u16string& item, const char16_t* separator) {
  if (!out.empty()) out += separator;
  out += item;
}

// The JSON text, popped into the narrow buffer before anything else can fail, so the argument
// is consumed on every path. Null (the argument still consumed) when the buffer cannot be had,
// which the parse then fails like the empty text.
std::unique_ptr<char[]> PopDocumentText(Call& call) {
  // Not zero-filled: the pop always terminates what it writes, and the parser reads no further.
  std::unique_ptr<char[]> narrow(new (std::nothrow) char[kDocumentBytes]);
  char none[1] = {};
  call.stack.popstringA(narrow ? narrow.get() : none, narrow ? kDocumentBytes : sizeof none);
  return narrow;
}

// Parses the text and checks the envelope shared by both parse exports: a root object whose
// "code" is the integer 0 and whose "data" is an object holding the array "applist". Returns
// "data", or null when the text fails to parse or the envelope does not hold.
const Json* ParseEnvelope(std::unique_ptr<char[]> text, JsonDocument& doc) {
  // Iterative: the same strict grammar, but nesting depth costs heap, not the calling thread's
  // stack, which a text of a few thousand brackets would otherwise overflow.
  doc.Parse<rapidjson::kParseIterativeFlag>(text ? text.get() : "");
  text.reset();
  if (doc.HasParseError() || !doc.IsObject()) return nullptr;
  const Json* code = Member(doc, "code");
  if (code == nullptr || !code->IsInt() || code->GetInt() != 0) return nullptr;
  const Json* data = Member(doc, "data");
  if (data == nullptr || !data->IsObject()) return nullptr;
  const Json* applist = Member(*data, "applist");
  if (applist == nullptr || !applist->IsArray()) return nullptr;
  return data;
}

void PushAddedField(Call& call, std::u16string AppEntry::*field) {
  const auto& added = ProcessAppLists().added;
  int position = call.stack.popint();
  if (position < 1 || static_cast<std::size_t>(position) > added.size()) {
    call.stack.pushstring(u"error");
    return;
  }
  call.stack.pushstring(added[static_cast<std::size_t>(position) - 1].*field);
}

}  // namespace

namespace exports {

void ParseGetInstalledAdd(Call& call) {
  std::u16string installed;
  std::unique_ptr<char[]> text = PopDocumentText(call);
  try {
    JsonDocument doc;
    const Json* data = ParseEnvelope(std::move(text), doc);
    if (data != nullptr) {
      for (const Json& element : (*data)["applist"].GetArray()) {
        // Only strings name an uninstall entry; other elements are skipped.
        if (!element.IsString()) continue;
        std::u16string name = Text(*call.platform.text, &element);
        if (IsAppInstalled(*call.platform.registry, name)) Join(installed, name, u", ");
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the script still receives one result, the failure's.
    installed.clear();
  }
  call.stack.pushstring(installed);
}

void ParseAddInstall(Call& call) {
  AppLists& lists = ProcessAppLists();
  lists.added.clear();
  std::unique_ptr<char[]> text = PopDocumentText(call);
  try {
    JsonDocument doc;
    const Json* data = ParseEnvelope(std::move(text), doc);
    if (data != nullptr) {
      TextCodec& codec = *call.platform.text;
      for (const Json& element : (*data)["applist"].GetArray()) {
        if (!element.IsObject()) continue;
        AppEntry entry{Text(codec, Member(element, "id")), Text(codec, Member(element, "name")),
                       Text(codec, Member(element, "url")), Text(codec, Member(element, "params")),
                       Text(codec, Member(element, "reg_key"))};
        Join(lists.rawItems, entry.id, u"_");
        if (!IsAppInstalled(*call.platform.registry, entry.reg_key)) lists.added.push_back(entry);
      }
      const Json* showCount = Member(*data, "show_count");
      if (showCount != nullptr && showCount->IsUint() && showCount->GetUint() < lists.added.size()) {
        lists.added.resize(showCount->GetUint());
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: keep nothing half-built and still give the script its one result.
    lists.added.clear();
  }
  call.stack.pushint(static_cast<int>(lists.added.size()));
}

void GetAddedId(Call& call) { PushAddedField(call, &AppEntry::id); }
void GetAddedName(Call& call) { PushAddedField(call, &AppEntry::name); }
void GetAddedUrl(Call& call) { PushAddedField(call, &AppEntry::url); }
void GetAddedParams(Call& call) { PushAddedField(call, &AppEntry::params); }
void GetAddedRegKey(Call& call) { PushAddedField(call, &AppEntry::reg_key); }

void GetItemList(Call& call) {
  std::u16string ids;
  try {
    for (const AppEntry& entry : ProcessAppLists().added) Join(ids, entry.id, u"_");
  } catch (const std::bad_alloc&) {
    // Out of memory: the script still receives one result, the failure's.
    ids.clear();
  }
  call.stack.pushstring(ids);
}

void GetRawItemList(Call& call) { call.stack.pushstring(ProcessAppLists().rawItems); }

}  // namespace exports
}  // namespace quillet
