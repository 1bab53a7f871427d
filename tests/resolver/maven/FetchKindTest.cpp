// Artifacts decide on a failure's kind, never on its words: the same kinds with any message
// give the same class path or the same error.
#include <gtest/gtest.h>

#include "resolver/Resolve.hpp"

namespace vorn::resolver {
namespace {

struct KindCase {
  const char* what;
  bool optional;
  FetchFailureKind kind;
  const char* message;
  bool skipped;  // left out of the class path; otherwise the fetch fails naming the message
};

const KindCase kKinds[] = {
    {"optional and missing", true, FetchFailureKind::NotFound, "not found: u", true},
    {"optional and missing, reworded", true, FetchFailureKind::NotFound, "HTTP 404 for u", true},
    {"optional, an error that reads like a miss", true, FetchFailureKind::DownloadError,
     "not found: u", false},
    {"optional but refused", true, FetchFailureKind::Unauthorized, "unauthorized: u", false},
    {"optional with a bad checksum", true, FetchFailureKind::WrongChecksum, "not found: sha1",
     false},
    {"required and missing", false, FetchFailureKind::NotFound, "not found: u", false},
};

TEST(FetchKindTest, OptionalArtifactsAreLeftOutOnlyWhenTheKindSaysMissing) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.what);
    Resolution resolution;
    Artifact present{{"org", "a"}, "1.0", "", "jar", "https://r/a.jar", false, std::nullopt};
    Artifact asked{{"org", "b"}, "1.0", "", "jar", "https://r/b.jar", c.optional, std::nullopt};
    resolution.artifacts = {present, asked};
    BatchFetch fetch = [&](const std::vector<FetchRequest>& requests) {
      EXPECT_EQ(requests.size(), 2u);
      return std::vector<FetchResult>{FetchResult::Success{"/cache/a.jar"},
                                      FetchResult(c.kind, c.message)};
    };
    if (c.skipped) {
      EXPECT_EQ(Artifacts::fetch(fetch, resolution),
                std::vector<std::filesystem::path>{"/cache/a.jar"});
    } else {
      try {
        Artifacts::fetch(fetch, resolution);
        ADD_FAILURE() << "expected a FetchError";
      } catch (const FetchError& e) {
        EXPECT_EQ(e.message(), "Error fetching artifacts:\n" + std::string(c.message));
      }
    }
  }
}

}  // namespace
}  // namespace vorn::resolver
