#include "launcher/HeaderValues.hpp"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/exceptions.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "launcher/BuildHeader.hpp"
#include "launcher/YamlTree.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::internal::Util {

namespace {

// Problems that yaml-cpp's parser stage reports (the structure of the event stream), as
// opposed to its scanner (tokens) and its anchor bookkeeping.
bool isParserStageProblem(const std::string& msg) {
  static const std::array<std::string_view, 17> kParserProblems = {
      YAML::ErrorMsg::YAML_DIRECTIVE_ARGS, YAML::ErrorMsg::YAML_VERSION,
      YAML::ErrorMsg::YAML_MAJOR_VERSION,  YAML::ErrorMsg::REPEATED_YAML_DIRECTIVE,
      YAML::ErrorMsg::TAG_DIRECTIVE_ARGS,  YAML::ErrorMsg::REPEATED_TAG_DIRECTIVE,
      YAML::ErrorMsg::END_OF_MAP,          YAML::ErrorMsg::END_OF_MAP_FLOW,
      YAML::ErrorMsg::END_OF_SEQ,          YAML::ErrorMsg::END_OF_SEQ_FLOW,
      YAML::ErrorMsg::MULTIPLE_TAGS,       YAML::ErrorMsg::MULTIPLE_ANCHORS,
      YAML::ErrorMsg::MULTIPLE_ALIASES,    YAML::ErrorMsg::ALIAS_CONTENT,
      YAML::ErrorMsg::UNKNOWN_TOKEN,       YAML::ErrorMsg::UNEXPECTED_END_SEQ,
      YAML::ErrorMsg::UNEXPECTED_END_MAP,
  };
  // Compares prefixes only, so a message that continues with details after the known text still
  // counts. Searching backwards from position 0 can match nowhere but at the start.
  return std::any_of(kParserProblems.begin(), kParserProblems.end(),
                     [&](std::string_view p) { return msg.rfind(p, 0) == 0; });
}

}  // namespace

namespace detail {

// Parser-stage and depth errors become a problem with a path and a character offset; all others
// keep yaml-cpp's own what() text behind the path.
result::Failure fromYamlError(const YAML::ParserException& e, const std::filesystem::path& path,
                              const std::string& text) {
  const bool located = !e.mark.is_null() && e.mark.pos >= 0;
  // DeepRecursion derives from ParserException and arrives through the same handler, so its
  // dynamic type has to be tested.
  const bool deep = dynamic_cast<const YAML::DeepRecursion*>(&e) != nullptr;
  if (deep || isParserStageProblem(e.msg)) {
    if (!located) {
      return result::Failure("Failed parsing build header in " + path.string() + ": " + e.what());
    }
    std::string problem = e.msg.empty() ? "YAML syntax error" : e.msg;
    if (deep) problem = "YAML nesting too deep";
    return result::Failure(problem, path,
                           YamlTree::charOffset(text, YamlTree::textPos(text, e.mark.pos)));
  }
  return result::Failure(path.string() + " Failed de-serializing config key $ " + e.what());
}

std::optional<result::Failure> readYaml(
    const std::filesystem::path& headerPath, const std::string& text,
    const std::function<void(const json::Json&, json::JsonPath&)>& read) {
  std::shared_ptr<const YamlTree::Node> root;
  try {
    root = YamlTree::composeFirstDocument(text);
  } catch (const YAML::ParserException& e) {
    return fromYamlError(e, headerPath, text);
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too; without this rethrow, running out of memory would be
    // reported as a faulty header.
    throw;
  } catch (const std::exception& e) {
    return result::Failure(headerPath.string() + " Failed de-serializing config key $ " + e.what());
  }
  // Declared outside the try block so that the last handler can still say which key the reader had
  // reached.
  json::JsonPath at;
  try {
    // No document, or a null root, reads as an empty mapping.
    if (!root || root->kind == YamlTree::Node::Kind::Null) {
      read(json::Json::object(), at);
    } else {
      read(YamlTree::toJson(*root), at);
    }
    return std::nullopt;
  } catch (const json::JsonReadError& e) {
    // An empty document has no node to look the path up in, so its failure points at the start of
    // the text.
    const int pos = root ? YamlTree::bytePositionOf(*root, e.path()) : 0;
    return result::Failure("Failed de-serializing config key " + e.path() + ": " + e.detail(),
                           headerPath, YamlTree::charOffset(text, pos));
  } catch (const YamlTree::ConversionError& e) {
    return result::Failure(headerPath.string() + " Failed de-serializing config key " +
                           e.jsonPath() + " " + e.what());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return result::Failure(headerPath.string() + " Failed de-serializing config key " +
                           at.toString() + " " + e.what());
  }
}

std::optional<json::Json> headerValue(const std::string& text, const std::string& key) {
  // One start asks the same header for several keys, and parsing YAML is most of the launcher's
  // own work on the warm road: the last header parsed is kept (a failure is not, it throws).
  struct Parsed {
    std::string text;
    HeaderMap entries;
  };
  static std::mutex lastMutex;
  static std::shared_ptr<const Parsed> last;
  std::shared_ptr<const Parsed> parsed;
  {
    std::lock_guard lock(lastMutex);
    // The lock covers just the shared pointer. What it points to is const, so this thread can go
    // on using its copy after another thread has replaced `last`.
    if (last && last->text == text) parsed = last;
  }
  if (!parsed) {
    // Parsing happens outside the lock, so two threads may parse the same text at once; either
    // result is equally good to keep.
    Result<HeaderMap> map = parseYaml0("build header", text, headerMapCodec());
    if (const auto* f = map.failure()) {
      throw VornException("Failed parsing build header: " + f->error);
    }
    parsed = std::make_shared<const Parsed>(Parsed{text, std::move(map.success()->value)});
    std::lock_guard lock(lastMutex);
    last = parsed;
  }
  auto it = parsed->entries.find(key);
  // A missing key gives nullopt, but a key written with a null value gives a JSON null.
  // parseBuildHeaderValue uses its default for the first and asks the reader about the second.
  if (it == parsed->entries.end()) return std::nullopt;
  return it->second;
}

}  // namespace detail

