/*
 * Turns a theme colour index and a tint into an ARGB value. The constructor fills the colour list
 * with twelve defaults, and resolving maps the file's index to a place in that list, reads the
 * colour there and passes it to the tint step. That step takes the colour to HSL, changes only the
 * lightness and converts back to bytes. It depends on its arguments alone, so the colour list is
 * the one piece of state that affects a result.
 */
#include "Quadrivon.Theme.hpp"

#include <cmath>
#include <cstddef>
#include <iterator>

namespace Quadrivon {

namespace {

constexpr double Epsilon = 1E-12;

constexpr uint32_t DefaultThemeColors[] = {
    0xFF000000u, 0xFFFFFFFFu, 0xFF44546Au, 0xFFE7E6E6u, 0xFF4472C4u, 0xFFED7D31u,
    0xFFA5A5A5u, 0xFFFFC000u, 0xFF5B9BD5u, 0xFF70AD47u, 0xFF0563C1u, 0xFF954F72u,
};

// The file formats swap the first two pairs: index 0 is lt1, 1 is dk1, 2 is lt2, 3 is dk2.
int32_t StoredThemeIndex(int32_t AIndex) noexcept {
  // Indexes from 4 up are already in stored order. Negative ones pass through too and fail the
  // caller's range test.
  switch (AIndex) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    case 3: return 2;
    default: return AIndex;
  }
}

// A channel 0..255 from a fraction, halves to the even neighbour. The HSL round trip
// leaves noise of a few ulps on values that are exact halves (161.5 may arrive as
// 161.49999999999997), so anything that close to a half counts as the half.
uint32_t RoundChannel(double AFraction) noexcept {
  double x = AFraction * 255.0;
  // Written as a negation so that NaN also gives 0 and never reaches the cast.
  if (!(x > 0.0)) return 0;
  if (x >= 255.0) return 255;
  double lower = std::floor(x);
  double rest = x - lower;
  // 161.5 has the odd lower neighbour 161 and becomes 162; 162.5 stays at 162.
  if (std::fabs(rest - 0.5) < 1E-9) return static_cast<uint32_t>(std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0);
  return static_cast<uint32_t>(rest < 0.5 ? lower : lower + 1.0);
}

struct THsl {
  double H = 0.0, S = 0.0, L = 0.0;
};

THsl RgbToHsl(double R, double G, double B) noexcept {
  double mx = std::fmax(R, std::fmax(G, B));
  double mn = std::fmin(R, std::fmin(G, B));
  THsl hsl;
  hsl.L = (mx + mn) / 2.0;
  double d = mx - mn;
  // Greys leave here with hue and saturation 0, which also keeps the divisions by d below away
  // from zero.
  if (d < Epsilon) return hsl;
  hsl.S = hsl.L > 0.5 ? d / (2.0 - mx - mn) : d / (mx + mn);
  // Hue is counted in sixths of the circle first. Adding 6 when blue exceeds green keeps it from
  // going negative.
  if (std::fabs(mx - R) < Epsilon) hsl.H = (G - B) / d + (B > G ? 6.0 : 0.0);
  else if (std::fabs(mx - G) < Epsilon) hsl.H = (B - R) / d + 2.0;
  else hsl.H = (R - G) / d + 4.0;
  hsl.H /= 6.0;
  return hsl;
}

double HueToChannel(double P, double Q, double T) noexcept {
  // Callers pass a hue of 0 to 1 shifted by at most a third, so one wrap is enough.
  if (T < 0.0) T += 1.0;
  if (T > 1.0) T -= 1.0;
  if (T < 1.0 / 6.0) return P + (Q - P) * 6.0 * T;
  if (T < 1.0 / 2.0) return Q;
  if (T < 2.0 / 3.0) return P + (Q - P) * (2.0 / 3.0 - T) * 6.0;
  return P;
}

}  // namespace

TQuadrivonTheme::TQuadrivonTheme() { SetDefaultOfficeTheme(); }

void TQuadrivonTheme::SetDefaultOfficeTheme() {
  FColors.assign(std::begin(DefaultThemeColors), std::end(DefaultThemeColors));
  FMajorFont = u"Calibri Light";
  FMinorFont = u"Calibri";
}

uint32_t TQuadrivonTheme::ResolveThemeColor(int32_t AIndex, double ATint) const noexcept {
  int32_t stored = StoredThemeIndex(AIndex);
  uint32_t color = 0xFF000000u;
  // The size is tested on each call because a reader may have appended fewer than twelve colours.
  if (stored >= 0 && static_cast<std::size_t>(stored) < FColors.size())
    color = FColors[static_cast<std::size_t>(stored)];
  return ApplyTint(color, ATint);
}

uint32_t TQuadrivonTheme::ApplyTint(uint32_t AColor, double ATint) noexcept {
  if (!std::isfinite(ATint) || std::fabs(ATint) < Epsilon) return AColor;
  double r = ((AColor >> 16) & 0xFFu) / 255.0;
  double g = ((AColor >> 8) & 0xFFu) / 255.0;
  double b = (AColor & 0xFFu) / 255.0;
  THsl hsl = RgbToHsl(r, g, b);
  // With a lightness of 0.4, a tint of -0.25 gives 0.3, and a tint of 0.5 gives 0.4 * 0.5 + 0.5 =
  // 0.7.
  double l = ATint < 0.0 ? hsl.L * (1.0 + ATint) : hsl.L * (1.0 - ATint) + ATint;
  l = std::fmin(1.0, std::fmax(0.0, l));
  uint32_t red, green, blue;
  if (hsl.S < Epsilon) {
    red = green = blue = RoundChannel(l);
  } else {
    // q is the highest channel and p the lowest; their mean is the lightness l.
    double q = l < 0.5 ? l * (1.0 + hsl.S) : l + hsl.S - l * hsl.S;
    double p = 2.0 * l - q;
    red = RoundChannel(HueToChannel(p, q, hsl.H + 1.0 / 3.0));
    green = RoundChannel(HueToChannel(p, q, hsl.H));
    blue = RoundChannel(HueToChannel(p, q, hsl.H - 1.0 / 3.0));
  }
  return (AColor & 0xFF000000u) | (red << 16) | (green << 8) | blue;
}

}  // namespace Quadrivon
