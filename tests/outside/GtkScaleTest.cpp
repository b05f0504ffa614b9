// The GTK backend's length arithmetic between the toolkit layers' device pixels and GTK's units:
// a form of W device pixels at scale 2 asks GTK for W / 2 units (rounded up), not W, so it shows
// at its own size; GTK's sizes and pointer positions come back multiplied.

#include <gtest/gtest.h>

#include "Quadrivon.Platform.Ui.Gtk.hpp"

namespace GtkScaleTestFile {

using Quadrivon::Platform::TGtkScale;

}  // namespace GtkScaleTestFile

namespace GtkScaleTestFile {

using namespace GtkScaleTestFile;

TEST(GtkScale, DeviceLengthsAndOffsetsInGtkUnitsAndBack) {
  struct {
    int32_t Factor, Device, Length, Offset;
  } cases[] = {
      {1, 800, 800, 800}, {2, 800, 400, 400}, {2, 801, 401, 400}, {3, 1, 1, 0},   {2, 0, 0, 0},
      {2, -3, 0, -2},     {0, 640, 640, 640}, {-2, 5, 5, 5},      {3, -6, 0, -2},
  };
  for (const auto& c : cases) {
    const TGtkScale scale{c.Factor};
    EXPECT_EQ(scale.LengthToGtk(c.Device), c.Length) << c.Factor << " " << c.Device;
    EXPECT_EQ(scale.OffsetToGtk(c.Device), c.Offset) << c.Factor << " " << c.Device;
    // A length handed to GTK comes back holding every device pixel, at most one unit more.
    if (c.Device > 0) {
      EXPECT_GE(scale.ToDevice(scale.LengthToGtk(c.Device)), c.Device);
      EXPECT_LT(scale.ToDevice(scale.LengthToGtk(c.Device)), c.Device + scale.Whole());
    }
  }
  EXPECT_EQ(TGtkScale{2}.ToDevice(450), 900);
  EXPECT_DOUBLE_EQ(TGtkScale{2}.ToDevice(10.25), 20.5);
  EXPECT_EQ(TGtkScale{2}.ToDevice(2000000000), 1000000000);  // no overflow
  EXPECT_EQ(TGtkScale{0}.ToDevice(7), 7);
}

}  // namespace GtkScaleTestFile
