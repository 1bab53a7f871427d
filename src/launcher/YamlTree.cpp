#include "launcher/YamlTree.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "shared/Utf8.hpp"

namespace vorn::YamlTree {

namespace {

// yaml-cpp gives the escapes "\N" (U+0085) and "\_" (U+00A0) as the lone bytes 0x85 and 0xA0,
// which are not UTF-8; in a UTF-8 text nothing else leaves them where UTF-8 breaks.
std::string withEscapesInUtf8(std::string value) {
  size_t from = 0;
  for (;;) {
    size_t bad = Utf8::firstInvalid(std::string_view(value).substr(from));
    if (bad == std::string_view::npos) return value;
    bad += from;
    const auto byte = static_cast<unsigned char>(value[bad]);
    const bool escaped = byte == 0x85 || byte == 0xA0;
    if (escaped) value.insert(bad, 1, '\xC2');
    from = bad + (escaped ? 2 : 1);
  }
}

using NodePtr = std::shared_ptr<Node>;

const char* const kNullTag = "tag:yaml.org,2002:null";
// The tag of a plain scalar whose type the reader decides. A std::string, because g++ 12
// misreads the inlined assignment from a one-character literal as an overlapping copy.
const std::string kNonSpecificTag = "?";
const char* const kAppendTag = "!append";
const char* const kAppendKey = "$vornAppend";

// Aliases share nodes, so a small text can stand for a huge tree; these bound the work.
constexpr size_t kMaxValues = 100000;
constexpr size_t kMaxDepth = 1000;

bool endsPlainWord(const std::string& text, size_t at) {
  if (at >= text.size()) return true;
  switch (text[at]) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case ',':
    case ']':
    case '}':
    case ':':
    case '#':
      return true;
    default:
      return false;
  }
}

// Builds the graph from parser events. A null event loses the word it came from, so the word
// at its mark is kept as a candidate; a following event at the same mark shows that the null
// was an empty node whose mark is the next token's.
class Builder : public YAML::EventHandler {
 public:
  explicit Builder(const std::string& text) : text_(text) {}

  // A mark as an offset into the text.
  int at(const YAML::Mark& mark) const { return textPos(text_, mark.pos); }

  NodePtr root() const { return root_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override { resolvePending(-2); }

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    resolvePending(at(mark));
    auto node = make(Node::Kind::Null, "", mark);
    int wordPos = -1;
    if (auto word = nullWordAt(at(mark), anchor != YAML::NullAnchor, wordPos); !word.empty()) {
      pending_ = node;
      pendingPos_ = wordPos;
      pendingWord_ = std::move(word);
    }
    place(node, anchor);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    resolvePending(at(mark));
    auto it = anchors_.find(anchor);
    NodePtr target = it == anchors_.end() ? nullptr : it->second;
    if (!target || open_.count(target.get())) {
      // An alias to a node that encloses it has no finite value tree.
      auto cyclic = make(Node::Kind::CyclicAlias, "", mark);
      place(cyclic, YAML::NullAnchor);
      return;
    }
    place(target, YAML::NullAnchor);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    resolvePending(at(mark));
    auto node = make(tag == kNullTag ? Node::Kind::Null : Node::Kind::Scalar, tag, mark);
    node->text = withEscapesInUtf8(value);
    place(node, anchor);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    openCollection(Node::Kind::Sequence, tag, mark, anchor);
  }
  void OnSequenceEnd() override { closeCollection(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    openCollection(Node::Kind::Mapping, tag, mark, anchor);
  }
  void OnMapEnd() override { closeCollection(); }

 private:
  NodePtr make(Node::Kind kind, const std::string& tag, const YAML::Mark& mark) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->tag = tag;
    node->bytePos = std::max(at(mark), 0);
    return node;
  }

  void place(const NodePtr& node, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = node;
    if (stack_.empty()) {
      if (!root_) root_ = node;
    } else {
      stack_.back()->items.push_back(node);
    }
  }

  void openCollection(Node::Kind kind, const std::string& tag, const YAML::Mark& mark,
                      YAML::anchor_t anchor) {
    resolvePending(at(mark));
    auto node = make(kind, tag, mark);
    place(node, anchor);
    stack_.push_back(node);
    open_.insert(node.get());
  }

