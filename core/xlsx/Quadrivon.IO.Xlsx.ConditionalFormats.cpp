/*
 * Carries a sheet's conditional formatting between worksheet XML and the model's rule list, along
 * with the differential formats (dxf) the rules point to. On reading, ReadXlsxDxfs comes first,
 * because ReadConditionalFormats resolves a rule's dxfId as an index into its result and copies
 * the formatting into the rule. On writing, RegisterSheetDxfs turns that formatting back into
 * table indexes, which WriteConditionalFormats takes by rule position. Cell comparisons and text
 * rules become model operators; other types travel as kept markup. Formats in the extension list
 * are kept as XML templates, with formulas and ranges lifted out and put back on writing.
 */
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// ---- reading ----

struct TCellIsOperator {
  std::u16string_view Name;
  TCfOperator Operator;
};

// Maps the file's operator names for reading. CellIsName is the way back for writing, so an
// operator added here needs a case there too, or it would be written as "equal".
constexpr TCellIsOperator CellIsOperators[] = {{u"equal", cfoEqual},
                                               {u"notEqual", cfoNotEqual},
                                               {u"greaterThan", cfoGreaterThan},
                                               {u"lessThan", cfoLessThan},
                                               {u"greaterThanOrEqual", cfoGreaterEqual},
                                               {u"lessThanOrEqual", cfoLessEqual},
                                               {u"between", cfoBetween},
                                               {u"notBetween", cfoNotBetween}};

// A text rule is named twice in the file, by its type and by its operator, and the two can differ:
// type "notContainsText" goes with operator "notContains". Reading matches the type alone; writing
// needs both.
struct TTextRuleType {
  std::u16string_view Type;
  TCfOperator Operator;
  std::u16string_view OperatorName;
};

constexpr TTextRuleType TextRuleTypes[] = {{u"containsText", cfoContainsText, u"containsText"},
                                           {u"notContainsText", cfoNotContainsText, u"notContains"},
                                           {u"beginsWith", cfoBeginsWith, u"beginsWith"},
                                           {u"endsWith", cfoEndsWith, u"endsWith"}};

// Leaves ADxf without a fill when the element says nothing usable: a gradient without stops, no
// pattern element, or a solid pattern without colours. HasFill is set just where a fill is really
// stored, since a differential format must tell "no fill given" from "fill given".
void ReadDxfFill(TXmlNode AFill, TXlsxDxf& ADxf, TXlsxPalette APalette) {
  if (TXmlNode gradient = XlsxFindChild(AFill, u"gradientFill")) {
    // The model's gradient has two colours, so the first and the last stop are kept and those
    // between are dropped: red, white, blue reads as red to blue. A single stop serves as both
    // ends.
    TColorRef first, last;
    bool any = false;
    for (TXmlNode stop : gradient.children()) {
      if (stop.type() != pugi::node_element || !XmlLocalNameIs(stop, "stop")) continue;
      last = XlsxParseColor(XlsxFindChild(stop, u"color"), APalette);
      if (!any) first = last;
      any = true;
    }
    if (!any) return;
    ADxf.HasFill = true;
    ADxf.Fill = TCellFillInfo::Gradient(first, last, XlsxAttrInt(gradient, u"degree", 90));
    return;
  }
  const TXmlNode pattern = XlsxFindChild(AFill, u"patternFill");
  if (!pattern) return;
  const std::u16string type = XlsxAttr(pattern, u"patternType", u"");
  const TXmlNode fg = XlsxFindChild(pattern, u"fgColor"), bg = XlsxFindChild(pattern, u"bgColor");
  // A missing patternType counts as solid here, because differential formats commonly leave it
  // out.
  if (type.empty() || SameTextAscii(type, u"solid")) {
    // A differential solid fill paints with its background colour; some writers give only the
    // foreground one.
    if (!bg && !fg) return;
    ADxf.HasFill = true;
    ADxf.Fill = TCellFillInfo::Solid(XlsxParseColor(bg ? bg : fg, APalette));
    return;
  }
  // Other patterns start from an empty fill, so a colour the file leaves out keeps the value
  // None() gave it.
  ADxf.HasFill = true;
  ADxf.Fill = TCellFillInfo::None();
  ADxf.Fill.PatternType = XlsxPatternCode(type);
  if (fg) ADxf.Fill.ForegroundColor = XlsxParseColor(fg, APalette);
  if (bg) ADxf.Fill.BackgroundColor = XlsxParseColor(bg, APalette);
}

void AppendElementXml(std::string& AOut, TXmlNode ANode, int32_t ADepth);

