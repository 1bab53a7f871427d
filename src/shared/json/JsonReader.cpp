// parseJson: nlohmann's tokenizer and grammar through its event interface, with a tree builder of
// our own. The library's own builder finds each new key by a linear search of the members so
// far (ordered_json), which makes an object of n keys cost n² / 2 comparisons.
#include <memory>
#include <unordered_map>
#include <vector>

#include "shared/Text.hpp"
#include "shared/json/Json.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::json {

namespace {

bool hex4(std::string_view text, std::size_t at, unsigned& unit) {
  if (at + 4 > text.size()) return false;
  unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = Text::hexDigitValue(text[i]);
    if (digit < 0) return false;
    unit = unit << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

// Whether the escape "\uXXXX" at `at` (the backslash) is a surrogate without its other half.
// Sets `length` to the bytes the escape (or the pair) takes.
bool loneSurrogateAt(std::string_view text, std::size_t at, std::size_t& length) {
  unsigned unit = 0;
  length = 2;
  if (!hex4(text, at + 2, unit)) return false;
  length = 6;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
  if (unit < 0xD800 || unit > 0xDBFF) return false;
  unsigned low = 0;
  if (at + 7 < text.size() && text[at + 6] == '\\' && text[at + 7] == 'u' &&
      hex4(text, at + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
    length = 12;
    return false;
  }
  return true;
}

// One pass before parsing. Copying, comparing and rendering a tree recurse once per level, so a
// hostile line of a million "[" would overflow the stack long after parsing: such depth is
// refused up front. A lone surrogate escape is rewritten as "\ufffd" (as long, so the parser's
// offsets stay those of the text); `fixed` holds the rewritten text when there was one.
void prepare(std::string_view text, std::string& fixed) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
        std::size_t length = 0;
        if (loneSurrogateAt(text, i, length)) {
          if (fixed.empty()) fixed.assign(text);
          fixed.replace(i, 6, "\\ufffd");
        }
        i += length - 1;
      } else if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        throw JsonReadError("JSON nested deeper than " + std::to_string(kMaxDepth) +
                                " levels at offset " + std::to_string(i),
                            "$");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

// Builds the tree from the parser's events, as the library's own builder does, except that
// an object past a few members finds its keys through a hash index.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  TreeBuilder(Json& root, std::size_t maxValues) : root_(root), maxValues_(maxValues) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k);

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  // Past this many members an object indexes its keys.
  static constexpr std::size_t kLinearKeys = 16;
  using Members = Json::object_t;
  struct Open {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  template <class V>
  Json* place(V&& v);
  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(Json::value_t kind) {
    open_.push_back({place(kind), nullptr});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::size_t maxValues_;
  std::size_t values_ = 0;
  std::vector<Open> open_;
  Json* member_ = nullptr;  // the value slot of the key just read
};

template <class V>
Json* TreeBuilder::place(V&& v) {
  if (++values_ > maxValues_) {
    throw JsonReadError("JSON holds more than " + std::to_string(maxValues_) + " values", "$");
  }
  if (open_.empty()) {
    root_ = Json(std::forward<V>(v));
    return &root_;
  }
  Json& parent = *open_.back().value;
  if (parent.is_array()) {
    auto& elements = parent.get_ref<Json::array_t&>();
    elements.emplace_back(std::forward<V>(v));
    return &elements.back();
  }
  *member_ = Json(std::forward<V>(v));
  return member_;
}

bool TreeBuilder::key(string_t& k) {
  Open& object = open_.back();
  // The member list itself: the map's own lookups and inserts search it key by key.
  auto& members = static_cast<Members::Container&>(object.value->get_ref<Members&>());
  if (!object.index && members.size() >= kLinearKeys) {
    object.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    for (std::size_t i = 0; i < members.size(); ++i) object.index->emplace(members[i].first, i);
  }
  if (object.index) {
    auto [at, added] = object.index->try_emplace(k, members.size());
    if (!added) {
      member_ = &members[at->second].second;
      return true;
    }
  } else {
    for (auto& [name, value] : members) {
      if (name == k) {
        member_ = &value;
        return true;
      }
    }
  }
  members.emplace_back(std::move(k), nullptr);
  member_ = &members.back().second;
  return true;
}

}  // namespace

Json parseJson(std::string_view text, std::size_t maxValues) {
  std::string fixed;
  prepare(text, fixed);
  if (!fixed.empty()) text = fixed;
  Json root;
  TreeBuilder builder(root, maxValues);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix; keep the position.
    std::string message = e.what();
    if (auto close = message.find("] ");
        message.starts_with("[json.exception.") && close != std::string::npos) {
      message.erase(0, close + 2);
    }
    throw JsonReadError(std::move(message), "$");
  }
  return root;
}

}  // namespace vorn::json
