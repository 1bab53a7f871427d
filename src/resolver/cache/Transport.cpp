#include "resolver/cache/Transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <thread>
#include <vector>

#include "platform/FileIo.hpp"
#include "resolver/cache/ProxySetup.hpp"
#include "resolver/cache/Url.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 20;

void globalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

std::string hostOf(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed ? parsed->host() : "";
}

std::string schemeOf(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed ? parsed->scheme() : "";
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]";
}

long responseCode(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// "Retry-After: <seconds>"; nullopt for an HTTP date (the normal back-off applies).
std::optional<std::chrono::milliseconds> retryAfter(CURL* curl) {
  struct curl_header* header = nullptr;
  if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  std::string_view value = header->value;
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // However long a server asks for, it is more than any cap: saturate instead of wrapping.
  constexpr int64_t kMost = std::chrono::milliseconds::max().count() / 1000;
  auto seconds = DecimalText::parseInt64(value);
  return std::chrono::milliseconds(std::min(seconds.value_or(kMost), kMost) * 1000);
}

// The realm of a 401's "WWW-Authenticate: Basic realm=\"...\"", if it names one.
std::optional<std::string> challengeRealm(CURL* curl) {
  struct curl_header* header = nullptr;
  for (size_t i = 0;
       curl_easy_header(curl, "WWW-Authenticate", i, CURLH_HEADER, -1, &header) == CURLHE_OK; ++i) {
    std::string value = header->value;
    std::string lowered = Text::toLowerAscii(value);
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

// The final answer's status as a kind.
TransferResult::Kind kindOfStatus(long status) {
  if (status >= 200 && status < 300) return TransferResult::Kind::Ok;
  if (status == 404 || status == 410) return TransferResult::Kind::NotFound;
  if (status == 401) return TransferResult::Kind::Unauthorized;
  return TransferResult::Kind::Failed;
}

// What reaching a server (or the proxy in front of it) can fail with before any answer.
bool failedToConnect(CURL* curl, CURLcode code) {
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY) return true;
  curl_off_t connected = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  return code == CURLE_OPERATION_TIMEDOUT && connected == 0;
}

// One transfer from its first request to its result: the redirects, retries and credential
// choices of one URL asked.
struct Job {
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
};

// Body callback: writes 2xx bodies to the job's file and reports progress. Nothing may unwind
// through libcurl: a failure is kept on the job and the transfer aborted (returning 0).
size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* job = static_cast<Job*>(user);
  size_t n = size * count;
  try {
    long status = responseCode(job->easy.get());
    if (!job->file || status < 200 || status >= 300) return n;
    const TransferProgress& progress = job->request.progress;
    if (!job->startedReported) {
      job->startedReported = true;
      if (progress.started) {
        curl_off_t length = -1;
        curl_easy_getinfo(job->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        progress.started(length >= 0 ? std::optional<int64_t>(length) : std::nullopt);
      }
    }
    if (std::fwrite(data, 1, n, job->file.get()) != n) {
      job->writeError =
          platform::systemErrorText("cannot write " + job->request.target->string(), errno);
      return 0;
    }
    job->written += static_cast<int64_t>(n);
    if (progress.progressed) progress.progressed(job->written);
    return n;
  } catch (...) {
    job->thrown = std::current_exception();
    return 0;
  }
}

}  // namespace

struct Transport::Impl {
  CacheSettings settings;
  MultiHandle multi;
  std::deque<std::unique_ptr<Job>> queued;  // in submission order; retries wait here too
  std::list<std::unique_ptr<Job>> running;

  std::optional<DirectCredentials> pick(const std::string& url,
                                        const std::optional<std::string>& realm) const {
    const DirectCredentials* entry = Credentials::forUrl(settings.credentials, url, realm);
    return entry ? std::optional(*entry) : std::nullopt;
  }

  // The easy handle for the job's next request, without following redirects.
  void configure(Job& job) {
    if (!job.easy) job.easy.reset(curl_easy_init());
    if (!job.easy) throw RuntimeError("Cannot create a libcurl handle");
    CURL* curl = job.easy.get();
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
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
    if (!job.request.target) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    job.errorText[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, job.errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &job);

    // The repository's credentials never follow a redirect to another host; configured
    // credentials are picked for the URL actually asked (see pick and the redirect step).
    std::string host = hostOf(job.url);
    job.own = host == job.originHost && job.request.auth;
    std::optional<Authentication> auth = job.own ? job.request.auth
                                         : job.configured
                                             ? std::optional(job.configured->authentication)
                                             : std::nullopt;
    if (auth) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_USERNAME, auth->user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, auth->password.c_str());
    }
    std::optional<ProxySettings> proxy = currentProxy();
    job.proxy.reset();
    if (proxy && !proxy->bypasses(host)) {
      job.proxy = proxy->url();
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy->url().c_str());  // libcurl copies strings
      if (proxy->user) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy->user->c_str());
      if (proxy->password) {
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy->password->c_str());
      }
    } else if (proxy || isLoopbackHost(host)) {
      // Bypassed hosts, and this machine itself, are always reached directly.
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    job.startedReported = false;
    job.written = 0;
    job.writeError.reset();
  }

  // Sends the job's next request; false (with the job finished) when its file cannot be made.
  bool start(std::unique_ptr<Job>& job) {
    try {
      configure(*job);
    } catch (const Error& e) {
      finish(*job, {TransferResult::Kind::Failed, 0, e.message().value_or(""), {}, nullptr});
      return false;
    }
    if (job->request.target) {
      job->file.reset(std::fopen(job->request.target->c_str(), "wb"));
      if (!job->file) {
        finish(*job,
               {TransferResult::Kind::Failed,
                0,
                platform::systemErrorText("cannot write " + job->request.target->string(), errno),
                {},
                nullptr});
        return false;
      }
    }
    if (job->request.progress.requested && !job->requestedReported) {
      job->requestedReported = true;
      try {
        job->request.progress.requested();
      } catch (...) {
        job->file.reset();
        finish(*job, {TransferResult::Kind::Failed,
                      0,
                      "aborted by its progress callback",
                      {},
                      std::current_exception()});
        return false;
      }
    }
    CURLMcode added = curl_multi_add_handle(multi.get(), job->easy.get());
    if (added != CURLM_OK) {
      job->file.reset();
      finish(*job, {TransferResult::Kind::Failed, 0, curl_multi_strerror(added), {}, nullptr});
      return false;
    }
    running.push_back(std::move(job));
    return true;
  }

  static void finish(Job& job, TransferResult result) {
    Done done = std::move(job.done);
    job.done = nullptr;
    if (done) done(std::move(result));
  }

  // After a redirect answer: the next URL to ask, or the failure that ends the job.
  std::optional<TransferResult> followRedirect(Job& job, long status) {
    char* location = nullptr;
    curl_easy_getinfo(job.easy.get(), CURLINFO_REDIRECT_URL, &location);
    auto failed = [&](std::string why) {
      return TransferResult{
          TransferResult::Kind::Failed, static_cast<int>(status), std::move(why), {}, nullptr};
    };
    if (!location) return failed("redirect without a location");
    std::string next = location;
    if (++job.redirects > kMaxRedirects) return failed("too many redirects");
    if (schemeOf(job.url) == "https" && schemeOf(next) != "https") {
      return failed("redirect from https to " + schemeOf(next) + " refused");
    }
    // As coursier: an entry saying pass-on-redirect stays with the request (never from https
    // to http when https-only), any other is picked again for the new URL.
    if (!job.configured || !job.configured->passOnRedirect ||
        !Credentials::allowsScheme(*job.configured, next)) {
      job.configured = pick(next, std::nullopt);
    }
    job.url = next;
    return std::nullopt;
  }

  // libcurl's words for a failed transfer: its error buffer names the host and port it tried
  // ("Couldn't connect to server" alone does not), and a configured proxy is named as such, so
  // that an unreachable proxy is not taken for the repository.
  static std::string transferError(Job& job, CURLcode code) {
    std::string why =
        job.errorText[0] != '\0' ? std::string(job.errorText) : curl_easy_strerror(code);
    if (job.proxy && failedToConnect(job.easy.get(), code))
      return "cannot reach the proxy " + *job.proxy + ": " + why;
    return why;
  }

  // What a finished request leads to: the job's result, or nullopt when it asks again (the
  // job then waits in the queue).
  std::optional<TransferResult> afterRequest(Job& job, CURLcode code) {
    long status = responseCode(job.easy.get());
    bool closeFailed = job.file && std::fclose(job.file.release()) != 0;
    if (job.thrown) {
      return TransferResult{TransferResult::Kind::Failed,
                            static_cast<int>(status),
                            "aborted by its progress callback",
                            {},
                            job.thrown};
    }
    if (code != CURLE_OK || job.writeError || closeFailed) {
      std::string why = job.writeError ? *job.writeError
                        : closeFailed  ? "cannot write " + job.request.target->string()
                                       : transferError(job, code);
      return TransferResult{
          TransferResult::Kind::Failed, static_cast<int>(status), why, {}, nullptr};
    }
    if (status >= 300 && status < 400 && status != 304) {
      return followRedirect(job, status);
    }
    if (status == 401 && !job.own && !job.challenged) {
      // An entry bound to a realm is sent only once the server names that realm.
      job.challenged = true;
      auto asked = pick(job.url, challengeRealm(job.easy.get()));
      if (asked && asked != job.configured) {
        job.configured = std::move(asked);
        return std::nullopt;
      }
    }
    if ((status >= 500 || status == 429) && job.retries < settings.httpRetries) {
      auto delay = std::chrono::milliseconds(200 * (1 << std::min(job.retries, 4)));
      if (auto after = retryAfter(job.easy.get())) delay = *after;
      delay = std::min(delay, settings.maxRetryAfter);
      ++job.retries;
      if (settings.sleep) {
        settings.sleep(delay);  // a test's recorded wait: ask again at once
      } else {
        job.notBefore = Clock::now() + delay;
      }
      return std::nullopt;
    }
    TransferResult result;
    result.status = static_cast<int>(status);
    result.kind = kindOfStatus(status);
    if (result.kind == TransferResult::Kind::Failed)
      result.detail = "HTTP " + std::to_string(status);
    curl_off_t filetime = -1;
    curl_easy_getinfo(job.easy.get(), CURLINFO_FILETIME_T, &filetime);
    if (filetime >= 0) result.lastModified = static_cast<std::time_t>(filetime);
    return result;
  }

  void startWaiting() {
    auto now = Clock::now();
    auto limit = static_cast<std::size_t>(std::max(1, settings.parallel));
    for (auto it = queued.begin(); it != queued.end() && running.size() < limit;) {
      if ((*it)->notBefore > now) {
        ++it;
        continue;
      }
      std::unique_ptr<Job> job = std::move(*it);
      it = queued.erase(it);
      start(job);           // a job that cannot start has been finished
      it = queued.begin();  // a done may have queued more
    }
  }

  // Until the first retry is due. A job queued and due already waits for a free slot, which
  // only network activity brings: counting it would turn the wait into a busy loop for as long
  // as more jobs are queued than may run.
  std::chrono::milliseconds untilNextRetry(std::chrono::milliseconds cap) const {
    auto now = Clock::now();
    auto wait = cap;
    for (const auto& job : queued) {
      if (job->notBefore <= now) continue;
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(job->notBefore - now));
    }
    return wait;
  }

  void step(std::chrono::milliseconds maxWait) {
    startWaiting();
    int stillRunning = 0;
    curl_multi_perform(multi.get(), &stillRunning);
    collectFinished();
    startWaiting();
    if (idle()) return;
    auto wait = queued.empty() ? maxWait : untilNextRetry(maxWait);
    if (!running.empty()) {
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    } else if (wait.count() > 0) {
      std::this_thread::sleep_for(wait);
    }
  }

  void collectFinished() {
    // The message memory lives only until the handle is removed: take what is needed first.
    std::vector<std::pair<CURL*, CURLcode>> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) finished.emplace_back(msg->easy_handle, msg->data.result);
    }
    for (auto [easy, code] : finished) {
      curl_multi_remove_handle(multi.get(), easy);
      auto it = std::find_if(running.begin(), running.end(),
                             [easy = easy](const auto& j) { return j->easy.get() == easy; });
      if (it == running.end()) continue;
      std::unique_ptr<Job> job = std::move(*it);
      running.erase(it);
      std::optional<TransferResult> result = afterRequest(*job, code);
      if (result) {
        finish(*job, std::move(*result));
      } else {
        queued.push_front(std::move(job));  // asks again before anything newer
      }
    }
  }

  bool idle() const { return queued.empty() && running.empty(); }

  ~Impl() {
    for (auto& job : running) curl_multi_remove_handle(multi.get(), job->easy.get());
  }
};

