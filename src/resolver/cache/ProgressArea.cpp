#include "resolver/cache/ProgressArea.hpp"

#include <algorithm>

#include "shared/Utf8.hpp"

namespace vorn::resolver {

namespace {

// "ESC [ n <code>"; nothing for n = 0, which terminals read as 1.
std::string csi(int n, char code) {
  std::string out;
  if (n <= 0) return out;
  // Appended piece by piece: g++ 12's -O3 misreads `"literal" + std::string&&` as an
  // overlapping copy (-Wrestrict).
  out += "\x1b[";
  out += std::to_string(n);
  out += code;
  return out;
}

constexpr const char* kEraseLineRest = "\x1b[K";

}  // namespace

int ProgressArea::drawnRows(int columns) const {
  int rows = 0;
  for (std::size_t c : drawn_) {
    bool reflowed = columns > 0 && columns < width_ && c > static_cast<std::size_t>(columns);
    rows += reflowed ? static_cast<int>((c + columns - 1) / static_cast<std::size_t>(columns)) : 1;
  }
  return rows;
}

std::string ProgressArea::frame(const std::vector<std::string>& lines, int columns, int rows) {
  const int width = std::max(columns, 1);
  const int before = drawnRows(width);
  std::string out;
  if (before > 0) {  // to the area's first row
    out += '\r';
    out += csi(before - 1, 'A');
  }

  const std::size_t shown =
      rows > 0 ? std::min(lines.size(), static_cast<std::size_t>(rows)) : lines.size();
  std::vector<std::size_t> drawn;
  for (std::size_t i = 0; i < shown; ++i) {
    std::string line(Utf8::firstCodePoints(lines[i], static_cast<std::size_t>(width)));
    drawn.push_back(Utf8::countCodePoints(line));
    if (i > 0) out += "\n";
    out += line + kEraseLineRest;
  }
  // Rows of the previous frame below the new last line: erased, then back up.
  const int now = static_cast<int>(shown);
  if (before > now) {
    if (now == 0) out += kEraseLineRest;
    for (int r = std::max(now, 1); r < before; ++r) out += std::string("\n") + kEraseLineRest;
    out += csi(before - std::max(now, 1), 'A');
  }
  drawn_ = std::move(drawn);
  width_ = width;
  return out;
}

}  // namespace vorn::resolver
