/*
 * Turns the style sheet into the styles part in two passes. The first registers every style format
 * and cell format in one set of shared tables, which hand back ids for font, fill, border and
 * number format. The second writes those tables and then the formats, which refer to them by id.
 * Registration must be complete before any output, because the tables and their counts come ahead
 * of the formats in the part. Formats are written in model order and never merged, so that the
 * style indexes held by cells stay valid.
 */
#include "Quadrivon.IO.Xlsx.StylesWriter.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// Custom codes count up from here. XlsxBuiltInNumFmtId answers with ids 0 to 49, so the two ranges
// cannot meet.
constexpr int32_t FirstCustomNumFmtId = 164;

// ---- de-duplication keys (their text form is private to one save) ----

void KeyNum(std::string& AKey, double AValue) {
  // The bar ends each number, so that neighbours cannot run together: 1 and 12 give "1|12|", while
  // 11 and 2 give "11|2|".
  AKey += DoubleToShortest(AValue);
  AKey.push_back('|');
}

// All four parts go into the key, even those WriteColor would not write for this kind of colour.
// At worst two entries look alike in the file; different colours are never merged.
void KeyColor(std::string& AKey, const TColorRef& AColor) {
  KeyNum(AKey, AColor.IsThemeColor() ? 1 : 0);
  KeyNum(AKey, AColor.ThemeIndex);
  KeyNum(AKey, AColor.Tint);
  KeyNum(AKey, AColor.ARGB);
}

// A property of the font that is missing from this key is lost on a save: two fonts differing only
// in it would share one entry, and the first one registered would stand for both. A property newly
// written by WriteFont has to be added here too.
std::string FontKey(const TCellFontInfo& AFont) {
  std::string key = Utf16ToUtf8(AFont.Name);
  // Ends the name, so that digits at its end cannot be read as part of the size that follows.
  key.push_back('\0');
  for (double v : {double(AFont.Size), double(AFont.Bold), double(AFont.Italic), double(AFont.Underline),
                   double(AFont.Strikethrough), double(AFont.Script), double(AFont.Family), double(AFont.Charset),
                   double(AFont.Scheme), double(AFont.Outline), double(AFont.Shadow), double(AFont.Condense),
                   double(AFont.Extend)})
    KeyNum(key, v);
  KeyColor(key, AFont.Color);
  return key;
}

// The gradient angle counts for plain patterns as well, though WriteFill writes it only for
// gradients. That can cost a repeated entry but never merges two different fills.
std::string FillKey(const TCellFillInfo& AFill) {
  std::string key;
  KeyNum(key, AFill.PatternType);
  KeyNum(key, AFill.GradientAngle);
  KeyColor(key, AFill.ForegroundColor);
  KeyColor(key, AFill.BackgroundColor);
  return key;
}

// The sides are keyed in another order than WriteBorder writes them. This does no harm, as the key
// is only compared with other keys from this function.
std::string BorderKey(const TCellBorderInfo& ABorder) {
  std::string key;
  for (const TBorderSide* side : {&ABorder.Left, &ABorder.Top, &ABorder.Right, &ABorder.Bottom, &ABorder.Diagonal}) {
    KeyNum(key, side->Style);
    KeyColor(key, side->Color);
  }
  KeyNum(key, ABorder.DiagonalUp);
  KeyNum(key, ABorder.DiagonalDown);
  return key;
}

// One de-duplicated table: entries in order of first registration.
template <class T>
struct TKeyedTable {
  // An item's position here is its id in the file, so items are only appended. The list may be
  // longer than Index, since an entry can be pushed without a key.
  std::vector<T> Items;
  std::unordered_map<std::string, int32_t> Index;

  int32_t Register(const T& AItem, std::string AKey) {
    // The id offered is the current length of Items, not of Index: with two fills seeded and one
    // of them keyed, the next new fill gets id 2. For a known key nothing is inserted and the
    // earlier id comes back.
    const auto [it, added] = Index.try_emplace(std::move(AKey), static_cast<int32_t>(Items.size()));
    if (added) Items.push_back(AItem);
    return it->second;
  }
};