Transport::Transport(const CacheSettings& settings) : impl_(std::make_unique<Impl>()) {
  globalInit();
  impl_->settings = settings;
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) throw RuntimeError("Cannot create a libcurl multi handle");
}

Transport::~Transport() = default;

void Transport::submit(TransferRequest request, Done done) {
  auto job = std::make_unique<Job>();
  job->url = request.url;
  job->originHost = hostOf(request.url);
  job->configured = impl_->pick(request.url, std::nullopt);
  job->request = std::move(request);
  job->done = std::move(done);
  impl_->queued.push_back(std::move(job));
}

void Transport::step(std::chrono::milliseconds maxWait) { impl_->step(maxWait); }

bool Transport::idle() const { return impl_->idle(); }

TransferResult Transport::get(const std::string& url, const std::optional<Authentication>& auth,
                              const std::filesystem::path& target,
                              const TransferProgress& progress) {
  std::optional<TransferResult> result;
  submit({url, auth, target, progress}, [&](TransferResult r) { result = std::move(r); });
  while (!result) step(std::chrono::milliseconds(100));
  if (result->thrown) std::rethrow_exception(result->thrown);
  return std::move(*result);
}

TransferResult Transport::head(const std::string& url, const std::optional<Authentication>& auth) {
  std::optional<TransferResult> result;
  submit({url, auth, std::nullopt, {}}, [&](TransferResult r) { result = std::move(r); });
  while (!result) step(std::chrono::milliseconds(100));
  return std::move(*result);
}

}  // namespace vorn::resolver
