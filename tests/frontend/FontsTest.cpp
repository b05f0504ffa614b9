// The default cell font and a control's DefaultFont in step, colours both ways, and the older
// form-file properties.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.Fonts.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FontsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

TEST(FrontendFonts, TheHostFontReachesFontZeroFormatZeroAndTheDigitWidth) {
  TWorkbook book;
  book.NewWorkbook();
  book.AddSheet(u"Two");
  // Cleared after the setup, so that the Modified check below sees only what the two refused
  // applies did.
  book.ClearModified();
  THostFont host = HostFontOf(DefaultCellFont(book), {});
  EXPECT_EQ(host.Name, u"Calibri");
  EXPECT_EQ(host.Size, 11);
  EXPECT_FALSE(ApplyHostDefaultFont(book, host));  // the same font: nothing happens
  host.Name = u"calibri";
  EXPECT_FALSE(ApplyHostDefaultFont(book, host));  // any case
  EXPECT_FALSE(book.Modified());

  // A cell format linked to a named style stays linked.
  book.StyleSheet().AddCellStyleXf(TCellFormat::Default());
  book.StyleSheet().AddCellStyleXf(TCellFormat::Default());
  const int32_t heading = book.StyleSheet().AddCellXf(TCellFormat::Default());
  // Linked to a nonzero style id, so that a link reset to 0 while the font is applied would be
  // caught.
  book.StyleSheet().SetCellXfStyleId(heading, 1);
  book.ClearModified();

  host.Name = u"Arial";
  host.Bold = true;
  host.Color = 0x0000FF;  // red as the toolkits keep it
  EXPECT_TRUE(ApplyHostDefaultFont(book, host));
  EXPECT_EQ(book.StyleSheet().CellXfStyleId(heading), 1);
  EXPECT_TRUE(book.Modified());
  const TCellFontInfo font = book.StyleSheet().Fonts().front();
  EXPECT_EQ(font.Name, u"Arial");
  EXPECT_TRUE(font.Bold);
  // The host keeps red in the low byte, ARGB keeps it in bits 16 to 23 under the alpha: 0x0000FF
  // becomes 0xFFFF0000, opaque.
  EXPECT_EQ(font.Color.ARGB, 0xFFFF0000u);  // red in the files too
  EXPECT_EQ(book.StyleSheet().GetCellXf(0).Font.Name, u"Arial");
  const double digit = TRowColSizing::MeasureMaxDigitWidth(u"Arial", 11, 96);
  // The size is still 11, as only the name, weight and colour were changed. Each sheet must take
  // the new width, not just the first.
  for (const auto& sheet : book.Sheets()) EXPECT_DOUBLE_EQ(sheet->Sizing().MaxDigitWidth(), digit);
  // Back to the host: the same colour.
  EXPECT_EQ(HostFontOf(font, {}).Color, 0x0000FFu);
  // Three different bytes show a swap made one way only: 0x123456 goes to 0xFF563412 and back.
  EXPECT_EQ(ARGBToColorRef(ColorRefToARGB(0x123456, 0xFF)), 0x123456u);
}

TEST(FrontendFonts, ExactSizingKeepsFractionsAndStillClamps) {
  TCellFontInfo cell;
  cell.Size = 10.5f;
  // A float holds 10.5 exactly, so the widened value can be compared without a tolerance.
  EXPECT_DOUBLE_EQ(HostFontOf(cell, {}, fzExact).Size, 10.5);
  THostFont host;
  host.Size = 10.5;
  EXPECT_FLOAT_EQ(CellFontOf(host, {}).Size, 10.5f);
  THostFont bar, cells;
  // The two null pointers are the scroll targets, which a font property doesn't need. The last
  // member picks the sizing; left out, as in the final call of this test, sizes go to whole
  // points.
  ASSERT_TRUE(ApplyLegacyProperty(u"UiFontSize", 10.5, {&bar, &cells, nullptr, nullptr, fzExact}));
  EXPECT_DOUBLE_EQ(bar.Size, 10.5);
  ASSERT_TRUE(ApplyLegacyProperty(u"DefaultFontSize", 1000.0, {&bar, &cells, nullptr, nullptr, fzExact}));
  EXPECT_DOUBLE_EQ(cells.Size, 409);
  ASSERT_TRUE(ApplyLegacyProperty(u"DefaultFontSize", 0.25, {&bar, &cells, nullptr, nullptr, fzExact}));
  EXPECT_DOUBLE_EQ(cells.Size, 1);
  ASSERT_TRUE(ApplyLegacyProperty(u"UiFontSize", 10.5, {&bar, &cells}));
  EXPECT_DOUBLE_EQ(bar.Size, 10);  // whole points, halves to even
}

