// The download cache: each URL maps to one file under the cache root (the layout coursier-based
// tools share). Missing files are downloaded into ".X.part" under the lock "X.lock", checked
// against the repository's SHA-1 and only then renamed to X, so no reader ever sees half a file.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resolver/cache/Authentication.hpp"
#include "resolver/cache/CacheLogger.hpp"
#include "resolver/cache/CacheSettings.hpp"
#include "resolver/cache/FetchResult.hpp"

namespace vorn::resolver {

// How to fetch one URL.
struct FetchOptions {
  bool changing = false;  // may change upstream: re-checked after the TTL, misses remembered
  bool optional = false;  // a miss is an expected answer; nothing is shown for it (as for any 404)
  bool checksum = true;   // verify against "<url>.sha1" when the repository has one
  std::optional<Authentication> authentication;  // sent only to the URL's own host
};

struct FetchRequest {
  std::string url;
  FetchOptions options;
  // Called with this request's result as soon as it has one, on the thread running the batch
  // (files): further requests to fetch in the same batch, at once, whose results go to their
  // own `then` only. Lets a caller start what a file names while the rest still downloads.
  std::function<std::vector<FetchRequest>(const FetchResult&)> then;
};

class FileCache {
 public:
  // The logger may be null (nothing shown); it is called from the thread calling file/files. Call
  // the logger's init/stop around a task, e.g. with CacheLogger::Using; the cache itself only
  // reports events.
  explicit FileCache(CacheSettings settings, std::shared_ptr<CacheLogger> logger = nullptr);
  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // The local file of url: a cached file without any request (changing ones re-checked once
  // the TTL has passed), else downloaded and verified. "file:" URLs are read in place. Soft
  // failures: "not found: <url>" (or "not found: <path>" offline / for file:),
  // "wrong checksum: <file> (expected SHA-1 <e> in <sumfile>, got <g>)" (or "(no SHA-1 found
  // in <sumfile>, got <g>)" when the checksum file holds none),
  // "unauthorized: <url>", "download error: <url>: <detail>", and the URL errors of CachePath.
  // "user:password@" inside url is taken as options.authentication and never shown. Each
  // failure carries its kind (FetchFailureKind). Throws what a logger throws that is no
  // vorn::Error (a vorn::Error becomes a "download error"), once nothing is left half done.
  FetchResult file(const std::string& url, const FetchOptions& options = {});

  // All at once on this thread, up to settings().parallel transfers running together; results
  // in the order of the requests. Throws as file, after every other request has finished.
  std::vector<FetchResult> files(const std::vector<FetchRequest>& requests);

  // Where url is (or would be) kept; "file:" URLs give their own path. Throws InvalidArgument
  // as CachePath::localFile.
  std::filesystem::path localFile(const std::string& url,
                                  const std::optional<std::string>& user = std::nullopt) const;

  const CacheSettings& settings() const;
  CacheLogger* logger() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::resolver