// Splits a dxf into what the model understands (bold, italic, font colour, fill) and markup kept
// as text. The kept text is held in three pieces, FontExtra, NumFmt and Tail, because DxfXml has
// to put the understood parts between them: the font's extras go inside its font element, and the
// number format goes before the fill.
TXlsxDxf ReadDxf(TXmlNode ADxf, TXlsxPalette APalette) {
  TXlsxDxf d;
  if (const TXmlNode font = XlsxFindChild(ADxf, u"font")) {
    // The Has flag records that the element is present, the value what it says: an empty b element
    // turns bold on, val="0" turns it off, and no element leaves the cell's own setting alone.
    if (const TXmlNode b = XlsxFindChild(font, u"b")) d.HasBold = true, d.Bold = XlsxBoolVal(b, true);
    if (const TXmlNode i = XlsxFindChild(font, u"i")) d.HasItalic = true, d.Italic = XlsxBoolVal(i, true);
    if (const TXmlNode c = XlsxFindChild(font, u"color"))
      d.HasFontColor = true, d.FontColor = XlsxParseColor(c, APalette);
    // Font children that have model fields are left out of the extras; DxfXml writes them itself,
    // and they would otherwise appear twice.
    std::string extra;
    for (TXmlNode child : font.children())
      if (child.type() == pugi::node_element && !XmlLocalNameIs(child, "b") && !XmlLocalNameIs(child, "i") &&
          !XmlLocalNameIs(child, "color"))
        AppendElementXml(extra, child, 0);
    d.FontExtra = Utf8ToUtf16(extra);
  }
  if (const TXmlNode fill = XlsxFindChild(ADxf, u"fill")) ReadDxfFill(fill, d, APalette);
  std::string numFmt, tail;
  for (TXmlNode child : ADxf.children()) {
    if (child.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(child, "numFmt")) AppendElementXml(numFmt, child, 0);
    else if (XmlLocalNameIs(child, "alignment") || XmlLocalNameIs(child, "protection") ||
             XmlLocalNameIs(child, "border"))
      AppendElementXml(tail, child, 0);
  }
  d.NumFmt = Utf8ToUtf16(numFmt);
  d.Tail = Utf8ToUtf16(tail);
  return d;
}

// Copies the parsed formatting but not the dxf's own Xml. The rule then owns its formatting and no
// longer depends on the index it had in the file.
void ApplyDxf(const TXlsxDxf& ADxf, TConditionalFormatRule& ARule) {
  ARule.HasFill = ADxf.HasFill;
  ARule.Fill = ADxf.Fill;
  ARule.HasFontColor = ADxf.HasFontColor;
  ARule.FontColor = ADxf.FontColor;
  ARule.HasBold = ADxf.HasBold;
  ARule.Bold = ADxf.Bold;
  ARule.HasItalic = ADxf.HasItalic;
  ARule.Italic = ADxf.Italic;
  ARule.DxfFontExtra = ADxf.FontExtra;
  ARule.DxfNumFmt = ADxf.NumFmt;
  ARule.DxfTail = ADxf.Tail;
}

// A bound as the model keeps it: a number as written, a quoted text without its quotes, any
// other formula with a leading "=".
std::u16string BoundFromFile(std::u16string_view AFormula) {
  // Three cases are tried in order. 1.50 stays "1.50", since the number is checked but its text is
  // returned unchanged; "a""b" in quotes becomes a"b; A1+1 becomes =A1+1. BoundToFile reverses
  // this by looking at the leading "=" and at whether the text reads as a number.
  const std::u16string_view f = TrimBlanks(AFormula);
  if (f.empty()) return {};
  double number = 0;
  if (TryParseDouble(f, number)) return std::u16string(f);
  if (f.size() >= 2 && f.front() == u'"' && f.back() == u'"') {
    std::u16string text;
    bool literal = true;
    for (std::size_t i = 1; i + 1 < f.size(); ++i) {
      if (f[i] != u'"') {
        // A doubled quote inside a text stands for one quote, and both characters are consumed.
        // The test i + 2 < size keeps the closing quote from being taken as the second half of a
        // pair.
        text += f[i];
      } else if (i + 2 < f.size() && f[i + 1] == u'"') {
        text += u'"';
        ++i;
      } else {
        literal = false;  // two texts joined by an operator, such as "a"&"b"
        break;
      }
    }
    if (literal) return text;
  }
  return u"=" + StripFileFormulaPrefixes(std::u16string(f));
}

