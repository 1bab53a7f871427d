// The first document of a YAML text as a node graph with positions, and its conversion into
// the header value tree. yaml-cpp resolves "~", "Null" and "NULL" to null as YAML 1.1 does;
// the graph restores them as strings, so only a plain empty scalar, a plain "null" and an
// explicit null tag are null (the JSON schema rule).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shared/Error.hpp"
#include "shared/json/Json.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::YamlTree {

struct Node {
  enum class Kind { Null, Scalar, Sequence, Mapping, CyclicAlias };
  Kind kind = Kind::Null;
  std::string tag;
  std::string text;  // a scalar's text; for a null, the text it gives as a mapping key
  int bytePos = 0;   // offset of the node's start in the text; 0 when yaml-cpp gave no mark
  std::vector<std::shared_ptr<Node>> items;  // sequence items; for a mapping key, value, ...
};

// Composes the first document of `text`; nullptr when the text holds no document. yaml-cpp
// errors (YAML::ParserException) pass through; a text holding NUL or starting with a UTF-16
// byte-order mark, which yaml-cpp would decode as another encoding, raises one at that place.
std::shared_ptr<const Node> composeFirstDocument(const std::string& text);

// A conversion that cannot finish: an alias to an enclosing node, or a tree past the limits.
class ConversionError : public RuntimeError {
 public:
  ConversionError(const std::string& message, std::string jsonPath)
      : RuntimeError(message), jsonPath_(std::move(jsonPath)) {}
  std::string typeName() const override { return "vorn::YamlTree::ConversionError"; }
  const std::string& jsonPath() const { return jsonPath_; }

 private:
  std::string jsonPath_;
};

// The header value tree of a node. Throws ConversionError.
json::Json toJson(const Node& root);

// The byte offset of the node that the JSON path ("$['a'][0]") names in the tree toJson
// builds; 0 when no node has that path.
int bytePositionOf(const Node& root, const std::string& jsonPath);

// The byte offset in `text` of a yaml-cpp mark position, which leaves out a leading byte-order
// mark; negative positions (no mark) stay as they are.
int textPos(const std::string& text, int markPos);

// The number of characters (code points) in the first `bytePos` bytes of `text`.
int charOffset(const std::string& text, int bytePos);

}  // namespace vorn::YamlTree
