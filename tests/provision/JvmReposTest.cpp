// The daemon repositories given as strings, read with the resolver's repository parser.
#include <gtest/gtest.h>

#include "provision/JvmRepos.hpp"
#include "shared/Error.hpp"

namespace vorn {
namespace {

using resolver::MavenRepository;
using resolver::Repository;

const EnvMap kEnv{{"HOME", "/home/u"}};

Repository maven(std::string root) { return MavenRepository{std::move(root), std::nullopt}; }

TEST(JvmReposTest, GivesTheRepositoriesInOrderOrEveryError) {
  auto ok = Jvm::reposFromStrings({"https://b.example/m2", "central"}, kEnv);
  ASSERT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.get(), (std::vector<Repository>{maven("https://b.example/m2"),
                                               maven("https://repo1.maven.org/maven2")}));

  auto bad = Jvm::reposFromStrings({"central", "one", "two"}, kEnv);
  ASSERT_TRUE(bad.isFailure());
  EXPECT_EQ(bad.failure()->error,
            "Invalid repository string:\n"
            "  Error parsing URL one (no protocol: one)\n"
            "  Error parsing URL two (no protocol: two)\n");
  EXPECT_FALSE(bad.failure()->path.has_value());
  EXPECT_EQ(bad.failure()->index, -1);
  try {
    bad.get();
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message().value_or("").rfind("Invalid repository string:\n  Error parsing", 0), 0u);
  }
}

}  // namespace
}  // namespace vorn
