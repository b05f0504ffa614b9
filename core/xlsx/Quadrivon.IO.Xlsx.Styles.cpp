/*
 * Turns the XML of a workbook's styles part into the tables of a style sheet: palette, number
 * formats, fonts, fills, borders, style formats, cell formats and named styles. LoadFromBytes
 * drives it, and its order matters, because the later tables refer to earlier ones by position or
 * id. Free functions turn single elements into values, while the reader's Parse methods walk one
 * section each and add the results to the shared style sheet. ParseXf joins the parts for both
 * kinds of format. Entries that are dropped or point nowhere are counted, and each count becomes
 * one line through Say.
 */
#include "Quadrivon.IO.Xlsx.Styles.hpp"

#include <unordered_set>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// The first child element of that local name, so that a part written with a namespace prefix
// ("x:fonts") reads like one without.
TXmlNode ChildNamed(TXmlNode ANode, const char* AName) {
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, AName)) return child;
  // An empty node stands for "not found". Its child list is empty too, so a part that lacks a
  // whole section simply adds nothing for it.
  return {};
}

// Text and comments between elements are passed over, but the element's name is not checked. An
// unexpected element inside a table therefore still gets an entry and takes up a position there.
template <class F>
void ForEachElement(TXmlNode ANode, F&& AVisit) {
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element) AVisit(child);
}

TBorderLineStyle BorderStyle(std::u16string_view AName) {
  static constexpr std::pair<std::u16string_view, TBorderLineStyle> Styles[] = {
      {u"thin", blsThin},
      {u"medium", blsMedium},
      {u"thick", blsThick},
      {u"dashed", blsDashed},
      {u"dotted", blsDotted},
      {u"double", blsDouble},
      {u"hair", blsHair},
      {u"mediumDashed", blsMediumDashed},
      {u"dashDot", blsDashDot},
      {u"mediumDashDot", blsMediumDashDot},
      {u"dashDotDot", blsDashDotDot},
      {u"mediumDashDotDot", blsMediumDashDotDot},
      {u"slantDashDot", blsSlantDashDot}};
  for (const auto& [name, style] : Styles)
    if (SameTextAscii(AName, name)) return style;
  // A missing style attribute arrives here as an empty name and, like an unknown name, means no
  // line.
  return blsNone;
}

// The colour is taken from the first child element, whatever its name, and later ones are ignored.
// Without a child the side keeps the colour of TBorderSide::None().
TBorderSide ParseBorderSide(TXmlNode ANode, TXlsxPalette APalette) {
  TBorderSide side = TBorderSide::None();
  side.Style = BorderStyle(XlsxAttr(ANode, u"style", u""));
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element) {
      side.Color = XlsxParseColor(child, APalette);
      break;
    }
  return side;
}

// A gradient takes precedence over a pattern; an element with neither gives the empty fill.
TCellFillInfo ParseCellFill(TXmlNode ANode, TXlsxPalette APalette) {
  TCellFillInfo fill = TCellFillInfo::None();
  if (TXmlNode gradient = ChildNamed(ANode, "gradientFill")) {
    fill.PatternType = -1;
    fill.GradientAngle = XlsxAttrInt(gradient, u"degree", 90);
    bool first = true;
    // Only two colours are kept: the first coloured stop goes to the foreground, and every later
    // one overwrites the background. Stops of red, white and blue thus end as red and blue. A stop
    // without a colour is skipped before the flag changes, so it does not use up the foreground.
    ForEachElement(gradient, [&](TXmlNode AStop) {
      if (!XmlLocalNameIs(AStop, "stop")) return;
      TXmlNode color = ChildNamed(AStop, "color");
      if (!color) return;
      (first ? fill.ForegroundColor : fill.BackgroundColor) = XlsxParseColor(color, APalette);
      first = false;
    });
  } else if (TXmlNode pattern = ChildNamed(ANode, "patternFill")) {
    fill.PatternType = XlsxPatternCode(XlsxAttr(pattern, u"patternType", u"none"));
    TXmlNode fg = ChildNamed(pattern, "fgColor");
    if (fg) fill.ForegroundColor = XlsxParseColor(fg, APalette);
    if (TXmlNode bg = ChildNamed(pattern, "bgColor")) fill.BackgroundColor = XlsxParseColor(bg, APalette);
    // Pattern code 1 without an fgColor element has no colour to paint with, so it becomes code 0.
    // An fgColor that is present keeps code 1, even if its colour reads as 0.
    if (fill.PatternType == 1 && fill.ForegroundColor.ARGB == 0 && !fg) fill.PatternType = 0;
  }
  return fill;
}

