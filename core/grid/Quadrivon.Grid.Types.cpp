#include "Quadrivon.Grid.Types.hpp"

#include <algorithm>

namespace Quadrivon {

namespace {
// Sums and differences are taken in double and rounded once, so that large coordinates do not
// pick up a second rounding error.
float Diff(float A, float B) noexcept { return static_cast<float>(static_cast<double>(A) - static_cast<double>(B)); }
float Sum(float A, float B) noexcept { return static_cast<float>(static_cast<double>(A) + static_cast<double>(B)); }

bool RectHasArea(const TGridRect& R) noexcept { return R.Right > R.Left && R.Bottom > R.Top; }
}  // namespace

float TGridRect::Width() const noexcept { return Diff(Right, Left); }

float TGridRect::Height() const noexcept { return Diff(Bottom, Top); }

bool TGridRect::Contains(float AX, float AY) const noexcept {
  return Left <= AX && AX < Right && Top <= AY && AY < Bottom;
}

bool TGridRect::Intersects(const TGridRect& AOther) const noexcept {
  // The edge tests alone would let a zero-width or inverted rectangle lying inside the other one
  // count as overlapping.
  if (!RectHasArea(*this) || !RectHasArea(AOther)) return false;
  return AOther.Right > Left && Right > AOther.Left && AOther.Bottom > Top && Bottom > AOther.Top;
}

TGridRect TGridRect::Union(const TGridRect& AOther) const noexcept {
  return {std::min(Left, AOther.Left), std::min(Top, AOther.Top), std::max(Right, AOther.Right),
          std::max(Bottom, AOther.Bottom)};
}

TGridRect TGridRect::Inflate(float AAmount) const noexcept {
  return {Diff(Left, AAmount), Diff(Top, AAmount), Sum(Right, AAmount), Sum(Bottom, AAmount)};
}

}  // namespace Quadrivon