// The tables of one save and the ids of every cell format.
struct TStyleTables {
  TKeyedTable<TCellFontInfo> Fonts;
  TKeyedTable<TCellFillInfo> Fills;
  TKeyedTable<TCellBorderInfo> Borders;
  std::map<int32_t, std::u16string> CustomNumFmts;  // by id, so the part lists them in id order
  // Custom codes are matched exactly, unlike built-in ones, so two codes differing only in case
  // get an id each.
  std::unordered_map<std::u16string, int32_t> CustomIds;
  struct TXfIds {
    int32_t NumFmt = 0, Font = 0, Fill = 0, Border = 0;
  };
  // StyleXfs and Xfs run parallel to the style sheet's two format lists: entry i holds the ids of
  // format i. Write looks them up by that index.
  std::vector<TXfIds> StyleXfs;
  std::vector<TXfIds> Xfs;

  // Font 0 is the workbook's own first font: that of the file it was read from, or the default font
  // for a workbook made here. Column widths count in its digits, so it must not change on a save.
  explicit TStyleTables(const TCellFontInfo& AFirstFont) {
    Fonts.Register(AFirstFont, FontKey(AFirstFont));
    // Fill 0 is no fill and border 0 is no border. The spreadsheet format also keeps fill 1 for a
    // fixed gray pattern, so both fills are seeded before any format registers and a format's own
    // fills start at id 2.
    Fills.Register(TCellFillInfo::None(), FillKey(TCellFillInfo::None()));
    TCellFillInfo gray = TCellFillInfo::None();
    gray.PatternType = 2;
    Fills.Items.push_back(gray);  // the second seed is never found by key
    Borders.Register(TCellBorderInfo::None(), BorderKey(TCellBorderInfo::None()));
  }

  // Built-in codes are tried first and take no room in the part. Other codes are numbered as they
  // first appear: the first gets 164, the second 165, and a repeat of the first gets 164 again.
  int32_t NumFmtId(const std::u16string& ACode) {
    const int32_t builtIn = XlsxBuiltInNumFmtId(ACode);
    if (builtIn >= 0) return builtIn;
    const auto [it, added] = CustomIds.try_emplace(ACode, FirstCustomNumFmtId + static_cast<int32_t>(CustomIds.size()));
    if (added) CustomNumFmts.emplace(it->second, ACode);
    return it->second;
  }

  TXfIds Register(const TCellFormat& AFormat) {
    TXfIds ids;
    ids.Font = Fonts.Register(AFormat.Font, FontKey(AFormat.Font));
    // A fill without a pattern keeps id 0 whatever colours it still holds, so leftover colours add
    // no entries to the table.
    if (AFormat.Fill.PatternType != 0) ids.Fill = Fills.Register(AFormat.Fill, FillKey(AFormat.Fill));
    ids.Border = Borders.Register(AFormat.Border, BorderKey(AFormat.Border));
    ids.NumFmt = NumFmtId(AFormat.NumberFormat);
    return ids;
  }
};

// ---- writing ----

void WriteColor(TXlsxXmlWriter& W, std::string_view AElement, const TColorRef& AColor) {
  W.Char('<');
  W.Raw(AElement);
  // Automatic is tested before theme, and a plain ARGB value is what remains. Exactly one of the
  // three forms is written.
  if (AColor.IsAutomatic()) {
    W.AttrAscii("auto", "1");
  } else if (AColor.IsThemeColor()) {
    // A tint within 0.0001 of zero, or one that is not finite, is left out, and the theme colour
    // then stands as it is.
    W.AttrInt("theme", AColor.ThemeIndex);
    // Written exactly: tints read from other files carry many digits, and rounding them would
    // change the colour on every save.
    if (std::fabs(AColor.Tint) > 0.0001 && std::isfinite(AColor.Tint)) W.AttrNum("tint", AColor.Tint);
  } else {
    W.AttrAscii("rgb", RgbText(AColor.ARGB));
  }
  W.Raw("/>");
}

