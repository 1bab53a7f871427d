#include "resolver/jvm/ArchiveExtract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/FileIo.hpp"
#include "platform/FileSystem.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver::ArchiveExtract {

namespace fs = std::filesystem;

namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing also closes a writer that is still open, which covers the throwing paths. A deleter
// cannot report an error, so extract closes the writer itself on success and checks the result.
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;
using Writer = std::unique_ptr<archive, WriteFree>;

constexpr size_t kBlockSize = 64 * 1024;

// libarchive returns null when no error text was set, and building a string from null is
// undefined.
std::string errorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// The disk writer's own words ("Write failed") leave out why; the system error says it.
std::string writerErrorOf(archive* a) {
  const int err = archive_errno(a);
  return err > 0 ? platform::systemErrorText(errorOf(a), err) : errorOf(a);
}

// The disk writer reports a refused write(2) (a full disk, a file-size limit), or permissions
// and times it could not restore, as a mere warning. Any of them leaves a tree that looks
// whole but is not (a bin/java of zeros), so every one fails the unpacking.
void checkWrite(archive* out, la_ssize_t result, const std::string& fail) {
  if (result < ARCHIVE_OK) throw RuntimeError(fail + writerErrorOf(out));
}

Reader openReader(const fs::path& file, ArchiveType type) {
  Reader a(archive_read_new());
  if (!a) throw RuntimeError("Cannot unpack " + file.string() + ": out of memory");
  switch (type) {
    case ArchiveType::Zip:
      archive_read_support_format_zip(a.get());
      break;
    case ArchiveType::Gz:
      // The raw format presents the decompressed stream as a single entry, since a bare .gz or .xz
      // has no list of files inside.
      archive_read_support_filter_gzip(a.get());
      archive_read_support_format_raw(a.get());
      break;
    case ArchiveType::Xz:
      archive_read_support_filter_xz(a.get());
      archive_read_support_format_raw(a.get());
      break;
    default:
      // The tar family under any of the built-in decompressors. Not "all": for some formats
      // libarchive would start an external program on the downloaded bytes.
      archive_read_support_filter_gzip(a.get());
      archive_read_support_filter_bzip2(a.get());
      archive_read_support_filter_xz(a.get());
      archive_read_support_filter_zstd(a.get());
      archive_read_support_format_tar(a.get());
      archive_read_support_format_gnutar(a.get());
      break;
  }
  return a;
}

// The segments of name taken relative to base, with "." dropped and ".." folded; nullopt when
// the name is absolute or climbs above the top.
std::optional<std::vector<std::string>> resolveInside(std::string_view name,
                                                      std::vector<std::string> base) {
  // Empty segments are dropped below, so without this test "/etc/x" would pass as the relative
  // "etc/x".
  if (name.starts_with('/')) return std::nullopt;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      // With base {bin}, "../lib/x" pops bin and gives {lib, x}, while "../../x" finds base empty
      // at the second ".." and is refused.
      if (base.empty()) return std::nullopt;
      base.pop_back();
    } else if (!part.empty() && part != ".") {
      base.emplace_back(part);
    }
    start = end + 1;
  }
  return base;
}

fs::path join(const fs::path& root, const std::vector<std::string>& segments) {
  fs::path out = root;
  for (const auto& s : segments) out /= s;
  return out;
}

// Compares whole path components, so "/a/bc" is not under "/a/b" as it would be with a string
// prefix. The root counts as under itself.
bool isUnder(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// The first call gives null when the name cannot be converted to the current locale, hence the
// UTF-8 attempt. An empty result has no segments, so extract skips that entry.
std::string entryName(archive_entry* entry) {
  if (const char* n = archive_entry_pathname(entry)) return n;
  if (const char* n = archive_entry_pathname_utf8(entry)) return n;
  return "";
}

// A raw stream has no useful entry name, so the output is named after the archive: "tool.gz" gives
// "tool". A file called just ".gz" keeps its name, because stripping it would leave nothing.
std::string rawOutputName(const fs::path& archive) {
  std::string name = archive.filename().string();
  for (const char* suffix : {".gz", ".xz"})
    if (name.size() > std::string_view(suffix).size() && name.ends_with(suffix))
      return name.substr(0, name.size() - std::string_view(suffix).size());
  return name;
}

// Symbolic links are checked by name while unpacking; a chain of links can still climb out
// ("a" -> "." then "b" -> "a/.."), so each one is followed on disk once everything is there.
void checkLinksOnDisk(const fs::path& root, const fs::path& shown, const std::string& fail) {
  fs::path canonicalRoot = platform::canonicalPath(root);
  platform::forEachBelow(canonicalRoot, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_symlink(ec)) return;
    // A failure to resolve the link counts the same as leaving the root, so it ends the unpacking
    // too.
    fs::path resolved = fs::weakly_canonical(entry.path(), ec);
    if (ec || !isUnder(resolved, canonicalRoot))
      throw RuntimeError(fail + "symbolic link '" +
                         entry.path().lexically_relative(canonicalRoot).string() +
                         "' points outside of " + shown.string());
  });
}

