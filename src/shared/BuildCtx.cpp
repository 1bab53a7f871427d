#include "shared/BuildCtx.hpp"

#include <mutex>
#include <optional>

namespace vorn::BuildCtx {

namespace {

thread_local const AbsolutePath* tlsRoot = nullptr;

const AbsolutePath& processRoot() {
  static std::once_flag once;
  static std::optional<AbsolutePath> root;
  // A failed first computation leaves the flag unset, so a later call tries again.
  std::call_once(once, [] {
    root.emplace(
        computeWorkspaceRoot(processEnvironment(), AbsolutePath(std::filesystem::current_path())));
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
