#include "resolver/cache/FileCache.hpp"

#include <mutex>

#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/FetchBatch.hpp"
#include "resolver/cache/Transport.hpp"
#include "resolver/cache/Url.hpp"

namespace vorn::resolver {
namespace fs = std::filesystem;

struct FileCache::Impl {
  CacheSettings settings;
  std::shared_ptr<CacheLogger> logger;
  std::mutex idleMutex;
  // Reused, so connections are kept alive; one per caller running at once.
  std::vector<std::unique_ptr<Transport>> idle;

  // A transport for the duration of one batch, returned to the pool afterwards.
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
      // A transport left with work (its batch ended by an exception) is not reused.
      if (!transport_->idle()) return;
      std::lock_guard lock(impl_.idleMutex);
      impl_.idle.push_back(std::move(transport_));
    }
    Transport& operator*() { return *transport_; }

   private:
    Impl& impl_;
    std::unique_ptr<Transport> transport_;
  };

  // Credentials written into the URL itself move to the options, so that the password reaches
  // neither the cache path nor any message or progress line.
  FetchRequest withoutUrlCredentials(const FetchRequest& raw) const {
    FetchRequest out = raw;
    if (auto url = Url::parse(raw.url)) {
      if (url->user() && !out.options.authentication) {
        out.options.authentication =
            Authentication{*url->user(), url->password().value_or(""), !url->password()};
      }
      out.url = url->withoutUserInfo();  // a bare "@" names nobody and goes as well
    }
    if (out.options.authentication && out.options.authentication->userOnly) {
      if (const auto* entry = Credentials::forUser(settings.credentials, out.url,
                                                   out.options.authentication->user)) {
        out.options.authentication = entry->authentication;
      }
    }
    return out;
  }
};

FileCache::FileCache(CacheSettings settings, std::shared_ptr<CacheLogger> logger)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->logger = std::move(logger);
}

FileCache::~FileCache() = default;

FetchResult FileCache::file(const std::string& url, const FetchOptions& options) {
  return std::move(files({{url, options}}).front());
}

std::vector<FetchResult> FileCache::files(const std::vector<FetchRequest>& requests) {
  std::vector<FetchRequest> clean;
  clean.reserve(requests.size());
  for (const auto& r : requests) clean.push_back(impl_->withoutUrlCredentials(r));
  Impl::Lease transport(*impl_);
  FetchBatch batch(impl_->settings, impl_->logger.get(), *transport);
  return batch.run(clean);
}

fs::path FileCache::localFile(const std::string& url,
                              const std::optional<std::string>& user) const {
  if (auto local = CachePath::fileUrlPath(url)) return *local;
  return CachePath::localFile(impl_->settings.location, url, user);
}

const CacheSettings& FileCache::settings() const { return impl_->settings; }
CacheLogger* FileCache::logger() const { return impl_->logger.get(); }

}  // namespace vorn::resolver
