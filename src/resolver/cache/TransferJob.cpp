/*
 * Sets up one libcurl easy handle for one HTTP request and reads the answer back from it.
 * configure runs before each request of a job, retries and redirects included, and clears what the
 * last request left. While the transfer runs, the body callback writes the file and notes failures
 * on the job. Afterwards the accessors take status, headers and error text from that same handle,
 * so they must be called before the next configure.
 */
#include "resolver/cache/TransferJob.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/FileIo.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/ProxySetup.hpp"
#include "resolver/cache/Url.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]";
}

// What reaching a server (or the proxy in front of it) can fail with before any answer.
bool failedToConnect(CURL* curl, CURLcode code) {
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY) return true;
  curl_off_t connected = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  // A time-out counts only while libcurl still reports a connect time of 0. A transfer that
  // connected and then stalled is therefore not blamed on the proxy.
  return code == CURLE_OPERATION_TIMEDOUT && connected == 0;
}

// Body callback: writes 2xx bodies to the job's file and reports progress. Nothing may unwind
// through libcurl: a failure is kept on the job and the transfer aborted (returning 0).
size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* job = static_cast<TransferJob*>(user);
  size_t n = size * count;
  try {
    long status = job->responseCode();
    // Bodies of redirects and errors are swallowed: returning n tells libcurl that all was taken,
    // so the transfer ends normally and its status can be judged.
    if (!job->file || status < 200 || status >= 300) return n;
    const TransferProgress& progress = job->request.progress;
    if (!job->startedReported) {
      job->startedReported = true;
      if (progress.started) {
        curl_off_t length = -1;
        // The length stays -1 when the server sends none, as with a chunked body, and is reported
        // as nullopt.
        curl_easy_getinfo(job->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        progress.started(length >= 0 ? std::optional<int64_t>(length) : std::nullopt);
      }
    }
    // Any return value other than n makes libcurl abort. errno is read straight away, before
    // another call can change it.
    if (std::fwrite(data, 1, n, job->file.get()) != n) {
      job->writeError =
          platform::systemErrorText("cannot write " + job->request.target->string(), errno);
      return 0;
    }
    job->written += static_cast<int64_t>(n);
    // Reports the running total, not the chunk: chunks of 1000 and 500 bytes give 1000, then 1500.
    if (progress.progressed) progress.progressed(job->written);
    return n;
  } catch (...) {
    job->thrown = std::current_exception();
    return 0;
  }
}

}  // namespace

void TransferJob::configure(const CacheSettings& settings) {
  if (!easy) easy.reset(curl_easy_init());
  if (!easy) throw RuntimeError("Cannot create a libcurl handle");
  CURL* curl = easy.get();
  // The handle is reused, so every option goes back to its default first. Otherwise a user name or
  // proxy set for the last URL would stay in force for the next one.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
  // Without this libcurl does not keep the document's time, and the result would have no
  // lastModified.
  curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer fails instead of hanging: under 1 byte/s for a minute.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  if (settings.caBundle) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caBundle->c_str());
  if (!request.target) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  errorText[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  // libcurl keeps this pointer and the address of errorText, so a job must not move in memory
  // while its request runs.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);

  // The repository's credentials never follow a redirect to another host; configured
  // credentials are picked for the URL actually asked (see pick and the redirect step).
  std::string host = CachePath::hostOf(url);
  // Decided anew for each request: a redirect to another host turns this false, and one back to
  // the first host turns it true again.
  own = host == originHost && request.auth;
  std::optional<Authentication> auth = own          ? request.auth
                                       : configured ? std::optional(configured->authentication)
                                                    : std::nullopt;
  if (auth) {
    // With Basic as the only method, libcurl sends the credentials on the first request instead of
    // waiting for a 401.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, auth->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, auth->password.c_str());
  }
  std::optional<ProxySettings> configuredProxy = currentProxy();
  // Stays empty for a direct connection; transferError relies on that to decide whether to name a
  // proxy.
  proxy.reset();
  if (configuredProxy && !configuredProxy->bypasses(host)) {
    proxy = configuredProxy->url();
    // libcurl copies the strings it is given.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy->c_str());
    if (configuredProxy->user)
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, configuredProxy->user->c_str());
    if (configuredProxy->password) {
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, configuredProxy->password->c_str());
    }
  } else if (configuredProxy || isLoopbackHost(host)) {
    // Bypassed hosts, and this machine itself, are always reached directly.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }
  startedReported = false;
  written = 0;
  writeError.reset();
}

std::string TransferJob::transferError(CURLcode code) const {
  std::string why = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
  if (proxy && failedToConnect(easy.get(), code))
    return "cannot reach the proxy " + *proxy + ": " + why;
  return why;
}

long TransferJob::responseCode() const {
  long code = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::optional<std::chrono::milliseconds> TransferJob::retryAfter() const {
  struct curl_header* header = nullptr;
  if (curl_easy_header(easy.get(), "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  std::string_view value = header->value;
  // Only plain digits pass, so "120" is used while "-5" and "1.5" give nullopt just as a date
  // does.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // However long a server asks for, it is more than any cap: saturate instead of wrapping.
  constexpr int64_t kMost = std::chrono::milliseconds::max().count() / 1000;
  // kMost is already divided by 1000, so the multiplication cannot overflow: "120" becomes 120000
  // ms.
  auto seconds = DecimalText::parseInt64(value);
  return std::chrono::milliseconds(std::min(seconds.value_or(kMost), kMost) * 1000);
}

std::optional<std::string> TransferJob::challengeRealm() const {
  struct curl_header* header = nullptr;
  // A server may send several challenges, say Bearer and then Basic; the first Basic one with a
  // quoted realm wins.
  for (size_t i = 0;
       curl_easy_header(easy.get(), "WWW-Authenticate", i, CURLH_HEADER, -1, &header) == CURLHE_OK;
       ++i) {
    std::string value = header->value;
    std::string lowered = Text::toLowerAscii(value);
    if (lowered.rfind("basic ", 0) != 0) continue;
    // Searches the lowered copy but cuts from the original, so the realm keeps its case. In Basic
    // realm="Repo" the match is at 6, start is 13, end is 17, and the result is Repo.
    auto at = lowered.find("realm=\"");
    if (at == std::string::npos) continue;
    auto start = at + 7;
    auto end = value.find('"', start);
    if (end == std::string::npos) continue;
    return value.substr(start, end - start);
  }
  return std::nullopt;
}

std::string TransferJob::schemeOf(const std::string& text) {
  auto parsed = Url::parse(text);
  return parsed ? parsed->scheme() : "";
}

}  // namespace vorn::resolver