// XML markup kept as written, with element names by their local name (the rule's own elements
// are in the main namespace, whatever prefix the file gave it).
std::string_view LocalName(std::string_view AName) {
  const std::size_t colon = AName.rfind(':');
  return colon == std::string_view::npos ? AName : AName.substr(colon + 1);
}

// Namespace declarations are dropped because the elements lose their prefixes and are placed
// inside the written part's main namespace. The value is escaped again, since pugixml hands it
// over decoded.
void AppendAttributeXml(std::string& AOut, TXmlAttribute AAttribute) {
  const std::string_view name = AAttribute.name();
  if (name == "xmlns" || name.starts_with("xmlns:")) return;
  AOut += ' ';
  AOut += name;
  AOut += "=\"";
  AppendXmlEscaped(AOut, std::string_view(AAttribute.value()), xemPlain);
  AOut += '"';
}

// Rebuilds markup recursively from the parsed tree. Text and CDATA both come out as escaped text,
// which reads the same; comments and processing instructions are dropped. Callers start at depth
// 0, and elements deeper than 16 are left out, which bounds the recursion on a deeply nested
// input.
void AppendElementXml(std::string& AOut, TXmlNode ANode, int32_t ADepth) {
  if (ANode.type() == pugi::node_pcdata || ANode.type() == pugi::node_cdata) {
    AppendXmlEscaped(AOut, std::string_view(ANode.value()), xemPlain);
    return;
  }
  if (ANode.type() != pugi::node_element || ADepth > 16) return;
  const std::string_view name = LocalName(ANode.name());
  AOut += '<';
  AOut += name;
  for (TXmlAttribute a : ANode.attributes()) AppendAttributeXml(AOut, a);
  if (!ANode.first_child()) {
    AOut += "/>";
    return;
  }
  AOut += '>';
  for (TXmlNode child : ANode.children()) AppendElementXml(AOut, child, ADepth + 1);
  AOut += "</";
  AOut += name;
  AOut += '>';
}

// Stores a rule the model does not interpret, so that WriteRule can give it back under its own
// type. A non-empty OtherType is what marks such a rule, and Operator_ is then ignored on writing.
void KeepOtherRule(TXmlNode ARuleNode, std::u16string_view AType, TConditionalFormatRule& ARule) {
  ARule.OtherType = AType;
  std::string attributes, content;
  for (TXmlAttribute a : ARuleNode.attributes()) {
    const std::string_view name = LocalName(a.name());
    // WriteRule writes these four itself, with a new dxfId and priority. Keeping them here would
    // repeat an attribute, which makes the XML not well-formed.
    if (name == "type" || name == "dxfId" || name == "priority" || name == "stopIfTrue") continue;
    AppendAttributeXml(attributes, a);
  }
  // The rule's extension list names the newer form of the rule in the sheet's extension list
  // (a data bar's negative colours, an icon set's own icons) by an id; it keeps its namespaces.
  for (TXmlNode child : ARuleNode.children()) {
    if (child.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(child, "extLst")) content += XlsxStandaloneElementXml(child);
    else AppendElementXml(content, child, 0);
  }
  ARule.OtherAttributes = Utf8ToUtf16(attributes);
  ARule.OtherContent = Utf8ToUtf16(content);
}

std::vector<std::u16string> RuleFormulas(TXmlNode ARuleNode) {
  std::vector<std::u16string> formulas;
  for (TXmlNode child : ARuleNode.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, "formula")) formulas.push_back(XlsxNodeText(child));
  return formulas;
}

// False when the rule has nothing to keep.
bool ReadRule(TXmlNode ARuleNode, const std::vector<TXlsxDxf>& ADxfs, TConditionalFormatRule& ARule) {
  const std::u16string type(TrimBlanks(XlsxAttr(ARuleNode, u"type", u"")));
  if (type.empty()) return false;
  ARule.StopIfTrue = AttrIsTrue(ARuleNode, u"stopIfTrue");
  // A missing or out-of-range dxfId leaves the rule in place without formatting.
  const int32_t dxf = XlsxAttrInt(ARuleNode, u"dxfId", -1);
  if (dxf >= 0 && dxf < static_cast<int32_t>(ADxfs.size())) ApplyDxf(ADxfs[static_cast<std::size_t>(dxf)], ARule);
  if (SameTextAscii(type, u"cellIs")) {
    const std::u16string op = XlsxAttr(ARuleNode, u"operator", u"equal");
    const std::vector<std::u16string> formulas = RuleFormulas(ARuleNode);
    for (const TCellIsOperator& o : CellIsOperators) {
      if (!SameTextAscii(op, o.Name) || formulas.empty()) continue;
      ARule.Operator_ = o.Operator;
      ARule.Formula1 = BoundFromFile(formulas[0]);
      if (formulas.size() > 1) ARule.Formula2 = BoundFromFile(formulas[1]);
      return true;
    }
  }
  for (const TTextRuleType& t : TextRuleTypes) {
    // The formula a text rule carries in the file is not read. TextRuleFormula builds it again on
    // writing from the text and the first range, so it follows the rule when its ranges change.
    if (!SameTextAscii(type, t.Type) || !XmlFindAttribute(ARuleNode, "text")) continue;
    ARule.Operator_ = t.Operator;
    ARule.Formula1 = XlsxAttr(ARuleNode, u"text", u"");
    return true;
  }
  KeepOtherRule(ARuleNode, type, ARule);
  return true;
}

