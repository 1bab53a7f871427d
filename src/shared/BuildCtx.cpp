#include "shared/BuildCtx.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "shared/Error.hpp"

namespace vorn::BuildCtx {

namespace {

thread_local const AbsolutePath* tlsRoot = nullptr;

const AbsolutePath& processRoot() {
  static std::once_flag once;
  static std::optional<AbsolutePath> root;
  // A failed first computation leaves the flag unset, so a later call tries again.
  std::call_once(once, [] {
    // The platform layer sits above this one, so the folder is read here; a removed current
    // folder must still fail as an IoError, not as a std::filesystem_error.
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) throw IoError("Cannot read the current folder: " + ec.message());
    // Read through the standard library for the same reason: the environment map of the
    // process is the platform layer's.
    EnvMap env;
    if (const char* given = std::getenv("VORN_WORKSPACE_ROOT"))
      env.set("VORN_WORKSPACE_ROOT", given);
    root.emplace(computeWorkspaceRoot(env, AbsolutePath(cwd)));
  });
  return *root;
}

}  // namespace

const AbsolutePath& workspaceRoot() { return tlsRoot ? *tlsRoot : processRoot(); }

AbsolutePath computeWorkspaceRoot(const EnvMap& env, const AbsolutePath& cwd) {
  if (const std::string* text = env.find("VORN_WORKSPACE_ROOT")) {
    return AbsolutePath::resolve(cwd, *text);
  }
  return cwd;
}

ScopedWorkspaceRoot::ScopedWorkspaceRoot(AbsolutePath root)
    : root_(std::move(root)), previous_(tlsRoot) {
  tlsRoot = &root_;
}

ScopedWorkspaceRoot::~ScopedWorkspaceRoot() { tlsRoot = previous_; }

}  // namespace vorn::BuildCtx
