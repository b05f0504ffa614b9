/*
 * Converts fonts between the workbook's cell form and the host's form, replaces a workbook's
 * default font and applies properties of older forms by name. A host font passes through
 * ApplyHostDefaultFont, which lays it over the current default, stops when nothing differs and
 * otherwise has the style tables rebuilt. The default is font entry 0, and cell format 0 is given
 * the same font whenever it is replaced.
 */
#include "Quadrivon.Frontend.Fonts.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

int32_t RoundPoints(double ASize) noexcept {
  // Converting NaN or an out-of-range double to an integer is undefined, hence this test and the
  // clamp below. Halves go to the even neighbour: 10.5 gives 10 and 11.5 gives 12.
  if (!std::isfinite(ASize)) return 0;
  return static_cast<int32_t>(
      std::nearbyint(std::clamp(ASize, -1.0e6, 1.0e6)));  // the default mode rounds halves to even
}

TCellFontInfo DefaultCellFont(const TWorkbook& AWorkbook) {
  const auto& fonts = AWorkbook.StyleSheet().Fonts();
  return fonts.empty() ? TCellFontInfo::Default() : fonts.front();
}

namespace {

double SizeIn(double ASize, TFontSizing ASizing, double AMin, double AMax) {
  // A size that is not finite falls to the minimum. With fzExact 10.5 stays 10.5; any other sizing
  // rounds it to 10.
  if (!std::isfinite(ASize)) return AMin;
  if (ASizing == fzExact) return std::clamp(ASize, AMin, AMax);
  return std::max(AMin, static_cast<double>(RoundPoints(std::clamp(ASize, AMin, AMax))));
}

}  // namespace

// AInto supplies the name and size when the cell font has none; the other attributes are always
// overwritten.
THostFont HostFontOf(const TCellFontInfo& AFont, THostFont AInto, TFontSizing ASizing) {
  if (!AFont.Name.empty()) AInto.Name = AFont.Name;
  if (AFont.Size > 0) AInto.Size = SizeIn(AFont.Size, ASizing, 1, 1.0e6);
  AInto.Bold = AFont.Bold;
  AInto.Italic = AFont.Italic;
  AInto.Underline = AFont.Underline != usNone;
  AInto.StrikeOut = AFont.Strikethrough;
  AInto.Color = ARGBToColorRef(AFont.Color.ARGB);
  return AInto;
}

TCellFontInfo CellFontOf(const THostFont& AFont, TCellFontInfo ABase) {
  if (!AFont.Name.empty()) RenameFont(ABase, AFont.Name);
  // The size is held to 1..409, so 0 becomes 1, while NaN or infinity becomes 11.
  ABase.Size = static_cast<float>(std::isfinite(AFont.Size) ? std::clamp(AFont.Size, 1.0, 409.0) : 11.0);
  ABase.Bold = AFont.Bold;
  ABase.Italic = AFont.Italic;
  // The host font knows only underlined or not. An underline style already in the base is kept,
  // and single is used only when the base had none.
  ABase.Underline = !AFont.Underline ? usNone : ABase.Underline == usNone ? usSingle : ABase.Underline;
  ABase.Strikethrough = AFont.StrikeOut;
  ABase.Color = TColorRef::FromARGB(ColorRefToARGB(AFont.Color, 0xFF));
  return ABase;
}

bool SameCellFont(const TCellFontInfo& A, const TCellFontInfo& B) noexcept {
  // Sizes within 0.01 count as equal and the alpha byte is ignored. The theme index is compared as
  // well, so a theme colour differs from a fixed colour with the same RGB.
  return SameTextAscii(A.Name, B.Name) && std::fabs(A.Size - B.Size) < 0.01 && A.Bold == B.Bold &&
         A.Italic == B.Italic && A.Underline == B.Underline && A.Strikethrough == B.Strikethrough &&
         (A.Color.ARGB & 0xFFFFFF) == (B.Color.ARGB & 0xFFFFFF) && A.Color.ThemeIndex == B.Color.ThemeIndex;
}

bool ApplyDefaultCellFont(TWorkbook& AWorkbook, const TCellFontInfo& AFont) {
  TQuadrivonStyleSheet& styles = AWorkbook.StyleSheet();
  if (styles.Fonts().empty()) return false;
  // The style sheet has no setter for one entry: its tables are rebuilt with entry 0 replaced.
  std::vector<TCellFontInfo> fonts = styles.Fonts();
  // All tables are copied before EmptyTables runs, since nothing could be read back afterwards.
  std::vector<TCellFillInfo> fills = styles.Fills();
  std::vector<TCellBorderInfo> borders = styles.Borders();
  std::vector<TCellFormat> formats = styles.CellXfs();
  fonts.front() = AFont;
  if (formats.empty()) formats.push_back(TCellFormat::Default());
  // A cell format holds its own font, so replacing font entry 0 alone would leave format 0 with
  // the old one.
  formats.front().Font = AFont;
  // Emptying the tables drops each cell format's link to its named style: they are put back.
  std::vector<int32_t> namedStyles(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) namedStyles[i] = styles.CellXfStyleId(static_cast<int32_t>(i));
  styles.EmptyTables();
  for (const TCellFontInfo& f : fonts) styles.AddFont(f);
  for (const TCellFillInfo& f : fills) styles.AddFill(f);
  for (const TCellBorderInfo& b : borders) styles.AddBorder(b);
  styles.SetCellXfs(std::move(formats));
  // The links go back only after SetCellXfs has restored the formats they belong to. The loop
  // counts namedStyles because formats has been moved from.
  for (std::size_t i = 0; i < namedStyles.size(); ++i)
    if (namedStyles[i] != 0) styles.SetCellXfStyleId(static_cast<int32_t>(i), namedStyles[i]);
  // Column sizing depends on the widest digit of the default font, so each sheet gets the new
  // width, measured at 96 DPI.
  const double digit = TRowColSizing::MeasureMaxDigitWidth(AFont.Name, AFont.Size, 96);
  for (const auto& sheet : AWorkbook.Sheets()) sheet->Sizing().SetMaxDigitWidth(digit);
  AWorkbook.MarkModified();
  return true;
}