// ---- writing ----

void AppendColor(std::string& AOut, std::string_view AElement, const TColorRef& AColor) {
  AOut += '<';
  AOut += AElement;
  if (AColor.IsAutomatic()) {
    AOut += " auto=\"1\"";
  } else if (AColor.IsThemeColor()) {
    AOut += " theme=\"" + std::to_string(AColor.ThemeIndex) + '"';
    if (std::isfinite(AColor.Tint) && (AColor.Tint > 0.0001 || AColor.Tint < -0.0001))
      AOut += " tint=\"" + FormatXlsxNumber(AColor.Tint) + '"';
  } else {
    AOut += " rgb=\"" + RgbText(AColor.ARGB) + '"';
  }
  AOut += "/>";
}

// Writes the two-colour gradient with stops at 0 and 1, matching what ReadDxfFill keeps. Pattern 0
// is closed without colours. For a solid fill the foreground colour goes into both colour
// elements, so a reader that looks at either one paints the same.
void AppendFill(std::string& AOut, const TCellFillInfo& AFill) {
  AOut += "<fill>";
  if (AFill.IsGradient()) {
    AOut += "<gradientFill degree=\"" + std::to_string(AFill.GradientAngle) + "\"><stop position=\"0\">";
    AppendColor(AOut, "color", AFill.ForegroundColor);
    AOut += "</stop><stop position=\"1\">";
    AppendColor(AOut, "color", AFill.BackgroundColor);
    AOut += "</stop></gradientFill></fill>";
    return;
  }
  AOut += "<patternFill patternType=\"";
  AOut += XlsxPatternName(AFill.PatternType);
  if (AFill.PatternType == 0) {
    AOut += "\"/></fill>";
    return;
  }
  AOut += "\">";
  AppendColor(AOut, "fgColor", AFill.ForegroundColor);
  // A solid differential fill paints with its background colour.
  AppendColor(AOut, "bgColor", AFill.PatternType == 1 ? AFill.ForegroundColor : AFill.BackgroundColor);
  AOut += "</patternFill></fill>";
}

// The result is also the key by which TXlsxDxfTable finds equal formats, so it must depend on
// nothing but the rule's formatting. The order font, number format, fill, tail follows the
// sequence the file format lays down for a dxf.
std::string DxfXml(const TConditionalFormatRule& ARule) {
  std::string x = "<dxf>";
  if (ARule.HasBold || ARule.HasItalic || ARule.HasFontColor || !ARule.DxfFontExtra.empty()) {
    x += "<font>";
    if (ARule.HasBold) x += ARule.Bold ? "<b/>" : "<b val=\"0\"/>";
    if (ARule.HasItalic) x += ARule.Italic ? "<i/>" : "<i val=\"0\"/>";
    x += Utf16ToUtf8(ARule.DxfFontExtra);
    if (ARule.HasFontColor) AppendColor(x, "color", ARule.FontColor);
    x += "</font>";
  }
  x += Utf16ToUtf8(ARule.DxfNumFmt);
  if (ARule.HasFill) AppendFill(x, ARule.Fill);
  x += Utf16ToUtf8(ARule.DxfTail);
  return x + "</dxf>";
}

// Writes a text as a formula literal, doubling the quotes inside it: a"b becomes "a""b" with its
// outer quotes.
std::u16string QuotedText(std::u16string_view AText) {
  std::u16string q = u"\"";
  for (char16_t c : AText) {
    if (c == u'"') q += u'"';
    q += c;
  }
  return q + u'"';
}

