#include "resolver/cache/FileCache.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>
#include <thread>

#include "resolver/cache/CacheLock.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/Transport.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {
namespace fs = std::filesystem;
namespace {

using PathResult = Result<fs::path>;

PathResult failure(std::string text) { return Result<>::Failure{std::move(text)}; }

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
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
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
      for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return token;
    }
  }
  return std::nullopt;
}

}  // namespace

struct FileCache::Impl {
  CacheSettings settings;
  std::shared_ptr<CacheLogger> logger;
  std::mutex idleMutex;
  std::vector<std::unique_ptr<Transport>> idle;  // reused, so connections are kept alive

  // A transport for the duration of one fetch, returned to the pool afterwards.
  class Lease {
   public:
    explicit Lease(Impl& impl) : impl_(impl) {
      std::lock_guard lock(impl_.idleMutex);
      if (!impl_.idle.empty()) {
        transport_ = std::move(impl_.idle.back());
        impl_.idle.pop_back();
      }
      if (!transport_) transport_ = std::make_unique<Transport>(impl_.settings);
    }
    ~Lease() {
      std::lock_guard lock(impl_.idleMutex);
      impl_.idle.push_back(std::move(transport_));
    }
    Transport& operator*() { return *transport_; }
    Transport* operator->() { return transport_.get(); }

   private:
    Impl& impl_;
    std::unique_ptr<Transport> transport_;
  };

  PathResult fetch(const std::string& url, const FetchOptions& options) {
    if (auto local = CachePath::fileUrlPath(url)) {
      std::error_code ec;
      if (fs::is_regular_file(*local, ec)) return PathResult::Success{*local};
      return failure("not found: " + local->string());
    }
    fs::path local;
    try {
      local = CachePath::localFile(settings.location, url,
                                   options.authentication
                                       ? std::optional<std::string>(options.authentication->user)
                                       : std::nullopt);
    } catch (const Error& e) {
      return failure(e.message().value_or(""));
    }
    std::error_code ec;
    if (fs::is_regular_file(local, ec)) {
      if (!options.changing || settings.offline || isFresh(checkedFile(local), settings.ttl)) {
        return PathResult::Success{local};
      }
      return recheck(url, local, options);
    }
    if (settings.offline) return failure("not found: " + local.string());
    if (options.changing && isFresh(errorFile(local), settings.ttl)) {
      return failure("not found: " + url);
    }
    CacheLock lock = CacheLock::acquire(lockFile(local));
    if (fs::is_regular_file(local, ec)) return PathResult::Success{local};  // another did it
    PathResult result = download(url, local, options);
    if (options.changing) {
      if (result.isSuccess()) {
        touch(checkedFile(local));
        removeQuietly(errorFile(local));
      } else if (isNotFound(*result.failure())) {
        touch(errorFile(local));
      }
    }
    return result;
  }

  // A cached changing file whose last check is older than the TTL.
  PathResult recheck(const std::string& url, const fs::path& local, const FetchOptions& options) {
    CacheLock lock = CacheLock::acquire(lockFile(local));
    if (isFresh(checkedFile(local), settings.ttl)) return PathResult::Success{local};
    TransferResult head;
    {
      Lease transport(*this);
      head = transport->head(url, options.authentication);
    }
    // A server that does not answer HEAD at all can only be asked by downloading again;
    // otherwise the copy would never be updated.
    bool noHead = head.status == 405 || head.status == 501;
    if (head.kind != TransferResult::Kind::Ok && !noHead) {
      // Unreachable or gone upstream: the copy we have is still the best answer.
      return PathResult::Success{local};
    }
    std::error_code ec;
    auto ours = fs::last_write_time(local, ec);
    bool newer = noHead || !head.lastModified || ec || fileTimeOf(*head.lastModified) > ours;
    if (newer) {
      // The old checksum belongs to the old content.
      removeQuietly(sibling(local, "", ".sha1"));
      PathResult result = download(url, local, options);
      if (result.isFailure()) return result;
    }
    touch(checkedFile(local));
    return PathResult::Success{local};
  }

