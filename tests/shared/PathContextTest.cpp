// AbsolutePath, the workspace root and mapped roots: the values that turn path texts into paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "shared/AbsolutePath.hpp"
#include "shared/BuildCtx.hpp"
#include "shared/Error.hpp"
#include "shared/MappedRoots.hpp"

namespace vorn {
namespace {

TEST(AbsolutePathTest, NormalisesAndRefusesRelativePaths) {
  struct Case {
    const char* text;
    const char* normal;
  };
  // Dot segments, repeated slashes and a trailing slash vanish, and ".." at the root stays at the
  // root. A leading "//" is collapsed too, although POSIX lets a system give it a meaning of its
  // own.
  const Case cases[] = {
      {"/a/./b/../c/", "/a/c"}, {"/", "/"},     {"/..", "/"},        {"//", "/"}, {"///", "/"},
      {"//a//b/", "/a/b"},      {"/a/..", "/"}, {"/a/b/../..", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AbsolutePath(c.text).string(), c.normal);
    // Equality must see the normal form, not the text the path was built from.
    EXPECT_EQ(AbsolutePath(c.text), AbsolutePath(c.normal));
  }
  EXPECT_EQ(MappedRoots::encodeKnownRootsInPath(AbsolutePath("//")), "/");
  try {
    AbsolutePath("rel/x");
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.message(), "Path is not absolute: rel/x");
  }
  // A relative text is appended and then normalised: /ws/out/../build becomes /ws/build. An
  // absolute text replaces the base, and an empty one yields the base itself.
  EXPECT_EQ(AbsolutePath::resolve(AbsolutePath("/ws"), "out/../build").string(), "/ws/build");
  EXPECT_EQ(AbsolutePath::resolve(AbsolutePath("/ws"), "/abs/x").string(), "/abs/x");
  EXPECT_EQ(AbsolutePath::resolve(AbsolutePath("/ws"), "").string(), "/ws");
  EXPECT_TRUE(AbsolutePath("/ws/a").startsWith(AbsolutePath("/ws")));
  EXPECT_TRUE(AbsolutePath("/ws").startsWith(AbsolutePath("/ws")));
  // The prefix test goes by whole path segments: /wsx begins with the characters of /ws but lies
  // outside it.
  EXPECT_FALSE(AbsolutePath("/wsx/a").startsWith(AbsolutePath("/ws")));
}

TEST(BuildCtxTest, WorkspaceRootFromEnvironment) {
  const AbsolutePath cwd("/home/u/proj");
  struct Case {
    EnvMap env;
    std::string root;
  };
  // An unset variable gives the current directory, an absolute value is taken as it is, and a
  // relative one is resolved against the current directory, so sub/../ws2/ ends up as
  // /home/u/proj/ws2.
  const Case cases[] = {
      {{}, "/home/u/proj"},
      {{{"VORN_WORKSPACE_ROOT", "/other/ws"}}, "/other/ws"},
      {{{"VORN_WORKSPACE_ROOT", "sub/../ws2/"}}, "/home/u/proj/ws2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(BuildCtx::computeWorkspaceRoot(c.env, cwd).string(), c.root);
  }
}

// Runs in a fresh child process, so the first use of the workspace root happens here.
TEST(BuildCtxDeathTest, WorkspaceRootIsFixedAtFirstUse) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, so a
  // root already fixed by another test is not inherited. In the child, exit code 3 means chdir
  // failed and 1 means the root changed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("VORN_WORKSPACE_ROOT");
        auto first = AbsolutePath(std::filesystem::current_path());
        bool same = BuildCtx::workspaceRoot() == first;
        if (chdir("/") != 0) std::_Exit(3);
        same = same && BuildCtx::workspaceRoot() == first;
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BuildCtxTest, ScopedRootIsPerThread) {
  // Read before the override, to compare with what the other thread sees and with the root after
  // the scope ends.
  const AbsolutePath processRoot = BuildCtx::workspaceRoot();
  {
    BuildCtx::ScopedWorkspaceRoot scope(AbsolutePath("/scoped"));
    EXPECT_EQ(BuildCtx::workspaceRoot().string(), "/scoped");
    // The start value differs from the scoped root; the thread overwrites it, and the join makes
    // it ready to read.
    AbsolutePath seen("/");
    std::thread([&] { seen = BuildCtx::workspaceRoot(); }).join();
    EXPECT_EQ(seen, processRoot);
  }
  EXPECT_EQ(BuildCtx::workspaceRoot(), processRoot);
}

TEST(MappedRootsTest, EmptyListWritesAndReadsPlainTexts) {
  EXPECT_TRUE(MappedRoots::get().empty());
  EXPECT_EQ(MappedRoots::encodeKnownRootsInPath(AbsolutePath("/a/b")), "/a/b");
  EXPECT_EQ(MappedRoots::encodeKnownRootsInPath(AbsolutePath("/")), "/");
  // With no roots configured, "$W" is ordinary text and stays as it is.
  EXPECT_EQ(MappedRoots::decodeKnownRootsInPath("$W/a"), "$W/a");
  EXPECT_EQ(MappedRoots::decodeKnownRootsInPath("/x/y"), "/x/y");
}

TEST(MappedRootsTest, KnownRootsAbbreviatePaths) {
  // The roots overlap on purpose and the outer one comes first. Encoding therefore never picks N
  // for /ws/nested/x, yet decoding still accepts $N.
  MappedRoots::Scoped scope({{"W", AbsolutePath("/ws")}, {"N", AbsolutePath("/ws/nested")}});
  struct Case {
    std::string path;
    std::string text;
  };
  const Case encodes[] = {
      {"/ws", "$W"},
      {"/ws/a/b", "$W/a/b"},
      {"/wsx/a", "/wsx/a"},
      {"/ws/nested/x", "$W/nested/x"},  // the first pair wins over a longer match
  };
  for (const auto& c : encodes) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MappedRoots::encodeKnownRootsInPath(AbsolutePath(c.path)), c.text);
  }
  // A key is replaced only at the start of the text and only when it matches up to the next slash
  // or the end. Unknown keys such as $Q stay unchanged, and so does the $W inside /ws/$W.
  const Case decodes[] = {
      {"/ws/a", "$W/a"},    {"/ws", "$W"},      {"/ws/nested/q", "$N/q"},
      {"$Q/a", "$Q/a"},     {"$WX/a", "$WX/a"},  // "W" is not a key of "$WX"
      {"/ws/$W", "/ws/$W"},
  };
  for (const auto& c : decodes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MappedRoots::decodeKnownRootsInPath(c.text), c.path);
  }
}

}  // namespace
}  // namespace vorn
