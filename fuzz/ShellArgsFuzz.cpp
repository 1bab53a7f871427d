// The shell-word splitter on arbitrary text. Words it gives, each put back in single quotes,
// must split again into the same words.
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "shared/ParseArgs.hpp"

namespace {

std::string quoted(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += '\'';
    for (char c : word) {
      if (c == '\'')
        out += "'\\''";
      else
        out += c;
    }
    out += '\'';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  const std::string input = fuzz::text(data, size);
  std::vector<std::string> words;
  if (!fuzz::expectErrorFamily("parseShellArgs", [&] { words = ParseArgs::parseShellArgs(input); }))
    return 0;
  const std::string again = quoted(words);
  std::vector<std::string> reread;
  if (!fuzz::expectErrorFamily("parseShellArgs(quoted)",
                               [&] { reread = ParseArgs::parseShellArgs(again); }))
    fuzz::finding("quoted words do not split again: " + again);
  if (reread != words) fuzz::finding("quoted words split differently: " + again);
  return 0;
}
