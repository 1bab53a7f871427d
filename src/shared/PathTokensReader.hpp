// The reader of path-typed command-line options (`--out-dir`-like values).
#pragma once

#include <string>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/Result.hpp"

namespace vorn::JsonFormatters {

// Reader of one path-typed command-line option: the last token, resolved against the
// workspace root (BuildCtx) and normalised.
struct PathTokensReader {
  // Always a success; throws InvalidArgument when `tokens` is empty.
  static Result<AbsolutePath> read(const std::vector<std::string>& tokens);
  // As above against an explicit workspace root.
  static Result<AbsolutePath> read(const std::vector<std::string>& tokens,
                                   const AbsolutePath& workspaceRoot);
};

}  // namespace vorn::JsonFormatters