  // Downloads url into ".X.part", verifies it and renames it to X. Called under X's lock.
  PathResult download(const std::string& url, const fs::path& local, const FetchOptions& options) {
    fs::path part = partFile(local);
    std::error_code ec;
    fs::create_directories(local.parent_path(), ec);
    int attempts = std::max(1, options.checksum ? settings.checksumAttempts : 1);
    std::string mismatch;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      TransferResult got = transfer(url, part, options);
      if (got.kind != TransferResult::Kind::Ok) {
        removeQuietly(part);
        if (got.kind == TransferResult::Kind::NotFound) return failure("not found: " + url);
        if (got.kind == TransferResult::Kind::Unauthorized) return failure("unauthorized: " + url);
        return failure("download error: " + url + ": " + got.detail);
      }
      if (options.checksum) {
        FetchOptions sumOptions;
        sumOptions.checksum = false;
        sumOptions.changing = options.changing;
        sumOptions.authentication = options.authentication;
        PathResult sum = fetch(url + ".sha1", sumOptions);
        if (sum.isFailure() && !isNotFound(*sum.failure())) {
          removeQuietly(part);
          return sum;
        }
        if (sum.isSuccess()) {
          std::optional<std::string> expected = expectedSha1(sum.get());
          std::string actual = sha1OfFile(part).value_or("");
          if (expected != actual) {
            // A checksum file without a checksum proves nothing either: refused like a
            // mismatch, and fetched again with the file.
            mismatch = "wrong checksum: " + local.string() + " (" +
                       (expected ? "expected SHA-1 " + *expected : "no SHA-1 found") + " in " +
                       sum.get().string() + ", got " + actual + ")";
            removeQuietly(part);
            removeQuietly(sum.get());
            continue;
          }
        }
      }
      fs::rename(part, local, ec);
      if (ec) {
        removeQuietly(part);
        return failure("download error: " + url + ": cannot rename " + part.string() + ": " +
                       ec.message());
      }
      if (got.lastModified) fs::last_write_time(local, fileTimeOf(*got.lastModified), ec);
      return PathResult::Success{local};
    }
    return failure(mismatch);
  }

  TransferResult transfer(const std::string& url, const fs::path& part,
                          const FetchOptions& options) {
    bool shown = logger && !CachePath::isChecksumFile(url);
    bool started = false;
    TransferProgress progress;
    if (shown) {
      progress.started = [&](std::optional<int64_t> total) {
        started = true;
        logger->downloadingArtifact(url);
        if (total) logger->downloadLength(url, *total);
      };
      progress.progressed = [&](int64_t n) { logger->downloadProgress(url, n); };
    }
    TransferResult result;
    {
      Lease transport(*this);
      result = transport->get(url, options.authentication, part, progress);
    }
    if (shown && result.kind == TransferResult::Kind::Ok && !started) {
      logger->downloadingArtifact(url);  // an empty body: still worth a line
      started = true;
    }
    if (started) logger->downloadedArtifact(url, result.kind == TransferResult::Kind::Ok);
    return result;
  }
};

FileCache::FileCache(CacheSettings settings, std::shared_ptr<CacheLogger> logger)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->logger = std::move(logger);
}

FileCache::~FileCache() = default;

Result<fs::path> FileCache::file(const std::string& rawUrl, const FetchOptions& rawOptions) {
  // Credentials written into the URL itself move to the options, so that the password reaches
  // neither the cache path nor any message or progress line.
  std::string url = rawUrl;
  FetchOptions options = rawOptions;
  if (auto scheme = url.find("://"); scheme != std::string::npos) {
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    auto at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at != std::string::npos && at >= start) {
      std::string userInfo = url.substr(start, at - start);
      auto colon = userInfo.find(':');
      if (!options.authentication) {
        options.authentication = Authentication{
            userInfo.substr(0, colon), colon == std::string::npos ? "" : userInfo.substr(colon + 1),
            colon == std::string::npos};
      }
      url.erase(start, at - start + 1);
    }
  }
  if (options.authentication && options.authentication->userOnly) {
    if (const auto* entry =
            Credentials::forUser(impl_->settings.credentials, url, options.authentication->user)) {
      options.authentication = entry->authentication;
    }
  }
  try {
    return impl_->fetch(url, options);
  } catch (const Error& e) {
    return failure("download error: " + url + ": " + e.message().value_or(e.typeName()));
  } catch (const fs::filesystem_error& e) {
    return failure("download error: " + url + ": " + e.what());
  }
}

std::vector<Result<fs::path>> FileCache::files(const std::vector<FetchRequest>& requests) {
  std::vector<std::optional<Result<fs::path>>> slots(requests.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < requests.size(); i = next++) {
      slots[i] = file(requests[i].url, requests[i].options);
    }
  };
  std::size_t threads = std::min<std::size_t>(
      requests.size(), static_cast<std::size_t>(std::max(1, impl_->settings.parallel)));
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  std::vector<Result<fs::path>> out;
  out.reserve(slots.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

fs::path FileCache::localFile(const std::string& url,
                              const std::optional<std::string>& user) const {
  if (auto local = CachePath::fileUrlPath(url)) return *local;
  return CachePath::localFile(impl_->settings.location, url, user);
}

const CacheSettings& FileCache::settings() const { return impl_->settings; }
CacheLogger* FileCache::logger() const { return impl_->logger.get(); }

bool FileCache::isNotFound(const Result<>::Failure& failure) {
  return failure.error.rfind("not found: ", 0) == 0;
}

}  // namespace vorn::resolver
