// Pictures of real windows for the README and the walk-through: the pixels of
// a screen rectangle, as the display shows them, saved as a 24-bit BMP.
#pragma once
#include <windows.h>

#include <string>

namespace qvlcapture {

// The window's rectangle on the screen, frame included.
RECT AreaOf(HWND window);
// The smallest rectangle holding both.
RECT Union(const RECT& a, const RECT& b);

// Repaints the windows (frames included), lets the display settle, and
// saves the rectangle's pixels to `bmpPath`. False when nothing was written.
bool Save(const RECT& area, const std::string& bmpPath, HWND repaint1, HWND repaint2 = nullptr);

} // namespace qvlcapture
