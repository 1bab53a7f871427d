#include "resolver/cache/FetchBatch.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "resolver/cache/CacheLock.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/Url.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {
namespace fs = std::filesystem;
namespace {

using Kind = FetchFailureKind;

// How long a fetch waits before asking again for a lock another process holds.
constexpr std::chrono::milliseconds kLockRetry{20};
// The longest one round of the network loop waits for activity.
constexpr std::chrono::milliseconds kNetworkWait{100};

fs::path sibling(const fs::path& file, const std::string& prefix, const std::string& suffix) {
  return file.parent_path() / (prefix + file.filename().string() + suffix);
}
fs::path partFile(const fs::path& f) { return sibling(f, ".", ".part"); }
fs::path lockFile(const fs::path& f) { return sibling(f, "", ".lock"); }
fs::path checkedFile(const fs::path& f) { return sibling(f, ".", ".checked"); }
fs::path errorFile(const fs::path& f) { return sibling(f, ".", ".error"); }

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void touch(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  { std::ofstream out(p, std::ios::app); }
  fs::last_write_time(p, fs::file_time_type::clock::now(), ec);
}

bool isFresh(const fs::path& marker, const std::optional<std::chrono::milliseconds>& ttl) {
  std::error_code ec;
  auto when = fs::last_write_time(marker, ec);
  if (ec) return false;
  if (!ttl) return true;
  return fs::file_time_type::clock::now() - when < *ttl;
}

fs::file_time_type fileTimeOf(std::time_t t) {
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t));
}

std::optional<std::string> sha1OfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += Text::hexByte(digest[i]);
  return hex;
}