TCellBorderInfo ParseBorder(TXmlNode ANode, TXlsxPalette APalette) {
  TCellBorderInfo border = TCellBorderInfo::None();
  const std::pair<const char*, TBorderSide*> sides[] = {{"left", &border.Left},
                                                        {"top", &border.Top},
                                                        {"right", &border.Right},
                                                        {"bottom", &border.Bottom},
                                                        {"diagonal", &border.Diagonal}};
  // A side whose element is missing stays as None() left it.
  for (const auto& [name, side] : sides)
    if (TXmlNode n = ChildNamed(ANode, name)) *side = ParseBorderSide(n, APalette);
  border.DiagonalUp = AttrIsTrue(ANode, u"diagonalUp");
  border.DiagonalDown = AttrIsTrue(ANode, u"diagonalDown");
  // A diagonal line that names no direction is drawn in both. This has to come after the sides and
  // both flags are read.
  if (border.Diagonal.Style != blsNone && !border.DiagonalUp && !border.DiagonalDown)
    border.DiagonalUp = border.DiagonalDown = true;
  return border;
}

// Starts from the default alignment. A horizontal or vertical value that is not in the chains
// below, or is missing, keeps that default.
TCellAlignmentInfo ParseAlignment(TXmlNode ANode) {
  TCellAlignmentInfo a = TCellAlignmentInfo::Default();
  const std::u16string h = XlsxAttr(ANode, u"horizontal", u"");
  if (SameTextAscii(h, u"center")) a.Horizontal = haCenter;
  else if (SameTextAscii(h, u"right")) a.Horizontal = haRight;
  else if (SameTextAscii(h, u"left")) a.Horizontal = haLeft;
  else if (SameTextAscii(h, u"justify")) a.Horizontal = haJustify;
  else if (SameTextAscii(h, u"fill")) a.Horizontal = haFill;
  else if (SameTextAscii(h, u"distributed")) a.Horizontal = haDistributed;
  else if (SameTextAscii(h, u"centerContinuous")) a.Horizontal = haCenterContinuous;
  const std::u16string v = XlsxAttr(ANode, u"vertical", u"");
  if (SameTextAscii(v, u"top")) a.Vertical = vaTop;
  else if (SameTextAscii(v, u"center")) a.Vertical = vaCenter;
  else if (SameTextAscii(v, u"justify")) a.Vertical = vaJustify;
  else if (SameTextAscii(v, u"distributed")) a.Vertical = vaDistributed;
  a.WrapText = AttrIsTrue(ANode, u"wrapText");
  a.ShrinkToFit = AttrIsTrue(ANode, u"shrinkToFit");
  a.Indent = XlsxAttrInt(ANode, u"indent", 0);
  a.TextRotation = XlsxAttrInt(ANode, u"textRotation", 0);
  const int32_t order = XlsxAttrInt(ANode, u"readingOrder", 0);
  // 1 is left to right and 2 is right to left; anything else, including a missing attribute,
  // leaves the direction to the content.
  a.ReadingOrder = order == 1 ? roLTR : order == 2 ? roRTL : roContext;
  return a;
}

// Gives null for a negative index or one past the end, so a bad id in the file cannot read outside
// the list. The pointer goes into the list itself: copy the item before anything is added.
template <class T>
const T* ItemAt(const std::vector<T>& AList, int32_t AIndex) {
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < AList.size() ? &AList[static_cast<std::size_t>(AIndex)]
                                                                        : nullptr;
}

}  // namespace

TXlsxStylesReader::TXlsxStylesReader(TQuadrivonStyleSheet& AStyleSheet, TQuadrivonTheme& ATheme)
    : FStyleSheet(AStyleSheet), FTheme(ATheme) {}

void TXlsxStylesReader::LoadFromStream(std::istream& AStream) {
  const std::vector<uint8_t> bytes = ReadWholeStream(&AStream);
  LoadFromBytes(bytes);
}

void TXlsxStylesReader::LoadFromBytes(std::span<const uint8_t> ABytes) {
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  const TXmlNode root = doc->document_element();
  // Emptying first keeps entries of an earlier load from shifting the positions that this part's
  // ids count by. The palette must follow before the fonts, fills and borders, which resolve their
  // indexed colours against it.
  FStyleSheet.EmptyTables();
  FStyleSheet.SetIndexedColors(XlsxReadPalette(root));
  ParseNumFmts(ChildNamed(root, "numFmts"));
  ParseFonts(ChildNamed(root, "fonts"));
  ParseFills(ChildNamed(root, "fills"));
  ParseBorders(ChildNamed(root, "borders"));
  // ParseXf looks up fonts, fills, borders and number formats, so those four come first. The style
  // formats precede cell formats and named styles because both check their xfId against the number
  // of style formats kept.
  ParseCellStyleXfs(ChildNamed(root, "cellStyleXfs"));
  ParseCellXfs(ChildNamed(root, "cellXfs"));
  ParseCellStyles(ChildNamed(root, "cellStyles"));
  // Colours that are no readable value were read as far as they go (their palette index, else
  // black); said once for the part.
  int32_t unreadable = 0;
  // The walk covers the whole part, so the count also takes in colours in sections that none of
  // the calls above read.
  XmlWalkDescendants(root, [&](TXmlNode ANode) {
    if (ANode.type() != pugi::node_element) return xwsSkipChildren;
    if (XlsxColorMalformed(ANode)) ++unreadable;
    return xwsEnterChildren;
  });
  if (unreadable > 0)
    Say(std::to_string(unreadable) +
        " colours are not six or eight hexadecimal digits; they take their palette index or black");
}

