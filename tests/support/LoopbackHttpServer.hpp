// A real HTTP server on 127.0.0.1 (an ephemeral port) for tests that download: serves the files of
// a folder, counts requests per path, and plays scripted faults on chosen paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testing {

// One request as the server saw it.
struct RecordedRequest {
  std::string method;  // "GET", "HEAD"
  std::string path;    // "/a/b.jar" (the target as sent: absolute when sent to a proxy)
  std::map<std::string, std::string> headers;  // names as sent
};

// A certificate and key (PEM files) for serving https.
struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

// Writes "cert.pem" and "key.pem" into dir: a self-signed certificate for 127.0.0.1, valid for
// a day, which a client trusts by taking cert.pem as its CA file.
TlsFiles writeSelfSignedCertificate(const std::filesystem::path& dir);

class LoopbackHttpServer {
 public:
  // Serves root's files at their relative paths; starts listening before returning. With tls,
  // speaks https (url() then starts "https://").
  explicit LoopbackHttpServer(std::filesystem::path root,
                              std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackHttpServer();  // stops and joins the server thread
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" (or "https://..."), without trailing "/".
  std::string url() const;
  const std::filesystem::path& root() const;

  // Requests (GET and HEAD) seen for a path such as "/org/a/1.0/a-1.0.jar".
  int requestCount(const std::string& path) const;
  int totalRequests() const;
  std::vector<RecordedRequest> requests() const;
  void resetCounts();

  // Scripted faults; each applies to GET and HEAD of the exact path.
  void failTimes(const std::string& path, int times, int status = 500);
  // 429 with "Retry-After: <seconds>", times times.
  void tooManyRequests(const std::string& path, int times, long long retryAfterSeconds);
  // Announces the full Content-Length, sends `bytes` bytes, then drops the connection.
  void cutBody(const std::string& path, std::size_t bytes, int times = 1);
  // Answers with `status` and "Location: <location>" (absolute URL or "/path").
  void redirect(const std::string& path, const std::string& location, int status = 302);
  // Serves this body instead of the file (also for paths with no file, e.g. a wrong ".sha1").
  void overrideBody(const std::string& path, const std::string& body);
  // Every path under prefix needs "Authorization: Basic" with these credentials (else 401).
  void requireBasicAuth(const std::string& user, const std::string& password,
                        const std::string& prefix = "/");
  // Sends "Last-Modified" (HTTP date) for the path; by default the file's mtime is sent.
  void setLastModified(const std::string& path, std::chrono::system_clock::time_point when);
  // Waits this long before answering the path (to make downloads overlap).
  void delay(const std::string& path, std::chrono::milliseconds wait);
  // Answers for the path wait until release() (or the server stops): a server that is slow to
  // answer for as long as a test needs.
  void hold(const std::string& path);
  void release();
  // Answers every request whose target is an absolute "http://host/path" URL (proxy use) by
  // serving "/path" from root.
  void actAsProxy(bool on = true);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::testing
