#pragma once
// What the canvases share for placing text without rich runs: the plain word wrap, the angle of
// a rotation code and the centre of an aligned box.

#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace Quadrivon {

// Greedy word wrap of one line at blanks: words join while AWidthOf(candidate) stays within
// AWidth; a word wider than the line stays whole on a line of its own.
template <typename TMeasure>
std::vector<std::u16string> WrapAtBlanks(const std::u16string& ALine, double AWidth, TMeasure&& AWidthOf) {
  std::vector<std::u16string> lines;
  std::u16string current;
  size_t pos = 0;
  while (pos <= ALine.size()) {
    size_t end = ALine.find(u' ', pos);
    if (end == std::u16string::npos) end = ALine.size();
    std::u16string word = ALine.substr(pos, end - pos);
    std::u16string candidate = current.empty() ? word : current + u' ' + word;
    if (!current.empty() && AWidthOf(candidate) > AWidth) {
      lines.push_back(std::move(current));
      current = std::move(word);
    } else {
      current = std::move(candidate);
    }
    pos = end + 1;
  }
  lines.push_back(std::move(current));
  return lines;
}

// Counter-clockwise angle of the cell-alignment rotation code, in radians; stacked text is 0.
inline double RotationRadians(int32_t ARotation) {
  if (ARotation >= 1 && ARotation <= 90) return ARotation * std::numbers::pi / 180;
  if (ARotation >= 91 && ARotation <= 180) return -(ARotation - 90) * std::numbers::pi / 180;
  return 0;
}

// The centre of a box of ASize aligned (0 start, 1 centre, 2 end) between AStart and AEnd.
inline double AlignedCentre(int32_t AAlign, double AStart, double AEnd, double ASize) {
  if (AAlign == 1) return (AStart + AEnd) / 2;
  if (AAlign == 2) return AEnd - ASize / 2;
  return AStart + ASize / 2;
}

}  // namespace Quadrivon
