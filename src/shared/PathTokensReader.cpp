/*
 * Turns the tokens of a path option into a Result, the shorter overload supplying the build
 * context's workspace root.
 */
#include "shared/PathTokensReader.hpp"

#include "shared/BuildCtx.hpp"
#include "shared/Error.hpp"

namespace vorn::JsonFormatters {

Result<AbsolutePath> PathTokensReader::read(const std::vector<std::string>& tokens) {
  return read(tokens, BuildCtx::workspaceRoot());
}

Result<AbsolutePath> PathTokensReader::read(const std::vector<std::string>& tokens,
                                            const AbsolutePath& workspaceRoot) {
  // Must come first: back() on an empty vector is undefined.
  if (tokens.empty()) throw InvalidArgument("Missing value for a path argument");
  return Result<AbsolutePath>::Success{AbsolutePath::resolve(workspaceRoot, tokens.back())};
}

}  // namespace vorn::JsonFormatters