  // A pending null stays pending across the end of its collection: an empty value at the end
  // of a nested block takes the mark of the dedented token that follows, and only that
  // token's own event tells it apart from a written "~".
  void closeCollection() {
    if (stack_.empty()) return;
    open_.erase(stack_.back().get());
    stack_.pop_back();
  }

  // "null", "Null", "NULL" or "~" when the text at `pos` (after the node's anchor) is that
  // plain word, else ""; `wordPos` is where the word starts.
  std::string nullWordAt(int pos, bool hasAnchor, int& wordPos) const {
    if (pos < 0) return "";
    auto at = static_cast<size_t>(pos);
    if (hasAnchor && at < text_.size() && text_[at] == '&') {
      while (at < text_.size() && !endsPlainWord(text_, at)) ++at;
      while (at < text_.size()) {
        const char c = text_[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
          ++at;
        } else if (c == '#') {
          while (at < text_.size() && text_[at] != '\n') ++at;
        } else {
          break;
        }
      }
    }
    static const std::array<std::string_view, 4> kWords = {"null", "Null", "NULL", "~"};
    for (std::string_view w : kWords) {
      if (text_.compare(at, w.size(), w) == 0 && endsPlainWord(text_, at + w.size())) {
        wordPos = static_cast<int>(at);
        return std::string(w);
      }
    }
    return "";
  }

  void resolvePending(int nextPos) {
    if (!pending_) return;
    if (nextPos != pendingPos_) {
      if (pendingWord_ == "null") {
        pending_->text = "null";  // stays null; as a key it reads "null"
      } else {
        pending_->kind = Node::Kind::Scalar;
        pending_->tag = kNonSpecificTag;
        pending_->text = pendingWord_;
      }
    }
    pending_.reset();
  }

  const std::string& text_;
  NodePtr root_;
  std::vector<NodePtr> stack_;
  std::unordered_set<const Node*> open_;
  std::unordered_map<YAML::anchor_t, NodePtr> anchors_;
  NodePtr pending_;
  int pendingPos_ = -1;
  std::string pendingWord_;
};

class Converter {
 public:
  json::Json convert(const Node& node, json::JsonPath& path, size_t depth) {
    if (++values_ > kMaxValues) {
      throw ConversionError(
          "The build header expands to more than " + std::to_string(kMaxValues) + " values",
          path.toString());
    }
    if (depth > kMaxDepth) {
      throw ConversionError(
          "The build header nests deeper than " + std::to_string(kMaxDepth) + " levels",
          path.toString());
    }
    switch (node.kind) {
      case Node::Kind::Null:
        return json::Json(nullptr);
      case Node::Kind::Scalar:
        return json::Json(node.text);
      case Node::Kind::CyclicAlias:
        throw ConversionError("An alias refers to a node that contains it", path.toString());
      case Node::Kind::Sequence:
      case Node::Kind::Mapping:
        break;
    }
    if (node.tag == kAppendTag) {
      json::Json wrapper = json::Json::object();
      auto scope = path.key(kAppendKey);
      wrapper[kAppendKey] = collection(node, path, depth + 1);
      return wrapper;
    }
    return collection(node, path, depth);
  }

  // The text a mapping key node gives.
  std::string keyText(const Node& key, json::JsonPath& path, size_t depth) {
    if (key.kind == Node::Kind::Scalar || key.kind == Node::Kind::Null) return key.text;
    return json::dumpCompact(convert(key, path, depth + 1));
  }