// Reverses BoundFromFile: "=A1" loses its sign and gets the file's function prefixes back, a
// number goes out trimmed but otherwise as typed, and the rest is quoted as text.
std::u16string BoundToFile(std::u16string_view ABound) {
  if (!ABound.empty() && ABound.front() == u'=')
    return AddFileFormulaPrefixes(ABound.substr(1), &IsBuiltinFunctionName, &FileFunctionPrefixOf);
  double number = 0;
  if (TryParseDouble(TrimBlanks(ABound), number)) return std::u16string(TrimBlanks(ABound));
  return QuotedText(ABound);
}

std::string_view CellIsName(TCfOperator AOperator) {
  switch (AOperator) {
    case cfoNotEqual: return "notEqual";
    case cfoGreaterThan: return "greaterThan";
    case cfoLessThan: return "lessThan";
    case cfoGreaterEqual: return "greaterThanOrEqual";
    case cfoLessEqual: return "lessThanOrEqual";
    case cfoBetween: return "between";
    case cfoNotBetween: return "notBetween";
    default: return "equal";
  }
}

// The formula a text rule stands for, relative to the first cell of its ranges.
std::u16string TextRuleFormula(TCfOperator AOperator, std::u16string_view AText, const TCellRange& AFirst) {
  const std::u16string cell = TCellAddress::Create(AFirst.StartCol, AFirst.StartRow).ToA1();
  const std::u16string text = QuotedText(AText);
  switch (AOperator) {
    case cfoNotContainsText: return u"ISERROR(SEARCH(" + text + u"," + cell + u"))";
    case cfoBeginsWith: return u"LEFT(" + cell + u",LEN(" + text + u"))=" + text;
    case cfoEndsWith: return u"RIGHT(" + cell + u",LEN(" + text + u"))=" + text;
    default: return u"NOT(ISERROR(SEARCH(" + text + u"," + cell + u")))";
  }
}

// Null means the operator is no text operator, which WriteRule takes as a cellIs rule.
const TTextRuleType* TextRuleOf(TCfOperator AOperator) {
  for (const TTextRuleType& t : TextRuleTypes)
    if (t.Operator == AOperator) return &t;
  return nullptr;
}

void WriteRuleFormula(TXlsxXmlWriter& W, std::u16string_view AFormula) {
  W.Raw("<formula>");
  W.Text(AFormula);
  W.Raw("</formula>");
}

// APriority and ADxfId come from the caller, not from the rule; an id of -1 leaves the attribute
// out. A text rule needs at least one range, because its formula refers to the first one;
// WriteConditionalFormats skips rules without ranges before calling this.
void WriteRule(TXlsxXmlWriter& W, const TConditionalFormatRule& R, int32_t ADxfId, int32_t APriority) {
  const TTextRuleType* text = R.OtherType.empty() ? TextRuleOf(R.Operator_) : nullptr;
  W.Raw("<cfRule");
  if (!R.OtherType.empty()) W.Attr("type", R.OtherType);
  else W.AttrAscii("type", text ? Utf16ToUtf8(text->Type) : "cellIs");
  if (ADxfId >= 0) W.AttrInt("dxfId", ADxfId);
  W.AttrInt("priority", APriority);
  if (R.StopIfTrue) W.AttrAscii("stopIfTrue", "1");
  if (!R.OtherType.empty()) {
    // The kept attributes are already escaped and each starts with its own blank, so they go out
    // raw directly behind the previous attribute.
    W.Raw(Utf16ToUtf8(R.OtherAttributes));
    if (R.OtherContent.empty()) {
      W.Raw("/>");
    } else {
      W.Char('>');
      W.Raw(Utf16ToUtf8(R.OtherContent));
      W.Raw("</cfRule>");
    }
    return;
  }
  if (text) {
    W.AttrAscii("operator", Utf16ToUtf8(text->OperatorName));
    W.Attr("text", R.Formula1);
    W.Char('>');
    WriteRuleFormula(W, TextRuleFormula(R.Operator_, R.Formula1, R.Ranges.front()));
  } else {
    W.AttrAscii("operator", CellIsName(R.Operator_));
    W.Char('>');
    WriteRuleFormula(W, BoundToFile(R.Formula1));
    // A second formula belongs to the two range operators alone; for the others a stored Formula2
    // is not written.
    if (R.Operator_ == cfoBetween || R.Operator_ == cfoNotBetween) WriteRuleFormula(W, BoundToFile(R.Formula2));
  }
  W.Raw("</cfRule>");
}

}  // namespace

