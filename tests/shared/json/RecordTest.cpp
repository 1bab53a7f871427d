/*
 * Checks how struct codecs built from field lists write, read and report errors. Outer nests
 * Inner, so one decode passes through two record codecs and an error deep inside gathers its path
 * on the way. Defaults work in both directions: a field equal to its default is not written, and a
 * missing one is filled in. Later tests cover null against defaults and codecs found from a
 * member's type.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "JsonTestSupport.hpp"
#include "shared/EnvMap.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::json {
namespace {

struct Inner {
  std::string s;
  int32_t n = 0;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string name;
  Inner inner;
  std::vector<std::string> tags;
  std::optional<int64_t> size;
  bool flag = false;
  bool operator==(const Outer&) const = default;
};

// The codec is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const Codec<Inner>& innerCodec() {
  static const auto c = record<Inner>(field("s", &Inner::s), field("n", &Inner::n).withDefault(0));
  return c;
}

// The codec for inner is passed by hand, since Inner has no jsonCodec() of its own. Only name and
// inner lack a default, which makes them the required keys.
const Codec<Outer>& outerCodec() {
  static const auto c = record<Outer>(
      field("name", &Outer::name), field("inner", &Outer::inner, innerCodec()),
      field("tags", &Outer::tags).withDefault(), field("size", &Outer::size).withDefault(),
      field("flag", &Outer::flag).withDefault(false));
  return c;
}

using testing::readError;

// Here n, tags, size and flag equal their defaults and vanish from the text; reading must restore
// the same struct, or leaving them out would lose data.
TEST(RecordTest, DefaultsAreLeftOutAndFilledIn) {
  Outer o{"a", {"x", 0}, {}, std::nullopt, false};
  EXPECT_EQ(outerCodec().encode(o), R"({"name":"a","inner":{"s":"x"}})");
  EXPECT_EQ(outerCodec().decode(R"({"name":"a","inner":{"s":"x"}})"), o);
}

TEST(RecordTest, FieldsAreWrittenInDeclarationOrder) {
  Outer o{"a", {"x", 3}, {"t1", "t2"}, int64_t{5}, true};
  const std::string text =
      R"({"name":"a","inner":{"s":"x","n":3},"tags":["t1","t2"],"size":5,"flag":true})";
  EXPECT_EQ(outerCodec().encode(o), text);
  // Reading takes members in any order.
  EXPECT_EQ(outerCodec().decode(
                R"({"flag":true,"size":5,"tags":["t1","t2"],"inner":{"n":3,"s":"x"},"name":"a"})"),
            o);
}

// Skipping has to pass over a whole nested value, not just a scalar, and still find "s" after it.
// The absent n falls back to 0.
TEST(RecordTest, ExtraMembersAreSkipped) {
  EXPECT_EQ(innerCodec().decode(R"({"zz":{"deep":[1,2,{"x":null}]},"s":"v","extra":1})"),
            (Inner{"v", 0}));
}

// One message lists the missing required keys together, and fields with defaults are not among
// them. If the gap is in a nested record, the path points to that record, not to the absent key.
TEST(RecordTest, MissingKeysAreNamedInFieldOrder) {
  const auto& codec = outerCodec();
  EXPECT_EQ(readError(codec, R"({"flag":true})"), "missing keys in dictionary: name, inner at $");
  EXPECT_EQ(readError(codec, R"({"name":"a","inner":{"n":1}})"),
            "missing keys in dictionary: s at $['inner']");
}

// An object key and a list index each add a step, so the second tag is $['tags'][1]. Errors about
// the outermost value stay at $.
TEST(RecordTest, ErrorsCarryThePath) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"name":"a","inner":{"s":[]}})", "expected string, got sequence at $['inner']['s']"},
      {R"({"name":"a","inner":{"s":"x"},"tags":["a",{}]})",
       "expected string, got dictionary at $['tags'][1]"},
      {R"({"name":"a","inner":"x"})", "expected dictionary, got string at $['inner']"},
      {R"([1])", "expected dictionary, got sequence at $"},
      {R"({"name":"a","inner":{"s":"x"},"size":true})",
       "expected number, got boolean at $['size']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readError(outerCodec(), c.text), c.error);
  }
}

TEST(RecordTest, NullInOptionalFieldReadsAsAbsent) {
  auto o = outerCodec().decode(R"({"name":"a","inner":{"s":"x"},"size":null})");
  EXPECT_EQ(o.size, std::nullopt);
  EXPECT_EQ(optional(innerCodec()).decode("null"), std::nullopt);
  EXPECT_EQ(optional(innerCodec()).encode(std::nullopt), "null");
}

// A null stands for a member not given: a field with a default takes it, as the channel's
// subprocess configuration needs ("propagateEnv":null must not start from an empty
// environment); a field without one reads null by its codec's rule.
TEST(RecordTest, NullInAFieldWithADefaultReadsAsTheDefault) {
  struct Config {
    std::string cwd;
    int64_t timeoutMillis = -1;
    bool propagateEnv = true;
    std::optional<std::string> label;
    bool operator==(const Config&) const = default;
  };
  // The label default is deliberately not the absent value, so the cases can tell a null that was
  // kept from a default that was filled in.
  const auto codec = record<Config>(
      field("cwd", &Config::cwd), field("timeoutMillis", &Config::timeoutMillis).withDefault(-1),
      field("propagateEnv", &Config::propagateEnv).withDefault(true),
      field("label", &Config::label).withDefault(std::optional<std::string>("x")));
  struct Case {
    std::string text;
    Config value;
  };
  // In the first case null gives -1 and true, and the missing label gives "x". In the last, cwd
  // has no default and reads null as "", while label keeps null as absent.
  const Case cases[] = {
      {R"({"cwd":"/w","timeoutMillis":null,"propagateEnv":null})", {"/w", -1, true, "x"}},
      {R"({"cwd":"/w","propagateEnv":false,"timeoutMillis":0})", {"/w", 0, false, "x"}},
      {R"({"cwd":null,"label":null})", {"", -1, true, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(codec.decode(c.text), c.value);
  }
  // An optional field keeps null as its absent value, so what it writes reads back.
  const Config absent{"/w", -1, true, std::nullopt};
  // The absent label differs from "x", so it is written as null. If reading turned that null into
  // the default, the value would come back as "x".
  EXPECT_EQ(codec.decode(codec.encode(absent)), absent);
}

// The static jsonCodec() lets this type be used as a member or list element without naming a
// codec, as Holder does.
struct WithOwnCodec {
  EnvMap env;
  std::map<std::string, int32_t> counts;
  std::vector<uint8_t> bytes;
  bool operator==(const WithOwnCodec&) const = default;
  static const Codec<WithOwnCodec>& jsonCodec() {
    static const auto c = record<WithOwnCodec>(field("env", &WithOwnCodec::env),
                                               field("counts", &WithOwnCodec::counts),
                                               field("bytes", &WithOwnCodec::bytes).withDefault());
    return c;
  }
};

struct Holder {
  std::vector<WithOwnCodec> items;
  bool operator==(const Holder&) const = default;
};

TEST(RecordTest, FieldCodecsComeFromTheMemberTypes) {
  const auto holder = record<Holder>(field("items", &Holder::items));
  // B is put before A to show that EnvMap keeps insertion order in the text; a sorted map would
  // swap them. The byte 255 appears as -1.
  const Holder h{{WithOwnCodec{EnvMap{{"B", "1"}, {"A", "2"}}, {{"x", 1}}, {255}}}};
  const std::string text = R"({"items":[{"env":{"B":"1","A":"2"},"counts":{"x":1},"bytes":[-1]}]})";
  EXPECT_EQ(holder.encode(h), text);
  EXPECT_EQ(holder.decode(text), h);
  // The environment also reads from a list of key and value pairs, and the count from a quoted
  // number. The missing bytes give an empty vector.
  EXPECT_EQ(holder.decode(R"({"items":[{"env":[["B","1"],["A","2"]],"counts":{"x":"1"}}]})")
                .items[0]
                .bytes,
            std::vector<uint8_t>{});
}

}  // namespace
}  // namespace vorn::json
