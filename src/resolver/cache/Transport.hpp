// The resolver's one door to the network: GET a URL into a file, or HEAD it, over libcurl.
// Redirects are followed here (not by libcurl) so that credentials stay with their host and
// an https page can never send us to plain http.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "resolver/cache/Authentication.hpp"
#include "resolver/cache/CacheSettings.hpp"

namespace vorn::resolver {

struct TransferResult {
  enum class Kind { Ok, NotFound, Unauthorized, Failed };
  Kind kind = Kind::Failed;
  int status = 0;                           // last HTTP status, 0 when none arrived
  std::string detail;                       // why it failed, without any credentials
  std::optional<std::time_t> lastModified;  // the Last-Modified header, when sent
};

// Progress of one GET: start (a 2xx answer arrived, with its length when known) and bytes.
struct TransferProgress {
  std::function<void(std::optional<int64_t> total)> started;
  std::function<void(int64_t downloaded)> progressed;
};

class Transport {
 public:
  explicit Transport(const CacheSettings& settings);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Writes the body of url to target (truncated first). Retries 5xx and 429 as the settings
  // say; follows up to 20 redirects. auth goes only to url's own host.
  TransferResult get(const std::string& url, const std::optional<Authentication>& auth,
                     const std::filesystem::path& target, const TransferProgress& progress = {});
  // The status and Last-Modified of url, without the body.
  TransferResult head(const std::string& url, const std::optional<Authentication>& auth);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::resolver
