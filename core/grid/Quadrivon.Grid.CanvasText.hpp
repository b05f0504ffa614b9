#pragma once
// What the canvases share for placing text without rich runs: the line wrap, the angle of a
// rotation code and the centre of an aligned box.

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Quadrivon.Platform.TextShaping.hpp"

namespace Quadrivon {

// Greedy wrap of one line (no line breaks in it) to AWidth pixels, AWidthOf measuring a piece:
// lines end where the line-break rules allow (after blanks, after '/', '-', '?' and '&' inside
// an address, between ideographs), blanks at a line's end are dropped and those at the start
// of a line that follows a break are skipped. A piece between two opportunities that is wider
// than the line on its own is cut between grapheme clusters, at least one per line. The same
// for every canvas, so that the screen, PNG pictures and PDF files break lines alike.
template <typename TMeasure>
std::vector<std::u16string> WrapToWidth(const std::u16string& ALine, double AWidth, TMeasure&& AWidthOf) {
  std::vector<std::u16string> lines;
  const size_t n = ALine.size();
  if (n == 0) {
    lines.emplace_back();
    return lines;
  }
  std::vector<bool> breaks, graphemes;
  Platform::LineBreakOpportunities(ALine, breaks);
  const auto blank = [](char16_t ACh) { return ACh == u' ' || ACh == u'\t' || ACh == 0x3000; };
  const auto trimmedEnd = [&](size_t AStart, size_t AEnd) {
    while (AEnd > AStart && blank(ALine[AEnd - 1])) --AEnd;
    return AEnd;
  };
  const auto fits = [&](size_t AStart, size_t AEnd) {
    return AWidthOf(ALine.substr(AStart, trimmedEnd(AStart, AEnd) - AStart)) <= AWidth;
  };
  size_t start = 0;
  while (start < n) {
    // The farthest opportunity whose line fits.
    size_t best = 0;
    size_t next = start + 1;
    while (next < n && !breaks[next]) ++next;
    for (size_t at = next; at <= n;) {
      if (!fits(start, at)) break;
      best = at;
      if (at == n) break;
      ++at;
      while (at < n && !breaks[at]) ++at;
    }
    if (best == 0) {
      // The first piece alone is too wide: cut it at the widest run of whole graphemes that fits.
      if (graphemes.empty()) Platform::GraphemeBoundaries(ALine, graphemes);
      const size_t pieceEnd = trimmedEnd(start, next) > start ? trimmedEnd(start, next) : next;
      const auto boundaryAfter = [&](size_t AAt) {
        ++AAt;
        while (AAt < pieceEnd && !graphemes[AAt]) ++AAt;
        return AAt;
      };
      const auto boundaryAtOrBefore = [&](size_t AAt) {
        while (AAt > start && !graphemes[AAt]) --AAt;
        return AAt;
      };
      const auto pieceFits = [&](size_t AEnd) { return AWidthOf(ALine.substr(start, AEnd - start)) <= AWidth; };
      // The first grapheme always goes; then the guess grows until it no longer fits, and the
      // cut is searched between the last guess that fit and the first that did not.
      size_t good = boundaryAfter(start), bad = 0;
      for (size_t length = 8; good < pieceEnd; length *= 2) {
        size_t probe = boundaryAtOrBefore(std::min(pieceEnd, start + length));
        if (probe <= good) probe = boundaryAfter(good);
        if (!pieceFits(probe)) {
          bad = probe;
          break;
        }
        good = probe;
      }
      while (bad > good) {
        const size_t mid = boundaryAtOrBefore(good + (bad - good) / 2);
        if (mid <= good) break;
        if (pieceFits(mid)) good = mid;
        else bad = mid;
      }
      best = good;
    }
    lines.push_back(ALine.substr(start, trimmedEnd(start, best) - start));
    start = best;
    while (start < n && blank(ALine[start])) ++start;
  }
  if (lines.empty()) lines.emplace_back();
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