// Without a message list the text is dropped; loading itself goes on the same way.
void TXlsxStylesReader::Say(std::string AText) const {
  if (FMessages) FMessages->push_back("Styles: " + std::move(AText));
}

void TXlsxStylesReader::ParseNumFmts(TXmlNode ANode) {
  // Codes of an earlier load must not answer for ids that this part leaves undefined.
  FNumFmts.clear();
  ForEachElement(ANode, [this](TXmlNode AFmt) {
    const int32_t id = XlsxAttrInt(AFmt, u"numFmtId", -1);
    std::u16string code = XlsxAttr(AFmt, u"formatCode", u"");
    if (id < 0 || code.empty()) return;
    // An id that occurs twice resolves to its last code. The code is copied here because the next
    // line moves it away.
    FNumFmts[id] = code;
    FStyleSheet.RegisterNumFmt(id, std::move(code));
  });
}

// Cell formats name a font by its position, so the entries must be added in document order. The
// same holds for fills and borders.
void TXlsxStylesReader::ParseFonts(TXmlNode ANode) {
  ForEachElement(ANode, [this](TXmlNode AFont) {
    FStyleSheet.AddFont(XlsxParseFontNode(AFont, TCellFontInfo::Default(), FStyleSheet.IndexedColors()));
  });
}

void TXlsxStylesReader::ParseFills(TXmlNode ANode) {
  ForEachElement(ANode,
                 [this](TXmlNode AFill) { FStyleSheet.AddFill(ParseCellFill(AFill, FStyleSheet.IndexedColors())); });
}

void TXlsxStylesReader::ParseBorders(TXmlNode ANode) {
  ForEachElement(
      ANode, [this](TXmlNode ABorder) { FStyleSheet.AddBorder(ParseBorder(ABorder, FStyleSheet.IndexedColors())); });
}

std::u16string TXlsxStylesReader::ResolveNumFmt(int32_t AId) const {
  const auto it = FNumFmts.find(AId);
  // A code from the part wins over the built-in one, even for an id that has a built-in meaning.
  return it != FNumFmts.end() ? it->second : BuiltInExcelNumberFormat(AId);
}

// Builds one complete format, starting from the default. A missing fontId, fillId or borderId
// reads as 0 and takes the first entry, while an id outside its table leaves the default for that
// part. The apply flags for font, fill and border are not consulted here.
TCellFormat TXlsxStylesReader::ParseXf(TXmlNode AXf) const {
  TCellFormat format = TCellFormat::Default();
  if (const auto* font = ItemAt(FStyleSheet.Fonts(), XlsxAttrInt(AXf, u"fontId", 0))) format.Font = *font;
  if (const auto* fill = ItemAt(FStyleSheet.Fills(), XlsxAttrInt(AXf, u"fillId", 0))) format.Fill = *fill;
  if (const auto* border = ItemAt(FStyleSheet.Borders(), XlsxAttrInt(AXf, u"borderId", 0))) format.Border = *border;
  const int32_t numFmtId = XlsxAttrInt(AXf, u"numFmtId", 0);
  // Id 0 keeps the default number format unless applyNumberFormat is "1"; any other id is resolved
  // whatever that flag says.
  if (numFmtId != 0 || XlsxAttr(AXf, u"applyNumberFormat", u"") == u"1") format.NumberFormat = ResolveNumFmt(numFmtId);
  if (TXmlNode alignment = ChildNamed(AXf, "alignment")) format.Alignment = ParseAlignment(alignment);
  if (TXmlNode protection = ChildNamed(AXf, "protection")) {
    // A protection element without "locked" means locked, and only "0" or "false" unlocks. With no
    // protection element the default format's values stay.
    const std::u16string locked = XlsxAttr(protection, u"locked", u"1");
    format.Locked = !(locked == u"0" || SameTextAscii(locked, u"false"));
    format.Hidden = AttrIsTrue(protection, u"hidden");
  }
  return format;
}

