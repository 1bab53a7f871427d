// The JVM index: for each OS and CPU architecture, the distributions, their versions and the
// archive holding each. Read from the all-platform "index.json" form or from one platform's
// file, looked up by JVM id, and loaded through the download cache from either channel.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "resolver/jvm/ArchiveType.hpp"
#include "resolver/jvm/JvmChannel.hpp"
#include "resolver/jvm/JvmId.hpp"
#include "resolver/repo/Repository.hpp"

namespace vorn::resolver {

class FileCache;

// One runtime picked from the index.
struct JvmIndexEntry {
  std::string os;
  std::string arch;
  std::string distribution;
  std::string version;  // the index key, e.g. "1.17.0.9"
  ArchiveDescriptor archive;
  bool operator==(const JvmIndexEntry&) const = default;
};

class JvmIndex {
 public:
  // version key -> "<type>+<url>" descriptor
  using Versions = std::map<std::string, std::string>;
  // os -> arch -> distribution (without the "jdk@" prefix) -> versions
  using Content = std::map<std::string, std::map<std::string, std::map<std::string, Versions>>>;

  JvmIndex() = default;
  explicit JvmIndex(Content content) : content_(std::move(content)) {}
  const Content& content() const { return content_; }

  // Reads either form: {os: {arch: {"jdk@<dist>": {version: descriptor}}}}, or
  // {dist: {version: descriptor}}, which is filed under os and arch. Keys of the first form
  // without the "jdk@" prefix are not runtimes and are skipped. Throws RuntimeError
  // "Error parsing JVM index <source>: <detail>", also for nesting deeper than the JSON limit.
  static JvmIndex parse(const std::string& json, const std::string& source, const std::string& os,
                        const std::string& arch);

  // The newest match for the id (exact key first; "1."-prefixed keys; V meaning V.x). Throws
  // RuntimeError "No JVM found for OS <os>" (" and CPU architecture <arch>"), "JVM <name> not
  // found", "JVM ID not found in index: No <name> version matching '<V>' found", or the
  // descriptor's errors.
  JvmIndexEntry lookup(const JvmId& id, const std::string& os, const std::string& arch) const;

  // Loads the index of the channel for os/arch: the URL as a changing artifact, or the
  // platform's index module resolved from repositories (tried in order), its JSON read out of
  // the jar ("coursier/jvm/indices/v1/<os>-<arch>.json", else "index.json"). Throws
  // RuntimeError with the download or resolution error.
  static JvmIndex load(const JvmChannel& channel, FileCache& cache,
                       const std::vector<Repository>& repositories, const std::string& os,
                       const std::string& arch);

 private:
  Content content_;
};

}  // namespace vorn::resolver
