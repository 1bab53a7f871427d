/*
 * Drives many HTTP transfers at once on the thread that calls step. A job waits in queued, start
 * moves it to running, and once libcurl is done with it collectFinished lets afterRequest judge
 * the answer. A redirect, a retry or a new choice of credentials sends the job back to the queue
 * with its counters kept; otherwise finish hands the result to the caller. get and head are loops
 * around submit and step. Nothing here locks, so a Transport must not be used from two threads at
 * once.
 */
#include "resolver/cache/Transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <list>
#include <thread>
#include <vector>

#include "platform/FileIo.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/TransferJob.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 20;

// The initialiser of a local static runs once, even if two threads create their first Transport
// together.
void globalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;

// The final answer's status as a kind.
TransferResult::Kind kindOfStatus(long status) {
  // Any status not named here is Failed, so 403 is not Unauthorized, and 304 ends as Failed too.
  if (status >= 200 && status < 300) return TransferResult::Kind::Ok;
  if (status == 404 || status == 410) return TransferResult::Kind::NotFound;
  if (status == 401) return TransferResult::Kind::Unauthorized;
  return TransferResult::Kind::Failed;
}

}  // namespace

struct Transport::Impl {
  CacheSettings settings;
  // Declared before the job lists and so destroyed after them: the easy handles are freed before
  // the multi handle they were added to.
  MultiHandle multi;
  std::deque<std::unique_ptr<TransferJob>> queued;  // in submission order; retries wait here too
  std::list<std::unique_ptr<TransferJob>> running;

  std::optional<DirectCredentials> pick(const std::string& url,
                                        const std::optional<std::string>& realm) const {
    const DirectCredentials* entry = Credentials::forUrl(settings.credentials, url, realm);
    return entry ? std::optional(*entry) : std::nullopt;
  }

