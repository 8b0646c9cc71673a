#include "http/package.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "frame/exports.h"
#include "frame/json.h"
#include "frame/text.h"
#include "http/download.h"
#include "http/download_slot.h"
#include "http/request.h"

namespace quillet {
namespace {

constexpr std::size_t kPathUnits = 256;
constexpr std::size_t kUrlUnits = 512;
constexpr std::size_t kMethodUnits = 8;
constexpr std::size_t kHeaderUnits = 512;
constexpr std::size_t kBodyUnits = 4096;
constexpr std::size_t kArgumentUnits = 4096;
// A real answer is a few hundred bytes. A longer one is refused rather than read on, held in
// memory and parsed, whatever its size.
constexpr std::size_t kAnswerBytes = 1024 * 1024;

// One call's request, handed to the worker with the download job it feeds.
struct PackageJob {
  char16_t url[kUrlUnits] = {};
  char16_t method[kMethodUnits] = {};
  char16_t headers[kHeaderUnits] = {};
  char16_t body[kBodyUnits] = {};
  std::unique_ptr<DownloadJob> download;
};

// The request, then the download of the URL it names. Any failure before the download is
// one report of -1 (none once a stop was asked).
void Fetch(PackageJob& package) {
  DownloadJob& job = *package.download;
  const Platform& platform = job.platform;
  std::u16string packageUrl;
  try {
    std::string body = WideToUtf8(*platform.text, package.body);
    std::u16string rawHeaders;
    std::string answer;
    int result = SendHttpRequest(*platform.http, *platform.proxies, package.url, package.method,
                                 SplitHeaderList(package.headers), body, rawHeaders, answer, kAnswerBytes + 1,
                                 job.cancel, PastKeep::EndTheRead);
    if (result == 0 && !answer.empty() && answer.size() <= kAnswerBytes) {
      packageUrl = PackageUrl(*platform.text, answer);
    }
  } catch (const std::bad_alloc&) {
    packageUrl.clear();
  } catch (const std::length_error&) {
    packageUrl.clear();
  }
  // The job's URL field must hold it whole: a cut URL would fetch the wrong thing.
  std::size_t length = WideLength(packageUrl.c_str());
  if (length == 0 || length >= kDownloadTextUnits) {
    job.progress(0, 0, 0, job);
    return;
  }
  // Stopped while the answer was on its way: the destination is not touched.
  if (!job.busy->IsSet()) return;
  std::char_traits<char16_t>::copy(job.url, packageUrl.c_str(), length + 1);
  DownloadToFile(*platform.http, *platform.proxies, *platform.files, job.progress, job, job.url, job.path);
}

void PackageWorker(void* arg) {
  std::unique_ptr<PackageJob> package(static_cast<PackageJob*>(arg));
  DownloadRun& run = *package->download->run;
  try {
    Fetch(*package);
  } catch (...) {
    // Nothing may leave a thread procedure; the worker must still reach its end.
  }
  package.reset();
  TheDownloadSlot().End(run);
}

}  // namespace

std::u16string PackageUrl(TextCodec& codec, const std::string& answer) {
  JsonDocument doc;
  // Reading ends at the first NUL. Iterative: the same strict grammar, but a server's nesting
  // depth costs heap, not the worker's stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(answer.c_str());
  if (doc.HasParseError() || !doc.IsObject()) return std::u16string();
  auto status = doc.FindMember("status");
  if (status == doc.MemberEnd() || !status->value.IsInt() || status->value.GetInt() != 0) return std::u16string();
  auto info = doc.FindMember("packetInfo");
  if (info == doc.MemberEnd() || !info->value.IsObject()) return std::u16string();
  auto url = info->value.FindMember("url");
  if (url == info->value.MemberEnd() || !url->value.IsString()) return std::u16string();
  return Utf8ToWide(codec, std::string(url->value.GetString(), url->value.GetStringLength()));
}

namespace exports {

void DownloadMarlin(Call& call) {
  // Popped wider than its field so that a path that does not fit is seen: a cut path would
  // write somewhere else.
  char16_t path[kArgumentUnits] = {};
  if (call.stack.popstring(path) != 0) {
    call.stack.pushint(-1);
    return;
  }
  int callback = call.stack.popint();
  Sync& sync = *call.platform.sync;
  DownloadSlot& slot = TheDownloadSlot();
  // Refused before the request arguments are taken: they stay on the stack.
  if (callback <= 0 || WideLength(path) >= kPathUnits || slot.Running(sync)) {
    call.stack.pushint(-1);
    return;
  }
  std::unique_ptr<PackageJob> package(new (std::nothrow) PackageJob);
  if (package == nullptr) {
    call.stack.pushint(-1);
    return;
  }
  char16_t url[kArgumentUnits] = {};
  call.stack.popstring(url);
  call.stack.popstring(package->method);
  call.stack.popstring(package->headers);
  call.stack.popstring(package->body);
  package->download.reset(new (std::nothrow) DownloadJob);
  // A cut request URL would ask the wrong server or path.
  if (package->download == nullptr || WideLength(url) >= kUrlUnits) {
    call.stack.pushint(-1);
    return;
  }
  std::char_traits<char16_t>::copy(package->url, url, WideLength(url) + 1);
  DownloadJob& job = *package->download;
  job.host = &call.host;
  job.callback = callback;
  job.progress = OnDownloadProgress;
  job.platform = call.platform;
  std::char_traits<char16_t>::copy(job.path, path, WideLength(path) + 1);
  DownloadRun* run = slot.Claim(call.platform, ThePostbox().HomeHere(sync), call.host, callback);
  if (run == nullptr) {
    call.stack.pushint(-1);
    return;
  }
  job.run = run;
  job.busy = &run->busy();
  job.cancel = run;
  if (!call.stack.PushZeroThenStart([&] { return slot.Launch(sync, *run, PackageWorker, package.get()); })) return;
  package.release();  // the worker owns it now
}

}  // namespace exports
}  // namespace quillet