// Runs a file-system step of unpacking, raising its failure as "Cannot unpack <archive>: ...".
template <class F>
auto unpackStep(const std::string& fail, F step) {
  // Only IoError gets the prefix here; the RuntimeError of checkLinksOnDisk already carries it.
  try {
    return step();
  } catch (const IoError& e) {
    throw IoError(fail + e.message().value_or(""));
  }
}

}  // namespace

void extract(const fs::path& archiveFile, ArchiveType type, const fs::path& target) {
  const std::string fail = "Cannot unpack " + archiveFile.string() + ": ";
  // Names are joined to a link-free root, so the secure-symlinks check below only ever sees
  // links that the archive itself created.
  const fs::path root = unpackStep(fail, [&] {
    platform::createDirectories(target);
    return platform::canonicalPath(target);
  });
  bool raw = type == ArchiveType::Gz || type == ArchiveType::Xz;

  Reader in = openReader(archiveFile, type);
  if (archive_read_open_filename(in.get(), archiveFile.c_str(), kBlockSize) != ARCHIVE_OK)
    throw RuntimeError(fail + errorOf(in.get()));
  Writer out(archive_write_disk_new());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw RuntimeError(fail + errorOf(in.get()));

    std::string name = raw ? rawOutputName(archiveFile) : entryName(entry);
    auto segments = resolveInside(name, {});
    if (!segments)
      throw RuntimeError(fail + "entry '" + name + "' would land outside of " + target.string());
    if (segments->empty()) continue;  // the top folder itself ("./")

    auto fileType = archive_entry_filetype(entry);
    if (fileType == AE_IFCHR || fileType == AE_IFBLK)
      throw RuntimeError(fail + "entry '" + name + "' is a device file");
    if (const char* link = archive_entry_hardlink(entry)) {
      auto linkSegments = resolveInside(link, {});
      if (!linkSegments || linkSegments->empty())
        throw RuntimeError(fail + "hard link '" + name + "' points outside of " + target.string());
      archive_entry_set_hardlink(entry, join(root, *linkSegments).c_str());
    } else if (fileType == AE_IFLNK) {
      const char* linkTarget = archive_entry_symlink(entry);
      std::vector<std::string> parent(segments->begin(), segments->end() - 1);
      if (!linkTarget || !resolveInside(linkTarget, parent))
        throw RuntimeError(fail + "symbolic link '" + name + "' points outside of " +
                           target.string());
    }
    archive_entry_set_pathname(entry, join(root, *segments).c_str());

    checkWrite(out.get(), archive_write_header(out.get(), entry), fail);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      checkWrite(out.get(), archive_write_data_block(out.get(), block, size, offset), fail);
    }
    if (r != ARCHIVE_EOF) throw RuntimeError(fail + errorOf(in.get()));
    checkWrite(out.get(), archive_write_finish_entry(out.get()), fail);
  }
  // Folder permissions and times are applied here, after their content.
  checkWrite(out.get(), archive_write_close(out.get()), fail);
  unpackStep(fail, [&] { checkLinksOnDisk(root, target, fail); });
}

// Scans the entries in order and returns the first whose stored name equals name exactly, so "./a"
// does not match "a". No match gives nullopt, whereas an empty entry gives an empty string.
std::optional<std::string> readZipEntry(const fs::path& archiveFile, const std::string& name) {
  const std::string fail = "Cannot read " + archiveFile.string() + ": ";
  Reader in(archive_read_new());
  archive_read_support_format_zip(in.get());
  if (archive_read_open_filename(in.get(), archiveFile.c_str(), kBlockSize) != ARCHIVE_OK)
    throw RuntimeError(fail + errorOf(in.get()));
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return std::nullopt;
    if (r < ARCHIVE_WARN) throw RuntimeError(fail + errorOf(in.get()));
    if (entryName(entry) != name) continue;
    std::string content;
    char buffer[kBlockSize];
    la_ssize_t n;
    // Zero marks the end of the entry and a negative count an error, so the two are told apart
    // after the loop.
    while ((n = archive_read_data(in.get(), buffer, sizeof buffer)) > 0)
      content.append(buffer, static_cast<size_t>(n));
    if (n < 0) throw RuntimeError(fail + errorOf(in.get()));
    return content;
  }
}

void removeTree(const fs::path& path) {
  std::error_code ec;
  // The status of the path itself is taken, so a symbolic link is removed as a link and its
  // target's permissions stay untouched.
  fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) return;
  if (fs::is_directory(st)) {
    // Best effort: a folder left read-only makes removeAll fail, and that failure is raised.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code typeEc;
      // Must run before the iterator advances, since advancing opens this folder: one with mode
      // 0555 becomes 0755 first, so its content can be deleted. Links are left out because
      // is_directory and permissions both follow them, which would change a folder elsewhere.
      if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, typeEc);
    }
  }
  platform::removeAll(path);
}

}  // namespace vorn::resolver::ArchiveExtract
