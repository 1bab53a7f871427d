/*
 * Serves values from three built-in properties resources through one set of accessors per
 * namespace. An accessor calls its namespace's record(), whose function-local static has
 * Loaded::run look up the resource text and pass it to load, keeping either the parsed record or
 * the exception. use() then hands out the record or rethrows, and requireValue turns an absent key
 * into an error. Each namespace has its own static and its own flag, so a failure in one leaves
 * the other two readable.
 */
#include "launcher/BuildInfo.hpp"

#include <atomic>
#include <exception>

#include "shared/Error.hpp"
#include "vorn/BuildInfoResources.hpp"

namespace vorn {

std::optional<std::string_view> builtInResource(std::string_view name) {
  if (name == resources::kConstantsBuildInfoName) return resources::kConstantsBuildInfo;
  if (name == resources::kUtilBuildInfoName) return resources::kUtilBuildInfo;
  if (name == resources::kVersionsName) return resources::kVersions;
  // An unknown name is no error here; load receives the nullopt and throws "Could not load
  // resource".
  return std::nullopt;
}

// The result refers into `value`, so that optional must outlive it. The accessors pass fields of
// static records, which keeps their references valid after they return.
const std::string& requireValue(const std::optional<std::string>& value, std::string_view key,
                                std::string_view resource) {
  if (!value) {
    throw RuntimeError("Missing key " + std::string(key) + " in resource " + std::string(resource));
  }
  return *value;
}

namespace {

// Used in the messages of both BuildInfo namespaces; the lookups themselves go by the names in
// `resources`.
constexpr std::string_view kBuildInfoFile = "BuildInfo.buildinfo.properties";
constexpr std::string_view kVersionsFile = "Versions.buildinfo.properties";

// A key the resource lacks is absent, not an empty text.
std::optional<std::string> valueOf(const PropertiesText::Table& table, const char* key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// One record's load: done once, its outcome (record or error) kept for every later read.
template <class R>
struct Loaded {
  // After run exactly one of the two is set: a throwing load leaves the record empty and fills
  // `error`.
  std::optional<R> record;
  std::exception_ptr error;

  template <class F>
  static Loaded run(std::atomic<bool>& flag, F load) {
    // Set before loading starts, so isLoaded also answers true during a load and after one that
    // failed.
    flag = true;
    Loaded l;
    try {
      l.record.emplace(load());
    } catch (...) {
      // The exception must not escape: a static whose initializer throws stays uninitialized, and
      // the next call would run the load again.
      l.error = std::current_exception();
    }
    return l;
  }
  const R& use() const {
    if (error) std::rethrow_exception(error);
    return *record;
  }
};

}  // namespace

}  // namespace vorn

namespace vorn::BuildInfo {

namespace {
// Kept apart from the static in record() so that isLoaded can ask without starting a load, and
// atomic because another thread may be loading at that moment.
std::atomic<bool> loadedFlag{false};
}  // namespace

const Record& record() {
  // The language runs this initializer once even when several threads arrive together; the others
  // wait for it to finish.
  static const Loaded<Record> loaded = Loaded<Record>::run(
      loadedFlag, [] { return load(builtInResource(resources::kConstantsBuildInfoName)); });
  return loaded.use();
}

Record load(std::optional<std::string_view> resource) {
  if (!resource) throw RuntimeError("Could not load resource BuildInfo.buildinfo.properties");
  PropertiesText::Table table;
  try {
    table = PropertiesText::parse(*resource);
  } catch (const std::exception&) {
    // Taken inside the handler, where the parse error is still current, so that it travels along
    // as the cause.
    throw RuntimeError("Could not read resource BuildInfo.buildinfo.properties",
                       std::current_exception());
  }
  Record r;
  r.vornVersion = valueOf(table, "vornVersion");
  r.defaultJvmVersion = valueOf(table, "defaultJvmVersion");
  r.vornBinPlatform = valueOf(table, "vornBinPlatform");
  r.coursierJvmIndexVersion = valueOf(table, "coursierJvmIndexVersion");
  r.vornDocUrl = valueOf(table, "vornDocUrl");
  // The move has to come last, since the valueOf calls above still read from the table.
  r.buildInfoProperties = std::move(table);
  return r;
}

const std::string& vornVersion() {
  return requireValue(record().vornVersion, "vornVersion", kBuildInfoFile);
}
const std::string& defaultJvmVersion() {
  return requireValue(record().defaultJvmVersion, "defaultJvmVersion", kBuildInfoFile);
}
const std::string& vornBinPlatform() {
  return requireValue(record().vornBinPlatform, "vornBinPlatform", kBuildInfoFile);
}
const std::string& coursierJvmIndexVersion() {
  return requireValue(record().coursierJvmIndexVersion, "coursierJvmIndexVersion", kBuildInfoFile);
}
const std::string& vornDocUrl() {
  return requireValue(record().vornDocUrl, "vornDocUrl", kBuildInfoFile);
}
// Hands out the table without any key check, yet it goes through record() and so can still throw a
// load error.
const PropertiesText::Table& buildInfoProperties() { return record().buildInfoProperties; }
bool isLoaded() { return loadedFlag; }

}  // namespace vorn::BuildInfo

namespace vorn::util::BuildInfo {

namespace {
std::atomic<bool> loadedFlag{false};
}  // namespace

const Record& record() {
  static const Loaded<Record> loaded = Loaded<Record>::run(
      loadedFlag, [] { return load(builtInResource(resources::kUtilBuildInfoName)); });
  return loaded.use();
}

Record load(std::optional<std::string_view> resource) {
  if (!resource) throw RuntimeError("Could not load resource BuildInfo.buildinfo.properties");
  PropertiesText::Table table = PropertiesText::parse(*resource);
  // The values are matched to the fields by position. All fields have the same type, so a changed
  // order in Record would still compile and silently swap values; keep both lists in step.
  return Record{valueOf(table, "vornVersion"),           valueOf(table, "coursierVersion"),
                valueOf(table, "vornBinPlatform"),       valueOf(table, "vornProjectUrl"),
                valueOf(table, "workerCompilerVersion"), valueOf(table, "workerBridgeVersion"),
                valueOf(table, "workerInterfaceVersion")};
}

const std::string& vornVersion() {
  return requireValue(record().vornVersion, "vornVersion", kBuildInfoFile);
}
const std::string& coursierVersion() {
  return requireValue(record().coursierVersion, "coursierVersion", kBuildInfoFile);
}
const std::string& vornBinPlatform() {
  return requireValue(record().vornBinPlatform, "vornBinPlatform", kBuildInfoFile);
}
const std::string& vornProjectUrl() {
  return requireValue(record().vornProjectUrl, "vornProjectUrl", kBuildInfoFile);
}
const std::string& workerCompilerVersion() {
  return requireValue(record().workerCompilerVersion, "workerCompilerVersion", kBuildInfoFile);
}
const std::string& workerBridgeVersion() {
  return requireValue(record().workerBridgeVersion, "workerBridgeVersion", kBuildInfoFile);
}
const std::string& workerInterfaceVersion() {
  return requireValue(record().workerInterfaceVersion, "workerInterfaceVersion", kBuildInfoFile);
}
bool isLoaded() { return loadedFlag; }

}  // namespace vorn::util::BuildInfo

namespace vorn::Versions {

namespace {
std::atomic<bool> loadedFlag{false};
}  // namespace

const Record& record() {
  static const Loaded<Record> loaded = Loaded<Record>::run(
      loadedFlag, [] { return load(builtInResource(resources::kVersionsName)); });
  return loaded.use();
}

Record load(std::optional<std::string_view> resource) {
  if (!resource) throw RuntimeError("Could not load resource Versions.buildinfo.properties");
  PropertiesText::Table table = PropertiesText::parse(*resource);
  // Positional as well: the order here must follow the fields of Versions::Record.
  return Record{valueOf(table, "coursierJvmIndexVersion"), valueOf(table, "jlineNativeVersion")};
}

// vorn::BuildInfo has a key of the same name, but it is read from another resource, and the two
// are not compared here.
const std::string& coursierJvmIndexVersion() {
  return requireValue(record().coursierJvmIndexVersion, "coursierJvmIndexVersion", kVersionsFile);
}
const std::string& jlineNativeVersion() {
  return requireValue(record().jlineNativeVersion, "jlineNativeVersion", kVersionsFile);
}
bool isLoaded() { return loadedFlag; }

}  // namespace vorn::Versions