void WriteFont(TXlsxXmlWriter& W, const TCellFontInfo& AFont) {
  W.Raw("<font>");
  if (AFont.Bold) W.Raw("<b/>");
  if (AFont.Italic) W.Raw("<i/>");
  if (AFont.Strikethrough) W.Raw("<strike/>");
  XlsxWriteFontEffects(W, AFont);
  W.Raw(UnderlineXml(AFont.Underline));
  if (AFont.Script == spSuperscript) W.Raw("<vertAlign val=\"superscript\"/>");
  if (AFont.Script == spSubscript) W.Raw("<vertAlign val=\"subscript\"/>");
  W.Raw("<sz");
  W.AttrAscii("val", FloatText(AFont.Size));
  W.Raw("/>");
  WriteColor(W, "color", AFont.Color);
  W.Raw("<name");
  // A font without a name is written with a fallback, as an empty name would be of no use to a
  // reader. Its key still holds the empty name, so it stays a separate entry from a font really
  // called that.
  W.Attr("val", AFont.Name.empty() ? std::u16string_view(u"Calibri") : std::u16string_view(AFont.Name));
  W.Raw("/>");
  XlsxWriteFontFace(W, AFont);
  W.Raw("</font>");
}

void WriteFill(TXlsxXmlWriter& W, const TCellFillInfo& AFill, bool ASeed) {
  W.Raw("<fill>");
  // A gradient is written as two stops, the foreground colour at the start and the background
  // colour at the end, and needs no pattern element.
  if (AFill.IsGradient()) {
    W.Raw("<gradientFill");
    W.AttrInt("degree", AFill.GradientAngle);
    W.Raw("><stop position=\"0\">");
    WriteColor(W, "color", AFill.ForegroundColor);
    W.Raw("</stop><stop position=\"1\">");
    WriteColor(W, "color", AFill.BackgroundColor);
    W.Raw("</stop></gradientFill></fill>");
    return;
  }
  W.Raw("<patternFill");
  W.AttrAscii("patternType", XlsxPatternName(AFill.PatternType));
  // No fill and the seeded gray pattern go out without colours. A format's own fill of the same
  // gray pattern has its own entry and keeps its colours.
  if (AFill.PatternType == 0 || ASeed) {
    W.Raw("/></fill>");
    return;
  }
  W.Char('>');
  WriteColor(W, "fgColor", AFill.ForegroundColor);
  WriteColor(W, "bgColor", AFill.BackgroundColor);
  W.Raw("</patternFill></fill>");
}

// An empty name stands for no line and for any style not listed. WriteBorderSide then writes an
// empty element and drops the side's colour.
std::string_view BorderStyleName(TBorderLineStyle AStyle) {
  switch (AStyle) {
    case blsThin: return "thin";
    case blsMedium: return "medium";
    case blsThick: return "thick";
    case blsDashed: return "dashed";
    case blsDotted: return "dotted";
    case blsDouble: return "double";
    case blsHair: return "hair";
    case blsMediumDashed: return "mediumDashed";
    case blsDashDot: return "dashDot";
    case blsMediumDashDot: return "mediumDashDot";
    case blsDashDotDot: return "dashDotDot";
    case blsMediumDashDotDot: return "mediumDashDotDot";
    case blsSlantDashDot: return "slantDashDot";
    default: return {};
  }
}

void WriteBorderSide(TXlsxXmlWriter& W, std::string_view AName, const TBorderSide& ASide) {
  W.Char('<');
  W.Raw(AName);
  const std::string_view style = BorderStyleName(ASide.Style);
  if (style.empty()) {
    W.Raw("/>");
    return;
  }
  W.AttrAscii("style", style);
  W.Char('>');
  WriteColor(W, "color", ASide.Color);
  W.Raw("</");
  W.Raw(AName);
  W.Char('>');
}

void WriteBorder(TXlsxXmlWriter& W, const TCellBorderInfo& ABorder) {
  W.Raw("<border");
  if (ABorder.DiagonalUp) W.AttrAscii("diagonalUp", "1");
  if (ABorder.DiagonalDown) W.AttrAscii("diagonalDown", "1");
  W.Char('>');
  // The schema fixes this order of the sides: left, right, top, bottom, diagonal.
  WriteBorderSide(W, "left", ABorder.Left);
  WriteBorderSide(W, "right", ABorder.Right);
  WriteBorderSide(W, "top", ABorder.Top);
  WriteBorderSide(W, "bottom", ABorder.Bottom);
  WriteBorderSide(W, "diagonal", ABorder.Diagonal);
  W.Raw("</border>");
}

