// What every resolution of the launcher starts from: the resolver cache of the environment's
// settings, and the configured repositories followed by the default ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "resolver/cache/CacheLogger.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/repo/Repository.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::CoursierClient {

struct ResolverSession {
  resolver::FileCache cache;
  std::vector<resolver::Repository> repositories;
};

// The cache reports progress to `logger`, or to env's refresh logger when it is null. Throws
// the failure of Jvm::reposFromStrings for a bad repository string; warnings about the
// COURSIER_REPOSITORIES value go to standard error.
ResolverSession openResolverSession(const std::vector<std::string>& repositories, const EnvMap& env,
                                    std::shared_ptr<resolver::CacheLogger> logger = nullptr);

}  // namespace vorn::CoursierClient
