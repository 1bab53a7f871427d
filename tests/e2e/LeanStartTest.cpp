// The warm road opens none of the resolver's C libraries (with their dependencies they are
// dozens of shared objects, needed only to download, unpack or hash), and no C++ runtime or
// JSON library of its own: each shared object costs every start its loading and relocation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Workspace.hpp"

namespace vorn::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(LeanStartTest, WarmRoadLoadsNoResolverLibrary) {
  if (!VORN_LEAN_START) GTEST_SKIP() << "built with VORN_LEAN_START=OFF";
  Workspace ws;
  VornRunResult cold = ws.run({"echo", "cold"});
  ASSERT_EQ(cold.exitCode, 0) << cold.describe();

  ws.env.set("LD_DEBUG", "files");  // the loader names each object it maps, on stderr
  VornRunResult warm = ws.run({"echo", "hi"});
  ASSERT_EQ(warm.exitCode, 0) << warm.describe();
  EXPECT_EQ(warm.out, "hi\n");
  EXPECT_THAT(warm.err, HasSubstr("file=libc.so.6"));
  std::vector<std::string> absent = {"libcurl.so",    "libarchive.so",  "libcrypto.so",
                                     "libssl.so",     "libyaml-cpp.so", "libpugixml.so",
                                     "libsimdjson.so"};
  if (VORN_STATIC_RUNTIME) {  // sanitizer builds keep the shared C++ runtime
    absent.insert(absent.end(), {"libstdc++.so", "libgcc_s.so"});
  }
  for (const std::string& library : absent) {
    SCOPED_TRACE(library);
    EXPECT_THAT(warm.err, Not(HasSubstr("file=" + library)));
  }
}

}  // namespace
}  // namespace vorn::testing
