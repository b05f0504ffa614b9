/*
 * Holds the colours, sizes and font names of the four built-in presets in tables and applies them
 * to theme objects. Each preset is assembled once by copying its column out of the tables;
 * applying one copies that finished set over the theme's values and reports the change through the
 * theme's handler. Updates can be bracketed so that several changes end in one notification. Font
 * settings under older property names are parked in the theme until a caller takes them. A
 * per-thread pointer selects the active theme, with one shared default behind it.
 */
#include "Quadrivon.UiTheme.hpp"

#include <array>
#include <cstddef>

namespace Quadrivon {

namespace {

// One row per published value; the columns are the presets in their numeric order: ExcelLight
// (also every value's default), ExcelDark, QuadrivonBrand, ExcelDarkGray.
template <class TField, class TLiteral = TField>
struct TPresetRow {
  // A pointer to member lets one loop fill any field of the type. TLiteral differs from TField
  // where the field's type does not suit a constexpr table, as with the strings below.
  TField TQuadrivonUiThemeValues::*Field;
  std::array<TLiteral, 4> Values;
};

// Give a new row four values: a shorter list still compiles and leaves zeros in the last columns.
// Both dark presets darken the headers and tabs (HeaderBackground 0x222222 and 0x666666) but keep
// SheetBackground at 0xFFFFFF.
constexpr TPresetRow<uint32_t> ColourRows[] = {
    {&TQuadrivonUiThemeValues::SheetBackground, {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::GridLine, {0xD0D0D0, 0xD4D4D4, 0xC8C8C8, 0xD0D0D0}},
    {&TQuadrivonUiThemeValues::FreezeLine, {0x808080, 0x808080, 0x989898, 0x808080}},
    {&TQuadrivonUiThemeValues::HeaderBackground, {0xF0F0F0, 0x222222, 0xE2E2E2, 0x666666}},
    {&TQuadrivonUiThemeValues::HeaderLine, {0xC0C0C0, 0x383838, 0xB4B4B4, 0x7A7A7A}},
    {&TQuadrivonUiThemeValues::HeaderText, {0x000000, 0xF5F5F5, 0x303030, 0xF5F5F5}},
    {&TQuadrivonUiThemeValues::HeaderSelectedBg, {0xD6D6D6, 0x484848, 0xD4D4D4, 0x7A7A7A}},
    {&TQuadrivonUiThemeValues::HeaderEntireSelectedBg, {0xC6DFC6, 0x505050, 0xD4CEC8, 0x5A7A5A}},
    {&TQuadrivonUiThemeValues::SelectionBorder, {0x595959, 0x467321, 0x686868, 0x467321}},
    {&TQuadrivonUiThemeValues::SelectionOverlay, {0x000000, 0x000000, 0x000000, 0x000000}},
    {&TQuadrivonUiThemeValues::ActiveCellBorder, {0x595959, 0x467321, 0x686868, 0x467321}},
    {&TQuadrivonUiThemeValues::FillHandle, {0x2E4921, 0x2E4921, 0x787060, 0x2E4921}},
    {&TQuadrivonUiThemeValues::FillHandleHalo, {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::CommentMarker, {0x0000FF, 0x0000FF, 0x4040C0, 0x0000FF}},
    {&TQuadrivonUiThemeValues::DrawingSelection, {0xC65A00, 0xC65A00, 0x909070, 0xC65A00}},
    {&TQuadrivonUiThemeValues::DrawingHandleFace, {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::OutlineLine, {0x777777, 0xA0A0A0, 0x909090, 0xA0A0A0}},
    {&TQuadrivonUiThemeValues::GroupButtonFace, {0xFFFFFF, 0xFFFFFF, 0xF0F0F0, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::GroupButtonBorder, {0x666666, 0x222222, 0x808080, 0x666666}},
    {&TQuadrivonUiThemeValues::TableHeaderText, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::AutoFilterIdle, {0xF5F5F5, 0xF5F5F5, 0xECECEC, 0xF5F5F5}},
    {&TQuadrivonUiThemeValues::AutoFilterActive, {0xF2D5B5, 0xF2D5B5, 0xD8DCE0, 0xF2D5B5}},
    {&TQuadrivonUiThemeValues::AutoFilterBorder, {0x808080, 0x808080, 0xA0A0A0, 0x808080}},
    {&TQuadrivonUiThemeValues::AutoFilterGlyph, {0x222222, 0x222222, 0x404040, 0x222222}},
    {&TQuadrivonUiThemeValues::TabBarBackground, {0xF0F0F0, 0x1A1A1A, 0xDCDCDC, 0x444444}},
    {&TQuadrivonUiThemeValues::TabInactive, {0xE8E8E8, 0x1A1A1A, 0xD0D0D0, 0x444444}},
    {&TQuadrivonUiThemeValues::TabActive, {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::TabAccent, {0x467321, 0x467321, 0x467321, 0x467321}},
    {&TQuadrivonUiThemeValues::TabText, {0x000000, 0xF0F0F0, 0x303030, 0xF0F0F0}},
    {&TQuadrivonUiThemeValues::TabTextMuted, {0x888888, 0xA0A0A0, 0x787878, 0xB0B0B0}},
    {&TQuadrivonUiThemeValues::TabScrollEnabled, {0x333333, 0xF0F0F0, 0x505050, 0xF0F0F0}},
    {&TQuadrivonUiThemeValues::TabScrollDisabled, {0xAAAAAA, 0x606060, 0xA8A8A8, 0x808080}},
    {&TQuadrivonUiThemeValues::ScrollBarTrack, {0xF0F0F0, 0x101010, 0xE4E4E4, 0x3A3A3A}},
    {&TQuadrivonUiThemeValues::ScrollBarThumb, {0xC1C1C1, 0x808080, 0xB8B8B8, 0x8A8A8A}},
    {&TQuadrivonUiThemeValues::ScrollBarThumbHot, {0xA8A8A8, 0x989898, 0xA0A0A0, 0xA0A0A0}},
    {&TQuadrivonUiThemeValues::ScrollBarThumbPressed, {0x787878, 0xB0B0B0, 0x808080, 0xB8B8B8}},
    {&TQuadrivonUiThemeValues::ScrollBarButton, {0xF0F0F0, 0x1A1A1A, 0xE2E2E2, 0x444444}},
    {&TQuadrivonUiThemeValues::ScrollBarArrow, {0x606060, 0xC8C8C8, 0x505050, 0xF0F0F0}},
    {&TQuadrivonUiThemeValues::FormulaBarBackground, {0xFFFFFF, 0x1A1A1A, 0xEAEAEA, 0x444444}},
    {&TQuadrivonUiThemeValues::FormulaBarText, {0x000000, 0xF0F0F0, 0x303030, 0xF0F0F0}},
    {&TQuadrivonUiThemeValues::FormulaBarEditBackground, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::MiniBarBackground, {0xF0F0F0, 0x222222, 0xE4E4E4, 0x4A4A4A}},
    {&TQuadrivonUiThemeValues::MiniBarBorder, {0xA0A0A0, 0x484848, 0xA8A8A8, 0x606060}},
    {&TQuadrivonUiThemeValues::TipBackground, {0xE1FFFF, 0xE1FFFF, 0xE8ECF0, 0xE1FFFF}},
    {&TQuadrivonUiThemeValues::TipBorder, {0x808080, 0x808080, 0xA0A8B0, 0x808080}},
    {&TQuadrivonUiThemeValues::TipText, {0x000000, 0x000000, 0x303030, 0x000000}},
    {&TQuadrivonUiThemeValues::HostBackground, {0xFFFFFF, 0x1A1A1A, 0xF0F0F0, 0x444444}},
    {&TQuadrivonUiThemeValues::EditorBackground, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::EditorText, {0x000000, 0x000000, 0x303030, 0x000000}},
    {&TQuadrivonUiThemeValues::EditorSelection, {0xFFD6B4, 0xFFD6B4, 0xE0D4C8, 0xFFD6B4}},
    {&TQuadrivonUiThemeValues::EditorFocusRing, {0xFFBF00, 0x467321, 0x909888, 0x467321}},
    {&TQuadrivonUiThemeValues::EditorCaret, {0x000000, 0x000000, 0x303030, 0x000000}},
    {&TQuadrivonUiThemeValues::ChartSeries1, {0xC47244, 0xC47244, 0x908070, 0xC47244}},
    {&TQuadrivonUiThemeValues::ChartSeries2, {0x317DED, 0x317DED, 0x808080, 0x317DED}},
    {&TQuadrivonUiThemeValues::ChartSeries3, {0xA5A5A5, 0xA5A5A5, 0xA0A0A0, 0xA5A5A5}},
    {&TQuadrivonUiThemeValues::ChartSeries4, {0x00C0FF, 0x00C0FF, 0x786860, 0x00C0FF}},
    {&TQuadrivonUiThemeValues::ChartSeries5, {0xD59B5B, 0xD59B5B, 0xA09890, 0xD59B5B}},
    {&TQuadrivonUiThemeValues::ChartSeries6, {0x47AD70, 0x47AD70, 0x787878, 0x47AD70}},
    {&TQuadrivonUiThemeValues::ChartAxis, {0xD9D9D9, 0xD9D9D9, 0x909090, 0xD9D9D9}},
    {&TQuadrivonUiThemeValues::ChartGrid, {0xD9D9D9, 0xD9D9D9, 0xD8D8D8, 0xD9D9D9}},
    {&TQuadrivonUiThemeValues::ChartLabel, {0x595959, 0x595959, 0x585858, 0x595959}},
    {&TQuadrivonUiThemeValues::ChartPlotBackground, {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF}},
    {&TQuadrivonUiThemeValues::ChartPlaceholderBg, {0xF2F2F2, 0xF2F2F2, 0xE8E8E8, 0xF2F2F2}},
    {&TQuadrivonUiThemeValues::ChartPlaceholderBorder, {0x808080, 0x808080, 0x989898, 0x808080}},
    {&TQuadrivonUiThemeValues::ChartSelectionOuter, {0xC65A00, 0xC65A00, 0x708090, 0xC65A00}},
    {&TQuadrivonUiThemeValues::ChartSelectionInner, {0xF0B070, 0xF0B070, 0xA0A8B0, 0xF0B070}},
};

// The field pointers of one table share a single type, so even a lone byte value needs a table of
// its own.
constexpr TPresetRow<uint8_t> ByteRows[] = {
    {&TQuadrivonUiThemeValues::SelectionOverlayAlpha, {40, 40, 36, 40}},
};

constexpr TPresetRow<int32_t> IntegerRows[] = {
    {&TQuadrivonUiThemeValues::FillHandleSize, {7, 7, 7, 7}},
};

constexpr TPresetRow<float> FloatRows[] = {
    {&TQuadrivonUiThemeValues::SelectionBorderWidth, {2.0f, 2.0f, 2.0f, 2.0f}},
    {&TQuadrivonUiThemeValues::ActiveCellBorderWidth, {2.0f, 2.0f, 2.0f, 2.0f}},
    {&TQuadrivonUiThemeValues::HeaderFontSize, {9.0f, 9.0f, 9.0f, 9.0f}},
    {&TQuadrivonUiThemeValues::CodeFontSize, {8.0f, 8.0f, 8.0f, 8.0f}},
    {&TQuadrivonUiThemeValues::ChartTitleSize, {14.0f, 14.0f, 14.0f, 14.0f}},
    {&TQuadrivonUiThemeValues::ChartLabelSize, {9.0f, 9.0f, 9.0f, 9.0f}},
};

// The literals stay plain pointers here and become std::u16string when FillColumn assigns them. A
// row with fewer than four names would leave a null pointer, which must not be assigned to a
// string.
constexpr TPresetRow<std::u16string, const char16_t*> TextRows[] = {
    {&TQuadrivonUiThemeValues::HeaderFontName, {u"Segoe UI", u"Segoe UI", u"Segoe UI", u"Segoe UI"}},
    {&TQuadrivonUiThemeValues::CodeFontName, {u"Consolas", u"Consolas", u"Consolas", u"Consolas"}},
    {&TQuadrivonUiThemeValues::ChartFontName, {u"Calibri", u"Calibri", u"Calibri", u"Calibri"}},
};

// AColumn is not checked against the four columns, so the caller must pass 0 to 3. TRow and N are
// deduced, which lets the same loop serve tables of different field types and lengths.
template <class TRow, std::size_t N>
void FillColumn(TQuadrivonUiThemeValues& AValues, const TRow (&ARows)[N], std::size_t AColumn) {
  for (const TRow& row : ARows) AValues.*(row.Field) = row.Values[AColumn];
}

// Starts from the default-constructed values, so a field without a row in any table keeps its
// default in every preset. A new table takes effect only once it is also filled in here.
TQuadrivonUiThemeValues MakePreset(TQuadrivonUiThemePreset APreset) {
  TQuadrivonUiThemeValues values;
  values.Preset = APreset;
  // The enum's number is the column index, so the order of the enum and of the table columns must
  // change together. For utpExcelDark, the second column, HeaderBackground becomes 0x222222.
  const std::size_t column = APreset;
  FillColumn(values, ColourRows, column);
  FillColumn(values, ByteRows, column);
  FillColumn(values, IntegerRows, column);
  FillColumn(values, FloatRows, column);
  FillColumn(values, TextRows, column);
  return values;
}

// The four sets are built on the first call and then shared by all threads; the language makes
// that initialisation thread-safe. Callers get a reference to constant data and copy it before
// changing anything. The array must list the presets in their numeric order, because the enum
// value indexes it.
const TQuadrivonUiThemeValues& PresetValues(TQuadrivonUiThemePreset APreset) {
  static const std::array<TQuadrivonUiThemeValues, 4> presets = {
      MakePreset(utpExcelLight), MakePreset(utpExcelDark), MakePreset(utpQuadrivonBrand), MakePreset(utpExcelDarkGray)};
  // A number beyond the last preset, for instance from a cast, falls back to ExcelLight instead of
  // indexing past the array.
  return presets[APreset <= utpExcelDarkGray ? APreset : utpExcelLight];
}

// Tells the two readers below how to treat an old property: keep it as a font name, keep it as a
// font size, accept it without storing it, or refuse it.
enum TLegacyFont : uint8_t { lfNone, lfName, lfSize, lfDropped };

// The UiFont and FormulaBarFont spellings share one result, so the readers cannot tell them apart
// and store both in the same place.
TLegacyFont ClassifyLegacyProperty(std::u16string_view AName) {
  static constexpr std::u16string_view names[] = {u"UiFontName", u"FormulaBarFontName"};
  static constexpr std::u16string_view sizes[] = {u"UiFontSize", u"FormulaBarFontSize"};
  static constexpr std::u16string_view dropped[] = {u"AiBackground",     u"AiRoleYou",   u"AiRoleAgent", u"AiRoleTool",
                                                    u"AiRoleSystem",     u"AiRoleError", u"AiBody",      u"AiCode",
                                                    u"AiCardBackground", u"AiCardBorder"};
  for (std::u16string_view n : names)
    if (SameTextAscii(AName, n)) return lfName;
  for (std::u16string_view n : sizes)
    if (SameTextAscii(AName, n)) return lfSize;
  for (std::u16string_view n : dropped)
    if (SameTextAscii(AName, n)) return lfDropped;
  return lfNone;
}

// Never owned: the application keeps the theme alive while it is active.
thread_local TQuadrivonUiTheme* ThreadActiveTheme = nullptr;

}  // namespace

// The values are set directly rather than through ApplyValues, so construction sends no change
// notification.
TQuadrivonUiTheme::TQuadrivonUiTheme(TObject* AOwner) : FOwner(AOwner), FValues(PresetValues(utpExcelLight)) {}

// Copies only the values, including the preset they came from. Owner, change handler, open update
// brackets and parked legacy font stay those of this theme.
void TQuadrivonUiTheme::Assign(const TQuadrivonUiTheme& ASource) { ApplyValues(ASource.FValues); }

// Applies the preset even when it is already the current one, which puts back values that were
// changed individually. Unknown numbers end up as ExcelLight, and the stored Preset then says so
// too.
void TQuadrivonUiTheme::ApplyPreset(TQuadrivonUiThemePreset APreset) {
  switch (APreset) {
    case utpExcelDark: return ApplyExcelDark();
    case utpQuadrivonBrand: return ApplyQuadrivonBrand();
    case utpExcelDarkGray: return ApplyExcelDarkGray();
    default: return ApplyExcelLight();
  }
}

void TQuadrivonUiTheme::ApplyExcelLight() { ApplyValues(PresetValues(utpExcelLight)); }
void TQuadrivonUiTheme::ApplyExcelDark() { ApplyValues(PresetValues(utpExcelDark)); }
void TQuadrivonUiTheme::ApplyQuadrivonBrand() { ApplyValues(PresetValues(utpQuadrivonBrand)); }
void TQuadrivonUiTheme::ApplyExcelDarkGray() { ApplyValues(PresetValues(utpExcelDarkGray)); }

// The bracket closes (and notifies) also when copying fails half-way.
void TQuadrivonUiTheme::ApplyValues(const TQuadrivonUiThemeValues& AValues) {
  BeginUpdate();
  try {
    FValues = AValues;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Only the call that brings the count to zero notifies: from 2 the first call leaves 1 and stays
// silent, the second reaches 0 and reports. The guard keeps the count from going negative. The
// report comes whether or not a value really differs.
void TQuadrivonUiTheme::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) Changed();
}

// Silent while an update bracket is open, since the closing EndUpdate calls this again. The
// handler runs synchronously, before the method that caused the change returns.
void TQuadrivonUiTheme::Changed() {
  if (FUpdateCount < 1 && FOnChanged) FOnChanged(this);
}

// The palette repeats every six series: index 7 leaves 1 and gives ChartSeries2. C++ remainders
// take the sign of the dividend, so -1 falls to the default branch, while -6 leaves 0 and gives
// ChartSeries1.
uint32_t TQuadrivonUiTheme::ChartSeriesColor(int32_t AIndex) const noexcept {
  switch (AIndex % 6) {
    case 0: return FValues.ChartSeries1;
    case 1: return FValues.ChartSeries2;
    case 2: return FValues.ChartSeries3;
    case 3: return FValues.ChartSeries4;
    case 4: return FValues.ChartSeries5;
    default: return FValues.ChartSeries6;  // 5 and every negative remainder
  }
}

// Takes old properties whose value is text; true means the property is dealt with. The name is
// only parked, so FValues stays as it is and no notification goes out. If both old font names
// occur, the one read last wins. A size property arriving as text is refused.
bool TQuadrivonUiTheme::ReadLegacyProperty(std::u16string_view AName, std::u16string_view AText) {
  switch (ClassifyLegacyProperty(AName)) {
    case lfName:
      FLegacyFormulaBarFontName.assign(AText);
      FHasLegacyFormulaBarFont = true;
      return true;
    // Reported as handled although its value is discarded, so the caller can tell it from an
    // unknown name.
    case lfDropped: return true;
    default: return false;
  }
}

// Counterpart for numeric values: sizes are parked, and a font name property arriving as a number
// is refused.
bool TQuadrivonUiTheme::ReadLegacyProperty(std::u16string_view AName, float AValue) {
  switch (ClassifyLegacyProperty(AName)) {
    case lfSize:
      FLegacyFormulaBarFontSize = AValue;
      // Either half of the font sets this flag, so it does not prove that both a name and a size
      // were read.
      FHasLegacyFormulaBarFont = true;
      return true;
    case lfDropped: return true;
    default: return false;
  }
}

// Both outputs are written even when the result is false, so the caller must look at the result
// before using them. Only the flag is cleared: a second call returns false but hands out the same
// name and size again.
bool TQuadrivonUiTheme::TakeLegacyFormulaBarFont(std::u16string& AName, float& ASize) {
  AName = FLegacyFormulaBarFontName;
  ASize = FLegacyFormulaBarFontSize;
  const bool had = FHasLegacyFormulaBarFont;
  FHasLegacyFormulaBarFont = false;
  return had;
}

// Unlike ApplyPreset, choosing the current preset does nothing: individually changed values
// survive and no notification is sent.
void TQuadrivonUiTheme::SetPreset(TQuadrivonUiThemePreset AValue) {
  if (AValue != FValues.Preset) ApplyPreset(AValue);
}

// ---- Module-level themes ----

TQuadrivonUiTheme* QuadrivonDefaultUiTheme() {
  // Created on the first call and kept until the program ends; callers must not delete it. It is
  // one object for all threads, so a change made to it is seen by each thread that has no theme of
  // its own.
  static TQuadrivonUiTheme defaultTheme;
  return &defaultTheme;
}

// Never returns null, so callers can use the result without a check.
TQuadrivonUiTheme* ActiveUiTheme() {
  return ThreadActiveTheme != nullptr ? ThreadActiveTheme : QuadrivonDefaultUiTheme();
}

// Affects the calling thread only; other threads keep their own choice. Passing nullptr returns
// this thread to the default theme, which is needed before an active theme is destroyed, because
// the pointer is not reset by itself.
void SetActiveUiTheme(TQuadrivonUiTheme* ATheme) noexcept { ThreadActiveTheme = ATheme; }

}  // namespace Quadrivon
