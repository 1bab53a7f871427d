// The build header: the "//|" lines of a root build file read into the header text, and the
// header text read as values (the key map, single values, the boolean reader). Reading is
// deterministic, and the ".yaml" form hands the file back unchanged.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "FuzzSupport.hpp"
#include "launcher/BuildHeader.hpp"
#include "launcher/HeaderValues.hpp"
#include "platform/LineIo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

// A folder of its own for each input, removed afterwards: libFuzzer may end without exit handlers.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vorn-header-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::finding("no scratch folder");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// YAML limits a key written inline to 1024 characters.
bool hasLongKey(const json::Json& value) {
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (json::dumpCompact(json::Json(key)).size() > 1000 || hasLongKey(item)) return true;
    }
  } else if (value.is_array()) {
    for (const auto& item : value)
      if (hasLongKey(item)) return true;
  }
  return false;
}

// The value tree holds strings, null, sequences and maps only, so its JSON text, which YAML
// reads too, must give the same tree back.
void checkTreeRereads(const AbsolutePath& path, const std::string& header) {
  if (platform::sanitizeUtf8(header) != header) return;  // the JSON text would repair it
  std::optional<Result<json::Json>> tree;
  fuzz::expectErrorFamily("parseYaml0(tree)", [&] {
    tree.emplace(internal::Util::parseYaml0(path, header, json::jsonValue()));
  });
  if (!tree || !tree->isSuccess()) return;
  if (hasLongKey(tree->get())) return;
  const std::string written = json::dumpCompact(tree->get());
  // Unlike JSON, YAML takes NEL, LS and PS for line breaks even inside quotes, and drops a BOM.
  for (const char* special : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF"})
    if (written.find(special) != std::string::npos) return;
  std::optional<Result<json::Json>> again;
  fuzz::expectErrorFamily("parseYaml0(written)", [&] {
    again.emplace(internal::Util::parseYaml0(path, written, json::jsonValue()));
  });
  if (!again || !again->isSuccess())
    fuzz::finding("the JSON text of a header does not read: " + written);
  if (again->get() != tree->get())
    fuzz::finding("the JSON text of a header reads differently: " + written + " gives " +
                  json::dumpCompact(again->get()));
}

void readValues(const std::string& header) {
  const AbsolutePath path("/fuzz/build.vorn");
  checkTreeRereads(path, header);
  using internal::Util::HeaderMap;
  std::optional<Result<HeaderMap>> map;
  fuzz::expectErrorFamily("parseYaml0", [&] {
    map.emplace(internal::Util::parseYaml0(path, header, internal::Util::headerMapCodec()));
  });
  if (map) {
    auto again = internal::Util::parseYaml0(path, header, internal::Util::headerMapCodec());
    if (map->isSuccess() != again.isSuccess()) fuzz::finding("two reads of the map disagree");
    if (map->isSuccess() && map->get() != again.get()) fuzz::finding("two reads of the map differ");
    if (map->isSuccess()) {
      for (const auto& entry : map->get()) {
        const std::string& key = entry.first;
        const json::Json& value = entry.second;
        fuzz::expectErrorFamily("headerBooleanCodec",
                                [&] { (void)internal::Util::headerBooleanCodec().read(value); });
        json::Json single;
        fuzz::expectErrorFamily("parseBuildHeaderValue", [&] {
          single = internal::Util::parseBuildHeaderValue<json::Json>(header, key, json::Json(),
                                                                     json::jsonValue());
        });
      }
    }
  }
  for (const char* key : {"vorn-version", "vorn-jvm-version", "a"}) {
    fuzz::expectErrorFamily("parseBuildHeaderValue(bool)", [&] {
      (void)internal::Util::parseBuildHeaderValue<std::optional<bool>>(
          header, key, std::nullopt, internal::Util::headerBooleanCodec());
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  const Scratch scratch;
  const fs::path file = scratch.path / "build.vorn";
  writeFile(file, input);
  std::string header;
  if (fuzz::expectErrorFamily("readBuildHeader", [&] {
        header = constants::Util::readBuildHeader(file, "build.vorn", false);
      })) {
    if (constants::Util::readBuildHeader(file, "build.vorn", false) != header)
      fuzz::finding("two reads of the header differ");
    readValues(header);
  }
  const fs::path yaml = scratch.path / "build.vorn.yaml";
  writeFile(yaml, input);
  std::string whole;
  if (fuzz::expectErrorFamily("readBuildHeader(yaml)", [&] {
        whole = constants::Util::readBuildHeader(yaml, "build.vorn.yaml", false);
      })) {
    if (whole != input) fuzz::finding("the .yaml header is not the file unchanged");
  }
  readValues(input);
  return 0;
}