std::string_view HorizontalName(THorizontalAlignment A) {
  switch (A) {
    case haLeft: return "left";
    case haCenter: return "center";
    case haRight: return "right";
    case haFill: return "fill";
    case haJustify: return "justify";
    case haCenterContinuous: return "centerContinuous";
    case haDistributed: return "distributed";
    default: return {};
  }
}

void WriteAlignment(TXlsxXmlWriter& W, const TCellAlignmentInfo& A) {
  W.Raw("<alignment");
  // An alignment without a name in the list gets no attribute, which readers take as general
  // alignment.
  if (const std::string_view h = HorizontalName(A.Horizontal); !h.empty()) W.AttrAscii("horizontal", h);
  // Bottom is where text stands unless the file says otherwise.
  if (A.Vertical != vaBottom)
    W.AttrAscii("vertical", A.Vertical == vaTop       ? "top"
                            : A.Vertical == vaCenter  ? "center"
                            : A.Vertical == vaJustify ? "justify"
                                                      : "distributed");
  if (A.WrapText) W.AttrAscii("wrapText", "1");
  if (A.Indent > 0) W.AttrInt("indent", A.Indent);
  if (A.TextRotation != 0) W.AttrInt("textRotation", A.TextRotation);
  if (A.ShrinkToFit) W.AttrAscii("shrinkToFit", "1");
  if (A.ReadingOrder == roLTR) W.AttrAscii("readingOrder", "1");
  if (A.ReadingOrder == roRTL) W.AttrAscii("readingOrder", "2");
  W.Raw("/>");
}

// Leaves the start tag open. The caller adds its own attributes and must close the element.
void WriteXfIds(TXlsxXmlWriter& W, const TStyleTables::TXfIds& AIds) {
  W.Raw("<xf");
  W.AttrInt("numFmtId", AIds.NumFmt);
  W.AttrInt("fontId", AIds.Font);
  W.AttrInt("fillId", AIds.Fill);
  W.AttrInt("borderId", AIds.Border);
}

// Writes nothing for the default, locked and not hidden. The callers work out the same condition
// beforehand to choose between a self-closed element and one with children, so the tests must
// change together. An unlocked, visible cell gives locked="0" alone.
void WriteProtection(TXlsxXmlWriter& W, const TCellFormat& AFormat) {
  if (AFormat.Locked && !AFormat.Hidden) return;
  W.Raw("<protection");
  if (!AFormat.Locked) W.AttrAscii("locked", "0");
  if (AFormat.Hidden) W.AttrAscii("hidden", "1");
  W.Raw("/>");
}

// A named style's format: the apply flags only where the style leaves a part out, and an
// alignment only where it differs from the default one.
void WriteStyleXf(TXlsxXmlWriter& W, const TCellFormat& AFormat, const TStyleTables::TXfIds& AIds, uint8_t AApply) {
  WriteXfIds(W, AIds);
  const std::pair<std::string_view, TStyleApplyFlag> flags[] = {
      {"applyNumberFormat", safNumberFormat}, {"applyFont", safFont},           {"applyFill", safFill},
      {"applyBorder", safBorder},             {"applyAlignment", safAlignment}, {"applyProtection", safProtection}};
  // In a style format a missing apply flag counts as set, so only a cleared bit is written. A
  // style that leaves out just its fill gets applyFill="0" and no other flag.
  for (const auto& [name, flag] : flags)
    if ((AApply & flag) == 0) W.AttrAscii(name, "0");
  const bool alignment = !(AFormat.Alignment == TCellAlignmentInfo::Default());
  const bool protection = !AFormat.Locked || AFormat.Hidden;
  if (!alignment && !protection) {
    W.Raw("/>");
    return;
  }
  W.Char('>');
  if (alignment) WriteAlignment(W, AFormat.Alignment);
  WriteProtection(W, AFormat);
  W.Raw("</xf>");
}

