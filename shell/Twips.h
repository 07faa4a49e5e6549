#pragma once
// Layout lengths are twips in the settings files; widgets work in pixels (15 twips a pixel at 96 dpi).
#include <QtGlobal>
#include <cmath>

namespace Twips {
inline constexpr int PerPixel = 15;
inline int toPixels(double twips) { return int(std::lround(twips / PerPixel)); }
inline int fromPixels(int pixels) { return pixels * PerPixel; }
}  // namespace Twips
