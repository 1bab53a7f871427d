// How a URL becomes a path inside a cache root: the layout that coursier-based tools share, so
// a cache filled here is reused by them and the other way round.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorn::resolver::CachePath {

// The UTF-8 text with each UTF-16 unit above 128 and each of " %$&+,:;=?@<>#" written as "%"
// and the two digits unit/16 and unit%16, byte for byte as coursier names its files ("\u00FC"
// gives "%FC"; units above U+00FF give a first digit past "F"). Invalid UTF-8 reads as U+FFFD.
std::string escape(const std::string& text);

// root / escape(protocol "/" [user "@"] rest), a trailing "/" getting ".directory"; always
// inside root. Throws InvalidArgument: "No protocol found in URL <url>" (also for a protocol
// that is not a URL scheme, such as "" or "/x"), "URL <url> doesn't contain an absolute path",
// "<path> contains at least one redundant path element".
std::filesystem::path localFile(const std::filesystem::path& root, const std::string& url,
                                const std::optional<std::string>& user = std::nullopt);

// The local file of a "file:" URL ("file:/a", "file:///a"); nullopt for other protocols.
std::optional<std::filesystem::path> fileUrlPath(const std::string& url);

// True for the repository checksum files (".sha1", ".sha256", ".sha512", ".md5").
bool isChecksumFile(const std::string& url);

// The host of a URL as Url reads it ("repo.example:8080" gives "repo.example", "[::1]" stays
// bracketed), "" when there is none or the text is no URL.
std::string hostOf(const std::string& url);

}  // namespace vorn::resolver::CachePath
