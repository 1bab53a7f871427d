// Values fixed when the launcher is built, read from three built-in properties resources. Each
// record loads its own resource once, on the first read of one of its fields, independently of
// the others; a record whose loading failed fails every later read the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/PropertiesText.hpp"

namespace vorn {

// The text of a built-in resource by its full name (e.g. "vorn/client/Versions.buildinfo.
// properties"), or nullopt when the program holds none of that name.
std::optional<std::string_view> builtInResource(std::string_view name);

// A value read from a resource, as text for callers that need one. Throws RuntimeError
// "Missing key <key> in resource <resource>" when the resource lacked the key.
const std::string& requireValue(const std::optional<std::string>& value, std::string_view key,
                                std::string_view resource);

}  // namespace vorn

// Product version, platform number and default Java runtime. In a record, a key missing from
// the resource is an absent value; the text accessors raise for it (requireValue).
namespace vorn::BuildInfo {

struct Record {
  std::optional<std::string> vornVersion;
  std::optional<std::string> defaultJvmVersion;
  std::optional<std::string> vornBinPlatform;
  std::optional<std::string> coursierJvmIndexVersion;
  std::optional<std::string> vornDocUrl;
  PropertiesText::Table buildInfoProperties;  // the whole table read
};
// The record of a resource text; nullopt (no resource) throws RuntimeError "Could not load
// resource BuildInfo.buildinfo.properties", a read error a RuntimeError caused by it.
Record load(std::optional<std::string_view> resource);
// This build's record, loaded on the first call of any accessor.
const Record& record();

// The values as text; each throws requireValue's error for a key the resource lacked (the
// build writes every key, so that is a defect of the build).
const std::string& vornVersion();
const std::string& defaultJvmVersion();
const std::string& vornBinPlatform();
const std::string& coursierJvmIndexVersion();
const std::string& vornDocUrl();
const PropertiesText::Table& buildInfoProperties();
// Whether this record's resource has been loaded (or its loading tried).
bool isLoaded();

}  // namespace vorn::BuildInfo

// The version shown by the command-line parser's program-name line, and a few more.
namespace vorn::util::BuildInfo {

struct Record {
  std::optional<std::string> vornVersion;
  std::optional<std::string> coursierVersion;
  std::optional<std::string> vornBinPlatform;
  std::optional<std::string> vornProjectUrl;
  std::optional<std::string> workerCompilerVersion;
  std::optional<std::string> workerBridgeVersion;
  std::optional<std::string> workerInterfaceVersion;
};
// nullopt throws RuntimeError "Could not load resource BuildInfo.buildinfo.properties"; a read
// error passes through unchanged.
Record load(std::optional<std::string_view> resource);
const Record& record();

// As text, raising for a missing key like vorn::BuildInfo's accessors.
const std::string& vornVersion();
const std::string& coursierVersion();
const std::string& vornBinPlatform();
const std::string& vornProjectUrl();
const std::string& workerCompilerVersion();
const std::string& workerBridgeVersion();
const std::string& workerInterfaceVersion();
bool isLoaded();

}  // namespace vorn::util::BuildInfo

// The default Java-runtime index version and the native terminal library's version.
namespace vorn::Versions {

struct Record {
  std::optional<std::string> coursierJvmIndexVersion;
  std::optional<std::string> jlineNativeVersion;
};
// nullopt throws RuntimeError "Could not load resource Versions.buildinfo.properties"; a read
// error passes through unchanged.
Record load(std::optional<std::string_view> resource);
const Record& record();

// As text, raising for a missing key like vorn::BuildInfo's accessors.
const std::string& coursierJvmIndexVersion();
const std::string& jlineNativeVersion();
bool isLoaded();

}  // namespace vorn::Versions
