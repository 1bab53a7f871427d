// Loading the JVM index from its channel, through the download cache.
#include <variant>

#include "platform/AtomicFile.hpp"
#include "resolver/Resolve.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveExtract.hpp"
#include "resolver/jvm/JvmIndex.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {

namespace {

JvmIndex loadFromUrl(const std::string& url, FileCache& cache, const std::string& os,
                     const std::string& arch) {
  FetchOptions options;
  // The address stays the same while the index behind it is updated, so the file is requested as a
  // changing one.
  options.changing = true;
  auto file = cache.file(url, options);
  // The failure is checked before get() is called, and its text becomes the error.
  if (auto* failure = file.failure()) throw RuntimeError(failure->error);
  return JvmIndex::parse(platform::readFile(file.get()), url, os, arch);
}

// Resolves the platform's index module as the single root dependency, fetches its artifacts and
// reads the JSON from the first of them. For "linux" and "amd64" the module is
// "index-linux-amd64".
JvmIndex loadFromModule(const std::string& version, FileCache& cache,
                        const std::vector<Repository>& repositories, const std::string& os,
                        const std::string& arch) {
  Dependency dependency;
  dependency.module = Module{kJvmIndexOrganization, JvmChannel::moduleName(os, arch)};
  dependency.version = version;
  Resolution resolution = Resolve::resolve(cache, {dependency}, repositories);
  std::vector<std::filesystem::path> files = Artifacts::fetch(cache, resolution);
  // The index module has no dependencies: its own jar comes first.
  if (files.empty())
    throw RuntimeError("No artifact found for " + dependency.module.toString() + ":" + version);
  const std::filesystem::path& jar = files.front();
  for (const std::string& entry :
       {"coursier/jvm/indices/v1/" + os + "-" + arch + ".json", std::string("index.json")}) {
    // A missing entry moves on to the next name, but one that is present and malformed throws from
    // parse. The source named in that error looks like "x.jar!/index.json".
    if (auto json = ArchiveExtract::readZipEntry(jar, entry))
      return JvmIndex::parse(*json, jar.string() + "!/" + entry, os, arch);
  }
  throw RuntimeError("No JVM index found in " + jar.string());
}

}  // namespace

JvmIndex JvmIndex::load(const JvmChannel& channel, FileCache& cache,
                        const std::vector<Repository>& repositories, const std::string& os,
                        const std::string& arch) {
  // The variant has two alternatives, so a channel that is not a Url holds a Module, which the
  // std::get below relies on.
  if (auto* url = std::get_if<JvmChannel::Url>(&channel.value))
    return loadFromUrl(url->url, cache, os, arch);
  return loadFromModule(std::get<JvmChannel::Module>(channel.value).versionConstraint, cache,
                        repositories, os, arch);
}

}  // namespace vorn::resolver
