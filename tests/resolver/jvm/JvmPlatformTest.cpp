#include <gtest/gtest.h>

#include <map>

#include "resolver/jvm/JvmPlatform.hpp"

namespace vorn::resolver {
namespace {

using JvmPlatform::ProgramRun;

// What each probe finds on one machine: program answers by command, folder names by path.
struct Machine {
  std::map<std::string, ProgramRun> programs;
  std::vector<std::string> lib;
};

bool muslOn(const Machine& m, std::vector<std::string>* asked = nullptr) {
  auto run = [&](const std::vector<std::string>& argv) -> std::optional<ProgramRun> {
    if (asked) asked->push_back(argv[0]);
    auto it = m.programs.find(argv[0]);
    return it == m.programs.end() ? std::nullopt : std::optional(it->second);
  };
  auto list = [&](const std::filesystem::path& folder) {
    return folder == "/lib" ? m.lib : std::vector<std::string>{};
  };
  return JvmPlatform::isMusl(run, list);
}

TEST(JvmPlatformTest, TellsMuslFromGlibcAsCoursierDoes) {
  const ProgramRun glibcGetconf{"glibc 2.36\n", 0};
  const ProgramRun noGetconf{"getconf: Unrecognized variable `GNU_LIBC_VERSION'\n", 1};
  const ProgramRun muslLdd{"musl libc (x86_64)\nVersion 1.2.4\n", 1};
  struct Case {
    std::string name;
    Machine machine;
    bool musl;
  };
  const Case cases[] = {
      // Debian with its musl package: ld-musl beside glibc.
      {"glibc with musl installed",
       {{{"getconf", glibcGetconf}}, {"ld-musl-x86_64.so.1", "x86_64-linux-gnu"}},
       false},
      {"glibc, ld-musl only in /lib",
       {{{"getconf", glibcGetconf}}, {"ld-musl-x86_64.so.1"}},
       false},
      {"alpine", {{{"getconf", noGetconf}, {"ldd", muslLdd}}, {"ld-musl-x86_64.so.1"}}, true},
      {"alpine without ldd", {{{"getconf", noGetconf}}, {"libc.musl-x86_64.so.1"}}, true},
      {"no programs, gnu folder", {{}, {"x86_64-linux-gnu", "ld-musl-x86_64.so.1"}}, false},
      {"no clue", {{}, {}}, false},
      {"ldd of glibc", {{{"ldd", {"ldd (Debian GLIBC 2.36) 2.36\n", 0}}}, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(muslOn(c.machine), c.musl);
  }
  // A glibc answer settles it: nothing else is asked.
  std::vector<std::string> asked;
  muslOn(cases[0].machine, &asked);
  EXPECT_EQ(asked, std::vector<std::string>{"getconf"});
}

TEST(JvmPlatformTest, ThisMachineIsNamedLikeItsCLibrary) {
  // The tests run on glibc systems, where getconf answers whatever else is installed.
  EXPECT_EQ(JvmPlatform::currentOs(), "linux");
}

}  // namespace
}  // namespace vorn::resolver
