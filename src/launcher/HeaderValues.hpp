// Values of the build header: its YAML read into a JSON value tree (objects, arrays, strings
// and null only; "!append" collections wrapped in {"$vornAppend": ...}) and decoded with a
// codec of the JSON framework. Failures point into the header text.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/BuildCtx.hpp"
#include "shared/Result.hpp"
#include "shared/json/Codecs.hpp"

namespace YAML {
class ParserException;
}

namespace vorn::internal::Util {

// The whole header as read for key lookups: key to value (a repeated key keeps its last value).
using HeaderMap = std::map<std::string, json::Json>;
const json::Codec<HeaderMap>& headerMapCodec();

// The boolean of a header value: "true"/"false" in any letter case, null as absent; any other
// text, array or object is rejected.
const json::Codec<std::optional<bool>>& headerBooleanCodec();

namespace detail {
// The failure for a YAML error of the header at `path`: a parser-stage problem (or too deep a
// nesting) at its character offset, or, without a position, "Failed parsing build header in
// <path>: <error>"; any other problem as "<path> Failed de-serializing config key $ <error>".
result::Failure fromYamlError(const YAML::ParserException& e, const std::filesystem::path& path,
                              const std::string& text);
// Reads the first YAML document of `text` into the value tree and hands it to `read`. Returns
// the failure of a YAML error or of a rejection raised by `read`, nullopt when all went well.
std::optional<result::Failure> readYaml(
    const std::filesystem::path& headerPath, const std::string& text,
    const std::function<void(const json::Json&, json::JsonPath&)>& read);
// The value of `key` in the header, nullopt when absent. A header that does not parse, or
// whose top level is no map, throws VornException "Failed parsing build header: <error>".
std::optional<json::Json> headerValue(const std::string& text, const std::string& key);
}  // namespace detail

// The header text read with `reader`; failures name `path` (the header path) and the offset.
template <class T>
Result<T> parseYaml0(const AbsolutePath& path, const std::string& text,
                     const json::Codec<T>& reader) {
  std::optional<T> value;
  auto failure = detail::readYaml(
      path.path(), text,
      [&](const json::Json& tree, json::JsonPath& at) { value.emplace(reader.read(tree, at)); });
  if (failure) return std::move(*failure);
  return typename Result<T>::Success{std::move(*value)};
}

// As above with the header path BuildCtx::workspaceRoot() / fileName ("build header").
template <class T>
Result<T> parseYaml0(const std::string& fileName, const std::string& text,
                     const json::Codec<T>& reader) {
  return parseYaml0(BuildCtx::workspaceRoot() / fileName, text, reader);
}

// The value of `key` read with `reader`, or `defaultValue` when the header lacks the key.
// Throws VornException for a header that does not parse; a value the reader rejects throws
// the reader's json::JsonReadError (its path starts at the value).
template <class T>
T parseBuildHeaderValue(const std::string& text, const std::string& key, T defaultValue,
                        const json::Codec<T>& reader) {
  std::optional<json::Json> value = detail::headerValue(text, key);
  if (!value) return defaultValue;
  return reader.read(*value);
}

// The boolean `key` of the header of the first of `rootFileNames` (single path segments) that
// exists in `projectDir`; false when none exists, the key is absent or null. Header errors
// pass through; a name that is not one segment throws InvalidArgument.
bool readBooleanFromBuildHeader(const AbsolutePath& projectDir, const std::string& key,
                                const std::vector<std::string>& rootFileNames);

}  // namespace vorn::internal::Util