void TXlsxStylesReader::ParseCellStyleXfs(TXmlNode ANode) {
  int32_t leftOut = 0;
  ForEachElement(ANode, [&](TXmlNode AXf) {
    // Entries are dropped only from the end, so the positions of those kept still match the ids in
    // the file.
    if (static_cast<int32_t>(FStyleSheet.CellStyleXfs().size()) >= MaxNamedStyles) {
      ++leftOut;
      return;
    }
    // An apply flag written as false leaves that part out of the style; absent means it applies.
    uint8_t apply = 0;
    const std::pair<std::u16string_view, TStyleApplyFlag> flags[] = {
        {u"applyNumberFormat", safNumberFormat}, {u"applyFont", safFont},           {u"applyFill", safFill},
        {u"applyBorder", safBorder},             {u"applyAlignment", safAlignment}, {u"applyProtection", safProtection}};
    for (const auto& [name, flag] : flags) {
      const std::u16string v = XlsxAttr(AXf, name, u"1");
      // Collects one bit per part that applies. With applyFont="0" and no other flag written, the
      // mask holds all the listed bits except safFont.
      if (!(v == u"0" || SameTextAscii(v, u"false"))) apply |= flag;
    }
    FStyleSheet.AddCellStyleXf(ParseXf(AXf), apply);
  });
  if (leftOut > 0)
    Say(std::to_string(leftOut) + " style formats past the first " + std::to_string(MaxNamedStyles) +
        " are left out");
}

void TXlsxStylesReader::ParseCellXfs(TXmlNode ANode) {
  const auto styleXfs = static_cast<int32_t>(FStyleSheet.CellStyleXfs().size());
  int32_t strays = 0, leftOut = 0;
  ForEachElement(ANode, [&](TXmlNode AXf) {
    if (static_cast<int32_t>(FStyleSheet.CellXfs().size()) >= MaxCellFormats) {
      ++leftOut;
      return;
    }
    const int32_t index = FStyleSheet.AddCellXf(ParseXf(AXf));
    const int32_t xfId = XlsxAttrInt(AXf, u"xfId", 0);
    // With three style formats, xfId 1 and 2 are linked, while 3 or -1 counts as a stray. 0 or a
    // missing xfId needs no link and no message.
    if (xfId > 0 && xfId < styleXfs) FStyleSheet.SetCellXfStyleId(index, xfId);
    else if (xfId != 0 && HasAttr(AXf, "xfId")) ++strays;
  });
  if (strays > 0)
    Say(std::to_string(strays) + " cell formats name a style format the part does not have; they belong to Normal");
  if (leftOut > 0)
    Say(std::to_string(leftOut) + " cell formats past the first " + std::to_string(MaxCellFormats) +
        " are left out; the cells and columns that use them take the default format");
}

void TXlsxStylesReader::ParseCellStyles(TXmlNode ANode) {
  const auto styleXfs = static_cast<int32_t>(FStyleSheet.CellStyleXfs().size());
  std::unordered_set<std::u16string> names;
  int32_t nowhere = 0, repeated = 0, pastLimit = 0;
  ForEachElement(ANode, [&](TXmlNode AStyle) {
    TNamedCellStyle style;
    style.Name = XlsxAttr(AStyle, u"name", u"");
    style.XfId = XlsxAttrInt(AStyle, u"xfId", -1);
    style.BuiltinId = XlsxAttrInt(AStyle, u"builtinId", -1);
    style.OutlineLevel = XlsxAttrInt(AStyle, u"iLevel", -1);
    style.Hidden = AttrIsTrue(AStyle, u"hidden");
    style.CustomBuiltin = AttrIsTrue(AStyle, u"customBuiltin");
    // A missing xfId reads as -1 and ends here too. This check comes before the name is recorded,
    // so a style that points nowhere does not block a later usable one of the same name.
    if (style.XfId < 0 || style.XfId >= styleXfs) {
      ++nowhere;
      return;
    }
    // Names that differ only in the case of ASCII letters count as the same, so after "Good" a
    // style called "good" is left out. The first one stays.
    const std::u16string key = AsciiLowerCase(style.Name);
    if (names.count(key) != 0) {
      ++repeated;
      return;
    }
    // The set holds one key per style added, so its size is the number kept so far. Repeats were
    // sorted out above and do not count towards the limit.
    if (static_cast<int32_t>(names.size()) >= MaxNamedStyles) {
      ++pastLimit;
      return;
    }
    names.insert(key);
    FStyleSheet.AddCellStyle(std::move(style));
  });
  if (nowhere > 0) Say(std::to_string(nowhere) + " named styles point to no style format; they are left out");
  if (repeated > 0) Say(std::to_string(repeated) + " named styles repeat an earlier name; they are left out");
  if (pastLimit > 0)
    Say(std::to_string(pastLimit) + " named styles past the first " + std::to_string(MaxNamedStyles) +
        " are left out");
}

}  // namespace Quadrivon
