// The files a cache entry X keeps beside it: ".X.part" while it downloads, "X.lock" while a
// process works on it, its "X.sha1", and the ".X.checked" and ".X.error" markers of a changing
// file; with the checks a fetch makes on them.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::resolver::CacheEntryFiles {

std::filesystem::path partFile(const std::filesystem::path& f);     // ".X.part"
std::filesystem::path lockFile(const std::filesystem::path& f);     // "X.lock"
std::filesystem::path checkedFile(const std::filesystem::path& f);  // ".X.checked"
std::filesystem::path errorFile(const std::filesystem::path& f);    // ".X.error"
std::filesystem::path sha1File(const std::filesystem::path& f);     // "X.sha1"

// Removes the file if it is there; a failure is ignored (the next fetch tries again).
void removeQuietly(const std::filesystem::path& p);
// Creates the file (and its folders) if missing and sets its time to now; failures ignored.
void touch(const std::filesystem::path& p);
// Whether the marker exists and, with a time to live, was touched less than that long ago.
bool isFresh(const std::filesystem::path& marker,
             const std::optional<std::chrono::milliseconds>& ttl);
// A server's time as a file time.
std::filesystem::file_time_type fileTimeOf(std::time_t t);

// The SHA-1 of the file in lower-case hex; nullopt when it cannot be read.
std::optional<std::string> sha1OfFile(const std::filesystem::path& file);
// The first whitespace-separated token of 40 hex digits, in lower case; nullopt when the file
// holds none (an empty file, an HTML page served in its place).
std::optional<std::string> expectedSha1(const std::filesystem::path& sumFile);

}  // namespace vorn::resolver::CacheEntryFiles
