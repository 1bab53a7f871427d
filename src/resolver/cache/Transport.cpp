#include "resolver/cache/Transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/ProxySetup.hpp"

namespace vorn::resolver {
namespace {

constexpr int kMaxRedirects = 20;

void globalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]";
}

std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  std::string s = colon == std::string::npos ? "" : url.substr(0, colon);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where a body goes: nowhere for HEAD and for non-2xx answers (error pages, redirects).
struct Sink {
  CURL* curl = nullptr;
  std::FILE* file = nullptr;
  const TransferProgress* progress = nullptr;
  bool startedReported = false;
  int64_t written = 0;
  bool writeFailed = false;
};

bool isSuccessStatus(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code >= 200 && code < 300;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (!sink->file || !isSuccessStatus(sink->curl)) return n;
  if (!sink->startedReported) {
    sink->startedReported = true;
    if (sink->progress && sink->progress->started) {
      curl_off_t length = -1;
      curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      sink->progress->started(length >= 0 ? std::optional<int64_t>(length) : std::nullopt);
    }
  }
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeFailed = true;
    return 0;
  }
  sink->written += static_cast<int64_t>(n);
  if (sink->progress && sink->progress->progressed) sink->progress->progressed(sink->written);
  return n;
}

std::optional<std::chrono::milliseconds> retryAfter(CURL* curl) {
  struct curl_header* header = nullptr;
  if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  try {
    return std::chrono::seconds(std::stol(header->value));
  } catch (const std::exception&) {
    return std::nullopt;  // an HTTP date: use the normal back-off
  }
}

// The realm of a 401's "WWW-Authenticate: Basic realm=\"...\"", if it names one.
std::optional<std::string> challengeRealm(CURL* curl) {
  struct curl_header* header = nullptr;
  for (size_t i = 0;
       curl_easy_header(curl, "WWW-Authenticate", i, CURLH_HEADER, -1, &header) == CURLHE_OK; ++i) {
    std::string value = header->value;
    std::string lowered = value;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.rfind("basic ", 0) != 0) continue;
    auto at = lowered.find("realm=\"");
    if (at == std::string::npos) continue;
    auto start = at + 7;
    auto end = value.find('"', start);
    if (end == std::string::npos) continue;
    return value.substr(start, end - start);
  }
  return std::nullopt;
}

}  // namespace

struct Transport::Impl {
  CacheSettings settings;
  CURL* curl = nullptr;

  std::optional<DirectCredentials> pick(const std::string& url,
                                        const std::optional<std::string>& realm) const {
    const DirectCredentials* entry = Credentials::forUrl(settings.credentials, url, realm);
    return entry ? std::optional(*entry) : std::nullopt;
  }

  void sleepFor(std::chrono::milliseconds d) const {
    if (settings.sleep) {
      settings.sleep(d);
    } else {
      std::this_thread::sleep_for(d);
    }
  }

  // One request without following redirects. Returns the curl code; status etc. from curl.
  CURLcode perform(const std::string& url, const std::optional<Authentication>& auth, bool body,
                   Sink& sink) {
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer fails instead of hanging: under 1 byte/s for a minute.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (settings.caBundle) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caBundle->c_str());
    if (!body) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    sink.curl = curl;