const json::Codec<HeaderMap>& headerMapCodec() {
  // Values stay undecoded JSON here, so one parsed map can serve keys of different types, each
  // with its own codec.
  static const json::Codec<HeaderMap> codec = json::map<HeaderMap>(json::jsonValue());
  return codec;
}

const json::Codec<std::optional<bool>>& headerBooleanCodec() {
  static const json::Codec<std::optional<bool>> codec(
      [](const std::optional<bool>& v) { return v ? json::Json(*v) : json::Json(nullptr); },
      [](const json::Json& j, json::JsonPath& path) -> std::optional<bool> {
        if (j.is_null()) return std::nullopt;
        // The tree built from YAML carries scalars as strings, so a plain true arrives as the text
        // "true" and is parsed here.
        if (j.is_string()) {
          if (auto value = Text::parseBoolean(j.get<std::string>())) return *value;
          json::fail(path, "expected boolean, got string " + json::dumpCompact(j));
        }
        json::failExpected(path, "boolean", j);
      });
  return codec;
}

bool readBooleanFromBuildHeader(const AbsolutePath& projectDir, const std::string& key,
                                const std::vector<std::string>& rootFileNames) {
  // All names are checked before the disk is touched, so a bad second name throws even when the
  // first file exists.
  std::vector<AbsolutePath> candidates;
  for (const std::string& name : rootFileNames) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      throw InvalidArgument("Invalid path segment: " + name);
    }
    candidates.push_back(projectDir / name);
  }
  for (const AbsolutePath& file : candidates) {
    std::error_code ec;
    // The error_code form does not throw; a path whose status cannot be determined counts as
    // absent and the next candidate is tried.
    if (!std::filesystem::exists(file.path(), ec)) continue;
    const std::string header =
        constants::Util::readBuildHeader(file.path(), file.fileName(), false);
    // The first existing file decides alone. If build.vorn.yaml exists without the key, the result
    // is false even when build.vorn sets it to true.
    return parseBuildHeaderValue<std::optional<bool>>(header, key, std::nullopt,
                                                      headerBooleanCodec())
        .value_or(false);
  }
  return false;
}

}  // namespace vorn::internal::Util
