// Where a reader stands inside the value it decodes, and the error that reports it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/Error.hpp"
#include "shared/json/Json.hpp"

namespace vorn::json {

// The path from the root to the value being read, rendered "$['key'][1]". Readers push a
// segment for the scope of a nested read; a key must outlive its scope (keys of the tree do).
class JsonPath {
 public:
  class [[nodiscard]] Scope {
   public:
    explicit Scope(JsonPath& p) : path_(&p) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { path_->segments_.pop_back(); }

   private:
    JsonPath* path_;
  };

  Scope key(std::string_view k) {
    segments_.push_back({k, 0, true});
    return Scope(*this);
  }
  Scope index(std::size_t i) {
    segments_.push_back({{}, i, false});
    return Scope(*this);
  }
  // "$" for the root; a quote or backslash inside a key is escaped with a backslash.
  std::string toString() const;

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;
    bool isKey;
  };
  std::vector<Segment> segments_;
};

// A value that does not fit the form its codec reads. The message is the rule's text, " at ",
// then the path: "missing keys in dictionary: a, b at $['data']". `detail()` is the rule's text.
class JsonReadError : public InvalidArgument {
 public:
  JsonReadError(std::string detail, std::string path);
  std::string typeName() const override { return "vorn::json::JsonReadError"; }
  const std::string& detail() const { return detail_; }
  const std::string& path() const { return path_; }

 private:
  std::string detail_;
  std::string path_;
};

// Throws JsonReadError with the detail at the current path.
[[noreturn]] void fail(const JsonPath& path, std::string detail);
// Throws JsonReadError "expected <what>, got <kind of value>" at the current path.
[[noreturn]] void failExpected(const JsonPath& path, std::string_view what, const Json& value);

}  // namespace vorn::json
