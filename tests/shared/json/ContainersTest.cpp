/*
 * Tests the codecs for maps, failure-or-value pairs, lists and converted values, which are built
 * from codecs for their elements. The tests go between values and exact JSON text and, for bad
 * input, compare the full message, which ends in the path to the value at fault. An outer codec
 * adds its key or index to that path, so the messages also show how the codecs nest.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "JsonTestSupport.hpp"
#include "shared/EnvMap.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::json {
namespace {

using testing::readError;

TEST(ContainersTest, MapsReadAsObjectOrPairArray) {
  const auto codec = map<EnvMap>(text());
  // Z stands before A because the order of insertion must be kept; sorted output would fail the
  // check below.
  const EnvMap env{{"Z", "1"}, {"A", "2"}};
  EXPECT_EQ(codec.encode(env), R"({"Z":"1","A":"2"})");
  for (const std::string text : {R"({"Z":"1","A":"2"})", R"([["Z","1"],["A","2"]])"}) {
    SCOPED_TRACE(text);
    const EnvMap read = codec.decode(text);
    EXPECT_EQ(read.entries(), env.entries());  // order kept
  }
  // A repeated key leaves one entry with the last value.
  EXPECT_EQ(codec.decode(R"([["A","1"],["A","2"]])").entries(),
            (std::vector<EnvMap::Entry>{{"A", "2"}}));
  EXPECT_EQ(readError(codec, R"({"A":[]})"), "expected string, got sequence at $['A']");
  // A pair of the wrong length is reported at its own index, while a bad value inside a pair is
  // reported one level deeper, at $[1][1].
  EXPECT_EQ(readError(codec, R"([["A","1"],["B"]])"),
            "expected sequence of two, got sequence at $[1]");
  EXPECT_EQ(readError(codec, R"([["A","1"],["B",{}]])"),
            "expected string, got dictionary at $[1][1]");
  EXPECT_EQ(readError(codec, R"("A")"), "expected dictionary, got string at $");
}

TEST(ContainersTest, MapsOfOtherContainers) {
  const auto ordered = map<std::map<std::string, int32_t>>(int32());
  EXPECT_EQ(ordered.encode({{"b", 2}, {"a", 1}}), R"({"a":1,"b":2})");
  using Pairs = std::vector<std::pair<std::string, int32_t>>;
  const auto pairs = map<Pairs>(int32());
  // A vector of pairs can hold a key twice. The later value wins but takes the place of the first,
  // so b is written as 3 and still comes before a.
  EXPECT_EQ(pairs.encode({{"b", 2}, {"a", 1}, {"b", 3}}), R"({"b":3,"a":1})");
  EXPECT_EQ(pairs.decode(R"({"b":2,"a":1})"), (Pairs{{"b", 2}, {"a", 1}}));
}

TEST(ContainersTest, FailureOrValueBothSides) {
  const auto codec = failureOrValue(text(), int32());
  using E = FailureOrValue<std::string, int32_t>;
  // The index of the side is written as the first element: 0 for the failure, 1 for the value.
  EXPECT_EQ(codec.encode(E(std::in_place_index<0>, "bad")), R"([0,"bad"])");
  EXPECT_EQ(codec.encode(E(std::in_place_index<1>, 7)), R"([1,7])");
  EXPECT_EQ(codec.decode(R"([0,"bad"])"), E(std::in_place_index<0>, "bad"));
  EXPECT_EQ(codec.decode(R"([1,7])"), E(std::in_place_index<1>, 7));
  // The marker is compared as a number, so 1.0 picks the same side as 1.
  EXPECT_EQ(codec.decode(R"([1.0,7])"), E(std::in_place_index<1>, 7));
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"a":1})", "expected sequence, got dictionary at $"},
      {R"("x")", "expected sequence, got string at $"},
      {R"(1)", "expected sequence, got number at $"},
      {R"(true)", "expected sequence, got boolean at $"},
      {R"(null)", "expected sequence, got null at $"},
      {R"([2,7])", "expected 0 or 1 in failure-or-value, got 2 at $[0]"},
      // The side marker is a number, not a lenient integer field: these must not pick a side.
      {R"([null,7])", "expected 0 or 1 in failure-or-value, got null at $[0]"},
      {R"(["1",7])", "expected 0 or 1 in failure-or-value, got \"1\" at $[0]"},
      {R"([0.5,"bad"])", "expected 0 or 1 in failure-or-value, got 0.5 at $[0]"},
      {R"([true,7])", "expected 0 or 1 in failure-or-value, got true at $[0]"},
      {R"([-1,"bad"])", "expected 0 or 1 in failure-or-value, got -1 at $[0]"},
      {R"([1])", "expected sequence of two elements, got 1 at $"},
      {R"([1,"x"])", "expected number, got string at $[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readError(codec, c.text), c.error);
  }
  // The bare codec refuses null, but wrapped in optional it reads null as no value.
  EXPECT_EQ(optional(codec).decode("null"), std::nullopt);
}

TEST(ContainersTest, ListsKeepOrderAndRefuseOtherShapes) {
  const auto codec = list(int64());
  EXPECT_EQ(codec.encode({3, 1, 2}), "[3,1,2]");
  // The integer codec also takes a number in quotes, so "1" is read as 1.
  EXPECT_EQ(codec.decode("[3,\"1\",2]"), (std::vector<int64_t>{3, 1, 2}));
  EXPECT_EQ(readError(codec, "{}"), "expected sequence, got dictionary at $");
  EXPECT_EQ(readError(codec, "null"), "expected sequence, got null at $");
}

TEST(ContainersTest, TransformReportsConversionErrorsWithThePath) {
  // The second function runs on reading. The text of what it throws becomes the read error, with
  // the path added, so the function needs to know nothing about where its value stood.
  const auto even = transform<int32_t>(
      int32(), [](int32_t v) { return v; },
      [](int32_t v) {
        if (v % 2 != 0) throw std::invalid_argument("odd number " + std::to_string(v));
        return v;
      });
  const auto codec = list(even);
  EXPECT_EQ(codec.decode("[2,4]"), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(readError(codec, "[2,3]"), "odd number 3 at $[1]");
}

}  // namespace
}  // namespace vorn::json
