// One transfer of the resolver's HTTP door: the libcurl easy handle of one request, set up
// for its URL, credentials and proxy, and what its answer says. The multi handle that drives
// many of them at once is the Transport's.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "resolver/cache/Credentials.hpp"
#include "resolver/cache/Transport.hpp"

namespace vorn::resolver {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

// One transfer of the Transport from its first request to its result: the redirects, retries
// and credential choices of one URL asked, and the libcurl handle of its request in flight.
struct TransferJob {
  using Clock = std::chrono::steady_clock;

  TransferRequest request;
  Transport::Done done;
  std::string url;         // the URL asked now (after redirects)
  std::string originHost;  // the repository credentials belong here only
  int redirects = 0;
  int retries = 0;
  // The configured entry for the URL asked now, if any; copied, as a redirect may keep it.
  std::optional<DirectCredentials> configured;
  bool challenged = false;
  bool own = false;  // this request carries the repository's credentials
  Clock::time_point notBefore{};

  // The request in flight.
  EasyHandle easy;
  FileHandle file;
  std::optional<std::string> proxy;      // the proxy this request goes through, as configured
  char errorText[CURL_ERROR_SIZE] = "";  // libcurl's own account of a failure
  bool requestedReported = false;        // once per job: its retries and redirects are the same one
  bool startedReported = false;
  int64_t written = 0;
  std::optional<std::string> writeError;
  std::exception_ptr thrown;

  // Sets the easy handle up for the next request, without following redirects: the URL, TLS
  // and time-outs, the body callback, the credentials for the URL asked now and the proxy.
  // Throws RuntimeError when libcurl cannot make a handle.
  void configure(const CacheSettings& settings);

  // The answer's HTTP status (0 before any).
  long responseCode() const;
  // "Retry-After: <seconds>"; nullopt for an HTTP date (the normal back-off applies).
  std::optional<std::chrono::milliseconds> retryAfter() const;
  // The realm of a 401's "WWW-Authenticate: Basic realm=\"...\"", if it names one.
  std::optional<std::string> challengeRealm() const;
  // libcurl's words for a failed transfer: its error buffer names the host and port it tried
  // ("Couldn't connect to server" alone does not), and a configured proxy is named as such, so
  // that an unreachable proxy is not taken for the repository.
  std::string transferError(CURLcode code) const;

  // A URL's scheme; empty for a URL that does not parse.
  static std::string schemeOf(const std::string& text);
};

}  // namespace vorn::resolver