// The first whitespace-separated token of 40 hex digits, in lower case; nullopt when the file
// holds none (an empty file, an HTML page served in its place).
std::optional<std::string> expectedSha1(const fs::path& sumFile) {
  std::ifstream in(sumFile, std::ios::binary);
  std::string token;
  while (in >> token) {
    if (token.size() == 40 && std::all_of(token.begin(), token.end(),
                                          [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      return Text::toLowerAscii(token);
    }
  }
  return std::nullopt;
}

}  // namespace

// One URL on its way to a result.
struct FetchBatch::Fetch {
  enum class Purpose { Download, Recheck };  // a missing file, or a stale changing one
  std::string url;
  FetchOptions options;
  fs::path local;
  Purpose purpose = Purpose::Download;
  std::optional<CacheLock> lock;
  bool waitingForLock = false;
  int attempt = 0;       // downloads so far
  std::string mismatch;  // the last checksum mismatch
  TransferResult got;    // the download awaiting its checksum
  bool gotBody = false;  // `got` holds this attempt's finished download
  bool loggerStarted = false;
  std::unique_ptr<Fetch> sum;            // the checksum file being fetched, beside the file
  std::optional<FetchResult> sumResult;  // its result, until the file is there too
  Fetch* parent = nullptr;               // the file this one is the checksum of
  std::function<std::vector<FetchRequest>(const FetchResult&)> then;  // see FetchRequest
  std::optional<FetchResult> result;
};

struct FetchBatch::Impl {
  const CacheSettings& settings;
  CacheLogger* logger;
  Transport& transport;
  std::vector<Fetch*> lockWaiters;
  // Checksum fetches whose file failed first: left to end on their own, as their transfer
  // and lock are still theirs.
  std::vector<std::unique_ptr<Fetch>> orphans;
  std::vector<Fetch*> finishedWithThen;  // ended, their `then` not called yet
  std::set<std::string> heldHere;        // the lock files this batch's fetches hold
  std::exception_ptr fatal;              // the first error that is no vorn::Error

  Impl(const CacheSettings& s, CacheLogger* l, Transport& t)
      : settings(s), logger(l), transport(t) {}

  // Runs one step of f; an error ends f (and, through it, the file it is the checksum of).
  template <class Step>
  void guarded(Fetch& f, Step&& step) {
    try {
      step();
    } catch (const Error& e) {
      complete(f, {Kind::DownloadError,
                   "download error: " + f.url + ": " + e.message().value_or(e.typeName())});
    } catch (const fs::filesystem_error& e) {
      complete(f, {Kind::DownloadError, "download error: " + f.url + ": " + e.what()});
    } catch (...) {
      if (!fatal) fatal = std::current_exception();
      complete(f, {Kind::DownloadError, "download error: " + f.url});
    }
  }

  void begin(Fetch& f) {
    guarded(f, [&] { start(f); });
  }

  void start(Fetch& f) {
    if (auto path = CachePath::fileUrlPath(f.url)) {
      std::error_code ec;
      if (fs::is_regular_file(*path, ec)) return complete(f, FetchResult::Success{*path});
      return complete(f, {Kind::NotFound, "not found: " + path->string()});
    }
    try {
      f.local = CachePath::localFile(
          settings.location, f.url,
          f.options.authentication ? std::optional<std::string>(f.options.authentication->user)
                                   : std::nullopt);
    } catch (const Error& e) {
      return complete(f, {Kind::InvalidUrl, e.message().value_or("")});
    }
    // Nothing libcurl cannot read reaches the disk: its "user:password@" could not have been
    // taken out of the path.
    if (!Url::parse(f.url)) {
      return complete(
          f, {Kind::InvalidUrl, "download error: " + maskPassword(f.url) + ": malformed URL"});
    }
    std::error_code ec;
    if (fs::is_regular_file(f.local, ec)) {
      if (!f.options.changing || settings.offline || isFresh(checkedFile(f.local), settings.ttl)) {
        return complete(f, FetchResult::Success{f.local});
      }
      f.purpose = Fetch::Purpose::Recheck;
      return takeLock(f);
    }
    if (settings.offline) return complete(f, {Kind::NotFound, "not found: " + f.local.string()});
    if (f.options.changing && isFresh(errorFile(f.local), settings.ttl)) {
      return complete(f, {Kind::NotFound, "not found: " + f.url});
    }
    takeLock(f);
  }

  // X.lock, then what it guards; while someone else holds it, f waits in lockWaiters.
  void takeLock(Fetch& f) {
    // Another fetch of this batch (the same URL asked twice) holding it is simply waited
    // for; a holder outside the batch on this thread would never let go (tryAcquire throws).
    std::string key = lockFile(f.local).lexically_normal().string();
    std::optional<CacheLock> taken =
        heldHere.contains(key) ? std::nullopt : CacheLock::tryAcquire(lockFile(f.local));
    if (!taken) {
      if (!f.waitingForLock) lockWaiters.push_back(&f);
      f.waitingForLock = true;
      return;
    }
    f.lock.emplace(std::move(*taken));
    heldHere.insert(key);
    f.waitingForLock = false;
    std::error_code ec;
    if (f.purpose == Fetch::Purpose::Recheck) {
      if (isFresh(checkedFile(f.local), settings.ttl)) {
        return complete(f, FetchResult::Success{f.local});
      }
      transport.submit(
          {f.url, f.options.authentication, std::nullopt, {}},
          [this, &f](TransferResult head) { guarded(f, [&] { afterHead(f, head); }); });
      return;
    }
    if (fs::is_regular_file(f.local, ec)) {
      return complete(f, FetchResult::Success{f.local});  // another did it meanwhile
    }
    download(f);
  }

  void afterHead(Fetch& f, const TransferResult& head) {
    // A server that does not answer HEAD at all can only be asked by downloading again;
    // otherwise the copy would never be updated.
    bool noHead = head.status == 405 || head.status == 501;
    if (head.kind != TransferResult::Kind::Ok && !noHead) {
      // Unreachable or gone upstream: the copy we have is still the best answer.
      return complete(f, FetchResult::Success{f.local});
    }
    std::error_code ec;
    auto ours = fs::last_write_time(f.local, ec);
    bool newer = noHead || !head.lastModified || ec || fileTimeOf(*head.lastModified) > ours;
    if (!newer) {
      touch(checkedFile(f.local));
      return complete(f, FetchResult::Success{f.local});
    }
    // The old checksum belongs to the old content.
    removeQuietly(sibling(f.local, "", ".sha1"));
    download(f);
  }

  int attempts(const Fetch& f) const {
    return std::max(1, f.options.checksum ? settings.checksumAttempts : 1);
  }

  // GET url into ".X.part"; called under X's lock.
  void download(Fetch& f) {
    std::error_code ec;
    fs::create_directories(f.local.parent_path(), ec);
    ++f.attempt;
    bool shown = logger && !CachePath::isChecksumFile(f.url);
    TransferProgress progress;
    if (shown) {
      // Shown from the request on: a server slow to answer is visibly being waited for.
      progress.requested = [this, &f] {
        f.loggerStarted = true;
        logger->downloadingArtifact(f.url);
      };
      progress.started = [this, &f](std::optional<int64_t> total) {
        if (total) logger->downloadLength(f.url, *total);
      };
      progress.progressed = [this, &f](int64_t n) { logger->downloadProgress(f.url, n); };
    }
    f.loggerStarted = false;
    f.gotBody = false;
    f.sumResult.reset();
    transport.submit({f.url, f.options.authentication, partFile(f.local), std::move(progress)},
                     [this, &f](TransferResult got) { guarded(f, [&] { afterGet(f, got); }); });
    // The checksum is asked for at once, beside the file, rather than after it in its slot.
    if (f.options.checksum) beginSum(f);
  }

  void beginSum(Fetch& f) {
    FetchOptions sumOptions;
    sumOptions.checksum = false;
    sumOptions.changing = f.options.changing;
    sumOptions.authentication = f.options.authentication;
    f.sum = std::make_unique<Fetch>();
    f.sum->url = f.url + ".sha1";
    f.sum->options = sumOptions;
    f.sum->parent = &f;
    begin(*f.sum);
  }

  void afterGet(Fetch& f, TransferResult got) {
    if (logger && f.loggerStarted)
      logger->downloadedArtifact(f.url, got.kind == TransferResult::Kind::Ok);
    if (got.thrown) std::rethrow_exception(got.thrown);
    if (got.kind != TransferResult::Kind::Ok) {
      if (got.kind == TransferResult::Kind::NotFound) {
        return complete(f, {Kind::NotFound, "not found: " + f.url});
      }
      if (got.kind == TransferResult::Kind::Unauthorized) {
        return complete(f, {Kind::Unauthorized, "unauthorized: " + f.url});
      }
      return complete(f, {Kind::DownloadError, "download error: " + f.url + ": " + got.detail});
    }
    f.got = std::move(got);
    f.gotBody = true;
    if (!f.options.checksum) return commit(f);
    if (f.sumResult) verify(f);  // else the checksum's end verifies
  }

  // The checksum file's fetch has ended; the file is verified once it is there too.
  void afterSum(Fetch& f) {
    f.sumResult = std::move(*f.sum->result);
    f.sum.reset();
    if (f.gotBody) verify(f);
  }

  void verify(Fetch& f) {
    FetchResult sum = std::move(*f.sumResult);
    f.sumResult.reset();
    f.gotBody = false;
    if (sum.isFailure() && !sum.isNotFound()) return complete(f, std::move(sum));
    if (sum.isSuccess()) {
      fs::path part = partFile(f.local);
      std::optional<std::string> expected = expectedSha1(sum.get());
      std::string actual = sha1OfFile(part).value_or("");
      if (expected != actual) {
        // A checksum file without a checksum proves nothing either: refused like a mismatch,
        // and fetched again with the file.
        f.mismatch = "wrong checksum: " + f.local.string() + " (" +
                     (expected ? "expected SHA-1 " + *expected : "no SHA-1 found") + " in " +
                     sum.get().string() + ", got " + actual + ")";
        removeQuietly(part);
        removeQuietly(sum.get());
        if (f.attempt < attempts(f)) return download(f);
        return complete(f, {Kind::WrongChecksum, f.mismatch});
      }
    }
    commit(f);
  }

  // ".X.part" becomes X.
  void commit(Fetch& f) {
    fs::path part = partFile(f.local);
    std::error_code ec;
    fs::rename(part, f.local, ec);
    if (ec) {
      return complete(f, {Kind::DownloadError, "download error: " + f.url + ": cannot rename " +
                                                   part.string() + ": " + ec.message()});
    }
    if (f.got.lastModified) fs::last_write_time(f.local, fileTimeOf(*f.got.lastModified), ec);
    if (f.purpose == Fetch::Purpose::Recheck) touch(checkedFile(f.local));
    complete(f, FetchResult::Success{f.local});
  }

  // f's result: markers of changing files, the part file gone on failure, the lock released.
  void complete(Fetch& f, FetchResult result) noexcept {
    if (f.result) return;
    try {
      if (f.lock) {
        if (result.isFailure()) removeQuietly(partFile(f.local));
        if (f.options.changing && f.purpose == Fetch::Purpose::Download) {
          if (result.isSuccess()) {
            touch(checkedFile(f.local));
            removeQuietly(errorFile(f.local));
          } else if (result.isNotFound()) {
            touch(errorFile(f.local));
          }
        }
      }
    } catch (...) {
      if (!fatal) fatal = std::current_exception();
    }
    if (f.lock) heldHere.erase(lockFile(f.local).lexically_normal().string());
    f.lock.reset();
    if (f.sum && !f.sum->result) {
      f.sum->parent = nullptr;
      orphans.push_back(std::move(f.sum));
    }
    f.sum.reset();
    f.result = std::move(result);
    if (f.then) finishedWithThen.push_back(&f);
    if (f.parent) {
      Fetch& parent = *f.parent;
      guarded(parent, [&] { afterSum(parent); });
    }
  }

  // The `then` of every fetch that has ended: what they ask for next begins at once (kept in
  // added). Outside complete(), so that nothing starts from the middle of another fetch's step.
  void callThens(std::vector<std::unique_ptr<Fetch>>& added) {
    while (!finishedWithThen.empty()) {
      std::vector<Fetch*> ended;
      ended.swap(finishedWithThen);
      for (Fetch* f : ended) {
        std::vector<FetchRequest> more;
        try {
          more = f->then(*f->result);
        } catch (...) {
          if (!fatal) fatal = std::current_exception();
        }
        const std::size_t first = added.size();
        for (auto& r : more) added.push_back(newFetch(std::move(r)));
        for (std::size_t i = first; i < added.size(); ++i) begin(*added[i]);
      }
    }
  }

  static std::unique_ptr<Fetch> newFetch(FetchRequest r) {
    auto f = std::make_unique<Fetch>();
    f->url = std::move(r.url);
    f->options = std::move(r.options);
    f->then = std::move(r.then);
    return f;
  }

  void retryLocks() {
    std::vector<Fetch*> waiting;
    waiting.swap(lockWaiters);
    for (Fetch* f : waiting) {
      f->waitingForLock = false;
      if (f->result) continue;
      guarded(*f, [&] { takeLock(*f); });
    }
  }
};

FetchBatch::FetchBatch(const CacheSettings& settings, CacheLogger* logger, Transport& transport)
    : impl_(std::make_unique<Impl>(settings, logger, transport)) {}

FetchBatch::~FetchBatch() = default;

std::vector<FetchResult> FetchBatch::run(const std::vector<FetchRequest>& requests) {
  std::vector<std::unique_ptr<Fetch>> fetches, added;
  for (const auto& r : requests) fetches.push_back(Impl::newFetch(r));
  for (auto& f : fetches) impl_->begin(*f);
  auto unfinished = [&] {
    auto open = [](const auto& f) { return !f->result; };
    return std::any_of(fetches.begin(), fetches.end(), open) ||
           std::any_of(added.begin(), added.end(), open) ||
           std::any_of(impl_->orphans.begin(), impl_->orphans.end(), open);
  };
  for (;;) {
    impl_->callThens(added);
    if (!unfinished()) break;
    impl_->retryLocks();
    if (!impl_->transport.idle()) {
      impl_->transport.step(impl_->lockWaiters.empty() ? kNetworkWait : kLockRetry);
    } else if (!impl_->lockWaiters.empty()) {
      std::this_thread::sleep_for(kLockRetry);
    } else if (impl_->finishedWithThen.empty()) {
      break;  // nothing left that could move a fetch on
    }
  }
  if (impl_->fatal) std::rethrow_exception(impl_->fatal);
  std::vector<FetchResult> out;
  out.reserve(fetches.size());
  for (auto& f : fetches) {
    out.push_back(f->result ? std::move(*f->result)
                            : FetchResult(Kind::DownloadError,
                                          "download error: " + f->url + ": not finished"));
  }
  return out;
}

}  // namespace vorn::resolver
