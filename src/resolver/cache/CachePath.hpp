// How a URL becomes a path inside a cache root: the layout that coursier-based tools share, so
// a cache filled here is reused by them and the other way round.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorn::resolver::CachePath {

// "%XX" (upper-case hex) for every character of " %$&+,:;=?@<>#" and every byte above 127.
std::string escape(const std::string& text);

// root / escape(protocol "/" [user "@"] rest), a trailing "/" getting ".directory".
// Throws InvalidArgument: "No protocol found in URL <url>", "URL <url> doesn't contain an
// absolute path", "<path> contains at least one redundant path element".
std::filesystem::path localFile(const std::filesystem::path& root, const std::string& url,
                                const std::optional<std::string>& user = std::nullopt);

// The local file of a "file:" URL ("file:/a", "file:///a"); nullopt for other protocols.
std::optional<std::filesystem::path> fileUrlPath(const std::string& url);

// True for the repository checksum files (".sha1", ".sha256", ".sha512", ".md5").
bool isChecksumFile(const std::string& url);

// The host of an http(s) URL ("repo.example:8080" gives "repo.example"), "" when none.
std::string hostOf(const std::string& url);

}  // namespace vorn::resolver::CachePath
