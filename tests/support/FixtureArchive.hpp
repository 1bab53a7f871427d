// Archives and JVM indices that the runtime-provisioning tests build for themselves: a fake
// runtime whose bin/java runs the machine's real java, and hostile archives.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::testing {

struct ArchiveMember {
  enum class Kind { File, Dir, Symlink, Hardlink };
  std::string name;
  std::string content;  // file bytes, or the link target
  int mode = 0644;
  Kind kind = Kind::File;

  static ArchiveMember file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), std::move(content), mode, Kind::File};
  }
  static ArchiveMember dir(std::string name, int mode = 0755) {
    return {std::move(name), "", mode, Kind::Dir};
  }
  static ArchiveMember symlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), 0777, Kind::Symlink};
  }
  static ArchiveMember hardlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), 0644, Kind::Hardlink};
  }
};

enum class FixtureFormat { TarGz, Zip, TarBz2, TarXz, TarZst };

// Writes the members, in order, as a compressed tar or a zip (streamed to the file).
void writeArchive(const std::filesystem::path& out, FixtureFormat format,
                  const std::vector<ArchiveMember>& members);
// The bytes of such an archive (small ones: up to 16 MiB).
std::string archiveBytes(FixtureFormat format, const std::vector<ArchiveMember>& members);

// One top folder holding bin/java (a script running the real java with its arguments), a
// link bin/java-link -> java, and a "release" file naming the version.
std::vector<ArchiveMember> fakeRuntime(const std::string& top, const std::string& version);

// The real java of this machine ("/usr/bin/java" or JAVA_HOME's).
std::string realJava();

// A web root on a loopback server, in a temporary folder: runtime archives under "jdk/" and a
// Maven repository under "maven".
struct RuntimeWebRoot {
  RuntimeWebRoot() : server(tmp / "www"), repo(tmp / "www" / "maven") {}
  std::string url(const std::string& path) const { return server.url() + "/" + path; }
  // Writes "jdk/<file>", a fakeRuntime(top, version) archive.
  void publishRuntime(const std::string& file, FixtureFormat format, const std::string& top,
                      const std::string& version) const {
    writeArchive(tmp / "www" / "jdk" / file, format, fakeRuntime(top, version));
  }

  TempDir tmp;
  LoopbackHttpServer server;
  FixtureRepo repo;
};

// Publishes in `repo` the JVM index module "io.get-coursier.jvm.indices:index-linux-amd64" at
// `version` (no POM dependencies), its jar a zip of `members`.
void publishJvmIndexModule(FixtureRepo& repo, const std::string& version,
                           const std::vector<ArchiveMember>& members);
// As above, the jar holding `indexJson` as the linux-amd64 index, where the resolver reads it.
void publishJvmIndexModule(FixtureRepo& repo, const std::string& version,
                           const std::string& indexJson);

}  // namespace vorn::testing