    std::string host = CachePath::hostOf(url);
    if (auth) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_USERNAME, auth->user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, auth->password.c_str());
    }
    std::optional<ProxySettings> proxy = currentProxy();
    std::string proxyUrl;
    if (proxy && !proxy->bypasses(host)) {
      proxyUrl = proxy->url();
      curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.c_str());
      if (proxy->user) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy->user->c_str());
      if (proxy->password) {
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy->password->c_str());
      }
    } else if (proxy || isLoopbackHost(host)) {
      // Bypassed hosts, and this machine itself, are always reached directly.
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    return curl_easy_perform(curl);
  }

  TransferResult run(const std::string& startUrl, const std::optional<Authentication>& auth,
                     const std::filesystem::path* target, const TransferProgress& progress) {
    std::string url = startUrl;
    std::string originHost = CachePath::hostOf(startUrl);
    int redirects = 0;
    int retries = 0;
    // The configured entry for the URL asked now, if any; copied, as a redirect may keep it.
    std::optional<DirectCredentials> configured = pick(url, std::nullopt);
    bool challenged = false;
    for (;;) {
      std::string host = CachePath::hostOf(url);
      // The repository's credentials never follow a redirect to another host; configured
      // credentials are picked for the URL actually asked (see pick and the redirect below).
      bool own = host == originHost && auth;
      std::optional<Authentication> useAuth = own ? auth
                                              : configured
                                                  ? std::optional(configured->authentication)
                                                  : std::nullopt;

      Sink sink;
      sink.progress = &progress;
      std::FILE* file = nullptr;
      if (target) {
        file = std::fopen(target->c_str(), "wb");
        if (!file) {
          return {TransferResult::Kind::Failed, 0, "cannot write " + target->string(), {}};
        }
        sink.file = file;
      }
      CURLcode code = perform(url, useAuth, target != nullptr, sink);
      bool closeFailed = file && std::fclose(file) != 0;
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

      if (code != CURLE_OK || sink.writeFailed || closeFailed) {
        std::string why = sink.writeFailed || closeFailed ? "cannot write " + target->string()
                                                          : curl_easy_strerror(code);
        return {TransferResult::Kind::Failed, static_cast<int>(status), why, {}};
      }
      if (status >= 300 && status < 400 && status != 304) {
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!location) {
          return {TransferResult::Kind::Failed,
                  static_cast<int>(status),
                  "redirect without a location",
                  {}};
        }
        std::string next = location;
        if (++redirects > kMaxRedirects) {
          return {TransferResult::Kind::Failed, static_cast<int>(status), "too many redirects", {}};
        }
        if (schemeOf(url) == "https" && schemeOf(next) != "https") {
          return {TransferResult::Kind::Failed,
                  static_cast<int>(status),
                  "redirect from https to " + schemeOf(next) + " refused",
                  {}};
        }
        // As coursier: an entry saying pass-on-redirect stays with the request (never from
        // https to http when https-only), any other is picked again for the new URL.
        if (!configured || !configured->passOnRedirect ||
            !Credentials::allowsScheme(*configured, next)) {
          configured = pick(next, std::nullopt);
        }
        url = next;
        continue;
      }
      if (status == 401 && !own && !challenged) {
        // An entry bound to a realm is sent only once the server names that realm.
        challenged = true;
        auto asked = pick(url, challengeRealm(curl));
        if (asked && asked != configured) {
          configured = std::move(asked);
          continue;
        }
      }
      if ((status >= 500 || status == 429) && retries < settings.httpRetries) {
        auto delay = std::chrono::milliseconds(200 * (1 << std::min(retries, 4)));
        if (auto after = retryAfter(curl)) delay = *after;
        delay = std::min(delay, settings.maxRetryAfter);
        ++retries;
        sleepFor(delay);
        continue;
      }
      TransferResult result;
      result.status = static_cast<int>(status);
      curl_off_t filetime = -1;
      curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &filetime);
      if (filetime >= 0) result.lastModified = static_cast<std::time_t>(filetime);
      if (status >= 200 && status < 300) {
        result.kind = TransferResult::Kind::Ok;
      } else if (status == 404 || status == 410) {
        result.kind = TransferResult::Kind::NotFound;
      } else if (status == 401) {
        result.kind = TransferResult::Kind::Unauthorized;
      } else {
        result.kind = TransferResult::Kind::Failed;
        result.detail = "HTTP " + std::to_string(status);
      }
      return result;
    }
  }
};

Transport::Transport(const CacheSettings& settings) : impl_(std::make_unique<Impl>()) {
  globalInit();
  impl_->settings = settings;
  impl_->curl = curl_easy_init();
}

Transport::~Transport() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

TransferResult Transport::get(const std::string& url, const std::optional<Authentication>& auth,
                              const std::filesystem::path& target,
                              const TransferProgress& progress) {
  return impl_->run(url, auth, &target, progress);
}

TransferResult Transport::head(const std::string& url, const std::optional<Authentication>& auth) {
  return impl_->run(url, auth, nullptr, {});
}

}  // namespace vorn::resolver
