/*
 * Checks that LazyLibrary finds a function in a shared library by name, and that a failure
 * explains itself. Constructing one with an unknown library is not an error; the failure comes
 * when a function is requested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resolver/lazy/LazyLibrary.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using StrlenFn = size_t (*)(const char*);

// The function is looked up but not called, so StrlenFn can serve for any name. Exceptions other
// than RuntimeError escape and fail the test.
std::string errorOf(LazyLibrary& library, const char* name) {
  try {
    library.function<StrlenFn>(name);
  } catch (const RuntimeError& e) {
    return e.message().value_or("");
  }
  return "no error";
}

TEST(LazyLibraryTest, FindsTheLibrarysOwnDefinition) {
  LazyLibrary libc("libc.so.6", "needed here");
  EXPECT_EQ(libc.function<StrlenFn>("strlen")("four"), 4u);
}

TEST(LazyLibraryTest, AMissingLibraryOrFunctionSaysWhatAndWhy) {
  LazyLibrary missing("libvorn-no-such-library.so.7", "vorn needs it to test; install nothing");
  std::string text = errorOf(missing, "strlen");
  // The middle of the message is the dynamic loader's own text, so the checks cover its start, a
  // known phrase and the closing hint.
  EXPECT_THAT(text, StartsWith("Cannot load native library libvorn-no-such-library.so.7: "));
  EXPECT_THAT(text, HasSubstr("cannot open shared object file"));
  EXPECT_THAT(text, ::testing::EndsWith(" (vorn needs it to test; install nothing)"));
  // Every call tries again rather than remembering the failure.
  EXPECT_EQ(errorOf(missing, "strlen"), text);

  // This library does load, so the failure comes from the search for the function and has its own
  // wording.
  LazyLibrary libc("libc.so.6", "hint");
  text = errorOf(libc, "vorn_no_such_function");
  EXPECT_THAT(text, StartsWith("Cannot find vorn_no_such_function in libc.so.6: "));
  EXPECT_THAT(text, ::testing::EndsWith(" (hint)"));
}

}  // namespace
}  // namespace vorn::resolver
