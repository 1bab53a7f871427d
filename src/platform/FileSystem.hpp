// Folder and path operations that raise IoError naming the path, for callers that must not let a
// std::filesystem_error (or an unnamed system error) escape the error family.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace vorn::platform {

// Creates the folder and any missing parents; nothing when it is already a folder. Throws
// IoError "Cannot create folder <path>: <why>" (a plain file in the way among them).
void createDirectories(const std::filesystem::path& folder);

// Removes a file or a whole tree; nothing when it does not exist. Throws IoError
// "Cannot remove <path>: <why>".
void removeAll(const std::filesystem::path& path);

// Renames from to to (replacing an empty folder or a file there, as rename(2) does). Throws
// IoError "Cannot rename <from> to <to>: <why>".
void renamePath(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether something exists at path, following symbolic links (a dangling link does not
// exist). Throws IoError "Cannot read the status of <path>: <why>" when that cannot be told.
bool pathExists(const std::filesystem::path& path);

// Whether path is a folder, following symbolic links; false when nothing is there. Throws
// IoError as pathExists does.
bool isDirectory(const std::filesystem::path& path);

// The entries of a folder, in the order the system lists them. Throws IoError
// "Cannot list <folder>: <why>".
std::vector<std::filesystem::path> listDirectory(const std::filesystem::path& folder);

// Calls visit for every entry below root, depth first, without following symbolic links.
// Throws IoError "Cannot list <root>: <why>"; what visit throws passes through.
void forEachBelow(const std::filesystem::path& root,
                  const std::function<void(const std::filesystem::directory_entry&)>& visit);

// The path with symbolic links, "." and ".." resolved; it must exist. Throws IoError
// "Cannot resolve <path>: <why>".
std::filesystem::path canonicalPath(const std::filesystem::path& path);

// The path joined to the current folder when relative (unchanged when absolute). Throws IoError
// "Cannot read the current folder: <why>" (it may have been removed).
std::filesystem::path absolutePath(const std::filesystem::path& path);

// The current folder. Throws IoError as absolutePath does.
std::filesystem::path currentDirectory();

// Gives to the modification time of from. Throws IoError "Cannot copy the modification time
// of <from> to <to>: <why>".
void copyModificationTime(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vorn::platform
