/*
 * Pins down the edge rules of the grid rectangle: which points it contains, when two rectangles
 * overlap, and how union and inflate treat empty or inverted ones.
 */
#include <gtest/gtest.h>

#include "Quadrivon.Grid.Types.hpp"

using namespace Quadrivon;

namespace {

TEST(GridRectTest, ContainsIsHalfOpen) {
  const TGridRect r = TGridRect::Create(10, 20, 30, 40);
  struct TCase {
    float X, Y;
    bool Inside;
  };
  // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
  // on a shared edge falls in one neighbour only.
  const TCase cases[] = {
      {10, 20, true}, {29.99f, 39.99f, true}, {30, 25, false}, {15, 40, false}, {9.99f, 25, false}, {15, 19.99f, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(r.Contains(c.X, c.Y), c.Inside) << c.X << "," << c.Y;
  EXPECT_FALSE(TGridRect::Create(5, 5, 5, 5).Contains(5, 5)) << "an empty rectangle holds no point";
}

TEST(GridRectTest, IntersectsNeedsPositiveArea) {
  const TGridRect cell = TGridRect::Create(0, 0, 64, 20);
  struct TCase {
    TGridRect Other;
    bool Expected;
    const char* What;
  };
  const TCase cases[] = {
      {TGridRect::Create(64, 0, 128, 20), false, "neighbour to the right"},
      {TGridRect::Create(0, 20, 64, 40), false, "neighbour below"},
      {TGridRect::Create(64, 20, 80, 30), false, "touching corners"},
      {TGridRect::Create(63.5f, 0, 128, 20), true, "half a pixel of overlap"},
      {TGridRect::Create(-10, -10, 100, 100), true, "enclosing"},
      {TGridRect::Create(10, 5, 20, 15), true, "enclosed"},
      {TGridRect::Create(10, 5, 10, 15), false, "zero width inside"},
      {TGridRect::Create(10, 15, 20, 5), false, "inverted inside"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(cell.Intersects(c.Other), c.Expected) << c.What;
    // The answer must not depend on which rectangle is asked.
    EXPECT_EQ(c.Other.Intersects(cell), c.Expected) << c.What << " (reversed)";
  }
}

TEST(GridRectTest, UnionKeepsEmptyOperands) {
  // The empty rectangle at (20, 20) still stretches the union to that point.
  EXPECT_EQ(TGridRect::Create(0, 0, 10, 10).Union(TGridRect::Create(20, 20, 20, 20)), TGridRect::Create(0, 0, 20, 20));
  EXPECT_EQ(TGridRect::Create(5, 5, 10, 10).Union(TGridRect::Create(-1, 7, 8, 30)), TGridRect::Create(-1, 5, 10, 30));
}

TEST(GridRectTest, InflateAndSizesAreNeverNormalized) {
  // Each edge moves in by 2, so left becomes 2 and right 1: the edges cross and the width is -1.
  const TGridRect shrunk = TGridRect::Create(0, 0, 3, 3).Inflate(-2);
  EXPECT_EQ(shrunk, TGridRect::Create(2, 2, 1, 1));
  EXPECT_EQ(shrunk.Width(), -1.0f);
  EXPECT_EQ(shrunk.Height(), -1.0f);
  EXPECT_EQ(TGridRect::Create(1.5f, 2, 4, 7).Inflate(0.5f), TGridRect::Create(1, 1.5f, 4.5f, 7.5f));
}

}  // namespace
