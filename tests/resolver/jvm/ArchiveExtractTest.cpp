#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "resolver/jvm/ArchiveExtract.hpp"
#include "shared/Error.hpp"
#include "support/FixtureArchive.hpp"
#include "support/JvmTestSupport.hpp"
#include "support/SmallDisk.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;
using testing::FixtureFormat;

std::string unpackError(const fs::path& archive, ArchiveType type, const fs::path& target) {
  try {
    ArchiveExtract::extract(archive, type, target);
  } catch (const Error& e) {
    return e.message().value_or("");
  }
  return "(no error)";
}

class ArchiveExtractTest : public ::testing::TestWithParam<FixtureFormat> {
 protected:
  ArchiveType type() const {
    switch (GetParam()) {
      case FixtureFormat::Zip:
        return ArchiveType::Zip;
      case FixtureFormat::TarBz2:
        return ArchiveType::Tbz2;
      case FixtureFormat::TarXz:
        return ArchiveType::Txz;
      case FixtureFormat::TarZst:
        return ArchiveType::Tzst;
      default:
        return ArchiveType::Tgz;
    }
  }
  bool isTar() const { return GetParam() != FixtureFormat::Zip; }
  fs::path write(const std::vector<ArchiveMember>& members) {
    fs::path file = tmp / ("a." + archiveTypeName(type()));
    testing::writeArchive(file, GetParam(), members);
    return file;
  }
  testing::TempDir tmp;
};

TEST_P(ArchiveExtractTest, KeepsPermissionsAndLinks) {
  auto members = testing::fakeRuntime("jdk-17.0.9", "17.0.9");
  members.push_back(ArchiveMember::file("jdk-17.0.9/lib/data", "x", 0600));
  members.push_back(ArchiveMember::symlink("jdk-17.0.9/lib/up", "../bin/java"));
  if (isTar())
    members.push_back(ArchiveMember::hardlink("jdk-17.0.9/lib/hard", "jdk-17.0.9/release"));
  fs::path target = tmp / "out";
  ArchiveExtract::extract(write(members), type(), target);

  fs::path home = target / "jdk-17.0.9";
  EXPECT_EQ(fs::status(home / "bin" / "java").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(home / "lib" / "data").permissions() & fs::perms::all,
            static_cast<fs::perms>(0600));
  ASSERT_TRUE(fs::is_symlink(home / "bin" / "java-link"));
  EXPECT_EQ(fs::read_symlink(home / "bin" / "java-link"), "java");
  EXPECT_EQ(fs::read_symlink(home / "lib" / "up"), "../bin/java");
  EXPECT_EQ(testing::readText(home / "release"), "JAVA_VERSION=\"17.0.9\"\n");
  if (isTar()) {
    EXPECT_EQ(testing::readText(home / "lib" / "hard"), "JAVA_VERSION=\"17.0.9\"\n");
    EXPECT_TRUE(fs::equivalent(home / "lib" / "hard", home / "release"));
  }
}

TEST_P(ArchiveExtractTest, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    std::string label;
    std::vector<ArchiveMember> members;
    std::string why;  // after "Cannot unpack <archive>: "
  };
  fs::path target = tmp / "deep" / "out";
  std::vector<Case> cases = {
      {"dot-dot",
       {ArchiveMember::file("jdk/../../evil", "x")},
       "entry 'jdk/../../evil' would land outside of " + target.string()},
      {"absolute",
       {ArchiveMember::file((tmp / "evil").string(), "x")},
       "entry '" + (tmp / "evil").string() + "' would land outside of " + target.string()},
      {"link up",
       {ArchiveMember::symlink("jdk/link", "../../evil")},
       "symbolic link 'jdk/link' points outside of " + target.string()},
      {"absolute link",
       {ArchiveMember::symlink("jdk/passwd", "/etc/passwd")},
       "symbolic link 'jdk/passwd' points outside of " + target.string()},
      {"link chain",
       {ArchiveMember::symlink("here", "."), ArchiveMember::symlink("up", "here/..")},
       "symbolic link 'up' points outside of " + target.string()},
  };
  if (isTar()) {
    cases.push_back({"hard link up",
                     {ArchiveMember::hardlink("jdk/hard", "../evil")},
                     "hard link 'jdk/hard' points outside of " + target.string()});
    // Inside by name, but "up" leads out on disk: libarchive refuses to link through it.
    cases.push_back({"hard link through a link chain",
                     {ArchiveMember::symlink("here", "."), ArchiveMember::symlink("up", "here/.."),
                      ArchiveMember::hardlink("jdk/hard", "up/outside")},
                     "Cannot extract through symlink " + (target / "up" / "outside").string()});
  }
  testing::writeText(tmp / "deep" / "outside", "not the archive's");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path archive = write(c.members);
    ArchiveExtract::removeTree(target);
    EXPECT_EQ(unpackError(archive, type(), target),
              "Cannot unpack " + archive.string() + ": " + c.why);
    EXPECT_FALSE(fs::exists(tmp / "evil"));
    EXPECT_FALSE(fs::exists(tmp / "deep" / "evil"));
    EXPECT_EQ(fs::hard_link_count(tmp / "deep" / "outside"), 1u);
  }
}

