/*
 * Builds small archives for tests with libarchive, either as a file or as bytes in memory. Both
 * ways pick a format in newWriter, open a target, and let writeMembers add the entries and close
 * the archive. On top of that, the file makes a stand-alone fake Java runtime and publishes JVM
 * index modules into a fixture repository.
 */
#include "support/FixtureArchive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vorn::testing {

namespace {

struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

void check(archive* a, int r) {
  // Result codes get more negative with severity: warnings pass, while ARCHIVE_FAILED and
  // ARCHIVE_FATAL throw.
  if (r < ARCHIVE_WARN)
    throw std::runtime_error(std::string("archive: ") + archive_error_string(a));
}

void writeMembers(archive* a, const std::vector<ArchiveMember>& members) {
  for (const auto& m : members) {
    std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
    archive_entry_set_pathname(e.get(), m.name.c_str());
    archive_entry_set_perm(e.get(), static_cast<mode_t>(m.mode));
    // A fixed time keeps the entry's timestamp independent of when the test runs.
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    switch (m.kind) {
      case ArchiveMember::Kind::File:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        // The size has to be known before the header is written, because the data follows it.
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.content.size()));
        break;
      case ArchiveMember::Kind::Dir:
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        break;
      // For both kinds of link, content holds the target's name and no data is written.
      case ArchiveMember::Kind::Symlink:
        archive_entry_set_filetype(e.get(), AE_IFLNK);
        archive_entry_set_symlink(e.get(), m.content.c_str());
        break;
      case ArchiveMember::Kind::Hardlink:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_hardlink(e.get(), m.content.c_str());
        archive_entry_set_size(e.get(), 0);
        break;
    }
    check(a, archive_write_header(a, e.get()));
    if (m.kind == ArchiveMember::Kind::File && !m.content.empty())
      if (archive_write_data(a, m.content.data(), m.content.size()) < 0)
        throw std::runtime_error(std::string("archive: ") + archive_error_string(a));
  }
  // Closing writes the end of the archive and flushes it. Doing it here lets a failure throw,
  // whereas the deleter ignores the result of its call.
  check(a, archive_write_close(a));
}

std::unique_ptr<archive, WriteFree> newWriter(FixtureFormat format) {
  std::unique_ptr<archive, WriteFree> a(archive_write_new());
  // Zip compresses its own members, so only the tar formats get a compression filter; any format
  // not named in the switch below becomes a gzip tar.
  if (format == FixtureFormat::Zip) {
    check(a.get(), archive_write_set_format_zip(a.get()));
  } else {
    check(a.get(), archive_write_set_format_pax_restricted(a.get()));
    switch (format) {
      case FixtureFormat::TarBz2:
        check(a.get(), archive_write_add_filter_bzip2(a.get()));
        break;
      case FixtureFormat::TarXz:
        check(a.get(), archive_write_add_filter_xz(a.get()));
        break;
      case FixtureFormat::TarZst:
        check(a.get(), archive_write_add_filter_zstd(a.get()));
        break;
      default:
        check(a.get(), archive_write_add_filter_gzip(a.get()));
        break;
    }
  }
  return a;
}

}  // namespace

void writeArchive(const std::filesystem::path& out, FixtureFormat format,
                  const std::vector<ArchiveMember>& members) {
  std::filesystem::create_directories(out.parent_path());
  auto a = newWriter(format);
  check(a.get(), archive_write_open_filename(a.get(), out.c_str()));
  writeMembers(a.get(), members);
}

std::string archiveBytes(FixtureFormat format, const std::vector<ArchiveMember>& members) {
  auto a = newWriter(format);
  // The buffer cannot grow: an archive beyond 16 MiB fails with an error. The library stores the
  // written length in used, so the buffer is cut down only after writeMembers has closed the
  // archive.
  std::string buffer(16 << 20, '\0');
  size_t used = 0;
  check(a.get(), archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used));
  writeMembers(a.get(), members);
  buffer.resize(used);
  return buffer;
}

std::string realJava() {
  // JAVA_HOME counts only when it is set, not empty and holds bin/java. The fallback path is
  // returned without checking that it exists.
  if (const char* home = std::getenv("JAVA_HOME"); home && *home)
    if (std::filesystem::exists(std::filesystem::path(home) / "bin" / "java"))
      return (std::filesystem::path(home) / "bin" / "java").string();
  return "/usr/bin/java";
}

// The java member is a shell script that passes its arguments on to the machine's real Java, so it
// can be run, while the release file states the requested version whatever that Java is.
std::vector<ArchiveMember> fakeRuntime(const std::string& top, const std::string& version) {
  return {
      ArchiveMember::dir(top + "/"),
      ArchiveMember::dir(top + "/bin/"),
      ArchiveMember::file(top + "/bin/java", "#!/bin/sh\nexec " + realJava() + " \"$@\"\n", 0755),
      ArchiveMember::symlink(top + "/bin/java-link", "java"),
      ArchiveMember::file(top + "/release", "JAVA_VERSION=\"" + version + "\"\n"),
  };
}

void publishJvmIndexModule(FixtureRepo& repo, const std::string& version,
                           const std::vector<ArchiveMember>& members) {
  FixtureModule module;
  module.org = "io.get-coursier.jvm.indices";
  module.name = "index-linux-amd64";
  module.version = version;
  // The module is added without a jar because the zip of members is stored at the jar's path just
  // below.
  module.jar = false;
  repo.addModule(module);
  repo.addFile(FixtureRepo::artifactPath(module.org, module.name, version, "jar"),
               archiveBytes(FixtureFormat::Zip, members));
}

void publishJvmIndexModule(FixtureRepo& repo, const std::string& version,
                           const std::string& indexJson) {
  publishJvmIndexModule(
      repo, version, {ArchiveMember::file("coursier/jvm/indices/v1/linux-amd64.json", indexJson)});
}

}  // namespace vorn::testing
