// The area of a terminal that the progress display redraws in place: each frame's lines
// replace the previous frame's row by row, clipped to the terminal's current size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn::resolver {

class ProgressArea {
 public:
  // The text that replaces the area drawn so far with these lines, for a terminal of this many
  // columns and rows (rows <= 0: unknown). Each line is cut to the width and at most `rows`
  // lines are drawn, so that nothing wraps or scrolls out of reach of the next frame. Lines are
  // overwritten and their rest erased one by one, never by erasing the screen below the area:
  // at the screen's top that erases the whole screen, which some terminals (tmux) then keep
  // in their scrollback, once per frame. The cursor stays on the area's last line.
  std::string frame(const std::vector<std::string>& lines, int columns, int rows);
  // The text that erases the area, leaving the cursor at its start for what comes next.
  std::string clear(int columns) { return frame({}, columns, 0); }

 private:
  // How many rows the drawn lines take now: a terminal that became narrower has reflowed
  // each longer line onto several rows (as tmux and most terminals do).
  int drawnRows(int columns) const;

  std::vector<std::size_t> drawn_;  // columns of each line on screen
  int width_ = 0;                   // the width they were drawn at
};

}  // namespace vorn::resolver
