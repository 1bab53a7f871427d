// What every fuzz target shares: a finding stops the run with a line saying what broke, and
// every call into the system's readers goes through `expectErrorFamily`, since an exception
// outside the vorn::Error family is a broken contract even when nothing crashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "shared/Error.hpp"

namespace vorn::fuzz {

// Prints the finding and traps, which libFuzzer records as a crash with this input.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

inline std::string text(const uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The pieces of `text` between separators, empty ones included.
inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Runs `body`; returns true when it completed, false when it threw an Error of the family.
// Any other exception is a finding.
template <class Body>
bool expectErrorFamily(const char* what, Body&& body) {
  try {
    body();
    return true;
  } catch (const Error&) {
    return false;
  } catch (const std::bad_alloc&) {
    throw;  // libFuzzer's memory limit reports it with the input
  } catch (const std::exception& e) {
    finding(std::string(what) + " threw " + typeid(e).name() + ": " + e.what());
  } catch (...) {
    finding(std::string(what) + " threw something that is no std::exception");
  }
}

}  // namespace vorn::fuzz
