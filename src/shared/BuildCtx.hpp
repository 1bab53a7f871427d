// The workspace root that relative path texts resolve against. One process-wide value computed
// on first use; a thread may install its own for a scope (the launcher never does).
#pragma once

#include <filesystem>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::BuildCtx {

// This thread's workspace root. The first call in the process computes the process value from
// VORN_WORKSPACE_ROOT and the working directory: throws IoError "Cannot read the current
// folder: <why>" when it has been removed.
const AbsolutePath& workspaceRoot();

// VORN_WORKSPACE_ROOT of `env` resolved against `cwd` when set, else `cwd`.
AbsolutePath computeWorkspaceRoot(const EnvMap& env, const AbsolutePath& cwd);

// Makes `root` this thread's workspace root while it lives; threads started meanwhile still
// see the process value (C++ threads inherit no thread_local). Nothing in the launcher makes
// such a scope, so every thread sees the process value and inheritance cannot differ from it.
// Scopes nest.
class ScopedWorkspaceRoot {
 public:
  explicit ScopedWorkspaceRoot(AbsolutePath root);
  ~ScopedWorkspaceRoot();
  ScopedWorkspaceRoot(const ScopedWorkspaceRoot&) = delete;
  ScopedWorkspaceRoot& operator=(const ScopedWorkspaceRoot&) = delete;

 private:
  AbsolutePath root_;
  const AbsolutePath* previous_;
};

}  // namespace vorn::BuildCtx
