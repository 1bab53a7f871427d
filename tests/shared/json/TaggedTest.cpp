/*
 * Checks the codec for a variant whose alternatives are told apart by a "$type" member. Writing
 * picks the tag from the alternative held; reading finds the tag first and then hands the object
 * to that alternative's codec. A singleton has no data and is written as a bare string. The tests
 * share one message codec, and the last nests it in another family to follow the error path.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "JsonTestSupport.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::json {
namespace {

using testing::Flush;
using testing::Print;
using testing::printCodec;
// Has no fields but is registered as a record, not a singleton, so it is written as an object
// holding just its tag.
struct RunCommand {
  bool operator==(const RunCommand&) const = default;
};
using Message = std::variant<Print, Flush, RunCommand>;

// The long name given to RunCommand is an extra tag accepted on reading; writing uses the short
// one.
const Codec<Message>& messageCodec() {
  static const auto c =
      tagged<Message>(alt<Print>("Print", printCodec()), singleton<Flush>("Flush"),
                      alt<RunCommand>("RunCommand", record<RunCommand>(),
                                      {"vorn.launcher.DaemonRpc.ClientToServer.RunCommand"}));
  return c;
}

// Fixes the codec so that the table loop passes only the text.
std::string readError(const std::string& text) { return testing::readError(messageCodec(), text); }

TEST(TaggedTest, WritesTagFirstAndSingletonsBare) {
  EXPECT_EQ(messageCodec().encode(Print{"hi"}), R"({"$type":"Print","s":"hi"})");
  EXPECT_EQ(messageCodec().encode(Flush{}), R"("Flush")");
  EXPECT_EQ(messageCodec().encode(RunCommand{}), R"({"$type":"RunCommand"})");
}

// The tag may come after the data, so the reader cannot decide on the alternative from the first
// member. A singleton also reads from the object form, with other members ignored.
TEST(TaggedTest, ReadsTagInAnyPosition) {
  struct Case {
    std::string text;
    Message value;
  };
  const Case cases[] = {
      {R"({"$type":"Print","s":"a"})", Print{"a"}},
      {R"({"s":"a","$type":"Print"})", Print{"a"}},
      {R"({"x":1,"$type":"Print","s":"a","y":[2]})", Print{"a"}},
      {R"("Flush")", Flush{}},
      {R"({"$type":"Flush","ignored":true})", Flush{}},
      {R"({"$type":"RunCommand"})", RunCommand{}},
      {R"({"$type":"vorn.launcher.DaemonRpc.ClientToServer.RunCommand"})", RunCommand{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(messageCodec().decode(c.text), c.value);
  }
}

// A bare string is looked up as a tag before its shape is judged: "Nope" is an invalid tag, while
// "Print" is known but needs an object. Tags are case-sensitive. A tag of 7 is refused, although a
// text codec would read it as "7".
TEST(TaggedTest, RefusesBadTagsAndShapes) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"s":"a"})", "Missing key \"$type\" for tagged dictionary at $"},
      {R"({"$type":"Nope"})", "invalid tag for tagged object: Nope at $"},
      {R"({"$type":"print","s":"a"})", "invalid tag for tagged object: print at $"},
      {R"("Nope")", "invalid tag for tagged object: Nope at $"},
      {R"("Print")", "expected dictionary, got string at $"},
      {R"("RunCommand")", "expected dictionary, got string at $"},
      {R"([1])", "expected dictionary, got sequence at $"},
      {R"(3)", "expected dictionary, got number at $"},
      {R"(true)", "expected dictionary, got boolean at $"},
      {R"(null)", "expected dictionary, got null at $"},
      {R"({"$type":"Print"})", "missing keys in dictionary: s at $"},
      {R"({"$type":7})", "expected string, got number at $['$type']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readError(c.text), c.error);
  }
}

TEST(TaggedTest, NestedFamilyErrorsCarryThePath) {
  struct Envelope {
    std::optional<Message> data;
    bool operator==(const Envelope&) const = default;
  };
  using Outer = std::variant<Envelope>;
  const auto codec = tagged<Outer>(alt<Envelope>(
      "Stdout", record<Envelope>(field("data", &Envelope::data, optional(messageCodec())))));
  EXPECT_EQ(codec.encode(Envelope{Print{"x"}}),
            R"({"$type":"Stdout","data":{"$type":"Print","s":"x"}})");
  // The null goes to the optional around the inner family, which would refuse it by itself.
  EXPECT_EQ(codec.decode(R"({"data":null,"$type":"Stdout"})"), Outer{Envelope{}});
  try {
    codec.decode(R"({"$type":"Stdout","data":{"$type":"Bad"}})");
    FAIL();
  } catch (const JsonReadError& e) {
    EXPECT_EQ(e.detail(), "invalid tag for tagged object: Bad");
    // A bad tag is reported at the object that carries it, without a '$type' step; compare the tag
    // of the wrong type above, whose path does include it.
    EXPECT_EQ(e.path(), "$['data']");
  }
}

}  // namespace
}  // namespace vorn::json
