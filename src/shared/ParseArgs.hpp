// Splits one text of options, as a user writes it into an environment variable, into words the
// way a shell does, without expanding anything: blanks and tabs separate, '...' is literal,
// "..." honours \" and \\, a backslash outside quotes escapes the next character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::ParseArgs {

// The words of `text`, in order ("" gives none). Throws InvalidArgument
// "Failed to parse shell args: Position L:C, found \"...\"" for an unclosed quote or a final
// backslash that escapes nothing.
std::vector<std::string> parseShellArgs(std::string_view text);

}  // namespace vorn::ParseArgs
