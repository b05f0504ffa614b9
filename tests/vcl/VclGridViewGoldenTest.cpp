// The painted grid view (cells, a selection, auto-filter buttons with one filtered column, the
// list-validation button and a column resize guide) at 96 and 192 DPI, compared with reviewed
// pictures in tests/data/vcl with a tolerance for anti-aliasing and font versions. Set
// QDV_UPDATE_GOLDENS=1 to write the pictures afresh, then look at them.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "GridViewFixture.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"

namespace VclGridViewGoldenTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

bool UpdateGoldens() {
  for (const char* name : {"QDV_UPDATE_GOLDENS", "QDV_UPDATE_VCL_GOLDENS"})
    if (const char* flag = std::getenv(name); flag && std::string(flag) == "1") return true;
  return false;
}

// Share of pixels that differ by more than a small amount in any channel (1 when the sizes differ
// or the golden cannot be read).
double DifferingShare(cairo_surface_t* AActual, cairo_surface_t* AGolden) {
  if (cairo_surface_status(AGolden) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(AGolden) != cairo_image_surface_get_width(AActual) ||
      cairo_image_surface_get_height(AGolden) != cairo_image_surface_get_height(AActual))
    return 1.0;
  cairo_surface_flush(AActual);
  cairo_surface_flush(AGolden);
  const int w = cairo_image_surface_get_width(AActual), h = cairo_image_surface_get_height(AActual);
  int64_t differing = 0;
  for (int y = 0; y < h; ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(AActual) +
                                                      y * cairo_image_surface_get_stride(AActual));
    const auto* g = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(AGolden) +
                                                      y * cairo_image_surface_get_stride(AGolden));
    for (int x = 0; x < w; ++x)
      for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((g[x] >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
  }
  return static_cast<double>(differing) / (static_cast<double>(w) * h);
}

class VclGridViewGolden : public QdvTest::GridViewFixture {
 protected:
  void Fill() {
    const char16_t* heads[] = {u"Name", u"Qty", u"Price"};
    for (int32_t c = 1; c <= 3; ++c)
      Sheet->SetCellValue(TCellAddress::Create(c, 1), TCellValue::FromText(heads[c - 1]));
    for (int32_t r = 2; r <= 6; ++r) {
      Sheet->SetCellValue(TCellAddress::Create(1, r), TCellValue::FromText(r % 2 ? u"Pears" : u"Apples"));
      // Texts only: the picture is about the view, not about number display.
      Sheet->SetCellValue(TCellAddress::Create(2, r), TCellValue::FromText(r % 3 ? u"box" : u"crate"));
      Sheet->SetCellValue(TCellAddress::Create(3, r), TCellValue::FromText(r > 4 ? u"high" : u"low"));
    }
    Sheet->AutoFilter().Enable(TCellRange::Create(1, 1, 3, 6));
    Sheet->AutoFilter().SetColumnValues(2, {u"box"}, false);
    TDataValidationRule rule;
    rule.Ranges.push_back(TCellRange::Create(1, 2, 1, 6));
    rule.ValidationType = dvtList;
    rule.Formula1 = u"\"Apples,Pears\"";
    Sheet->Validations().AddRule(rule);
    View->SetLiveRowColResize(false);
  }
  void Check(int32_t ADpi) {
    if (ADpi != 96) Window()->SetPixelsPerInch(ADpi);
    View->SyncViewSettings();
    // Select A3:B4 with A3 active, then start dragging the border right of column B.
    Click(1, 3);
    const auto to = CellCentre(2, 4);
    Window()->MouseDown(P::umbLeft, to.X, to.Y, P::usShift);
    Window()->MouseUp(P::umbLeft, to.X, to.Y, P::usShift);
    Backend->AdvanceClock(1000);
    const int32_t border = static_cast<int32_t>(C().GetCellRect(2, 1).Right) + View->GridClientRect().Left;
    const int32_t y = View->GridClientRect().Top + static_cast<int32_t>(C().Viewport().FHeaderHeight) / 2;
    Window()->MouseDown(P::umbLeft, border, y);
    Window()->MouseMove(border + 40 * ADpi / 96, y, P::usLeft);
    ASSERT_TRUE(C().IsResizing());
    Repaint();
    const std::string path = std::string(QDV_TEST_DATA_DIR) + "/vcl/gridview-" + std::to_string(ADpi) + ".png";
    if (UpdateGoldens()) {
      ASSERT_TRUE(Window()->SavePng(path));
    }
    cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_LE(DifferingShare(Window()->Surface(), golden), 0.01) << "differs from " << path;
    cairo_surface_destroy(golden);
    // The buttons are where the rules put them.
    EXPECT_EQ(View->AutoFilterDropRect(1).Width(), 22 * ADpi / 96);
    EXPECT_EQ(View->ValidationDropRect().Width(), 16);
    Window()->MouseUp(P::umbLeft, border + 40 * ADpi / 96, y);
  }
};

}  // namespace

TEST_F(VclGridViewGolden, At96Dpi) {
  Fill();
  Check(96);
}

TEST_F(VclGridViewGolden, At192Dpi) {
  Fill();
  Check(192);
}

}  // namespace VclGridViewGoldenTestFile
