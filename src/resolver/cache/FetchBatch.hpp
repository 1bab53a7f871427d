// The fetches of one FileCache::files call, driven together on the calling thread: each URL
// moves through its steps (cached? lock, HEAD, GET into ".X.part" beside its ".sha1", rename) as
// its transfers finish on the one Transport, so every download of the batch runs at once.
#pragma once

#include <memory>
#include <vector>

#include "resolver/cache/CacheLogger.hpp"
#include "resolver/cache/CacheSettings.hpp"
#include "resolver/cache/FetchResult.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/cache/Transport.hpp"

namespace vorn::resolver {

class FetchBatch {
 public:
  // The logger may be null. Nothing starts before run.
  FetchBatch(const CacheSettings& settings, CacheLogger* logger, Transport& transport);
  ~FetchBatch();
  FetchBatch(const FetchBatch&) = delete;
  FetchBatch& operator=(const FetchBatch&) = delete;

  // Fetches every request (URLs without credentials inside; see FileCache::file) and gives
  // the results in order; what their `then` asks for is fetched in the same run (its results
  // go to its own `then` only). A vorn::Error raised on the way becomes that request's
  // "download error"; anything else is rethrown once every request has finished, its lock
  // released and its ".part" file removed.
  std::vector<FetchResult> run(const std::vector<FetchRequest>& requests);

 private:
  struct Fetch;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::resolver
