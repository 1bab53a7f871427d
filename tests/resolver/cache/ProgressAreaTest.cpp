#include <gtest/gtest.h>

#include "resolver/cache/ProgressArea.hpp"

namespace vorn::resolver {
namespace {

struct Frame {
  std::vector<std::string> lines;
  int columns;
  int rows;
};

// Frames drawn one after another, and the text of the last one.
struct AreaCase {
  const char* label;
  std::vector<Frame> frames;
  std::string last;
};

const AreaCase kAreaCases[] = {
    {"first frame: the lines, each line's rest erased, the cursor left on the last",
     {{{"a", "b"}, 40, 10}},
     "a\x1b[K\nb\x1b[K"},
    {"next frame: back to the first row, overwritten in place (no erasing of the screen)",
     {{{"a", "b"}, 40, 10}, {{"c", "d"}, 40, 10}},
     "\r\x1b[1Ac\x1b[K\nd\x1b[K"},
    {"lines cut to the width, between characters",
     {{{"abcdef", "\u00e9\u00e9\u00e9\u00e9\u00e9"}, 4, 10}},
     "abcd\x1b[K\n\u00e9\u00e9\u00e9\u00e9\x1b[K"},
    {"no more lines than rows", {{{"a", "b", "c"}, 40, 2}}, "a\x1b[K\nb\x1b[K"},
    {"rows of a longer frame below the new one erased, the cursor back on its last line",
     {{{"a", "b", "c"}, 40, 10}, {{"d"}, 40, 10}},
     "\r\x1b[2Ad\x1b[K\n\x1b[K\n\x1b[K\x1b[2A"},
    {"a window made narrower reflowed the longer lines onto more rows",
     {{{std::string(30, 'x'), std::string(10, 'y')}, 40, 10}, {{"z", "w"}, 20, 10}},
     "\r\x1b[2Az\x1b[K\nw\x1b[K\n\x1b[K\x1b[1A"},
    {"a wider window reflows nothing",
     {{{std::string(30, 'x'), "y"}, 40, 10}, {{"z"}, 80, 10}},
     "\r\x1b[1Az\x1b[K\n\x1b[K\x1b[1A"},
};

TEST(ProgressAreaTest, RedrawsInPlaceWithinTheWindow) {
  for (const auto& c : kAreaCases) {
    SCOPED_TRACE(c.label);
    ProgressArea area;
    std::string last;
    for (const auto& f : c.frames) last = area.frame(f.lines, f.columns, f.rows);
    EXPECT_EQ(last, c.last);
  }
}

TEST(ProgressAreaTest, ClearingErasesEveryRowAndReturnsToTheStart) {
  ProgressArea area;
  EXPECT_EQ(area.clear(40), "");  // nothing drawn
  area.frame({"a", "b"}, 40, 10);
  EXPECT_EQ(area.clear(40), "\r\x1b[1A\x1b[K\n\x1b[K\x1b[1A");
  EXPECT_EQ(area.clear(40), "");
  area.frame({"a"}, 40, 10);
  EXPECT_EQ(area.clear(40), "\r\x1b[K");
  EXPECT_EQ(area.frame({"b"}, 40, 10), "b\x1b[K");  // drawn where the cleared area began
}

}  // namespace
}  // namespace vorn::resolver
