// The outcome of fetching one URL through the download cache: the local file, or a failure
// whose kind says what happened. Callers decide on the kind, never on the message's words.
#pragma once

#include <filesystem>
#include <string>

#include "shared/Result.hpp"

namespace vorn::resolver {

enum class FetchFailureKind {
  NotFound,       // the repository does not have it (try the next one; optional: fine)
  Unauthorized,   // the server refused our credentials
  WrongChecksum,  // downloaded, but never matched its checksum file
  InvalidUrl,     // the URL has no cache path
  DownloadError,  // anything else: network, server or disk
};

// A Result of the local file that also carries its failure's kind.
class FetchResult : public Result<std::filesystem::path> {
 public:
  FetchResult(Success success)  // NOLINT: implicit, as Result's
      : Result(std::move(success)) {}
  FetchResult(FetchFailureKind kind, std::string message)
      : Result(Failure{std::move(message)}), kind_(kind) {}

  // The failure's kind; DownloadError for a success (there is no failure to describe).
  FetchFailureKind failureKind() const { return kind_; }
  bool isNotFound() const { return isFailure() && kind_ == FetchFailureKind::NotFound; }

 private:
  FetchFailureKind kind_ = FetchFailureKind::DownloadError;
};

}  // namespace vorn::resolver