TEST(FrontendFonts, SizesRoundClampAndUnderlinesKeepTheirKind) {
  TCellFontInfo cell;
  cell.Size = 10.5f;
  EXPECT_EQ(HostFontOf(cell, {}).Size, 10);  // halves to even
  cell.Size = 11.5f;
  // Together with 10.5 giving 10 this pins the rounding: always rounding halves up would give 11
  // there, always down would give 11 here.
  EXPECT_EQ(HostFontOf(cell, {}).Size, 12);
  // A cell font with size 0 leaves the size of the base font passed second, here a default host
  // font's 11.
  cell.Size = 0;
  EXPECT_EQ(HostFontOf(cell, {}).Size, 11);  // kept
  THostFont host;
  host.Size = 500;
  EXPECT_EQ(CellFontOf(host, {}).Size, 409.0f);
  // In this direction 0 is not replaced by the base size but clamped to the smallest one, 1.
  host.Size = 0;
  EXPECT_EQ(CellFontOf(host, {}).Size, 1.0f);
  // The host font knows underline just as on or off, so the kind comes from the base cell font: a
  // double one survives, and a base without underline gets a single one.
  host.Underline = true;
  TCellFontInfo twice;
  twice.Underline = usDouble;
  EXPECT_EQ(CellFontOf(host, twice).Underline, usDouble);
  EXPECT_EQ(CellFontOf(host, {}).Underline, usSingle);
  host.Underline = false;
  EXPECT_EQ(CellFontOf(host, twice).Underline, usNone);

  TWorkbook empty;
  // With the style tables emptied there is no font zero to change, and the call reports false.
  empty.StyleSheet().EmptyTables();
  EXPECT_FALSE(ApplyHostDefaultFont(empty, host));
}

TEST(FrontendFonts, OlderFormPropertiesAreReadIntoTheirTargets) {
  THostFont bar, cells;
  int32_t top = 1, left = 1;
  // All rows write to this one target in order, so the checks after the loop see what the whole
  // sequence left. No sizing is given, so sizes are rounded.
  const TLegacyTarget target{&bar, &cells, &top, &left};
  struct {
    const char16_t* Name;
    TLegacyValue Value;
    // The expected return value: false for an unknown name, and also for a known name whose value
    // has the wrong kind or doesn't fit.
    bool Known;
  } const cases[] = {
      {u"UiFontName", std::u16string(u"Tahoma"), true},
      {u"UiFontSize", 10.5, true},
      {u"DefaultFontName", std::u16string(u"Cambria"), true},
      {u"DefaultFontSize", 500.0, true},
      {u"DefaultFontBold", true, true},
      {u"DefaultFontItalic", true, true},
      {u"DefaultFontUnderline", true, true},
      {u"DefaultFontColor", int64_t{1} << 33, false},  // no colour fits
      {u"DefaultFontColor", int64_t{0x0000FF}, true},
      {u"ScrollableTopRow", int64_t{40}, true},
      {u"ScrollableLeftCol", int64_t{-5}, true},
      {u"DefaultFontBold", std::u16string(u"yes"), false},  // the wrong kind
      {u"SomethingElse", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyLegacyProperty(c.Name, c.Value, target), c.Known);
  EXPECT_EQ(bar.Name, u"Tahoma");
  EXPECT_EQ(bar.Size, 10);
  EXPECT_EQ(cells.Name, u"Cambria");
  EXPECT_EQ(cells.Size, 409);
  // Bold also shows that the refused text "yes", which came after the true, left the earlier value
  // alone.
  EXPECT_TRUE(cells.Bold && cells.Italic && cells.Underline);
  EXPECT_EQ(cells.Color, 0x0000FFu);
  // Above $FFFFFF the value is an ARGB colour: green stays green.
  EXPECT_TRUE(ApplyLegacyProperty(u"DefaultFontColor", int64_t{0x8000FF00}, target));
  // The alpha 0x80 is dropped. Green is the middle byte in both layouts, so 0x8000FF00 gives
  // 0x00FF00.
  EXPECT_EQ(cells.Color, 0x00FF00u);
  EXPECT_EQ(top, 40);
  // The -5 was accepted as a known property, yet no column below 1 reaches the target.
  EXPECT_EQ(left, 1);
}

}  // namespace FontsTestFile
