// Archive extraction on arbitrary bytes. The first byte picks the archive type, the rest is the
// archive. Each input unpacks into a fresh folder inside a scratch folder of its own, removed
// afterwards. Beyond not crashing: nothing may appear outside the target folder (the scratch
// folder holds the target alone afterwards), and no symbolic link left in the target may
// resolve to a place outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.hpp"
#include "resolver/jvm/ArchiveExtract.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using namespace vorn::resolver;

constexpr ArchiveType kTypes[] = {ArchiveType::Zip,  ArchiveType::Tar, ArchiveType::Tgz,
                                  ArchiveType::Tbz2, ArchiveType::Txz, ArchiveType::Tzst,
                                  ArchiveType::Gz,   ArchiveType::Xz};

bool isUnder(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// Anything in `scratch` besides the archive, the target and the two folders above it (so a
// climb of up to three levels shows), and, after an extraction that succeeded, every link of
// the target that leads outside it (a refused one may leave part of its content, which the
// caller removes).
void checkConfined(const fs::path& scratch, const fs::path& archive, const fs::path& target,
                   bool extracted) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(scratch, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == target) {
      it.disable_recursion_pending();
    } else if (p != archive && p != target.parent_path() &&
               p != target.parent_path().parent_path()) {
      fuzz::finding("extraction wrote outside its folder: " + p.string());
    }
  }
  if (!extracted) return;
  if (!fs::is_directory(fs::symlink_status(target, ec))) {
    if (fs::exists(fs::symlink_status(target, ec)))
      fuzz::finding("the target folder was replaced by another kind of file");
    return;
  }
  const fs::path root = fs::canonical(target);
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) continue;
    std::error_code resolveError;
    fs::path resolved = fs::weakly_canonical(it->path(), resolveError);
    if (!resolveError && !isUnder(resolved, root))
      fuzz::finding("a symbolic link left in the target leads out: " + it->path().string() +
                    " -> " + resolved.string());
  }
}

// What an extraction must leave as it was outside its folder: mode, owner, links, size, times.
struct Stamp {
  mode_t mode;
  uid_t uid;
  nlink_t links;
  off_t size;
  timespec modified;
  bool operator==(const Stamp& o) const {
    return mode == o.mode && uid == o.uid && links == o.links && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

std::vector<Stamp> stamps(const std::vector<fs::path>& paths) {
  std::vector<Stamp> out;
  for (const auto& p : paths) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) fuzz::finding("gone: " + p.string());
    out.push_back({st.st_mode, st.st_uid, st.st_nlink, st.st_size, st.st_mtim});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ArchiveType type = kTypes[data[0] % std::size(kTypes)];
  std::string pattern = (fs::temp_directory_path() / "vorn-archive-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fuzz::finding("no scratch folder");
  const fs::path scratch(pattern);
  const fs::path archive = scratch / ("input." + archiveTypeName(type));
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const fs::path target = scratch / "a" / "b" / "out";
  fs::create_directories(target);
  const std::vector<fs::path> outside{scratch, scratch / "a", scratch / "a" / "b", archive};
  const std::vector<Stamp> before = stamps(outside);
  const bool extracted = fuzz::expectErrorFamily(
      "ArchiveExtract::extract", [&] { ArchiveExtract::extract(archive, type, target); });
  checkConfined(scratch, archive, target, extracted);
  if (stamps(outside) != before) fuzz::finding("extraction changed a file outside its folder");
  if (type == ArchiveType::Zip) {
    fuzz::expectErrorFamily("ArchiveExtract::readZipEntry",
                            [&] { (void)ArchiveExtract::readZipEntry(archive, "index.json"); });
  }
  fuzz::expectErrorFamily("ArchiveExtract::removeTree",
                          [&] { ArchiveExtract::removeTree(scratch); });
  std::error_code ec;
  if (fs::exists(fs::symlink_status(scratch, ec))) {
    fs::remove_all(scratch, ec);
    fuzz::finding("removeTree left the folder in place");
  }
  return 0;
}
