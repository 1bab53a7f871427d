/*
 * Turns a JVM id into a folder on disk. The id is parsed and looked up for the stored OS and
 * architecture, the archive cache supplies the unpacked folder for the entry found, and the Java
 * home is then located inside it.
 */
#include "resolver/jvm/JvmCache.hpp"

#include <algorithm>
#include <vector>

#include "platform/FileSystem.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {

namespace fs = std::filesystem;

JvmCache::JvmCache(ArchiveCache& archives, JvmIndex index, std::string os, std::string arch)
    : archives_(archives), index_(std::move(index)), os_(std::move(os)), arch_(std::move(arch)) {}

fs::path JvmCache::get(const std::string& id) {
  JvmIndexEntry entry = index_.lookup(JvmId::parse(id), os_, arch_);
  fs::path dir = archives_.get(entry.archive);
  return javaHomeIn(dir, entry.archive.url, os_);
}

fs::path JvmCache::javaHomeIn(const fs::path& dir, const std::string& url, const std::string& os) {
  std::vector<fs::path> entries;
  for (const auto& e : platform::listDirectory(dir))
    if (!e.filename().string().starts_with(".")) entries.push_back(e);
  if (entries.empty()) throw RuntimeError(dir.string() + " is empty (from " + url + ")");
  // A lone plain file is refused like several entries are, so past this check front() is a folder.
  if (entries.size() > 1 || !platform::isDirectory(entries.front())) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.filename().string());
    // Sorting keeps the message independent of the order in which the folder was listed.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    throw RuntimeError("Unexpected content at the root of " + dir.string() + ": " + list);
  }
  fs::path home = entries.front();
  if (os == "darwin" && platform::isDirectory(home / "Contents" / "Home"))
    return home / "Contents" / "Home";
  return home;
}

}  // namespace vorn::resolver
