#include "launcher/YamlEvents.hpp"

#include <yaml.h>

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorn::YamlEvents {

namespace {

using YamlTree::Node;
using NodePtr = std::shared_ptr<Node>;

// Below the exact reader's own nesting limit, so that its error stays its own.
constexpr size_t kMaxNesting = 256;
const char* const kNullTag = "tag:yaml.org,2002:null";

class Parser {
 public:
  explicit Parser(const std::string& text) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (ok_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event into `event` (deleted by the caller); false on a YAML error.
  bool next(yaml_event_t& event) { return ok_ && yaml_parser_parse(&parser_, &event) != 0; }

 private:
  yaml_parser_t parser_{};
  bool ok_ = false;
};

// Owns one event.
struct Event {
  yaml_event_t e{};
  bool held = false;
  ~Event() { reset(); }
  void reset() {
    if (held) yaml_event_delete(&e);
    held = false;
  }
};

std::string textOf(const yaml_char_t* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// A scalar as the exact reader gives it: a plain untagged "", "null" is null (as a key the
// latter reads "null"); "~", "Null", "NULL" stay texts; the null tag makes any scalar null.
NodePtr scalarNode(const yaml_event_t& e) {
  auto node = std::make_shared<Node>();
  const auto& s = e.data.scalar;
  node->tag = s.tag ? textOf(s.tag) : (s.plain_implicit ? "?" : "!");
  node->text.assign(reinterpret_cast<const char*>(s.value), s.length);
  const bool plainUntagged = !s.tag && s.style == YAML_PLAIN_SCALAR_STYLE;
  if (node->tag == kNullTag || (plainUntagged && (node->text.empty() || node->text == "null"))) {
    node->kind = Node::Kind::Null;
    if (plainUntagged) node->tag.clear();
  } else {
    node->kind = Node::Kind::Scalar;
  }
  return node;
}

class Builder {
 public:
  // Takes one event; false when the text must take the exact way.
  bool take(const yaml_event_t& e) {
    switch (e.type) {
      case YAML_SCALAR_EVENT:
        return place(scalarNode(e), e.data.scalar.anchor);
      case YAML_ALIAS_EVENT:
        return alias(textOf(e.data.alias.anchor));
      case YAML_SEQUENCE_START_EVENT:
        return open(Node::Kind::Sequence, e.data.sequence_start.tag, e.data.sequence_start.anchor);
      case YAML_MAPPING_START_EVENT:
        return open(Node::Kind::Mapping, e.data.mapping_start.tag, e.data.mapping_start.anchor);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        open_.erase(stack_.back().get());
        stack_.pop_back();
        return true;
      default:
        return true;
    }
  }

  NodePtr root() const { return root_; }

 private:
  bool place(const NodePtr& node, const yaml_char_t* anchor) {
    if (anchor) anchors_[textOf(anchor)] = node;
    if (stack_.empty()) {
      if (!root_) root_ = node;
    } else {
      stack_.back()->items.push_back(node);
    }
    return true;
  }

  bool alias(const std::string& name) {
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return false;
    if (open_.count(it->second.get())) {  // an alias to a node that encloses it
      auto cyclic = std::make_shared<Node>();
      cyclic->kind = Node::Kind::CyclicAlias;
      return place(cyclic, nullptr);
    }
    return place(it->second, nullptr);
  }

  bool open(Node::Kind kind, const yaml_char_t* tag, const yaml_char_t* anchor) {
    if (stack_.size() >= kMaxNesting) return false;
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->tag = tag ? textOf(tag) : "?";
    place(node, anchor);
    stack_.push_back(node);
    open_.insert(node.get());
    return true;
  }

  NodePtr root_;
  std::vector<NodePtr> stack_;
  std::unordered_set<const Node*> open_;
  std::unordered_map<std::string, NodePtr> anchors_;
};

// A directive changes how the rest reads, and the two readers take them differently; a NUL or
// a UTF-16 byte-order mark is refused the exact way.
bool needsTheExactWay(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return true;
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return true;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '%') return true;
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::shared_ptr<const Node>> composeFirstDocument(const std::string& text) {
  if (needsTheExactWay(text)) return std::nullopt;
  Parser parser(text);
  Builder builder;
  bool inDocument = false;
  for (;;) {
    Event event;
    if (!parser.next(event.e)) return std::nullopt;
    event.held = true;
    const yaml_event_type_t type = event.e.type;
    if (type == YAML_STREAM_END_EVENT) return std::shared_ptr<const Node>();
    if (type == YAML_DOCUMENT_START_EVENT) inDocument = true;
    if (type == YAML_DOCUMENT_END_EVENT) break;
    if (inDocument && !builder.take(event.e)) return std::nullopt;
  }
  NodePtr root = builder.root();
  if (!root) root = std::make_shared<Node>();
  return std::shared_ptr<const Node>(std::move(root));
}

}  // namespace vorn::YamlEvents