TEST_P(ArchiveExtractTest, RemovesReadOnlyTrees) {
  std::vector<ArchiveMember> members = {ArchiveMember::dir("jdk/", 0555),
                                        ArchiveMember::dir("jdk/legal/", 0555),
                                        ArchiveMember::file("jdk/legal/LICENSE", "l", 0444)};
  fs::path target = tmp / "out";
  ArchiveExtract::extract(write(members), type(), target);
  EXPECT_EQ(fs::status(target / "jdk" / "legal").permissions() & fs::perms::all,
            static_cast<fs::perms>(0555));
  ArchiveExtract::removeTree(target);
  EXPECT_FALSE(fs::exists(target));
}

// The file system's refusals read like the archive's own: "Cannot unpack <archive>: ...".
TEST(ArchiveExtractFileSystemTest, AFileInTheWayOfTheTargetCannotBeUnpackedInto) {
  testing::TempDir tmp;
  const fs::path archive = tmp / "a.tgz";
  testing::writeArchive(archive, FixtureFormat::TarGz, {ArchiveMember::file("jdk/release", "x")});
  const fs::path file = tmp.write("file", "in the way");
  struct Case {
    const char* label;
    fs::path target;
  };
  const Case cases[] = {{"the target is a file", file}, {"below a file", file / "out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(unpackError(archive, ArchiveType::Tgz, c.target),
              "Cannot unpack " + archive.string() + ": Cannot create folder " + c.target.string() +
                  ": Not a directory");
  }
  EXPECT_EQ(testing::readText(file), "in the way");
  EXPECT_EQ(testing::errorOf([&] { ArchiveExtract::removeTree(file / "out"); }), "(no error)");
}

// A disk that fills up while unpacking: the first refused write fails the unpacking, instead
// of leaving files of the right size that hold only zeros.
TEST(ArchiveExtractFileSystemTest, AFullDiskFailsTheUnpacking) {
  testing::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  testing::TempDir tmp;
  const fs::path archive = tmp / "a.tgz";
  testing::writeArchive(archive, FixtureFormat::TarGz,
                        {ArchiveMember::file("jdk/lib/modules", std::string(512 * 1024, 'm')),
                         ArchiveMember::file("jdk/bin/java", "#!/bin/sh\n", 0755)});
  EXPECT_EQ(unpackError(archive, ArchiveType::Tgz, disk / "out"),
            "Cannot unpack " + archive.string() + ": Write failed: No space left on device");
  EXPECT_FALSE(fs::exists(disk / "out" / "jdk" / "bin" / "java"));
}

std::string formatName(const ::testing::TestParamInfo<FixtureFormat>& info) {
  static const char* const kNames[] = {"TarGz", "Zip", "TarBz2", "TarXz", "TarZst"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveExtractTest,
                         ::testing::Values(FixtureFormat::TarGz, FixtureFormat::Zip,
                                           FixtureFormat::TarBz2, FixtureFormat::TarXz,
                                           FixtureFormat::TarZst),
                         formatName);

TEST(ArchiveExtractRawTest, AGzipHoldsOneFileNamedAfterIt) {
  testing::TempDir tmp;
  fs::path gz = tmp / "tool.gz";
  {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_raw(a.get());
    archive_write_add_filter_gzip(a.get());
    ASSERT_EQ(archive_write_open_filename(a.get(), gz.c_str()), ARCHIVE_OK);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(),
                                                               archive_entry_free);
    archive_entry_set_pathname(e.get(), "tool");
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_size(e.get(), 5);
    ASSERT_EQ(archive_write_header(a.get(), e.get()), ARCHIVE_OK);
    archive_write_data(a.get(), "hello", 5);
    archive_write_close(a.get());
  }
  ArchiveExtract::extract(gz, ArchiveType::Gz, tmp / "out");
  EXPECT_EQ(testing::readText(tmp / "out" / "tool"), "hello");
  EXPECT_EQ(fs::status(tmp / "out" / "tool").permissions() & fs::perms::owner_read,
            fs::perms::owner_read);
}

TEST(ArchiveExtractZipTest, ReadsOneEntryOfAJar) {
  testing::TempDir tmp;
  fs::path jar = tmp / "index.jar";
  testing::writeArchive(jar, FixtureFormat::Zip,
                        {ArchiveMember::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"),
                         ArchiveMember::file("index.json", "{}")});
  EXPECT_EQ(ArchiveExtract::readZipEntry(jar, "index.json"), "{}");
  EXPECT_EQ(ArchiveExtract::readZipEntry(jar, "other.json"), std::nullopt);
  testing::writeText(tmp / "broken.jar", "not a zip");
  try {
    ArchiveExtract::readZipEntry(tmp / "broken.jar", "index.json");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message()->starts_with("Cannot read " + (tmp / "broken.jar").string() + ": "))
        << *e.message();
  }
}

}  // namespace
}  // namespace vorn::resolver
