// The resolver's C libraries (libcurl, libarchive, OpenSSL's libcrypto) are opened on the first
// call into them rather than at start: with their own dependencies they are dozens of shared
// objects, and the launcher's warm road never downloads, unpacks or hashes anything. Each
// library's functions are defined here under their own names (one line each, see
// VORN_LAZY_FUNCTION) and forward to the library's own definitions.
#pragma once

#include <mutex>

namespace vorn::resolver {

class LazyLibrary {
 public:
  // `soname` as the loader finds it; `hint` ends the error text (what needs it, what to install).
  constexpr LazyLibrary(const char* soname, const char* hint) : soname_(soname), hint_(hint) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The library's definition of `name`, opening the library on first use. Throws RuntimeError
  // "Cannot load native library <soname>: <reason> (<hint>)" or "Cannot find <name> in <soname>:
  // <reason> (<hint>)".
  template <class Fn>
  Fn function(const char* name) {
    return reinterpret_cast<Fn>(symbol(name));
  }

 private:
  void* symbol(const char* name);

  const char* soname_;
  const char* hint_;
  std::mutex opening_;  // a mutex, not a once_flag: a failed open must let a later call retry
  void* handle_ = nullptr;
};

}  // namespace vorn::resolver

// Defines the C function `name` of `lib` with the parameter list `params` (as the library's
// header declares it; a difference fails to compile) forwarding the names in `args`.
#define VORN_LAZY_FUNCTION(lib, Ret, name, params, args)               \
  extern "C" Ret(name) params {                                        \
    static const auto real = (lib).function<decltype(&(name))>(#name); \
    return real args;                                                  \
  }
