// The resolver's one door to the network: GET a URL into a file, or HEAD it, over libcurl.
// Every transfer of a Transport runs on one libcurl multi handle, driven from the calling
// thread (no threads of its own). Redirects are followed here (not by libcurl) so that
// credentials stay with their host and an https page can never send us to plain http.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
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
  // What a progress callback threw; the transfer was aborted (kind Failed) and the target
  // file closed. get() rethrows it; a done callback of submit() decides.
  std::exception_ptr thrown;
};

// Progress of one GET: requested (its first request leaves the queue), start (a
// 2xx answer arrived, with its length when known) and bytes. Called on the thread that drives
// the transfer; they may throw (the transfer is aborted).
struct TransferProgress {
  std::function<void()> requested;
  std::function<void(std::optional<int64_t> total)> started;
  std::function<void(int64_t downloaded)> progressed;
};

struct TransferRequest {
  std::string url;
  std::optional<Authentication> auth;           // sent only to url's own host
  std::optional<std::filesystem::path> target;  // where the body goes (truncated); none: HEAD
  TransferProgress progress;
};

class Transport {
 public:
  using Done = std::function<void(TransferResult)>;

  explicit Transport(const CacheSettings& settings);
  ~Transport();  // aborts what is still queued or running, without calling its done
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues a transfer. Retries 5xx and 429 as the settings say; follows up to 20 redirects.
  // done is called from a later step() on that thread once the transfer has finished.
  void submit(TransferRequest request, Done done);
  // Starts what may start (settings.parallel at once), moves the running transfers on and
  // calls the done of each finished one; waits at most maxWait for network activity first.
  // An exception from a done propagates; the other transfers stay queued.
  void step(std::chrono::milliseconds maxWait);
  // True when nothing is queued, waiting for a retry or running.
  bool idle() const;

  // One transfer to the end (other queued ones move on meanwhile). Rethrows what a progress
  // callback threw, once the transfer is aborted and its file closed.
  TransferResult get(const std::string& url, const std::optional<Authentication>& auth,
                     const std::filesystem::path& target, const TransferProgress& progress = {});
  // The status and Last-Modified of url, without the body.
  TransferResult head(const std::string& url, const std::optional<Authentication>& auth);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::resolver