// Gives the ranges as a blank-separated list with the corners in order, a single cell without a
// colon: "A1:B3 D5".
std::string SqrefText(const std::vector<TCellRange>& ARanges) {
  std::string s;
  for (const TCellRange& r : ARanges) {
    if (!s.empty()) s += ' ';
    const TCellRange n = r.Normalize();
    s += Utf16ToUtf8(TCellAddress::Create(n.StartCol, n.StartRow).ToA1());
    if (n.EndCol != n.StartCol || n.EndRow != n.StartRow)
      s += ':' + Utf16ToUtf8(TCellAddress::Create(n.EndCol, n.EndRow).ToA1());
  }
  return s;
}

// Accepts the list as a whole or not at all: one range outside the sheet, or an empty list, gives
// false. ARanges is cleared first, but after false it may hold the ranges read before the bad one,
// so use it just when the result is true.
bool ParseWholeSqref(std::u16string_view ASqref, std::vector<TCellRange>& ARanges) {
  ARanges.clear();
  std::u16string_view rest = TrimBlanks(ASqref);
  while (!rest.empty()) {
    const std::size_t blank = rest.find(u' ');
    const std::u16string_view piece = TrimBlanks(rest.substr(0, blank));
    rest = blank == std::u16string_view::npos ? std::u16string_view() : rest.substr(blank + 1);
    if (piece.empty()) continue;
    const std::size_t colon = piece.find(u':');
    std::u16string text(piece);
    if (colon != std::u16string_view::npos) {
      const std::u16string_view first = piece.substr(0, colon), second = piece.substr(colon + 1);
      const auto all = [](std::u16string_view AText, bool ADigits) {
        return !AText.empty() && std::all_of(AText.begin(), AText.end(), [&](char16_t c) {
          return ADigits ? (c >= u'0' && c <= u'9') : ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
        });
      };
      // Whole columns and rows are spelled out as cells before parsing. "B:D" becomes B1 to D with
      // the sheet's last row, and "2:5" becomes A2 to the last column with row 5.
      const std::u16string lastRow = IntToText(MaxRows), lastCol = ColToLetters(MaxColumns);
      if (all(first, false) && all(second, false))
        text = std::u16string(first) + u"1:" + std::u16string(second) + lastRow;
      else if (all(first, true) && all(second, true))
        text = u"A" + std::u16string(first) + u":" + lastCol + std::u16string(second);
    }
    std::u16string plain = text;
    // The $ signs are removed because a stored range has no notion of absolute or relative.
    std::erase(plain, u'$');
    const TCellRange r = TCellRange::FromA1(plain).Normalize();
    if (r.StartCol < 1 || r.StartRow < 1 || r.EndCol > MaxColumns || r.EndRow > MaxRows) return false;
    ARanges.push_back(r);
  }
  return !ARanges.empty();
}

namespace {

// Every occurrence of AFrom replaced by the byte AMark.
void ReplaceWithMark(std::string& AText, std::string_view AFrom, char AMark) {
  // The search goes on one character past the match, since the replacement is a single byte.
  for (std::size_t at = AText.find(AFrom); at != std::string::npos; at = AText.find(AFrom, at + 1))
    AText.replace(at, AFrom.size(), 1, AMark);
}

// One "conditionalFormatting" element of the extension list, standing alone, with its formulas
// and range list taken out.
TKeptConditionalFormat KeptExtFormat(TXmlNode AFormat, const TXlsxNamespaceScope* AScope) {
  TKeptConditionalFormat kept;
  kept.Xml = AScope ? AScope->StandaloneXml(AFormat) : XlsxStandaloneElementXml(AFormat);
  // The marks are written as character references: a part that holds those already keeps its
  // format as written.
  constexpr std::string_view FormulaRef = "&#01;", RangesRef = "&#02;";
  if (kept.Xml.find(FormulaRef) != std::string::npos || kept.Xml.find(RangesRef) != std::string::npos) return kept;
  // The standalone text is parsed anew, so the edits below change a private tree and not the
  // document being read.
  const TXmlDocument doc = LoadXmlDocument(std::string_view(kept.Xml));
  const TXmlNode root = doc->document_element();
  const auto markText = [](TXmlNode ANode, char AMark) {
    while (ANode.first_child()) ANode.remove_child(ANode.first_child());
    ANode.append_child(pugi::node_pcdata).set_value(std::string(1, AMark).c_str());
  };
  // The nodes are collected first and changed afterwards, so the walk does not run over a tree
  // that is losing nodes. Collection follows document order, which lets the n-th mark be matched
  // with the n-th formula later.
  std::vector<TXmlNode> formulas;
  XmlWalkDescendants(root, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "f")) {
      formulas.push_back(n);
      return xwsSkipChildren;
    }
    return xwsEnterChildren;
  });
  for (TXmlNode f : formulas) {
    kept.Formulas.push_back(XlsxNodeText(f));
    markText(f, TKeptConditionalFormat::FormulaMark);
  }
  // The first range list that parses completely is taken out. One that does not parse stays in the
  // markup as written.
  for (TXmlNode child : root.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, "sqref") &&
        ParseWholeSqref(XlsxNodeText(child), kept.Ranges)) {
      markText(child, TKeptConditionalFormat::RangesMark);
      break;
    }
  std::ostringstream out;
  // Raw output without indentation adds no white space to the kept markup. The references pugixml
  // prints for the marks are then turned into single bytes, so that writing can go through the
  // text one character at a time.
  root.print(out, "", pugi::format_raw);
  kept.Xml = out.str();
  ReplaceWithMark(kept.Xml, FormulaRef, TKeptConditionalFormat::FormulaMark);
  ReplaceWithMark(kept.Xml, RangesRef, TKeptConditionalFormat::RangesMark);
  return kept;
}

}  // namespace

