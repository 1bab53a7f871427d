// libcurl's functions that the resolver calls, loaded from libcurl.so.4 on the first of them.
// A function the resolver starts to call needs its line here; the link names any that lacks one.
#define CURL_DISABLE_TYPECHECK  // the checking macros would rename the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "resolver/lazy/LazyLibrary.hpp"

namespace {
vorn::resolver::LazyLibrary curlLibrary("libcurl.so.4",
                                        "vorn needs it to download; install Debian's libcurl4");
}  // namespace

#define VORN_CURL(Ret, name, params, args) VORN_LAZY_FUNCTION(curlLibrary, Ret, name, params, args)

VORN_CURL(CURLcode, curl_global_init, (long flags), (flags))
VORN_CURL(void, curl_global_cleanup, (void), ())
VORN_CURL(char*, curl_version, (void), ())
VORN_CURL(curl_version_info_data*, curl_version_info, (CURLversion v), (v))
VORN_CURL(void, curl_free, (void* p), (p))
VORN_CURL(curl_slist*, curl_slist_append, (curl_slist * list, const char* data), (list, data))
VORN_CURL(void, curl_slist_free_all, (curl_slist * list), (list))

VORN_CURL(CURL*, curl_easy_init, (void), ())
VORN_CURL(CURL*, curl_easy_duphandle, (CURL * curl), (curl))
VORN_CURL(void, curl_easy_reset, (CURL * curl), (curl))
VORN_CURL(void, curl_easy_cleanup, (CURL * curl), (curl))
VORN_CURL(CURLcode, curl_easy_perform, (CURL * curl), (curl))
VORN_CURL(const char*, curl_easy_strerror, (CURLcode code), (code))
VORN_CURL(char*, curl_easy_escape, (CURL * curl, const char* s, int n), (curl, s, n))
VORN_CURL(char*, curl_easy_unescape, (CURL * curl, const char* s, int n, int* outn),
          (curl, s, n, outn))
VORN_CURL(CURLHcode, curl_easy_header,
          (CURL * curl, const char* name, size_t index, unsigned int origin, int request,
           curl_header** hout),
          (curl, name, index, origin, request, hout))
VORN_CURL(curl_header*, curl_easy_nextheader,
          (CURL * curl, unsigned int origin, int request, curl_header* prev),
          (curl, origin, request, prev))

VORN_CURL(CURLM*, curl_multi_init, (void), ())
VORN_CURL(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl))
VORN_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl))
VORN_CURL(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
VORN_CURL(CURLMcode, curl_multi_poll,
          (CURLM * multi, curl_waitfd extra[], unsigned int n, int timeoutMs, int* ret),
          (multi, extra, n, timeoutMs, ret))
VORN_CURL(CURLMcode, curl_multi_wait,
          (CURLM * multi, curl_waitfd extra[], unsigned int n, int timeoutMs, int* ret),
          (multi, extra, n, timeoutMs, ret))
VORN_CURL(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
VORN_CURL(CURLMcode, curl_multi_timeout, (CURLM * multi, long* ms), (multi, ms))
VORN_CURL(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
VORN_CURL(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
VORN_CURL(const char*, curl_multi_strerror, (CURLMcode code), (code))

VORN_CURL(CURLU*, curl_url, (void), ())
VORN_CURL(CURLU*, curl_url_dup, (CURLU * url), (url))
VORN_CURL(void, curl_url_cleanup, (CURLU * url), (url))
VORN_CURL(CURLUcode, curl_url_get, (CURLU * url, CURLUPart what, char** part, unsigned int flags),
          (url, what, part, flags))
VORN_CURL(CURLUcode, curl_url_set,
          (CURLU * url, CURLUPart what, const char* part, unsigned int flags),
          (url, what, part, flags))
VORN_CURL(const char*, curl_url_strerror, (CURLUcode code), (code))

// The variadic three take one argument whose type the option's number range tells, as libcurl
// itself reads it.
namespace {

enum class ArgKind { kLong, kPointer, kFunction, kOffset };

ArgKind kindOf(int option) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return ArgKind::kLong;
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return ArgKind::kPointer;
  if (option < CURLOPTTYPE_OFF_T) return ArgKind::kFunction;
  if (option < CURLOPTTYPE_BLOB) return ArgKind::kOffset;
  return ArgKind::kPointer;  // struct curl_blob*
}

template <class Fn, class Handle, class Option>
auto forwardOption(Fn real, Handle handle, Option option, va_list args) {
  switch (kindOf(static_cast<int>(option))) {
    case ArgKind::kLong:
      return real(handle, option, va_arg(args, long));
    case ArgKind::kFunction:
      return real(handle, option, va_arg(args, void (*)(void)));
    case ArgKind::kOffset:
      return real(handle, option, va_arg(args, curl_off_t));
    case ArgKind::kPointer:
      break;
  }
  return real(handle, option, va_arg(args, void*));
}

}  // namespace

// libcurl declares the named parameter before "..." as an enum; clang flags va_start on it,
// although the enum is passed as the int it is on every ABI we build for, as in libcurl's own
// definitions of these functions.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  static const auto real = curlLibrary.function<decltype(&curl_easy_setopt)>("curl_easy_setopt");
  va_list args;
  va_start(args, option);
  CURLcode code = forwardOption(real, curl, option, args);
  va_end(args);
  return code;
}

extern "C" CURLMcode(curl_multi_setopt)(CURLM* multi, CURLMoption option, ...) {
  static const auto real = curlLibrary.function<decltype(&curl_multi_setopt)>("curl_multi_setopt");
  va_list args;
  va_start(args, option);
  CURLMcode code = forwardOption(real, multi, option, args);
  va_end(args);
  return code;
}

extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  static const auto real = curlLibrary.function<decltype(&curl_easy_getinfo)>("curl_easy_getinfo");
  va_list args;
  va_start(args, info);
  CURLcode code = real(curl, info, va_arg(args, void*));  // every kind is a pointer to the answer
  va_end(args);
  return code;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