  // Sends the job's next request; false (with the job finished) when its file cannot be made.
  bool start(std::unique_ptr<TransferJob>& job) {
    try {
      job->configure(settings);
    } catch (const Error& e) {
      finish(*job, {TransferResult::Kind::Failed, 0, e.message().value_or(""), {}, nullptr});
      return false;
    }
    if (job->request.target) {
      // Mode "wb" truncates, so each new request of a job starts from an empty file.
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
      // Set before the call, so that a later retry or redirect does not report the job again.
      job->requestedReported = true;
      try {
        job->request.progress.requested();
      } catch (...) {
        // Closed before finish, so that the done callback can already remove or replace the
        // target.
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
    // From here the list owns the job and the caller's pointer is null. On the false returns the
    // caller still holds the finished job and has to drop it.
    running.push_back(std::move(job));
    return true;
  }

  // Takes the callback off the job before calling it, so it runs at most once even if it throws.
  // It may submit new transfers, so callers must not keep iterators into queued across this call.
  static void finish(TransferJob& job, TransferResult result) {
    Done done = std::move(job.done);
    job.done = nullptr;
    if (done) done(std::move(result));
  }

  // After a redirect answer: the next URL to ask, or the failure that ends the job.
  std::optional<TransferResult> followRedirect(TransferJob& job, long status) {
    char* location = nullptr;
    // libcurl gives an absolute URL here even if the server sent a relative Location. The text
    // belongs to the easy handle and is copied before the handle is set up again.
    curl_easy_getinfo(job.easy.get(), CURLINFO_REDIRECT_URL, &location);
    auto failed = [&](std::string why) {
      return TransferResult{
          TransferResult::Kind::Failed, static_cast<int>(status), std::move(why), {}, nullptr};
    };
    if (!location) return failed("redirect without a location");
    std::string next = location;
    // The count covers the whole job: the 20th redirect is followed and the 21st fails.
    if (++job.redirects > kMaxRedirects) return failed("too many redirects");
    if (TransferJob::schemeOf(job.url) == "https" && TransferJob::schemeOf(next) != "https") {
      return failed("redirect from https to " + TransferJob::schemeOf(next) + " refused");
    }
    // As coursier: an entry saying pass-on-redirect stays with the request (never from https
    // to http when https-only), any other is picked again for the new URL.
    if (!job.configured || !job.configured->passOnRedirect ||
        !Credentials::allowsScheme(*job.configured, next)) {
      // No realm is passed, as the server at the new URL has not named one yet.
      job.configured = pick(next, std::nullopt);
    }
    // Later retries ask this URL, not the one first submitted.
    job.url = next;
    return std::nullopt;
  }

  // What a finished request leads to: the job's result, or nullopt when it asks again (the
  // job then waits in the queue).
  std::optional<TransferResult> afterRequest(TransferJob& job, CURLcode code) {
    long status = job.responseCode();
    // Closed by hand because fclose writes out what is still buffered, and a full disk may show
    // only then. release comes first, so that the deleter does not close the file a second time.
    bool closeFailed = job.file && std::fclose(job.file.release()) != 0;
    // Checked before the libcurl code: a callback that threw also makes the transfer fail, and its
    // exception would be lost behind a plain write error.
    if (job.thrown) {
      return TransferResult{TransferResult::Kind::Failed,
                            static_cast<int>(status),
                            "aborted by its progress callback",
                            {},
                            job.thrown};
    }
    // Transfers that fail without a complete answer end here. Only HTTP statuses are retried
    // further down, not a refused connection or a stall.
    if (code != CURLE_OK || job.writeError || closeFailed) {
      std::string why = job.writeError ? *job.writeError
                        : closeFailed  ? "cannot write " + job.request.target->string()
                                       : job.transferError(code);
      return TransferResult{
          TransferResult::Kind::Failed, static_cast<int>(status), why, {}, nullptr};
    }
    if (status >= 300 && status < 400 && status != 304) {
      return followRedirect(job, status);
    }
    // Tried once per job, so a server that goes on refusing ends in Unauthorized instead of a
    // loop. Asking again makes sense only if the realm leads to a different entry than the one
    // just used.
    if (status == 401 && !job.own && !job.challenged) {
      // An entry bound to a realm is sent only once the server names that realm.
      job.challenged = true;
      auto asked = pick(job.url, job.challengeRealm());
      if (asked && asked != job.configured) {
        job.configured = std::move(asked);
        return std::nullopt;
      }
    }
    if ((status >= 500 || status == 429) && job.retries < settings.httpRetries) {
      // Doubles from 200 ms: 200, 400, 800, 1600, 3200, and then stays at 3200. A Retry-After
      // replaces this value, even with a shorter one, and maxRetryAfter caps either.
      auto delay = std::chrono::milliseconds(200 * (1 << std::min(job.retries, 4)));
      if (auto after = job.retryAfter()) delay = *after;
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
    // A setting of 0 or less still runs one transfer; otherwise the queue would never move.
    auto limit = static_cast<std::size_t>(std::max(1, settings.parallel));
    for (auto it = queued.begin(); it != queued.end() && running.size() < limit;) {
      // A job that is not due yet is passed over, so its back-off does not hold up those behind
      // it.
      if ((*it)->notBefore > now) {
        ++it;
        continue;
      }
      // Taken out of the queue before start, which may call a done that submits more and so
      // invalidates iterators into the deque.
      std::unique_ptr<TransferJob> job = std::move(*it);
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
      // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and the caller would
      // spin until the retry is due.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(job->notBefore - now));
    }
    return wait;
  }

  void step(std::chrono::milliseconds maxWait) {
    startWaiting();
    int stillRunning = 0;
    curl_multi_perform(multi.get(), &stillRunning);
    collectFinished();
    // Fills the slots that finished transfers have just freed, before waiting, instead of leaving
    // them empty for up to maxWait.
    startWaiting();
    if (idle()) return;
    auto wait = queued.empty() ? maxWait : untilNextRetry(maxWait);
    if (!running.empty()) {
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    } else if (wait.count() > 0) {
      // Nothing is running, so every queued job is waiting for its retry time and there is no
      // network activity to wake up for.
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
      // Must come before the job can start again: configure resets this handle and start adds it
      // once more.
      curl_multi_remove_handle(multi.get(), easy);
      auto it = std::find_if(running.begin(), running.end(),
                             [easy = easy](const auto& j) { return j->easy.get() == easy; });
      if (it == running.end()) continue;
      std::unique_ptr<TransferJob> job = std::move(*it);
      // The job leaves running before its done is called, so a submit or idle from within done
      // sees lists that are up to date.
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

  // Runs while the members still exist, so each handle is detached from the multi handle before
  // its job frees it.
  ~Impl() {
    for (auto& job : running) curl_multi_remove_handle(multi.get(), job->easy.get());
  }
};

Transport::Transport(const CacheSettings& settings) : impl_(std::make_unique<Impl>()) {
  // Has to come before any other libcurl call, including curl_multi_init below.
  globalInit();
  impl_->settings = settings;
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) throw RuntimeError("Cannot create a libcurl multi handle");
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
Transport::~Transport() = default;

void Transport::submit(TransferRequest request, Done done) {
  auto job = std::make_unique<TransferJob>();
  job->url = request.url;
  job->originHost = CachePath::hostOf(request.url);
  // Chosen even if the request brings its own credentials: configure prefers those on the first
  // host and falls back to this entry elsewhere.
  job->configured = impl_->pick(request.url, std::nullopt);
  // Moved only now, as the lines above still read request.url.
  job->request = std::move(request);
  job->done = std::move(done);
  impl_->queued.push_back(std::move(job));
}

void Transport::step(std::chrono::milliseconds maxWait) { impl_->step(maxWait); }

bool Transport::idle() const { return impl_->idle(); }

// Nothing here deletes the target: after a 404 or a broken transfer an empty or partial file may
// remain for the caller to deal with.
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
  // No target makes this a HEAD, and without progress callbacks there is no exception to rethrow.
  submit({url, auth, std::nullopt, {}}, [&](TransferResult r) { result = std::move(r); });
  while (!result) step(std::chrono::milliseconds(100));
  return std::move(*result);
}

}  // namespace vorn::resolver
