// Moving a file into place without replacing what is there, with the failures a caller may
// tell apart raised as their own error types.
#pragma once

#include <filesystem>

#include "shared/Error.hpp"

namespace vorn::platform {

// The target already exists; nothing was moved.
class FileAlreadyExists : public IoError {
 public:
  using IoError::IoError;
  std::string typeName() const override { return "vorn::platform::FileAlreadyExists"; }
};

// The system refused the move for lack of permission.
class AccessDenied : public IoError {
 public:
  using IoError::IoError;
  std::string typeName() const override { return "vorn::platform::AccessDenied"; }
};

// The file system (or kernel) cannot move without replacing atomically.
class AtomicMoveNotSupported : public IoError {
 public:
  using IoError::IoError;
  std::string typeName() const override { return "vorn::platform::AtomicMoveNotSupported"; }
};

// Moves `from` to `to`, never replacing an existing `to`. Atomic (renameat2 with
// RENAME_NOREPLACE): throws AtomicMoveNotSupported where that cannot be had. Not atomic: checks
// that `to` is absent, then renames. Either throws FileAlreadyExists for an existing target,
// AccessDenied for EACCES/EPERM and IoError for every other failure, each naming both paths.
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                          bool atomic);

}  // namespace vorn::platform
