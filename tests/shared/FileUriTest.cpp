/*
 * Checks the conversion between local paths and file URIs in both directions, then the exact
 * message for each kind of URI that decode refuses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shared/Error.hpp"
#include "shared/FileUri.hpp"
#include "support/TempDir.hpp"

namespace vorn::FileUri {
namespace {

TEST(FileUriTest, OnlyTheDirectoryFormEndsAnExistingDirectoryWithASlash) {
  testing::TempDir tmp("vorn-file-uri");
  const std::filesystem::path dir = tmp.path() / "a b";
  // The directory must exist on disk, because the ForDirectory form adds a slash only to an
  // existing directory; "missing" below gets none.
  std::filesystem::create_directory(dir);
  const std::string base = "file://" + tmp.path().string() + "/a%20b";
  struct Case {
    std::filesystem::path path;
    std::string omit, forDirectory;
  };
  // The root already ends in a slash and gains no second one. Escaping works on bytes, so the two
  // UTF-8 bytes C3 A9 become %C3%A9, and a literal % becomes %25.
  const Case cases[] = {
      {dir, base, base + "/"},
      {dir / "missing", base + "/missing", base + "/missing"},
      {"/", "file:///", "file:///"},
      {"/x/\xc3\xa9%?#", "file:///x/%C3%A9%25%3F%23", "file:///x/%C3%A9%25%3F%23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(encode(c.path, DirectorySlash::Omit), c.omit);
    EXPECT_EQ(encode(c.path, DirectorySlash::ForDirectory), c.forDirectory);
    // Both forms must give back the same path. A std::filesystem path with a trailing slash is
    // unequal to one without, so decode has to drop it.
    EXPECT_EQ(decode(c.omit), c.path);
    EXPECT_EQ(decode(c.forDirectory), c.path);
  }
}

TEST(FileUriTest, RefusesWhatIsNoLocalFileUri) {
  struct Case {
    std::string uri, message;
  };
  const Case cases[] = {
      {"file://host/a", "URI has an authority component: file://host/a"},
      {"http:///a", "URI scheme is not \"file\": http:///a"},
      {"file:a", "URI is not hierarchical: file:a"},
      {"/a", "URI is not absolute: /a"},
      {"file:///a?q", "URI has a query or fragment component: file:///a?q"},
      {"file:///a%2", "Malformed escape in URI: file:///a%2"},
      {"file:///a%00", "URI path holds a NUL character: file:///a%00"},
      {"file:///a b", "Illegal character in URI: file:///a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    try {
      decode(c.uri);
      // This records a failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vorn::FileUri