// Unlike a style format, a cell format states its flags as set. The model holds each cell format
// whole, so font, fill, border and alignment are its own and must not be taken from the named
// style that xfId points to.
void WriteXf(TXlsxXmlWriter& W, const TCellFormat& AFormat, const TStyleTables::TXfIds& AIds, int32_t AStyleXf) {
  const bool protection = !AFormat.Locked || AFormat.Hidden;
  WriteXfIds(W, AIds);
  W.AttrInt("xfId", AStyleXf);
  // Id 0 is the General format, which needs no flag.
  if (AIds.NumFmt != 0) W.Raw(" applyNumberFormat=\"1\"");
  W.Raw(" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"");
  if (protection) W.Raw(" applyProtection=\"1\"");
  // The default alignment goes without an element, as files write it.
  const bool alignment = !(AFormat.Alignment == TCellAlignmentInfo::Default());
  if (!alignment && !protection) {
    W.Raw("/>");
    return;
  }
  W.Char('>');
  if (alignment) WriteAlignment(W, AFormat.Alignment);
  WriteProtection(W, AFormat);
  W.Raw("</xf>");
}

// The item's index is passed along because some callbacks need it: for the seeded fill, and to
// find a format's ids. An empty list would still give an element with count 0, so Write handles
// empty format lists itself.
template <class T, class F>
void WriteTable(TXlsxXmlWriter& W, std::string_view AName, const std::vector<T>& AItems, F&& AWriteItem) {
  W.Char('<');
  W.Raw(AName);
  W.AttrInt("count", static_cast<int64_t>(AItems.size()));
  W.Char('>');
  for (std::size_t i = 0; i < AItems.size(); ++i) AWriteItem(AItems[i], i);
  W.Raw("</");
  W.Raw(AName);
  W.Char('>');
}

void WriteNumFmts(TXlsxXmlWriter& W, const std::map<int32_t, std::u16string>& AFormats) {
  // The element is optional, and a workbook with built-in codes only goes without it.
  if (AFormats.empty()) return;
  W.Raw("<numFmts");
  W.AttrInt("count", static_cast<int64_t>(AFormats.size()));
  W.Char('>');
  for (const auto& [id, code] : AFormats) {
    W.Raw("<numFmt");
    W.AttrInt("numFmtId", id);
    W.Attr("formatCode", code);
    W.Raw("/>");
  }
  W.Raw("</numFmts>");
}

void WriteNamedStyles(TXlsxXmlWriter& W, const std::vector<TNamedCellStyle>& AStyles, int32_t AStyleXfCount) {
  int64_t count = 0;
  // Each valid style adds 1. The test must match the one in the loop below, or the count would
  // disagree with the elements written. The limit comes from the style formats actually written,
  // so it is at least 1.
  for (const TNamedCellStyle& style : AStyles) count += style.XfId >= 0 && style.XfId < AStyleXfCount;
  if (count == 0) {
    // The default named style: without it other readers warn that the workbook has no default style.
    W.Raw("<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
    return;
  }
  W.Raw("<cellStyles");
  W.AttrInt("count", count);
  W.Char('>');
  for (const TNamedCellStyle& style : AStyles) {
    if (style.XfId < 0 || style.XfId >= AStyleXfCount) continue;
    W.Raw("<cellStyle");
    W.Attr("name", style.Name);
    W.AttrInt("xfId", style.XfId);
    // A negative built-in id or outline level means the style has none, and the attribute is left
    // out.
    if (style.BuiltinId >= 0) W.AttrInt("builtinId", style.BuiltinId);
    if (style.OutlineLevel >= 0) W.AttrInt("iLevel", style.OutlineLevel);
    if (style.Hidden) W.AttrAscii("hidden", "1");
    if (style.CustomBuiltin) W.AttrAscii("customBuiltin", "1");
    W.Raw("/>");
  }
  W.Raw("</cellStyles>");
}

// The file's own palette as it was read: parts kept as read (charts, shapes, extension entries)
// may name its indexes.
void WritePalette(TXlsxXmlWriter& W, const std::vector<uint32_t>& AColors) {
  if (AColors.empty()) return;
  W.Raw("<colors><indexedColors>");
  for (const uint32_t color : AColors) {
    W.Raw("<rgbColor");
    W.AttrAscii("rgb", RgbText(color));
    W.Raw("/>");
  }
  W.Raw("</indexedColors></colors>");
}

}  // namespace

int32_t XlsxBuiltInNumFmtId(std::u16string_view ACode) {
  if (ACode.empty() || SameTextAscii(ACode, u"General")) return 0;
  // The lowest id wins where several have the same code. Ids whose code reads as General are
  // passed over, since General has already been answered with 0.
  for (int32_t id = 0; id <= 49; ++id) {
    const std::u16string builtIn = BuiltInExcelNumberFormat(id);
    if (builtIn != u"General" && SameTextAscii(builtIn, ACode)) return id;
  }
  return -1;
}

// The order of the elements is the schema's: number formats, fonts, fills, borders, style formats,
// cell formats, named styles, differential formats, colours. Spreadsheet programs may reject a
// part that has them in another order.
void TXlsxStylesWriter::Write(TXlsxXmlWriter& W) const {
  TStyleTables tables(FStyleSheet.Fonts().empty() ? TCellFontInfo::Default() : FStyleSheet.Fonts().front());
  const std::vector<TCellFormat>& styleFormats = FStyleSheet.CellStyleXfs();
  // Style formats and cell formats share the same tables, so a font used by both is written once.
  // Style formats register first and so take the lower ids.
  for (const TCellFormat& format : styleFormats) tables.StyleXfs.push_back(tables.Register(format));
  const std::vector<TCellFormat>& formats = FStyleSheet.CellXfs();
  for (const TCellFormat& format : formats) tables.Xfs.push_back(tables.Register(format));
  W.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet");
  W.AttrAscii("xmlns", MainNamespace);
  W.Char('>');
  WriteNumFmts(W, tables.CustomNumFmts);
  WriteTable(W, "fonts", tables.Fonts.Items, [&](const TCellFontInfo& AFont, std::size_t) { WriteFont(W, AFont); });
  WriteTable(W, "fills", tables.Fills.Items,
             [&](const TCellFillInfo& AFill, std::size_t AIndex) { WriteFill(W, AFill, AIndex == 1); });
  WriteTable(W, "borders", tables.Borders.Items,
             [&](const TCellBorderInfo& ABorder, std::size_t) { WriteBorder(W, ABorder); });
  // At least 1, because a single default style format is written when the model has none. Named
  // styles and cell formats pointing at index 0 then still have a target.
  const auto styleXfCount = static_cast<int32_t>(std::max<std::size_t>(styleFormats.size(), 1));
  if (styleFormats.empty()) {
    W.Raw("<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>");
  } else {
    WriteTable(W, "cellStyleXfs", styleFormats, [&](const TCellFormat& AFormat, std::size_t AIndex) {
      WriteStyleXf(W, AFormat, tables.StyleXfs[AIndex], FStyleSheet.CellStyleXfApply(static_cast<int32_t>(AIndex)));
    });
  }
  if (formats.empty()) {
    W.Raw("<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>");
  } else {
    WriteTable(W, "cellXfs", formats, [&](const TCellFormat& AFormat, std::size_t AIndex) {
      // A link to a style format that is not written falls back to 0, so that no xfId points past
      // the table.
      const int32_t styleXf = FStyleSheet.CellXfStyleId(static_cast<int32_t>(AIndex));
      WriteXf(W, AFormat, tables.Xfs[AIndex], styleXf >= 0 && styleXf < styleXfCount ? styleXf : 0);
    });
  }
  WriteNamedStyles(W, FStyleSheet.CellStyles(), styleXfCount);
  // Goes out unescaped and unchecked, so it must be a complete element or empty. Conditional
  // formats refer to its entries by position.
  W.Raw(FDxfsXml);
  WritePalette(W, FStyleSheet.IndexedColors());
  W.Raw("</styleSheet>");
}

void TXlsxStylesWriter::SaveToStream(std::ostream& AStream) const {
  TXlsxXmlWriter writer(XlsxStreamSink(AStream));
  Write(writer);
  // Write does not flush, so whatever the writer still holds is passed to the stream here. Code
  // calling Write with its own writer has to see to this itself.
  writer.Flush();
}

}  // namespace Quadrivon