bool ApplyHostDefaultFont(TWorkbook& AWorkbook, const THostFont& AFont) {
  const TCellFontInfo current = DefaultCellFont(AWorkbook);
  // The current default is the base, so what a host font cannot express survives the change.
  const TCellFontInfo wanted = CellFontOf(AFont, current);
  // Returning here spares the rebuild and leaves the workbook unmarked when nothing differs.
  if (SameCellFont(current, wanted)) return false;
  return ApplyDefaultCellFont(AWorkbook, wanted);
}

// ---- older form files ----

namespace {

template <class T>
const T* As(const TLegacyValue& AValue) {
  // Null when the value holds another type, which lets callers test type and presence together.
  return std::get_if<T>(&AValue);
}

// Accepts whole and floating numbers alike; a flag or text gives no number.
std::optional<double> Number(const TLegacyValue& AValue) {
  if (const double* d = As<double>(AValue)) return *d;
  if (const int64_t* i = As<int64_t>(AValue)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> LegacyFontColorARGB(int64_t AValue) noexcept {
  // Admits both signed and unsigned readings of 32 bits: -1 passes and becomes 0xFFFFFFFF.
  if (AValue < INT32_MIN || AValue > int64_t{UINT32_MAX}) return std::nullopt;
  const uint32_t v = static_cast<uint32_t>(AValue);
  // Anything above 24 bits is taken as ARGB unchanged. Smaller values are colour references with
  // red in the low byte, so 255 becomes opaque red, 0xFFFF0000.
  if (v > 0xFFFFFF) return v;
  return ColorRefToARGB(v, 0xFF);
}

bool ApplyLegacyProperty(std::u16string_view AName, const TLegacyValue& AValue, const TLegacyTarget& T) {
  const auto text = As<std::u16string>(AValue);
  const auto flag = As<bool>(AValue);
  const std::optional<double> number = Number(AValue);
  // Each branch needs the name, a value of the right type and a target to write to. If one is
  // missing, the chain runs to its end and returns false.
  if (AName == u"UiFontName" && text && T.FormulaBarFont) {
    // An empty name keeps the present font but still counts as applied.
    if (!text->empty()) T.FormulaBarFont->Name = *text;
  } else if (AName == u"UiFontSize" && number && T.FormulaBarFont) {
    T.FormulaBarFont->Size = SizeIn(*number, T.Sizing, 1, 1.0e6);
  } else if (AName == u"DefaultFontName" && text && T.DefaultFont) {
    if (!text->empty()) T.DefaultFont->Name = *text;
  } else if (AName == u"DefaultFontSize" && number && T.DefaultFont) {
    // Cell fonts stop at 409 here, unlike the formula bar font above.
    T.DefaultFont->Size = SizeIn(*number, T.Sizing, 1, 409);
  } else if (AName == u"DefaultFontBold" && flag && T.DefaultFont) {
    T.DefaultFont->Bold = *flag;
  } else if (AName == u"DefaultFontItalic" && flag && T.DefaultFont) {
    T.DefaultFont->Italic = *flag;
  } else if (AName == u"DefaultFontUnderline" && flag && T.DefaultFont) {
    T.DefaultFont->Underline = *flag;
  } else if (AName == u"DefaultFontColor" && As<int64_t>(AValue) && T.DefaultFont) {
    const std::optional<uint32_t> argb = LegacyFontColorARGB(*As<int64_t>(AValue));
    if (!argb) return false;
    T.DefaultFont->Color = ARGBToColorRef(*argb);
  } else if (AName == u"ScrollableTopRow" && As<int64_t>(AValue) && T.ScrollableTopRow) {
    *T.ScrollableTopRow = static_cast<int32_t>(std::clamp<int64_t>(*As<int64_t>(AValue), 1, MaxRows));
  } else if (AName == u"ScrollableLeftCol" && As<int64_t>(AValue) && T.ScrollableLeftCol) {
    *T.ScrollableLeftCol = static_cast<int32_t>(std::clamp<int64_t>(*As<int64_t>(AValue), 1, MaxColumns));
  } else {
    return false;
  }
  return true;
}

}  // namespace Quadrivon::Frontend