// A dxf's place in the result is the dxfId that rules use, so even an empty dxf must be stored;
// skipping one would shift the ids behind it. Without a dxfs element the result is empty.
std::vector<TXlsxDxf> ReadXlsxDxfs(TXmlNode AStyleSheetRoot) {
  std::vector<TXlsxDxf> dxfs;
  const std::vector<uint32_t> palette = XlsxReadPalette(AStyleSheetRoot);
  for (TXmlNode dxf : XlsxFindChild(AStyleSheetRoot, u"dxfs").children())
    if (dxf.type() == pugi::node_element && XmlLocalNameIs(dxf, "dxf")) {
      dxfs.push_back(ReadDxf(dxf, palette));
      dxfs.back().Xml = XlsxStandaloneElementXml(dxf);
    }
  return dxfs;
}

// Appends to AList without clearing it. The file groups rules in blocks by range, but the model
// keeps them in order of priority across the blocks: one block with priority 3 and a second with 1
// and 2 give the order 1, 2, 3. A block without usable ranges is skipped.
void ReadConditionalFormats(TXmlNode AWorksheetRoot, const std::vector<TXlsxDxf>& ADxfs,
                            TConditionalFormatList& AList) {
  std::vector<std::pair<int32_t, TConditionalFormatRule>> rules;
  for (TXmlNode block : AWorksheetRoot.children()) {
    if (block.type() != pugi::node_element || !XmlLocalNameIs(block, "conditionalFormatting")) continue;
    const std::vector<TCellRange> ranges = TSheetSavedView::ParseSqref(XlsxAttr(block, u"sqref", u""));
    if (ranges.empty()) continue;
    for (TXmlNode node : block.children()) {
      if (node.type() != pugi::node_element || !XmlLocalNameIs(node, "cfRule")) continue;
      TConditionalFormatRule rule;
      rule.Ranges = ranges;
      // A rule without a priority sorts behind the others.
      if (ReadRule(node, ADxfs, rule)) rules.emplace_back(XlsxAttrInt(node, u"priority", INT32_MAX), std::move(rule));
    }
  }
  // The sort is stable, so rules of equal priority stay in file order.
  std::stable_sort(rules.begin(), rules.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  AList.Reserve(static_cast<std::size_t>(AList.Count()) + rules.size());
  for (auto& [priority, rule] : rules) AList.AddRule(std::move(rule));
}

// Returns -1 for a rule without formatting, which then gets no dxfId. Bold or italic switched off
// explicitly still counts as formatting. Equal formats share one index, whichever sheet they come
// from.
int32_t TXlsxDxfTable::Add(const TConditionalFormatRule& ARule) {
  if (!ARule.HasFill && !ARule.HasFontColor && !ARule.HasBold && !ARule.HasItalic && ARule.DxfFontExtra.empty() &&
      ARule.DxfNumFmt.empty() && ARule.DxfTail.empty())
    return -1;
  std::string xml = DxfXml(ARule);
  // The count is taken before the item is appended, so a new format gets the index of the place it
  // is about to fill. The map copies the text as its key, which is why it can be moved afterwards.
  const auto [it, added] = FIndexes.try_emplace(xml, Count());
  if (added) FItems.push_back(std::move(xml));
  return it->second;
}

// Adds a ready-made dxf to the same index space as Add. The two share an entry just when their
// text is identical.
int32_t TXlsxDxfTable::AddXml(const std::string& AXml) {
  const auto [it, added] = FIndexes.try_emplace(AXml, Count());
  if (added) FItems.push_back(AXml);
  return it->second;
}

std::string TXlsxDxfTable::Xml() const {
  if (FItems.empty()) return {};
  std::string x = "<dxfs count=\"" + std::to_string(FItems.size()) + "\">";
  for (const std::string& item : FItems) x += item;
  return x + "</dxfs>";
}

// Registers the rules in list order with one id per rule, including those WriteConditionalFormats
// will skip. The list must not be reordered between the two calls, because ids are matched by
// position.
TSheetDxfIds RegisterSheetDxfs(const TConditionalFormatList& AList, TXlsxDxfTable& ATable) {
  TSheetDxfIds ids;
  ids.reserve(static_cast<std::size_t>(AList.Count()));
  for (int32_t i = 0; i < AList.Count(); ++i) ids.push_back(ATable.Add(AList.GetRule(i)));
  return ids;
}

// Neighbouring rules with equal ranges share a block; the same ranges further down open a new one,
// which keeps list order and priority order alike. Rules on A1, A1, B2, A1 give three blocks with
// priorities 1 and 2, then 3, then 4.
void WriteConditionalFormats(TXlsxXmlWriter& W, const TConditionalFormatList& AList, const TSheetDxfIds& ADxfIds) {
  int32_t priority = 0;
  std::vector<TCellRange> open;
  for (int32_t i = 0; i < AList.Count(); ++i) {
    const TConditionalFormatRule rule = AList.GetRule(i);
    // A rule that names no valid cells is left out without using up a priority number or closing
    // the open block.
    if (rule.Ranges.empty() || !std::all_of(rule.Ranges.begin(), rule.Ranges.end(), RangeNamesCells)) continue;
    if (rule.Ranges != open) {
      if (!open.empty()) W.Raw("</conditionalFormatting>");
      open = rule.Ranges;
      W.Raw("<conditionalFormatting");
      W.AttrAscii("sqref", SqrefText(open));
      W.Char('>');
    }
    const std::size_t at = static_cast<std::size_t>(i);
    // Indexed by list position, not by the priority counter, because skipped rules still have an
    // id.
    WriteRule(W, rule, at < ADxfIds.size() ? ADxfIds[at] : -1, ++priority);
  }
  if (!open.empty()) W.Raw("</conditionalFormatting>");
}

// Takes the extension when its single element is the list of formats. If there are others beside
// it, the result is false and AFormats is untouched, because taking the list alone would lose
// them.
bool ReadXlsxExtConditionalFormats(TXmlNode AExt, std::vector<TKeptConditionalFormat>& AFormats,
                                   const TXlsxNamespaceScope* AScope) {
  TXmlNode list;
  int32_t elements = 0;
  for (TXmlNode child : AExt.children()) {
    if (child.type() != pugi::node_element) continue;
    ++elements;
    if (XmlLocalNameIs(child, "conditionalFormattings")) list = child;
  }
  if (!list || elements != 1) return false;
  for (TXmlNode format : list.children())
    if (format.type() == pugi::node_element && XmlLocalNameIs(format, "conditionalFormatting"))
      AFormats.push_back(KeptExtFormat(format, AScope));
  return true;
}

// Replaces the marks in one pass. The inserted text is not scanned again, and control characters
// of this kind cannot occur in well-formed XML 1.0, so a mark cannot be confused with content.
std::string XlsxExtConditionalFormatXml(const TKeptConditionalFormat& AFormat) {
  std::string x;
  std::size_t formula = 0;
  for (const char c : AFormat.Xml) {
    if (c == TKeptConditionalFormat::FormulaMark) {
      // Formulas are stored decoded and have to be escaped here; A1<5 goes out as A1&lt;5. A mark
      // without a formula left for it yields nothing.
      if (formula < AFormat.Formulas.size()) x += EscapeXmlText(AFormat.Formulas[formula++]);
    } else if (c == TKeptConditionalFormat::RangesMark) {
      x += SqrefText(AFormat.Ranges);
    } else {
      x += c;
    }
  }
  return x;
}

// Wraps the formats in the one extension element that holds them. An empty list gives an empty
// string, so no hollow extension is written.
std::string XlsxExtConditionalFormatsXml(const std::vector<TKeptConditionalFormat>& AFormats) {
  if (AFormats.empty()) return {};
  std::string x =
      "<ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
      "uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>";
  for (const TKeptConditionalFormat& format : AFormats) x += XlsxExtConditionalFormatXml(format);
  return x + "</x14:conditionalFormattings></ext>";
}

}  // namespace Quadrivon
