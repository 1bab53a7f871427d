// The repository-string parser on each line of the input. A Maven repository read from a
// string must read back as the same root from the root it gives.
#include <optional>
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/repo/RepositoryParser.hpp"

// Lines are parsed one by one, then together as one list. The list call runs even when single
// lines were refused, and its outcome is not compared with theirs. An input such as "a\n\nb" gives
// three lines, the middle one empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::resolver;
  const EnvMap env{{"HOME", "/nonexistent/home"}};
  const auto lines = fuzz::split(fuzz::text(data, size), '\n');
  for (const auto& line : lines) {
    std::optional<Result<Repository>> parsed;
    // A refusal comes either as a thrown Error, which leaves `parsed` empty, or as a failed
    // Result; both skip the line.
    if (!fuzz::expectErrorFamily("RepositoryParser::repository",
                                 [&] { parsed = RepositoryParser::repository(line, env); }))
      continue;
    if (!parsed->isSuccess()) continue;
    const Repository* repository = &parsed->success()->value;
    (void)toString(*repository);
    auto* maven = std::get_if<MavenRepository>(repository);
    if (!maven) continue;
    std::optional<Result<Repository>> again;
    if (!fuzz::expectErrorFamily("RepositoryParser::repository(root)",
                                 [&] { again = RepositoryParser::repository(maven->root, env); }))
      fuzz::finding("the root of a repository does not read: " + maven->root);
    const Repository* reread = again && again->isSuccess() ? &again->success()->value : nullptr;
    if (!reread) fuzz::finding("the root of a repository is refused: " + maven->root);
    auto* mavenAgain = std::get_if<MavenRepository>(reread);
    // Reading back as another kind of repository is a finding too. Only the root is compared, not
    // the credentials.
    if (!mavenAgain || mavenAgain->root != maven->root)
      fuzz::finding("the root of a repository reads differently: " + maven->root);
  }
  fuzz::expectErrorFamily("RepositoryParser::repositories0",
                          [&] { (void)RepositoryParser::repositories0(lines, env); });
  return 0;
}
