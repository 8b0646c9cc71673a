#pragma once
// The package download: a JSON answer names the package's URL, which is then downloaded like
// DownloadFile does, on the same worker slot.
#include <string>

#include "platform/code_pages.h"

namespace quillet {

// The package URL of a JSON answer: root object, "status" the integer 0, "packetInfo" an
// object, its "url" a string. Empty when the answer is not such a document.
std::u16string PackageUrl(TextCodec& codec, const std::string& answer);

}  // namespace quillet
