/*
 * Checks a UI theme object through two tables, one of numeric and one of text properties, where
 * each row joins a getter, a setter and the value expected in four presets. ExpectColumn walks
 * both tables for one preset column, so a test that changes a single property can also prove that
 * the others stayed put. TChangeCounter hooks the change callback, and must be attached after the
 * set-up calls whose notifications should not count. The remaining tests cover preset switching,
 * nested updates, assignment, series colours, colour conversion, old font properties and the
 * active theme of each thread.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>

#include "Quadrivon.UiTheme.hpp"
#include "QdvTest.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// Every numeric property is read and written through double, which holds colours, bytes,
// integers and 32-bit floats exactly.
struct TNumericProperty {
  // The property's identifier as text. It labels failures and is what ExpectColumn compares with
  // the name to skip.
  const char* Name;
  std::function<double(const TQuadrivonUiTheme&)> Get;
  std::function<void(TQuadrivonUiTheme&, double)> Set;
  // The column number is also the preset's enum value, because EveryPresetMatchesItsTable passes
  // the preset itself as the index. Reordering the columns or the enum alone breaks that link.
  double Expected[4];  // ExcelLight, ExcelDark, QuadrivonBrand, ExcelDarkGray
};

// Text rows have a table of their own because their values cannot pass through double. The column
// order is the same as in the numeric table.
struct TTextProperty {
  const char* Name;
  std::function<std::u16string(const TQuadrivonUiTheme&)> Get;
  std::function<void(TQuadrivonUiTheme&, const std::u16string&)> Set;
  std::u16string Expected[4];
};

// Expands to the first three members of a row without braces, so the row itself adds the braces
// and the expected values. GridLine gives "GridLine", a call of GridLine() and a call of
// SetGridLine(). The cast turns the double back into whatever type the getter returns, so one
// macro serves colours, bytes, integers and floats.
#define QDV_THEME_PROP(Name)                                            \
#Name, [](const TQuadrivonUiTheme& T)                                 \
              -> double { return T.Name(); }, [](TQuadrivonUiTheme & T, \
                                                 double V) { T.Set##Name(static_cast<decltype(T.Name())>(V)); }
// The text counterpart needs no cast, since the setter takes the string as it is.
#define QDV_THEME_TEXT(Name)                                                            \
#Name, [](const TQuadrivonUiTheme& T) { return T.Name(); }, [](TQuadrivonUiTheme & T, \
                                                                 const std::u16string& V) { T.Set##Name(V); }

// The table is built on the first call and then shared by reference. Colours have red in the
// lowest byte, so 0x0000FF for CommentMarker is pure red. A row added here also changes the total
// that EveryPresetMatchesItsTable expects.
const std::vector<TNumericProperty>& NumericProperties() {
  static const std::vector<TNumericProperty> rows = {
      {QDV_THEME_PROP(SheetBackground), {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
      {QDV_THEME_PROP(GridLine), {0xD0D0D0, 0xD4D4D4, 0xC8C8C8, 0xD0D0D0}},
      {QDV_THEME_PROP(FreezeLine), {0x808080, 0x808080, 0x989898, 0x808080}},
      {QDV_THEME_PROP(HeaderBackground), {0xF0F0F0, 0x222222, 0xE2E2E2, 0x666666}},
      {QDV_THEME_PROP(HeaderLine), {0xC0C0C0, 0x383838, 0xB4B4B4, 0x7A7A7A}},
      {QDV_THEME_PROP(HeaderText), {0x000000, 0xF5F5F5, 0x303030, 0xF5F5F5}},
      {QDV_THEME_PROP(HeaderSelectedBg), {0xD6D6D6, 0x484848, 0xD4D4D4, 0x7A7A7A}},
      {QDV_THEME_PROP(HeaderEntireSelectedBg), {0xC6DFC6, 0x505050, 0xD4CEC8, 0x5A7A5A}},
      {QDV_THEME_PROP(SelectionBorder), {0x595959, 0x467321, 0x686868, 0x467321}},
      {QDV_THEME_PROP(SelectionOverlay), {0x000000, 0x000000, 0x000000, 0x000000}},
      {QDV_THEME_PROP(SelectionOverlayAlpha), {40, 40, 36, 40}},
      {QDV_THEME_PROP(SelectionBorderWidth), {2, 2, 2, 2}},
      {QDV_THEME_PROP(ActiveCellBorder), {0x595959, 0x467321, 0x686868, 0x467321}},
      {QDV_THEME_PROP(ActiveCellBorderWidth), {2, 2, 2, 2}},
      {QDV_THEME_PROP(FillHandle), {0x2E4921, 0x2E4921, 0x787060, 0x2E4921}},
      {QDV_THEME_PROP(FillHandleSize), {7, 7, 7, 7}},
      {QDV_THEME_PROP(FillHandleHalo), {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
      {QDV_THEME_PROP(CommentMarker), {0x0000FF, 0x0000FF, 0x4040C0, 0x0000FF}},
      {QDV_THEME_PROP(DrawingSelection), {0xC65A00, 0xC65A00, 0x909070, 0xC65A00}},
      {QDV_THEME_PROP(DrawingHandleFace), {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
      {QDV_THEME_PROP(OutlineLine), {0x777777, 0xA0A0A0, 0x909090, 0xA0A0A0}},
      {QDV_THEME_PROP(GroupButtonFace), {0xFFFFFF, 0xFFFFFF, 0xF0F0F0, 0xFFFFFF}},
      {QDV_THEME_PROP(GroupButtonBorder), {0x666666, 0x222222, 0x808080, 0x666666}},
      {QDV_THEME_PROP(TableHeaderText), {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {QDV_THEME_PROP(AutoFilterIdle), {0xF5F5F5, 0xF5F5F5, 0xECECEC, 0xF5F5F5}},
      {QDV_THEME_PROP(AutoFilterActive), {0xF2D5B5, 0xF2D5B5, 0xD8DCE0, 0xF2D5B5}},
      {QDV_THEME_PROP(AutoFilterBorder), {0x808080, 0x808080, 0xA0A0A0, 0x808080}},
      {QDV_THEME_PROP(AutoFilterGlyph), {0x222222, 0x222222, 0x404040, 0x222222}},
      {QDV_THEME_PROP(TabBarBackground), {0xF0F0F0, 0x1A1A1A, 0xDCDCDC, 0x444444}},
      {QDV_THEME_PROP(TabInactive), {0xE8E8E8, 0x1A1A1A, 0xD0D0D0, 0x444444}},
      {QDV_THEME_PROP(TabActive), {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
      {QDV_THEME_PROP(TabAccent), {0x467321, 0x467321, 0x467321, 0x467321}},
      {QDV_THEME_PROP(TabText), {0x000000, 0xF0F0F0, 0x303030, 0xF0F0F0}},
      {QDV_THEME_PROP(TabTextMuted), {0x888888, 0xA0A0A0, 0x787878, 0xB0B0B0}},
      {QDV_THEME_PROP(TabScrollEnabled), {0x333333, 0xF0F0F0, 0x505050, 0xF0F0F0}},
      {QDV_THEME_PROP(TabScrollDisabled), {0xAAAAAA, 0x606060, 0xA8A8A8, 0x808080}},
      {QDV_THEME_PROP(ScrollBarTrack), {0xF0F0F0, 0x101010, 0xE4E4E4, 0x3A3A3A}},
      {QDV_THEME_PROP(ScrollBarThumb), {0xC1C1C1, 0x808080, 0xB8B8B8, 0x8A8A8A}},
      {QDV_THEME_PROP(ScrollBarThumbHot), {0xA8A8A8, 0x989898, 0xA0A0A0, 0xA0A0A0}},
      {QDV_THEME_PROP(ScrollBarThumbPressed), {0x787878, 0xB0B0B0, 0x808080, 0xB8B8B8}},
      {QDV_THEME_PROP(ScrollBarButton), {0xF0F0F0, 0x1A1A1A, 0xE2E2E2, 0x444444}},
      {QDV_THEME_PROP(ScrollBarArrow), {0x606060, 0xC8C8C8, 0x505050, 0xF0F0F0}},
      {QDV_THEME_PROP(FormulaBarBackground), {0xFFFFFF, 0x1A1A1A, 0xEAEAEA, 0x444444}},
      {QDV_THEME_PROP(FormulaBarText), {0x000000, 0xF0F0F0, 0x303030, 0xF0F0F0}},
      {QDV_THEME_PROP(FormulaBarEditBackground), {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {QDV_THEME_PROP(MiniBarBackground), {0xF0F0F0, 0x222222, 0xE4E4E4, 0x4A4A4A}},
      {QDV_THEME_PROP(MiniBarBorder), {0xA0A0A0, 0x484848, 0xA8A8A8, 0x606060}},
      {QDV_THEME_PROP(TipBackground), {0xE1FFFF, 0xE1FFFF, 0xE8ECF0, 0xE1FFFF}},
      {QDV_THEME_PROP(TipBorder), {0x808080, 0x808080, 0xA0A8B0, 0x808080}},
      {QDV_THEME_PROP(TipText), {0x000000, 0x000000, 0x303030, 0x000000}},
      {QDV_THEME_PROP(HostBackground), {0xFFFFFF, 0x1A1A1A, 0xF0F0F0, 0x444444}},
      {QDV_THEME_PROP(EditorBackground), {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {QDV_THEME_PROP(EditorText), {0x000000, 0x000000, 0x303030, 0x000000}},
      {QDV_THEME_PROP(EditorSelection), {0xFFD6B4, 0xFFD6B4, 0xE0D4C8, 0xFFD6B4}},
      {QDV_THEME_PROP(EditorFocusRing), {0xFFBF00, 0x467321, 0x909888, 0x467321}},
      {QDV_THEME_PROP(EditorCaret), {0x000000, 0x000000, 0x303030, 0x000000}},
      {QDV_THEME_PROP(HeaderFontSize), {9, 9, 9, 9}},
      {QDV_THEME_PROP(CodeFontSize), {8, 8, 8, 8}},
      {QDV_THEME_PROP(ChartTitleSize), {14, 14, 14, 14}},
      {QDV_THEME_PROP(ChartLabelSize), {9, 9, 9, 9}},
      {QDV_THEME_PROP(ChartSeries1), {0xC47244, 0xC47244, 0x908070, 0xC47244}},
      {QDV_THEME_PROP(ChartSeries2), {0x317DED, 0x317DED, 0x808080, 0x317DED}},
      {QDV_THEME_PROP(ChartSeries3), {0xA5A5A5, 0xA5A5A5, 0xA0A0A0, 0xA5A5A5}},
      {QDV_THEME_PROP(ChartSeries4), {0x00C0FF, 0x00C0FF, 0x786860, 0x00C0FF}},
      {QDV_THEME_PROP(ChartSeries5), {0xD59B5B, 0xD59B5B, 0xA09890, 0xD59B5B}},
      {QDV_THEME_PROP(ChartSeries6), {0x47AD70, 0x47AD70, 0x787878, 0x47AD70}},
      {QDV_THEME_PROP(ChartAxis), {0xD9D9D9, 0xD9D9D9, 0x909090, 0xD9D9D9}},
      {QDV_THEME_PROP(ChartGrid), {0xD9D9D9, 0xD9D9D9, 0xD8D8D8, 0xD9D9D9}},
      {QDV_THEME_PROP(ChartLabel), {0x595959, 0x595959, 0x585858, 0x595959}},
      {QDV_THEME_PROP(ChartPlotBackground), {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
      {QDV_THEME_PROP(ChartPlaceholderBg), {0xF2F2F2, 0xF2F2F2, 0xE8E8E8, 0xF2F2F2}},
      {QDV_THEME_PROP(ChartPlaceholderBorder), {0x808080, 0x808080, 0x989898, 0x808080}},
      {QDV_THEME_PROP(ChartSelectionOuter), {0xC65A00, 0xC65A00, 0x708090, 0xC65A00}},
      {QDV_THEME_PROP(ChartSelectionInner), {0xF0B070, 0xF0B070, 0xA0A8B0, 0xF0B070}},
  };
  return rows;
}

// The four presets agree on each font, so these rows cannot tell one preset from another; they
// show that switching presets leaves the expected names in place.
const std::vector<TTextProperty>& TextProperties() {
  static const std::vector<TTextProperty> rows = {
      {QDV_THEME_TEXT(HeaderFontName), {u"Segoe UI", u"Segoe UI", u"Segoe UI", u"Segoe UI"}},
      {QDV_THEME_TEXT(CodeFontName), {u"Consolas", u"Consolas", u"Consolas", u"Consolas"}},
      {QDV_THEME_TEXT(ChartFontName), {u"Calibri", u"Calibri", u"Calibri", u"Calibri"}},
  };
  return rows;
}

// Compares every property with one preset column, skipping the property named ASkip.
void ExpectColumn(const TQuadrivonUiTheme& ATheme, int AColumn, const std::string& ASkip = "") {
  // ASkip is a std::string, so this compares the characters of the name and not two pointers. A
  // misspelt name skips nothing, and the changed property then fails the comparison.
  for (const TNumericProperty& p : NumericProperties())
    if (p.Name != ASkip) {
      EXPECT_EQ(p.Get(ATheme), p.Expected[AColumn]) << p.Name << " in column " << AColumn;
    }
  for (const TTextProperty& p : TextProperties())
    if (p.Name != ASkip) {
      EXPECT_EQ(U8(p.Get(ATheme)), U8(p.Expected[AColumn])) << p.Name << " in column " << AColumn;
    }
}

// Counts notifications and checks that the theme itself is the sender.
struct TChangeCounter {
  // Runs on from Attach and is not reset, so the tests compare running totals.
  int Count = 0;
  void Attach(TQuadrivonUiTheme& ATheme) {
    // The callback keeps the address of this counter and of the theme. Neither may be moved or
    // copied elsewhere while the theme can still notify.
    ATheme.SetOnChanged([this, &ATheme](TObject* ASender) {
      EXPECT_EQ(ASender, &ATheme);
      ++Count;
    });
  }
};

TEST(UiThemeTest, EveryPresetMatchesItsTable) {
  // 74 numeric rows and 3 text rows. The sum notices a row dropped from a table, which the loops
  // over the tables could not.
  EXPECT_EQ(NumericProperties().size() + TextProperties().size(), 77u) << "every published value but Preset";
  TQuadrivonUiTheme fresh;
  EXPECT_EQ(fresh.Preset(), utpExcelLight);
  ExpectColumn(fresh, 0);

  // Runs the 16 ordered pairs, including a preset applied over itself, with a new theme for each
  // pair so that nothing carries over. A value that a preset forgets to set would keep the colour
  // of the one before and fail in ExpectColumn.
  const TQuadrivonUiThemePreset presets[] = {utpExcelLight, utpExcelDark, utpQuadrivonBrand, utpExcelDarkGray};
  for (TQuadrivonUiThemePreset from : presets)
    for (TQuadrivonUiThemePreset to : presets) {
      TQuadrivonUiTheme theme;
      theme.ApplyPreset(from);
      // Attached after the first preset, so only the second one is counted.
      TChangeCounter changes;
      changes.Attach(theme);
      theme.ApplyPreset(to);
      EXPECT_EQ(changes.Count, 1) << "applying a preset notifies once, also when nothing changes";
      EXPECT_EQ(theme.Preset(), to);
      ExpectColumn(theme, to);
    }
}

TEST(UiThemeTest, EachSetterChangesOnlyItsValueAndNotifiesOnlyOnChange) {
  for (const TNumericProperty& p : NumericProperties()) {
    TQuadrivonUiTheme theme;
    theme.ApplyExcelDark();
    TChangeCounter changes;
    changes.Attach(theme);
    // One above the dark value is sure to differ from it: the alpha goes from 40 to 41. For
    // SheetBackground, 0xFFFFFF becomes 0x1000000, which needs the fourth byte, so the setter has
    // to store the number without masking it to 24 bits.
    const double changed = p.Expected[1] + 1;
    p.Set(theme, p.Expected[1]);
    EXPECT_EQ(changes.Count, 0) << p.Name << ": same value";
    p.Set(theme, changed);
    EXPECT_EQ(changes.Count, 1) << p.Name;
    EXPECT_EQ(p.Get(theme), changed) << p.Name;
    p.Set(theme, changed);
    EXPECT_EQ(changes.Count, 1) << p.Name << ": same value again";
    // Changing one property leaves the preset's name as it was, so Preset() tells which preset was
    // applied last and not that the values still match it.
    EXPECT_EQ(theme.Preset(), utpExcelDark) << p.Name;
    // The changed property is left out, and every other row must still hold its dark value.
    ExpectColumn(theme, 1, p.Name);
  }
  for (const TTextProperty& p : TextProperties()) {
    TQuadrivonUiTheme theme;
    TChangeCounter changes;
    changes.Attach(theme);
    // Three writes, one notification: the first repeats the light preset's font, the second
    // changes it and the third repeats the new name.
    p.Set(theme, p.Expected[0]);
    p.Set(theme, u"Liberation Sans");
    p.Set(theme, u"Liberation Sans");
    EXPECT_EQ(changes.Count, 1) << p.Name;
    EXPECT_EQ(U8(p.Get(theme)), "Liberation Sans") << p.Name;
    ExpectColumn(theme, 0, p.Name);
  }
}

TEST(UiThemeTest, SettingPreset) {
  TQuadrivonUiTheme theme;
  TChangeCounter changes;
  changes.Attach(theme);
  theme.SetPreset(utpExcelDark);
  EXPECT_EQ(theme.HeaderBackground(), 0x222222u);
  EXPECT_EQ(changes.Count, 1);

  // Raises the count to 2. The SetPreset call after it names the preset already in force, so it
  // neither restores 0xD4D4D4 nor notifies.
  theme.SetGridLine(0x123456);
  theme.SetPreset(utpExcelDark);
  EXPECT_EQ(theme.GridLine(), 0x123456u) << "the current preset is not applied again";
  EXPECT_EQ(changes.Count, 2);

  // The theme is dark with an edited grid line here, so the fallback has to apply the light values
  // in full, with GridLine back at 0xD0D0D0, and not merely change the preset's name.
  theme.SetPreset(static_cast<TQuadrivonUiThemePreset>(9));
  EXPECT_EQ(theme.Preset(), utpExcelLight) << "an unknown preset falls back to the light one";
  ExpectColumn(theme, 0);
}

TEST(UiThemeTest, UpdateBracketNotifiesOnceAtTheOutermostEnd) {
  TQuadrivonUiTheme theme;
  TChangeCounter changes;
  changes.Attach(theme);
  theme.BeginUpdate();
  theme.BeginUpdate();
  // Each pass stores a different colour and would notify by itself outside the bracket. Together
  // with the preset below, these changes end up as one notification.
  for (uint32_t i = 1; i <= 10; ++i) theme.SetTabAccent(i);
  theme.ApplyQuadrivonBrand();
  // Closes the inner bracket only. One BeginUpdate is still open, so the count stays 0 until the
  // second EndUpdate.
  theme.EndUpdate();
  EXPECT_EQ(changes.Count, 0);
  theme.EndUpdate();
  EXPECT_EQ(changes.Count, 1);

  theme.BeginUpdate();
  theme.EndUpdate();
  EXPECT_EQ(changes.Count, 2) << "an outermost EndUpdate notifies even without changes";
}

TEST(UiThemeTest, AssignCopiesEveryValueWithOneNotification) {
  TQuadrivonUiTheme source;
  source.ApplyQuadrivonBrand();
  // Makes the source differ from its own preset. A copy that only applied the same preset again
  // would lose this font.
  source.SetCodeFontName(u"Liberation Mono");

  TObject owner;
  TQuadrivonUiTheme target(&owner);
  // Gives the target a pending old font before the counter is attached. Assign must neither
  // overwrite nor clear it, which the calls after the assignment check.
  ASSERT_TRUE(target.ReadLegacyProperty(u"FormulaBarFontSize", 12.0f));
  TChangeCounter changes;
  changes.Attach(target);
  target.Assign(source);

  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(target.Preset(), utpQuadrivonBrand);
  EXPECT_EQ(U8(target.CodeFontName()), "Liberation Mono");
  // Column 2 is the brand preset; the font edited in the source is checked separately above.
  ExpectColumn(target, 2, "CodeFontName");
  EXPECT_EQ(target.Owner(), &owner);
  std::u16string name;
  float size = 0;
  EXPECT_TRUE(target.TakeLegacyFormulaBarFont(name, size)) << "the legacy font stays with the target";
  EXPECT_EQ(size, 12.0f);
  // The source was never given an old font, so the size found above can only be the target's own.
  EXPECT_FALSE(source.TakeLegacyFormulaBarFont(name, size));

  // Assigning a theme to itself keeps its values and still notifies once, taking the count from 1
  // to 2.
  target.Assign(target);
  EXPECT_EQ(changes.Count, 2);
  EXPECT_EQ(U8(target.CodeFontName()), "Liberation Mono");
}

TEST(UiThemeTest, ChartSeriesColorCycles) {
  TQuadrivonUiTheme theme;
  // Read from the theme, so the cases do not repeat colour values. The light preset's six series
  // colours all differ, so a wrong series cannot pass by chance.
  const uint32_t series[] = {theme.ChartSeries1(), theme.ChartSeries2(), theme.ChartSeries3(),
                             theme.ChartSeries4(), theme.ChartSeries5(), theme.ChartSeries6()};
  struct TCase {
    int32_t Index;
    int Series;
  };  // Series is 1-based
  // The cases follow the C++ remainder, which keeps the sign of the index. 7 leaves 1 and gives
  // series 2, and INT_MAX also leaves 1. -6 leaves 0 and gives series 1, while -1, -5, -7 and
  // INT_MIN leave a negative remainder and give series 6. A remainder wrapped to be positive would
  // give series 2 for -5.
  const TCase cases[] = {{0, 1},  {5, 6},  {6, 1},  {7, 2},       {-1, 6},
                         {-5, 6}, {-6, 1}, {-7, 6}, {INT_MAX, 2}, {INT_MIN, 6}};
  for (const TCase& c : cases) EXPECT_EQ(theme.ChartSeriesColor(c.Index), series[c.Series - 1]) << c.Index;
}

TEST(UiThemeTest, ColorRefToARGB) {
  // The red byte moves from the lowest place to the third, below the alpha.
  EXPECT_EQ(ColorRefToARGB(0x0000FF, 255), 0xFFFF0000u);
  // Blue 0x12, green 0x34 and red 0x56 come out in reverse order behind the alpha 0x80.
  EXPECT_EQ(ColorRefToARGB(0xFF123456, 0x80), 0x80563412u) << "the top byte of the colour is ignored";
  // A zero alpha leaves the colour bytes as they are: they are not multiplied by it.
  EXPECT_EQ(ColorRefToARGB(0xFFFFFF, 0), 0x00FFFFFFu);
}

TEST(UiThemeTest, LegacyFormulaBarFont) {
  TQuadrivonUiTheme theme;
  std::u16string name;
  float size = 0;
  EXPECT_FALSE(theme.TakeLegacyFormulaBarFont(name, size));

  // A size without a name is enough to make a font available to take.
  EXPECT_TRUE(theme.ReadLegacyProperty(u"UiFontSize", 10.0f));
  EXPECT_TRUE(theme.TakeLegacyFormulaBarFont(name, size));
  EXPECT_EQ(size, 10.0f);
  // Taking the font uses it up, so a second call finds nothing.
  EXPECT_FALSE(theme.TakeLegacyFormulaBarFont(name, size));

  EXPECT_TRUE(theme.ReadLegacyProperty(u"UiFontName", u"Arial"));
  // Property names match whatever their case, and both names fill the same slot, so this one
  // replaces Arial.
  EXPECT_TRUE(theme.ReadLegacyProperty(u"formulabarfontname", u"Consolas"));
  theme.ApplyExcelDark();
  EXPECT_TRUE(theme.TakeLegacyFormulaBarFont(name, size));
  EXPECT_EQ(U8(name), "Consolas") << "the last one read wins; presets leave it alone";

  TQuadrivonUiTheme other;
  TChangeCounter changes;
  changes.Attach(other);
  // Some old names are accepted and then ignored: the call returns true, yet no value changes and
  // no notification is sent.
  EXPECT_TRUE(other.ReadLegacyProperty(u"AiRoleAgent", u"clRed"));
  EXPECT_TRUE(other.ReadLegacyProperty(u"AiCardBorder", 3.0f));
  // A current property is not an old one, so the call refuses it and the theme keeps its colour.
  EXPECT_FALSE(other.ReadLegacyProperty(u"SheetBackground", u"x"));
  EXPECT_FALSE(other.ReadLegacyProperty(u"UiFontSize", u"10")) << "a size needs a number";
  EXPECT_FALSE(other.TakeLegacyFormulaBarFont(name, size));
  EXPECT_EQ(changes.Count, 0);
  ExpectColumn(other, 0);
}

TEST(UiThemeTest, DefaultAndPerThreadActiveTheme) {
  TQuadrivonUiTheme* defaultTheme = QuadrivonDefaultUiTheme();
  ASSERT_NE(defaultTheme, nullptr);
  EXPECT_EQ(QuadrivonDefaultUiTheme(), defaultTheme);
  EXPECT_EQ(defaultTheme->Preset(), utpExcelLight);
  // Holds only if no earlier test left a theme active on this thread.
  EXPECT_EQ(ActiveUiTheme(), defaultTheme);

  TQuadrivonUiTheme mine;
  SetActiveUiTheme(&mine);
  EXPECT_EQ(ActiveUiTheme(), &mine);
  // Starts with the value that would be wrong, so the check passes only if the other thread really
  // wrote its own result.
  TQuadrivonUiTheme* seenByOtherThread = &mine;
  // The join comes before the variable is read, so the two threads never use it at the same time.
  std::thread([&] { seenByOtherThread = ActiveUiTheme(); }).join();
  EXPECT_EQ(seenByOtherThread, defaultTheme);
  // Null brings back the default. It has to be set before the local theme goes out of scope, or
  // this thread would keep a pointer to a destroyed object.
  SetActiveUiTheme(nullptr);
  EXPECT_EQ(ActiveUiTheme(), defaultTheme);
}

}  // namespace

#undef QDV_THEME_PROP
#undef QDV_THEME_TEXT
