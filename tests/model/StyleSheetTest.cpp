/*
 * Checks that a style sheet starts with one default entry in its font, fill, border and cell
 * format tables, hands out indexes as entries are appended, and returns to the starting state on
 * Clear. ExpectDefaultTables describes that state for both a new and a cleared sheet. Because
 * entry 0 is taken by the default, the first added font, fill, border or cell format gets index 1.
 * The tests build a sheet of their own, so no indexes or number codes carry over between them.
 */
#include <limits>

#include "QdvTest.hpp"
#include "Quadrivon.StyleSheet.hpp"

using namespace Quadrivon;

namespace {

TCellFormat BoldPercent() {
  TCellFormat f;
  f.Font.Bold = true;
  f.NumberFormat = u"0%";
  return f;
}

// Each size is asserted before entry 0 is read. A failed ASSERT leaves only this helper, so the
// calling test still runs on.
void ExpectDefaultTables(const TQuadrivonStyleSheet& S) {
  ASSERT_EQ(S.Fonts().size(), 1u);
  EXPECT_EQ(S.Fonts()[0], TCellFontInfo::Default());
  ASSERT_EQ(S.Fills().size(), 1u);
  EXPECT_EQ(S.Fills()[0], TCellFillInfo::None());
  ASSERT_EQ(S.Borders().size(), 1u);
  EXPECT_EQ(S.Borders()[0], TCellBorderInfo::None());
  ASSERT_EQ(S.CellXfs().size(), 1u);
  EXPECT_EQ(S.CellXfs()[0], TCellFormat::Default());
  EXPECT_TRUE(S.CellStyleXfs().empty());
  EXPECT_TRUE(S.NumFmts().empty());
}

}  // namespace

TEST(StyleSheet, NewSheetHoldsOneDefaultPerTable) {
  TQuadrivonStyleSheet sheet;
  ExpectDefaultTables(sheet);
  // Only 0 is a real entry here; negative and too large indexes must read as the default format
  // instead of failing.
  for (int32_t index : {0, -1, 5, 1, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(sheet.GetCellXf(index), TCellFormat::Default()) << index;
    EXPECT_EQ(sheet.ResolveFormat(index), TCellFormat::Default()) << index;
  }
}

TEST(StyleSheet, AddAppendsWithoutMerging) {
  TQuadrivonStyleSheet sheet;
  // Equal formats get separate indexes, and even a second default format gets 3 instead of being
  // folded into entry 0.
  EXPECT_EQ(sheet.AddCellXf(BoldPercent()), 1);
  EXPECT_EQ(sheet.AddCellXf(BoldPercent()), 2);
  EXPECT_EQ(sheet.AddCellXf(TCellFormat::Default()), 3);
  EXPECT_EQ(sheet.ResolveFormat(2), BoldPercent());
  EXPECT_EQ(sheet.GetCellXf(4), TCellFormat::Default());
  EXPECT_EQ(sheet.AddFont(TCellFontInfo::Default()), 1);
  EXPECT_EQ(sheet.AddFill(TCellFillInfo::Solid(TColorRef::FromTheme(4, 0))), 1);
  EXPECT_EQ(sheet.Fills()[1].PatternType, 1);
  EXPECT_EQ(sheet.AddBorder(TCellBorderInfo::None()), 1);
  // Cell style formats have no default entry, so the first one added gets 0 and not 1.
  EXPECT_EQ(sheet.AddCellStyleXf(BoldPercent()), 0);
  // The table keeps its own copy.
  TCellFormat f = BoldPercent();
  int32_t index = sheet.AddCellXf(f);
  f.NumberFormat = u"0.00";
  EXPECT_EQ(sheet.GetCellXf(index).NumberFormat, u"0%");
}

TEST(StyleSheet, ClearRestoresDefaultsAndForgetsCodes) {
  TQuadrivonStyleSheet sheet;
  sheet.AddCellXf(BoldPercent());
  sheet.AddFont(TCellFontInfo::Default());
  sheet.AddFill(TCellFillInfo::None());
  sheet.AddBorder(TCellBorderInfo::None());
  sheet.AddCellStyleXf(TCellFormat::Default());
  sheet.RegisterNumFmt(164, u"0.000");
  EXPECT_EQ(sheet.GetNumFmt(164), u"0.000");
  sheet.Clear();
  ExpectDefaultTables(sheet);
  EXPECT_EQ(sheet.GetCellXf(1), TCellFormat::Default());
  EXPECT_EQ(sheet.GetNumFmt(164), u"General");
  // Index 1 again shows that the default is back at entry 0 and that numbering restarts after
  // Clear.
  EXPECT_EQ(sheet.AddCellXf(BoldPercent()), 1);
}

TEST(StyleSheet, NumFmtPrefersRegisteredCodes) {
  TQuadrivonStyleSheet sheet;
  struct Case {
    int32_t id;
    // Ids with neither a registered nor a built-in code read as General, negative ones included.
    const char16_t* code;
  } builtIn[] = {{0, u"General"}, {14, u"m/d/yyyy"}, {164, u"General"}, {-1, u"General"}, {5000, u"General"}};
  for (const auto& c : builtIn) EXPECT_EQ(sheet.GetNumFmt(c.id), c.code) << c.id;
  // Id 14 has a built-in code, which the registered one must override. The table ends with two
  // entries, 14 and 170, because the second code for 170 takes the place of the first.
  sheet.RegisterNumFmt(14, u"dd/mm/yyyy");
  sheet.RegisterNumFmt(170, u"#,##0.0");
  sheet.RegisterNumFmt(170, u"#,##0.00");  // replaces
  EXPECT_EQ(sheet.GetNumFmt(14), u"dd/mm/yyyy");
  EXPECT_EQ(sheet.GetNumFmt(170), u"#,##0.00");
  ASSERT_EQ(sheet.NumFmts().size(), 2u);
  EXPECT_EQ(sheet.NumFmts().begin()->first, 14);
}
