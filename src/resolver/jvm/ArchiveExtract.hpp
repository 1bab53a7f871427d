// Unpacking downloaded archives with libarchive. An archive is outside input: every entry is
// checked so that nothing is written, linked or pointed to outside the target folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "resolver/jvm/ArchiveType.hpp"

namespace vorn::resolver::ArchiveExtract {

// Unpacks archive into target (created when missing), keeping permissions, modification times
// and symbolic links. Refuses absolute names, names escaping through "..", hard links to such
// names, symbolic links whose target leaves the folder, and device files. Throws RuntimeError
// "Cannot unpack <archive>: <why>" (an IoError when the file system refused, a plain file where
// target should be among them), also for a write refused on the way (a full disk) or a
// permission that could not be restored; target may then hold part of the content (unpack
// into a scratch folder and rename it into place).
void extract(const std::filesystem::path& archive, ArchiveType type,
             const std::filesystem::path& target);

// The bytes of one member of a zip (a jar), nullopt when it has none of that name. Throws
// RuntimeError "Cannot read <archive>: <why>" for an unreadable archive.
std::optional<std::string> readZipEntry(const std::filesystem::path& archive,
                                        const std::string& name);

// Removes a folder tree, first making its folders writable (unpacked runtimes hold read-only
// folders that would otherwise block the removal). Nothing when it does not exist. Throws
// IoError "Cannot remove <path>: <why>".
void removeTree(const std::filesystem::path& path);

}  // namespace vorn::resolver::ArchiveExtract
