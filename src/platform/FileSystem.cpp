/*
 * Wraps std::filesystem calls in their error_code forms and turns a reported error into an IoError
 * that names the path. Each function keeps its own error_code and shares no state with the others.
 * Results are returned only after that code, or the file status, has been checked.
 */
#include "platform/FileSystem.hpp"

#include <system_error>

#include "shared/Error.hpp"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const std::error_code& ec) {
  throw IoError(what + ": " + ec.message());
}

}  // namespace

void createDirectories(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories reports no error for an existing non-folder at the last segment.
  if (!ec && !fs::is_directory(folder, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) fail("Cannot create folder " + folder.string(), ec);
}

void removeAll(const fs::path& path) {
  std::error_code ec;
  // A missing path is no error here. A failure partway does not bring back entries already
  // removed.
  fs::remove_all(path, ec);
  if (ec) fail("Cannot remove " + path.string(), ec);
}

void renamePath(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) fail("Cannot rename " + from.string() + " to " + to.string(), ec);
}

bool pathExists(const fs::path& path) {
  std::error_code ec;
  // status sets ec for a missing path too, so the check below goes by the status type: a missing
  // file is a known status and gives false, while a refused lookup is unknown and throws.
  fs::file_status st = fs::status(path, ec);
  // Known covers "not there" (a missing segment, or a file where a folder should be).
  if (!fs::status_known(st)) fail("Cannot read the status of " + path.string(), ec);
  return fs::exists(st);
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // Known covers "not there" (a missing segment, or a file where a folder should be).
  if (!fs::status_known(st)) fail("Cannot read the status of " + path.string(), ec);
  return fs::is_directory(st);
}

std::vector<fs::path> listDirectory(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // An error also ends the loop, so ec is looked at again afterwards; a listing cut short throws
  // instead of returning a partial result.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    out.push_back(it->path());
  if (ec) fail("Cannot list " + folder.string(), ec);
  return out;
}

void forEachBelow(const fs::path& root,
                  const std::function<void(const fs::directory_entry&)>& visit) {
  std::error_code ec;
  // Without the option to skip refused folders, one unreadable subfolder ends the walk with an
  // error, after visit has already run for the earlier entries.
  fs::recursive_directory_iterator it(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) visit(*it);
  if (ec) fail("Cannot list " + root.string(), ec);
}

fs::path canonicalPath(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) fail("Cannot resolve " + path.string(), ec);
  return out;
}

fs::path absolutePath(const fs::path& path) {
  if (path.is_absolute()) return path;
  // Only joined, not normalized: "../a" under "/work" gives "/work/../a".
  return currentDirectory() / path;
}

fs::path currentDirectory() {
  std::error_code ec;
  fs::path out = fs::current_path(ec);
  if (ec) fail("Cannot read the current folder", ec);
  return out;
}

void copyModificationTime(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  auto time = fs::last_write_time(from, ec);
  // Runs only after a good read, since a successful write would clear ec and hide the first error.
  if (!ec) fs::last_write_time(to, time, ec);
  if (ec) {
    fail("Cannot copy the modification time of " + from.string() + " to " + to.string(), ec);
  }
}

}  // namespace vorn::platform
