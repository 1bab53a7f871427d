#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TerminalTestSupport.hpp"
#include "platform/FileMove.hpp"
#include "provision/JLineNativeLoader.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;

const std::string kVersion = "3.29.0";

std::vector<std::string> filesBelow(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_directory()) names.push_back(fs::relative(it->path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The stack trace text without its final line end.
std::string errorText(const std::exception_ptr& e) {
  std::string text = stackTraceText(e);
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

TEST(JLineNativeLoaderTest, LocationsFollowTheCacheRootRules) {
  struct Case {
    std::string osName;
    EnvMap env;
    std::string expectedRoot;  // "" when construction must fail
    std::string error;
  };
  const Case cases[] = {
      {"Linux", {}, "/home/ann/.cache", ""},
      {"Linux", {{"XDG_CACHE_HOME", "/var/cache/ann"}}, "/var/cache/ann", ""},
      {"Linux",
       {{"XDG_CACHE_HOME", "relative/cache"}},
       "",
       "vorn::InvalidArgument: Path is not absolute: relative/cache"},
      {"Linux", {{"XDG_CACHE_HOME", ""}}, "", "vorn::InvalidArgument: Path is not absolute: "},
      {"Windows 11",
       {{"UserProfile", "/profiles/ann"}, {"XDG_CACHE_HOME", "/x"}},
       "/profiles/ann/.cache",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.osName + " " + (c.env.empty() ? "" : c.env.entries()[0].second));
    if (c.expectedRoot.empty()) {
      try {
        JLineNativeLoader(kVersion, c.osName, c.env, "/home/ann", "Linux/x86_64");
        ADD_FAILURE() << "no error";
      } catch (const InvalidArgument& e) {
        EXPECT_EQ(e.toString(), c.error);
      }
      continue;
    }
    JLineNativeLoader loader(kVersion, c.osName, c.env, "/home/ann", "Linux/x86_64");
    EXPECT_EQ(loader.vornJLineNativeDir().string(), c.expectedRoot + "/vorn/jline/3.29.0");
    EXPECT_EQ(loader.vornJLineNativeLibLocation().string(),
              c.expectedRoot + "/vorn/jline/3.29.0/Linux/x86_64/libjlinenative.so");
    EXPECT_EQ(loader.resourceName(), "org/jline/nativ/Linux/x86_64/libjlinenative.so");
  }
}

TEST(JLineNativeLoaderTest, PlatformFoldersAndFileNamesMatchTheResourceLayout) {
  struct Case {
    std::string system, machine, folder, file;
  };
  const Case cases[] = {
      {"Linux", "x86_64", "Linux/x86_64", "libjlinenative.so"},
      {"Linux", "aarch64", "Linux/arm64", "libjlinenative.so"},
      {"Linux", "armv7l", "Linux/armv7", "libjlinenative.so"},
      {"Linux", "armv6l", "Linux/armv6", "libjlinenative.so"},
      {"Linux", "i686", "Linux/x86", "libjlinenative.so"},
      {"Linux", "ppc64le", "Linux/ppc64", "libjlinenative.so"},
      {"FreeBSD", "amd64", "FreeBSD/x86_64", "libjlinenative.so"},
      {"Darwin", "arm64", "Mac/arm64", "libjlinenative.jnilib"},
      {"Windows_NT", "x86_64", "Windows/x86_64", "jlinenative.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system + "/" + c.machine);
    EXPECT_EQ(JLineNativeLoader::platformFolder(c.system, c.machine), c.folder);
    EXPECT_EQ(JLineNativeLoader::libraryFileName(c.folder), c.file);
  }
}

// A loader whose cache root is a fresh folder, for this machine's platform folder.
struct LoaderInTempCache {
  TempDir cache{"vorn-jline"};
  JLineNativeLoader loader{kVersion, "Linux", EnvMap{{"XDG_CACHE_HOME", cache.str()}},
                           "/nonexistent", JLineNativeLoader::currentPlatformFolder()};
  fs::path target() const { return loader.vornJLineNativeLibLocation().path(); }
  std::vector<std::string> files() const { return filesBelow(target().parent_path()); }
};

TEST(JLineNativeLoaderTest, FirstExtractionWritesTheCarriedBytesAndLeavesNoTemporaryFile) {
  LoaderInTempCache t;
  t.loader.loadSlow();
  EXPECT_EQ(readText(t.target()), readText(JLINE_FIXTURE));
  EXPECT_EQ(t.files(), std::vector<std::string>{"libjlinenative.so"});
  EXPECT_EQ(t.loader.vornJLineNativeDir().path(), t.cache.path() / "vorn" / "jline" / kVersion);
}

TEST(JLineNativeLoaderTest, ExtractionKeepsAFileAnotherLauncherPutInPlace) {
  LoaderInTempCache t;
  testing::writeText(t.target(), "theirs");
  t.loader.loadSlow();
  EXPECT_EQ(readText(t.target()), "theirs");
  EXPECT_EQ(t.files(), std::vector<std::string>{"libjlinenative.so"});
}

TEST(JLineNativeLoaderTest, MoveOutcomesThatCountAsSuccessOrFailure) {
  using Mover = JLineNativeLoader::Mover;
  auto theirs = [](const fs::path& to) { testing::writeText(to, "theirs"); };
  struct Case {
    std::string name;
    Mover move;
    std::string content;  // what the target holds afterwards ("" for no target)
    std::string error;    // the stack trace text of the raised error ("" for none)
  };
  const Case cases[] = {
      {"target created meanwhile",
       [&](const fs::path&, const fs::path& to, bool) {
         theirs(to);
         throw platform::FileAlreadyExists("exists");
       },
       "theirs", ""},
      {"access denied, target exists afterwards",
       [&](const fs::path&, const fs::path& to, bool) {
         theirs(to);
         throw platform::AccessDenied("denied");
       },
       "theirs", ""},
      {"access denied, no target",
       [](const fs::path&, const fs::path&, bool) { throw platform::AccessDenied("denied"); }, "",
       "vorn::RuntimeError: vorn::platform::AccessDenied: denied\n"
       "Caused by: vorn::platform::AccessDenied: denied"},
      {"no atomic move: plain move",
       [](const fs::path& from, const fs::path& to, bool atomic) {
         if (atomic) throw platform::AtomicMoveNotSupported("no atomic move");
         platform::moveWithoutReplacing(from, to, false);
       },
       "fixture", ""},
      {"no atomic move, target created meanwhile",
       [&](const fs::path&, const fs::path& to, bool atomic) {
         if (atomic) throw platform::AtomicMoveNotSupported("no atomic move");
         theirs(to);
         throw platform::FileAlreadyExists("exists");
       },
       "theirs", ""},
      {"no atomic move, plain move denied",
       [](const fs::path&, const fs::path&, bool atomic) {
         if (atomic) throw platform::AtomicMoveNotSupported("no atomic move");
         throw platform::AccessDenied("denied");
       },
       "", "vorn::platform::AccessDenied: denied"},
      {"other failure",
       [](const fs::path&, const fs::path&, bool) { throw IoError("Cannot move: disk full"); }, "",
       "vorn::IoError: Cannot move: disk full"},
  };
  const std::string fixture = readText(JLINE_FIXTURE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderInTempCache t;
    std::string raised;
    try {
      t.loader.loadSlow(c.move);
    } catch (...) {
      raised = errorText(std::current_exception());
    }
    EXPECT_EQ(raised, c.error);
    if (c.content.empty()) {
      EXPECT_EQ(t.files(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(readText(t.target()), c.content == "fixture" ? fixture : c.content);
      EXPECT_EQ(t.files(), std::vector<std::string>{"libjlinenative.so"});
    }
  }
}

TEST(JLineNativeLoaderTest, ExtractionFailuresNameWhatIsMissing) {
  TempDir cache("vorn-jline");
  {
    SCOPED_TRACE("a platform the build does not carry");
    JLineNativeLoader loader(kVersion, "Linux", EnvMap{{"XDG_CACHE_HOME", cache.str()}}, "/",
                             "Linux/armv6");
    try {
      loader.loadSlow();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.toString(),
                "vorn::RuntimeError: Native library resource not found: "
                "org/jline/nativ/Linux/armv6/libjlinenative.so");
    }
    EXPECT_EQ(filesBelow(cache.path()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("a cache root that is a file");
    testing::writeText(cache / "file", "");
    JLineNativeLoader loader(kVersion, "Linux",
                             EnvMap{{"XDG_CACHE_HOME", (cache / "file").string()}}, "/",
                             "Linux/x86_64");
    try {
      loader.loadSlow();
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.toString(), "vorn::IoError: Cannot create folder " + cache.str() +
                                  "/file/vorn/jline/3.29.0/Linux/x86_64: Not a directory");
    }
  }
}

TEST(JLineNativeLoaderTest, PlatformMoveNeverReplacesAFile) {
  TempDir dir("vorn-move");
  for (bool atomic : {true, false}) {
    SCOPED_TRACE(atomic ? "atomic" : "plain");
    testing::writeText(dir / "from", "new");
    testing::writeText(dir / "to", "old");
    EXPECT_THROW(platform::moveWithoutReplacing(dir / "from", dir / "to", atomic),
                 platform::FileAlreadyExists);
    EXPECT_EQ(readText(dir / "to"), "old");
    EXPECT_EQ(readText(dir / "from"), "new");
    fs::remove(dir / "to");
    platform::moveWithoutReplacing(dir / "from", dir / "to", atomic);
    EXPECT_EQ(readText(dir / "to"), "new");
    EXPECT_FALSE(fs::exists(dir / "from"));
    fs::remove(dir / "to");
  }
}

// The once-per-process loading, in helper processes with their own environment.
struct LoaderRun {
  TempDir dir{"vorn-jline-run"};
  fs::path cache() const { return dir / "cache"; }
  fs::path log() const { return dir / "loaded.log"; }
  fs::path library() const {
    return cache() / "vorn" / "jline" / kVersion / JLineNativeLoader::currentPlatformFolder() /
           "libjlinenative.so";
  }
  platform::Subprocess start(const std::string& helper, const std::string& out,
                             const std::string& xdg) const {
    return testing::startHelper(
        helper, {"init", (dir / out).string()},
        testing::environmentWith({{"XDG_CACHE_HOME", xdg}, {"JLINE_FIXTURE_LOG", log().string()}}),
        dir.path());
  }
  std::string run(const std::string& helper = TERMINAL_HELPER, const std::string& out = "out") {
    auto child = start(helper, out, cache().string());
    return testing::waitForHelper(child, dir / out);
  }
  std::string loadedReport() const {
    return "ok\ninitialized=1\nlibrary.jline.path=" + (cache() / "vorn/jline" / kVersion).string() +
           "\nlibrary.jline.name=libjlinenative.so\n";
  }
};

TEST(JLineNativeLoaderTest, FirstRunExtractsLoadsAndSetsTheProperties) {
  LoaderRun r;
  EXPECT_EQ(r.run(), r.loadedReport());
  EXPECT_EQ(readText(r.library()), readText(JLINE_FIXTURE));
  EXPECT_EQ(filesBelow(r.library().parent_path()), std::vector<std::string>{"libjlinenative.so"});
  EXPECT_TRUE(readText(r.log()).starts_with("loaded "));
}

TEST(JLineNativeLoaderTest, LaterRunLoadsTheExistingFileUnchanged) {
  LoaderRun r;
  ASSERT_EQ(r.run(), r.loadedReport());
  struct stat before {};
  ASSERT_EQ(::stat(r.library().c_str(), &before), 0);
  EXPECT_EQ(r.run(), r.loadedReport());
  struct stat after {};
  ASSERT_EQ(::stat(r.library().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  const std::string log = readText(r.log());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(JLineNativeLoaderTest, RelativeCacheHomeFailsAndLoadsNothing) {
  LoaderRun r;
  auto child = r.start(TERMINAL_HELPER, "out", "relative/cache");
  EXPECT_EQ(testing::waitForHelper(child, r.dir / "out"),
            "error vorn::InvalidArgument: Path is not absolute: relative/cache\n"
            "initialized=0\nlibrary.jline.path=-\nlibrary.jline.name=-\n");
  EXPECT_FALSE(fs::exists(r.dir / "relative"));
  EXPECT_FALSE(fs::exists(r.log()));
}

TEST(JLineNativeLoaderTest, UnloadableFileIsReportedAndNotMarkedLoaded) {
  LoaderRun r;
  testing::writeText(r.library(), "not a library");
  const std::string report = r.run();
  EXPECT_TRUE(report.starts_with("error vorn::RuntimeError: Cannot load native library " +
                                 r.library().string() + ": "))
      << report;
  EXPECT_NE(report.find("initialized=0\n"), std::string::npos) << report;
  EXPECT_EQ(readText(r.library()), "not a library");
}

TEST(JLineNativeLoaderTest, LaunchersExtractingAtOnceAllSucceed) {
  constexpr int kRounds = 5;
  constexpr int kLaunchers = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LoaderRun r;
    std::vector<platform::Subprocess> children;
    for (int i = 0; i < kLaunchers; ++i)
      children.push_back(r.start(TERMINAL_HELPER, "out" + std::to_string(i), r.cache().string()));
    for (int i = 0; i < kLaunchers; ++i)
      EXPECT_EQ(testing::waitForHelper(children[static_cast<size_t>(i)],
                                       r.dir / ("out" + std::to_string(i))),
                r.loadedReport());
    EXPECT_EQ(filesBelow(r.library().parent_path()), std::vector<std::string>{"libjlinenative.so"});
    EXPECT_EQ(readText(r.library()), readText(JLINE_FIXTURE));
  }
}

TEST(JLineNativeLoaderTest, BuildWithoutACarriedLibraryLoadsNothing) {
  LoaderRun r;
  EXPECT_EQ(r.run(TERMINAL_HELPER_BARE),
            "ok\ninitialized=0\nlibrary.jline.path=-\nlibrary.jline.name=-\n");
  EXPECT_FALSE(fs::exists(r.cache()));
}

}  // namespace
}  // namespace vorn