 private:
  json::Json collection(const Node& node, json::JsonPath& path, size_t depth) {
    if (node.kind == Node::Kind::Sequence) {
      json::Json out = json::Json::array();
      for (size_t i = 0; i < node.items.size(); ++i) {
        auto scope = path.index(i);
        out.push_back(convert(*node.items[i], path, depth + 1));
      }
      return out;
    }
    // The object's own lookup is a linear scan, so entries are placed through an index of
    // their own: a header with many keys must not cost quadratic time.
    json::Json out = json::Json::object();
    auto& members = out.get_ref<json::Json::object_t&>();
    std::unordered_map<std::string, size_t> slots;
    for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
      std::string key = keyText(*node.items[i], path, depth);
      json::Json value;
      {
        auto scope = path.key(key);  // the path holds a view of the key until the scope ends
        value = convert(*node.items[i + 1], path, depth + 1);
      }
      auto [slot, added] = slots.try_emplace(key, members.size());
      if (added) {
        members.emplace_back(std::move(key), std::move(value));
      } else {
        (members.begin() + static_cast<std::ptrdiff_t>(slot->second))->second =
            std::move(value);  // a later duplicate wins
      }
    }
    return out;
  }

  size_t values_ = 0;
};

// Walks the tree as Converter does and keeps the position of the last node at `target`.
void findPosition(const Node& node, json::JsonPath& path, const std::string& target, size_t depth,
                  int& found) {
  if (depth > kMaxDepth) return;
  if (path.toString() == target) found = node.bytePos;
  if (node.kind != Node::Kind::Sequence && node.kind != Node::Kind::Mapping) return;
  auto walkItems = [&] {
    if (node.kind == Node::Kind::Sequence) {
      for (size_t i = 0; i < node.items.size(); ++i) {
        auto scope = path.index(i);
        findPosition(*node.items[i], path, target, depth + 1, found);
      }
      return;
    }
    Converter keys;
    for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
      std::string key;
      try {
        key = keys.keyText(*node.items[i], path, depth);
      } catch (const ConversionError&) {
        continue;
      }
      auto scope = path.key(key);
      findPosition(*node.items[i + 1], path, target, depth + 1, found);
    }
  };
  if (node.tag == kAppendTag) {
    auto scope = path.key(kAppendKey);
    if (path.toString() == target) found = node.bytePos;
    walkItems();
  } else {
    walkItems();
  }
}

// yaml-cpp guesses the encoding from the first bytes: a NUL among them, or a UTF-16
// byte-order mark, makes it decode the text as UTF-16 or UTF-32, and a NUL further on ends up
// inside a value. A strict YAML reader refuses both, so they fail here as a YAML error at the
// offending character's line and column.
void refuseForeignText(const std::string& text) {
  auto fail = [&](size_t at, const std::string& problem) {
    YAML::Mark mark;
    mark.pos = charOffset(text, static_cast<int>(at));
    const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = (lineStart == std::string::npos || at == 0) ? 0 : lineStart + 1;
    mark.line =
        static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    mark.column = charOffset(text, static_cast<int>(at)) - charOffset(text, static_cast<int>(from));
    throw YAML::ParserException(mark, problem);
  };
  if (text.compare(0, 2, "\xFE\xFF") == 0 || text.compare(0, 2, "\xFF\xFE") == 0) {
    fail(0, "a UTF-16 or UTF-32 byte-order mark is not allowed: the header is read as UTF-8");
  }
  if (const size_t nul = text.find('\0'); nul != std::string::npos) {
    fail(nul, "a NUL character is not allowed in YAML");
  }
}

}  // namespace

std::shared_ptr<const Node> composeFirstDocument(const std::string& text) {
  refuseForeignText(text);
  std::istringstream in(text);
  YAML::Parser parser(in);
  Builder builder(text);
  if (!parser.HandleNextDocument(builder)) return nullptr;
  NodePtr root = builder.root();
  if (!root) root = std::make_shared<Node>();
  return root;
}

json::Json toJson(const Node& root) {
  json::JsonPath path;
  Converter converter;
  return converter.convert(root, path, 0);
}

int bytePositionOf(const Node& root, const std::string& jsonPath) {
  json::JsonPath path;
  int found = 0;
  findPosition(root, path, jsonPath, 0, found);
  return found;
}

int textPos(const std::string& text, int markPos) {
  if (markPos < 0) return markPos;
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? markPos + 3 : markPos;
}

int charOffset(const std::string& text, int bytePos) {
  const size_t end = bytePos < 0 ? 0 : std::min(static_cast<size_t>(bytePos), text.size());
  return static_cast<int>(Utf8::countCodePoints(std::string_view(text).substr(0, end)));
}

}  // namespace vorn::YamlTree
