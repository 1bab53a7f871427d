/*
 * Combines the cache and the repository list into one session, both configured from the same
 * environment.
 */
#include "provision/ResolverSession.hpp"

#include <iostream>

#include "provision/JvmRepos.hpp"
#include "resolver/cache/RefreshLogger.hpp"
#include "resolver/repo/DefaultRepositories.hpp"

namespace vorn::CoursierClient {

namespace {

std::vector<resolver::Repository> withDefaults(std::vector<resolver::Repository> repositories,
                                               const EnvMap& env) {
  // Appending keeps the configured repositories ahead of the defaults; a repository present in
  // both lists stays twice.
  for (auto& r : resolver::defaultRepositories(env, std::cerr)) repositories.push_back(r);
  return repositories;
}

}  // namespace

// The braces evaluate left to right, so the cache is already constructed when get() throws for a
// bad repository string.
ResolverSession openResolverSession(const std::vector<std::string>& repositories, const EnvMap& env,
                                    std::shared_ptr<resolver::CacheLogger> logger) {
  // Built in place: the cache is neither copied nor moved.
  return ResolverSession{
      resolver::FileCache(resolver::CacheSettings::fromEnv(env),
                          logger ? std::move(logger) : resolver::RefreshLogger::create(env)),
      withDefaults(Jvm::reposFromStrings(repositories, env).get(), env)};
}

}  // namespace vorn::CoursierClient
