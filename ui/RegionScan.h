// Window regions cut out of bitmaps, one row at a time.
//
// A region is the union of horizontal runs: in each row, every stretch of
// pixels that belongs to the shape becomes a rectangle one pixel high. Runs
// never continue into the next row, and a run that reaches the right edge ends
// at the scanned width:
//
//   row 0:  K K A A A K      -> (2,0)-(5,1)
//   row 1:  A A K K A A      -> (0,1)-(2,2) and (4,1)-(6,2)
//   row 2:  K K K K K K      -> nothing
//
// The scanners are pure functions of a pixel reader, so they are tested
// without a window; `PixelsOf` reads a bitmap once into memory for them.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace qv::ui {

// True for a pixel (x, y) that belongs to the shape.
using PixelTest = std::function<bool(int x, int y)>;

// The runs of a width x height area, rows scanned from the top.
std::vector<RECT> ScanRuns(int width, int height, const PixelTest& inShape);

// A bitmap's pixels, row by row from the top (0x00BBGGRR, as COLORREF).
struct BitmapPixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Reads `bitmap` (any kind) through a 32-bit copy; empty for none.
BitmapPixels PixelsOf(HBITMAP bitmap);

// A region of the given rectangles (an empty region for none); the caller owns it.
HRGN RegionFromRects(const std::vector<RECT>& rects);

}  // namespace qv::ui
