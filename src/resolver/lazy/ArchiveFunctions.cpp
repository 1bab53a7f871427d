// libarchive's functions that the resolver calls, loaded from libarchive.so.13 on the first of
// them. A function the resolver starts to call needs its line here; the link names any that
// lacks one.
#include <archive.h>
#include <archive_entry.h>

#include "resolver/lazy/LazyLibrary.hpp"

namespace {
// libarchive 3's soname has carried 13 since 3.0.
vorn::resolver::LazyLibrary archiveLibrary(
    "libarchive.so.13", "vorn needs it to unpack Java runtimes; install Debian's libarchive13");
}  // namespace

// Each use hands the library object, the return type, the function's name, its parameters and its
// arguments to VORN_LAZY_FUNCTION. The params and args lists bring their own parentheses, so that
// their commas do not split them into further macro arguments; a function without parameters
// passes (void) and (). The args must name the parameters in the declared order: archive_read_data
// has (Archive * a, void* buf, size_t size) and therefore (a, buf, size). Types have to agree with
// archive.h and archive_entry.h, which declare the same functions.
#define VORN_ARCHIVE(Ret, name, params, args) \
  VORN_LAZY_FUNCTION(archiveLibrary, Ret, name, params, args)

using Archive = struct archive;
using Entry = struct archive_entry;

// Error access comes first, then reading, writing to disk and entry accessors. The types
// la_ssize_t, la_int64_t and __LA_MODE_T are libarchive's own, kept so that each signature fits
// the headers on any platform. A reader ends with archive_read_free and a disk writer with
// archive_write_free; the two are not interchangeable. The entry from archive_read_next_header
// belongs to the reader and is reused for the next header, so callers do not free it. Names have a
// plain and a _utf8 getter because the plain one depends on the locale and can return null when
// conversion fails.
VORN_ARCHIVE(const char*, archive_error_string, (Archive * a), (a))
VORN_ARCHIVE(int, archive_errno, (Archive * a), (a))

VORN_ARCHIVE(Archive*, archive_read_new, (void), ())
VORN_ARCHIVE(int, archive_read_support_filter_all, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_filter_bzip2, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_filter_gzip, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_filter_xz, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_filter_zstd, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_format_all, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_format_gnutar, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_format_raw, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_format_tar, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_support_format_zip, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_open_filename, (Archive * a, const char* file, size_t block),
             (a, file, block))
VORN_ARCHIVE(int, archive_read_next_header, (Archive * a, Entry** entry), (a, entry))
VORN_ARCHIVE(la_ssize_t, archive_read_data, (Archive * a, void* buf, size_t size), (a, buf, size))
VORN_ARCHIVE(int, archive_read_data_block,
             (Archive * a, const void** buf, size_t* size, la_int64_t* offset),
             (a, buf, size, offset))
VORN_ARCHIVE(int, archive_read_close, (Archive * a), (a))
VORN_ARCHIVE(int, archive_read_free, (Archive * a), (a))

VORN_ARCHIVE(Archive*, archive_write_disk_new, (void), ())
VORN_ARCHIVE(int, archive_write_disk_set_options, (Archive * a, int flags), (a, flags))
VORN_ARCHIVE(int, archive_write_header, (Archive * a, Entry* entry), (a, entry))
VORN_ARCHIVE(la_ssize_t, archive_write_data_block,
             (Archive * a, const void* buf, size_t size, la_int64_t offset), (a, buf, size, offset))
VORN_ARCHIVE(int, archive_write_finish_entry, (Archive * a), (a))
VORN_ARCHIVE(int, archive_write_close, (Archive * a), (a))
VORN_ARCHIVE(int, archive_write_free, (Archive * a), (a))

VORN_ARCHIVE(__LA_MODE_T, archive_entry_filetype, (Entry * e), (e))
VORN_ARCHIVE(__LA_MODE_T, archive_entry_mode, (Entry * e), (e))
VORN_ARCHIVE(__LA_MODE_T, archive_entry_perm, (Entry * e), (e))
VORN_ARCHIVE(la_int64_t, archive_entry_size, (Entry * e), (e))
VORN_ARCHIVE(const char*, archive_entry_pathname, (Entry * e), (e))
VORN_ARCHIVE(const char*, archive_entry_pathname_utf8, (Entry * e), (e))
VORN_ARCHIVE(const char*, archive_entry_hardlink, (Entry * e), (e))
VORN_ARCHIVE(const char*, archive_entry_hardlink_utf8, (Entry * e), (e))
VORN_ARCHIVE(const char*, archive_entry_symlink, (Entry * e), (e))
VORN_ARCHIVE(const char*, archive_entry_symlink_utf8, (Entry * e), (e))
VORN_ARCHIVE(void, archive_entry_set_pathname, (Entry * e, const char* path), (e, path))
VORN_ARCHIVE(void, archive_entry_set_hardlink, (Entry * e, const char* path), (e, path))
