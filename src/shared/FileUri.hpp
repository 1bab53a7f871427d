// Local file URIs ("file:///a%20b"): the one encoder and its reader. Bytes outside the URI
// path characters (RFC 3986 unreserved, sub-delims, ":", "@", "/") are percent-encoded in
// upper-case hex.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::FileUri {

enum class DirectorySlash {
  // The path's text as it is: what a JSON path value writes and reads back unchanged.
  Omit,
  // A "/" ends the URI when the path names an existing directory, as the Java runtime's
  // Path.toUri gives it (the interpolated PWD_URI).
  ForDirectory,
};

// "file://" then the percent-encoded text of the absolute `path`.
std::string encode(const std::filesystem::path& path, DirectorySlash slash);

// The path a local file URI names, repeated "/" merged and a trailing "/" dropped. Throws
// InvalidArgument "<why>: <uri>" for illegal characters, another scheme, an authority, a query
// or fragment, a relative or opaque form, a malformed escape or an escaped NUL.
std::filesystem::path decode(const std::string& uri);

// `text` with repeated "/" merged and a trailing "/" dropped (a lone "/" stays).
std::string collapseSlashes(std::string_view text);

}  // namespace vorn::FileUri
