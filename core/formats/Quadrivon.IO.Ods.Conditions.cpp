/*
 * Translates conditional-format rules between their ODS elements or condition values and the type,
 * attribute text and child XML that a rule keeps. Reading recognises the kind, builds the formula,
 * threshold and colour pieces and stores them through SetOther. Writing parses the kept text back
 * into nodes in BuildOther and derives the ODS element from them; the query for a rule's form and
 * the XML writer both go through it, so they agree on what has an ODS form. The tables of periods,
 * thresholds and icon sets serve both directions. Ranges must be set before reading, because error
 * and date tests name the top-left cell.
 */
#include "Quadrivon.IO.Ods.Conditions.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

std::string Escaped(std::u16string_view AText) {
  std::string out;
  OdsAppendEscaped(out, AText);
  return out;
}

// The top-left cell of a rule's first range in A1 form ("B2").
std::u16string TopLeft(const TConditionalFormatRule& ARule) {
  // A rule without ranges still gets a cell, so that a test built from it stays a complete
  // formula.
  if (ARule.Ranges.empty()) return u"A1";
  const TCellRange r = ARule.Ranges.front().Normalize();
  return TCellAddress::Create(r.StartCol, r.StartRow).ToA1();
}

// "name(arguments)" as the whole text: the arguments; false otherwise.
bool WholeCall(std::u16string_view AText, std::u16string_view AName, std::u16string_view& AInside) {
  // The length test comes first: it makes the index after the name valid and keeps "(" and ")" two
  // separate characters. In "top-elements(10)" the name takes 12 of 16 characters, so the
  // arguments start at 13 and are 16 - 12 - 2 = 2 long: "10".
  if (AText.size() < AName.size() + 2 || !StartsWithAscii(AText, AName) || AText[AName.size()] != u'(' ||
      AText.back() != u')')
    return false;
  // A view into AText, valid no longer than that text. "name()" succeeds with an empty view, so
  // callers check the arguments themselves.
  AInside = TrimBlanks(AText.substr(AName.size() + 1, AText.size() - AName.size() - 2));
  return true;
}

// The kept rule holds formulas without the leading "=", both in <formula> elements and in cfvo
// values.
std::u16string ConditionFormulaFromOds(std::u16string_view AText) {
  std::u16string f = OdsFormulaToExcel(AText);
  if (!f.empty() && f.front() == u'=') f.erase(0, 1);
  return f;
}

// The way back: the prefix "of:=" (4 characters) goes, because the result is put inside
// formula-is(...) or a threshold value, where the bare expression stands.
std::u16string FormulaToOds(std::u16string_view AFormula) {
  std::u16string f = OdsFormulaToOpenFormula(AFormula);
  if (StartsWithAscii(f, u"of:=")) f.erase(0, 4);
  return f;
}

// Replaces all the kept parts of a rule, so nothing of an earlier kind survives. AAttributes must
// begin with a blank when not empty, because ParseKept puts it straight after "<r". AFormula comes
// unescaped and is escaped here. Callers with other child elements assign OtherContent after this
// call, which clears it.
void SetOther(TConditionalFormatRule& ARule, std::u16string_view AType, std::u16string_view AAttributes,
              std::u16string_view AFormula) {
  ARule.Operator_ = cfoCellValue;
  ARule.OtherType = AType;
  ARule.OtherAttributes = AAttributes;
  ARule.OtherContent.clear();
  if (!AFormula.empty()) ARule.OtherContent = u"<formula>" + Utf8ToUtf16(Escaped(AFormula)) + u"</formula>";
}

// Date periods: the ODS name, the spreadsheet file's name (empty when it has none) and the test
// on a cell, "#" standing for the cell.
struct TDatePeriod {
  const char16_t* Ods;
  const char16_t* File;
  const char16_t* Test;
};
// FLOOR and ROUNDDOWN cut off the time of day, so a moment this afternoon still equals TODAY().
// Weeks run from Sunday, WEEKDAY being 1 there: on a Wednesday (4), this-week reaches from 3 days
// back to 3 days ahead, and last-week covers 4 to 10 days back. Entries with an empty File are
// kept as plain expressions holding the test.
constexpr TDatePeriod DatePeriods[] = {
    {u"today", u"today", u"FLOOR(#,1)=TODAY()"},
    {u"yesterday", u"yesterday", u"FLOOR(#,1)=TODAY()-1"},
    {u"tomorrow", u"tomorrow", u"FLOOR(#,1)=TODAY()+1"},
    {u"last-7-days", u"last7Days", u"AND(TODAY()-FLOOR(#,1)<=6,FLOOR(#,1)<=TODAY())"},
    {u"this-week", u"thisWeek",
     u"AND(TODAY()-ROUNDDOWN(#,0)<=WEEKDAY(TODAY())-1,ROUNDDOWN(#,0)-TODAY()<=7-WEEKDAY(TODAY()))"},
    {u"last-week", u"lastWeek",
     u"AND(TODAY()-ROUNDDOWN(#,0)>=(WEEKDAY(TODAY())),TODAY()-ROUNDDOWN(#,0)<(WEEKDAY(TODAY())+7))"},
    {u"next-week", u"nextWeek",
     u"AND(ROUNDDOWN(#,0)-TODAY()>(7-WEEKDAY(TODAY())),ROUNDDOWN(#,0)-TODAY()<(15-WEEKDAY(TODAY())))"},
    {u"this-month", u"thisMonth", u"AND(MONTH(#)=MONTH(TODAY()),YEAR(#)=YEAR(TODAY()))"},
    {u"last-month", u"lastMonth", u"AND(MONTH(#)=MONTH(EDATE(TODAY(),0-1)),YEAR(#)=YEAR(EDATE(TODAY(),0-1)))"},
    {u"next-month", u"nextMonth", u"AND(MONTH(#)=MONTH(EDATE(TODAY(),0+1)),YEAR(#)=YEAR(EDATE(TODAY(),0+1)))"},
    {u"this-year", u"", u"YEAR(#)=YEAR(TODAY())"},
    {u"last-year", u"", u"YEAR(#)=YEAR(TODAY())-1"},
    {u"next-year", u"", u"YEAR(#)=YEAR(TODAY())+1"},
};

// Every "#" is replaced, as several tests use the cell twice: for B2, "YEAR(#)=YEAR(TODAY())"
// becomes "YEAR(B2)=YEAR(TODAY())".
std::u16string PeriodTest(const TDatePeriod& APeriod, std::u16string_view ACell) {
  std::u16string out;
  for (const char16_t* p = APeriod.Test; *p; ++p) {
    if (*p == u'#') out += ACell;
    else out += *p;
  }
  return out;
}

// Threshold kinds: ODS entry type and the file's cfvo type.
constexpr std::pair<const char*, const char*> EntryTypes[] = {
    {"minimum", "min"}, {"maximum", "max"},     {"auto-minimum", "min"},      {"auto-maximum", "max"},
    {"number", "num"},  {"percent", "percent"}, {"percentile", "percentile"}, {"formula", "formula"}};

// Icon sets the spreadsheet file's plain rule form has no name for, with the set of as many
// icons of like meaning it writes instead. The ODS name is kept beside it in a comment (which
// readers of the file skip), so that the set comes back to ODS as it was.
constexpr std::pair<std::string_view, std::string_view> OdsOnlyIconSets[] = {{"3Stars", "3Flags"},
                                                                             {"3Triangles", "3Arrows"},
                                                                             {"3Smilies", "3Symbols"},
                                                                             {"3ColorSmilies", "3TrafficLights1"},
                                                                             {"5Boxes", "5Quarters"}};
// The set's name and "-->" follow directly, as in "<!--ods-icon-set 3Stars-->". Reader and writer
// share this constant, and BuildOther relies on that exact layout to find the name.
constexpr std::string_view OdsIconSetMark = "<!--ods-icon-set ";

// An ODS threshold entry as a cfvo element; empty for an unknown type.
std::string CfvoOf(TXmlNode AEntry) {
  const std::string_view type = Attr(AEntry, "type");
  for (const auto& [ods, file] : EntryTypes) {
    if (!OdsSameText(type, ods)) continue;
    std::string x = std::string("<cfvo type=\"") + file + "\"";
    // A view, so that the comparisons below look at the characters and not at the addresses of
    // literals.
    const std::string_view fileType = file;
    if (fileType != "min" && fileType != "max") {
      std::u16string value = Utf8ToUtf16(Attr(AEntry, "value"));
      if (fileType == "formula") value = ConditionFormulaFromOds(value);
      // Minimum and maximum carry no val. For the other kinds a blank value becomes "0", so that
      // the attribute is never empty.
      x += " val=\"" + Escaped(TrimBlanks(value).empty() ? u"0" : value) + "\"";
    }
    return x + "/>";
  }
  // The caller takes the empty result as a reason to reject the whole element.
  return {};
}

// "#rrggbb" as the file's "FFRRGGBB"; empty when it is not one.
std::string FileColorOf(std::string_view AText) {
  while (!AText.empty() && static_cast<unsigned char>(AText.front()) <= ' ') AText.remove_prefix(1);
  while (!AText.empty() && static_cast<unsigned char>(AText.back()) <= ' ') AText.remove_suffix(1);
  // Seven characters after trimming, so short forms such as "#abc" are refused.
  if (AText.size() != 7 || AText.front() != '#') return {};
  // ODS colours have no alpha here, so full opacity is put in front: "#5a8ac6" becomes "FF5A8AC6".
  std::string out = "FF";
  for (const char c : AText.substr(1)) {
    if (HexDigitValue(static_cast<unsigned char>(c)) < 0) return {};
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// ---- writing helpers ----

// The attributes of a kept rule (' rank="10" bottom="1"') and its child elements as nodes.
struct TKeptRule {
  // The nodes handed out point into these two documents, so they are usable only while this object
  // lives, and only when Valid is true.
  TXmlDocument Attributes;
  TXmlDocument Content;
  bool Valid = false;
  TXmlNode AttrNode() const { return Attributes->document_element(); }
  TXmlNode ContentNode() const { return Content->document_element(); }
};

// Wraps both texts in a root element to make documents of them: ' rank="10"' is parsed as '<r
// rank="10"/>'. Text that is not well-formed leaves Valid false, since that is set after both
// parses, and the rule then counts as having no ODS form.
TKeptRule ParseKept(const TConditionalFormatRule& ARule) {
  TKeptRule kept;
  try {
    kept.Attributes = LoadXmlDocument("<r" + Utf16ToUtf8(ARule.OtherAttributes) + "/>");
    kept.Content = LoadXmlDocument("<r>" + Utf16ToUtf8(ARule.OtherContent) + "</r>");
    kept.Valid = kept.AttrNode() && kept.ContentNode();
  } catch (const EXmlParseError&) {
  }
  return kept;
}

// The default stands in only for a missing attribute; one that is present with any text but "1" or
// "true" is false.
bool AttrTrue(TXmlNode ANode, std::string_view AName, bool ADefault) {
  const TXmlAttribute a = XmlFindAttribute(ANode, AName);
  if (!a) return ADefault;
  const std::string_view v = a.value();
  return v == "1" || OdsSameText(v, "true");
}

// Looks at direct children only. The null node for a missing child can be passed on: its list of
// children is empty, so the count checks in BuildOther reject the rule.
TXmlNode ChildNamed(TXmlNode ANode, std::string_view ALocal) {
  for (TXmlNode c : ANode.children())
    if (c.type() == pugi::node_element && OdsSameText(XmlLocalName(c.name()), ALocal)) return c;
  return {};
}

std::u16string FormulaOf(const TKeptRule& AKept) {
  const TXmlNode f = ChildNamed(AKept.ContentNode(), "formula");
  return f ? Utf8ToUtf16(f.child_value()) : std::u16string();
}

// A cfvo element as an ODS threshold entry (element name given); empty for an unknown type.
std::string EntryOf(TXmlNode ACfvo, const char* AElement, const std::string& AColor) {
  const std::string_view type = Attr(ACfvo, "type");
  // "min" and "max" each stand twice in the table and the first match wins, so they are written as
  // "minimum" and "maximum", also when the rule was read from an auto-minimum or auto-maximum
  // entry.
  for (const auto& [ods, file] : EntryTypes) {
    if (!OdsSameText(type, file)) continue;
    std::u16string value = Utf8ToUtf16(Attr(ACfvo, "val"));
    if (OdsSameText(type, "formula")) value = FormulaToOds(value);
    // Minimum and maximum have no val in the kept rule, yet the ODS entry is written with a value,
    // hence "0" for them too.
    if (TrimBlanks(value).empty()) value = u"0";
    std::string x =
        std::string("<") + AElement + " calcext:value=\"" + Escaped(value) + "\" calcext:type=\"" + ods + "\"";
    if (!AColor.empty()) x += " calcext:color=\"" + AColor + "\"";
    return x + "/>";
  }
  return {};
}

// A colour element of the file ('<color rgb="FF5A8AC6"/>', or a theme colour of the standard
// palette) as "#rrggbb".
std::string OdsColorOf(TXmlNode AColor) {
  uint32_t rgb = 0;
  const std::string_view text = Attr(AColor, "rgb");
  if (!text.empty()) {
    // Eight digits are alpha and colour, and the first pair is dropped: "FF5A8AC6" leaves
    // "5A8AC6". The mask holds the number to the six digits printed below.
    rgb = OdsColorFromHex(Utf8ToUtf16(text.size() == 8 ? text.substr(2) : text)) & 0xFFFFFFu;
  } else {
    static constexpr uint32_t Theme[] = {0x000000, 0xFFFFFF, 0x44546A, 0xE7E6E6, 0x4472C4, 0xED7D31,
                                         0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
    const int64_t index = OdsParseInt(Attr(AColor, "theme"), 4);
    // A missing, unreadable or out-of-range theme index falls back to entry 4, "#4472c4".
    rgb = Theme[index >= 0 && index < 12 ? index : 4];
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%06x", rgb);
  return buffer;
}

// Document order is kept, which the colour scale needs: its thresholds and colours are paired by
// position.
std::vector<TXmlNode> ChildrenNamed(TXmlNode ANode, std::string_view ALocal) {
  std::vector<TXmlNode> out;
  for (TXmlNode c : ANode.children())
    if (c.type() == pugi::node_element && OdsSameText(XmlLocalName(c.name()), ALocal)) out.push_back(c);
  return out;
}

// The form of a rule and, when AOut is given, its element.
TOdsConditionForm BuildOther(const TConditionalFormatRule& ARule, std::string_view AStyle, std::u16string_view ABase,
                             std::string* AOut) {
  // Each kind either builds its own element and returns, or sets value and runs on to the shared
  // calcext:condition at the end. AOut is written only once the form is certain, so a rule
  // answered with ocfNone leaves the caller's string as it was.
  const std::u16string_view type = ARule.OtherType;
  if (type.empty() || ARule.Ranges.empty()) return ocfNone;
  const TKeptRule kept = ParseKept(ARule);
  if (!kept.Valid) return ocfNone;
  const TXmlNode attrs = kept.AttrNode();
  const TXmlNode content = kept.ContentNode();
  std::u16string value;
  // These three kinds are all written from their kept formula, so a containsBlanks rule comes back
  // from ODS as an "expression".
  if (SameTextAscii(type, u"expression") || SameTextAscii(type, u"containsBlanks") ||
      SameTextAscii(type, u"notContainsBlanks")) {
    const std::u16string formula = FormulaOf(kept);
    if (TrimBlanks(formula).empty()) return ocfNone;
    value = u"formula-is(" + FormulaToOds(formula) + u")";
  } else if (SameTextAscii(type, u"containsErrors")) {
    value = u"is-error";
  } else if (SameTextAscii(type, u"notContainsErrors")) {
    value = u"is-no-error";
  } else if (SameTextAscii(type, u"duplicateValues")) {
    value = u"duplicate";
  } else if (SameTextAscii(type, u"uniqueValues")) {
    value = u"unique";
  } else if (SameTextAscii(type, u"top10")) {
    // A missing or unreadable rank counts as 10. With rank="10" and bottom="1" the value becomes
    // "bottom-elements(10)".
    const int64_t rank = std::clamp<int64_t>(OdsParseInt(Attr(attrs, "rank"), 10), 1, 1000000);
    value = std::u16string(AttrTrue(attrs, "bottom", false) ? u"bottom-" : u"top-") +
            (AttrTrue(attrs, "percent", false) ? u"percent(" : u"elements(") + IntToText(rank) + u")";
  } else if (SameTextAscii(type, u"aboveAverage")) {
    if (XmlFindAttribute(attrs, "stdDev")) return ocfNone;  // no ODS form for deviations
    // The defaults differ: without attributes the rule means "above-average", and aboveAverage="0"
    // with equalAverage="1" gives "below-equal-average".
    value = std::u16string(AttrTrue(attrs, "aboveAverage", true) ? u"above-" : u"below-") +
            (AttrTrue(attrs, "equalAverage", false) ? u"equal-average" : u"average");
  } else if (SameTextAscii(type, u"timePeriod")) {
    const std::u16string period = Utf8ToUtf16(Attr(attrs, "timePeriod"));
    for (const TDatePeriod& p : DatePeriods) {
      // Periods without a file name must be passed over, or an empty timePeriod attribute would
      // match the first of them.
      if (!*p.File || !SameTextAscii(period, p.File)) continue;
      if (AOut) {
        *AOut = "<calcext:date-is calcext:date=\"" + Utf16ToUtf8(p.Ods) + "\" calcext:style=\"";
        OdsAppendEscaped(*AOut, AStyle);
        *AOut += "\"/>";
      }
      return ocfDate;
    }
    return ocfNone;
  } else if (SameTextAscii(type, u"colorScale")) {
    const TXmlNode scale = ChildNamed(content, "colorScale");
    const std::vector<TXmlNode> cfvos = ChildrenNamed(scale, "cfvo"), colors = ChildrenNamed(scale, "color");
    // Thresholds and colours are indexed together below, so their counts must be equal.
    if (cfvos.size() < 2 || cfvos.size() != colors.size()) return ocfNone;
    std::string x = "<calcext:color-scale>";
    for (size_t i = 0; i < cfvos.size(); ++i) {
      const std::string entry = EntryOf(cfvos[i], "calcext:color-scale-entry", OdsColorOf(colors[i]));
      // One threshold of unknown kind drops the whole rule, not just that stop, which would change
      // the meaning of the scale.
      if (entry.empty()) return ocfNone;
      x += entry;
    }
    if (AOut) *AOut = x + "</calcext:color-scale>";
    return ocfScale;
  } else if (SameTextAscii(type, u"dataBar")) {
    const TXmlNode bar = ChildNamed(content, "dataBar");
    const std::vector<TXmlNode> cfvos = ChildrenNamed(bar, "cfvo");
    const TXmlNode color = ChildNamed(bar, "color");
    if (cfvos.size() != 2) return ocfNone;
    // Without a colour element the bar gets the same blue the reader falls back to. The negative
    // colour and the axis position are constants, not taken from the rule.
    std::string x = "<calcext:data-bar calcext:positive-color=\"" +
                    (color ? OdsColorOf(color) : std::string("#638ec6")) +
                    "\" calcext:negative-color=\"#ff0000\" calcext:axis-position=\"automatic\"";
    if (!AttrTrue(bar, "showValue", true)) x += " calcext:show-value=\"false\"";
    x += ">";
    for (TXmlNode c : cfvos) {
      const std::string entry = EntryOf(c, "calcext:formatting-entry", "");
      if (entry.empty()) return ocfNone;
      x += entry;
    }
    if (AOut) *AOut = x + "</calcext:data-bar>";
    return ocfScale;
  } else if (SameTextAscii(type, u"iconSet")) {
    const TXmlNode icons = ChildNamed(content, "iconSet");
    const std::vector<TXmlNode> cfvos = ChildrenNamed(icons, "cfvo");
    if (cfvos.size() < 2) return ocfNone;
    std::string_view set = Attr(icons, "iconSet");
    if (set.empty()) set = "3TrafficLights1";
    // A set only ODS names, kept beside the one the file writes.
    const std::string content8 = Utf16ToUtf8(ARule.OtherContent);
    if (const size_t mark = content8.find(OdsIconSetMark); mark != std::string::npos) {
      const std::string_view named = std::string_view(content8).substr(mark + OdsIconSetMark.size());
      for (const auto& [ods, file] : OdsOnlyIconSets)
        if (named.starts_with(ods) && named.substr(ods.size()).starts_with("-->") && set == file) set = ods;
    }
    std::string x = "<calcext:icon-set calcext:icon-set-type=\"";
    OdsAppendEscaped(x, set);
    x += "\"";
    if (!AttrTrue(icons, "showValue", true)) x += " calcext:show-value=\"false\"";
    x += ">";
    for (TXmlNode c : cfvos) {
      const std::string entry = EntryOf(c, "calcext:formatting-entry", "");
      if (entry.empty()) return ocfNone;
      x += entry;
    }
    if (AOut) *AOut = x + "</calcext:icon-set>";
    return ocfScale;
  } else {
    return ocfNone;
  }
  // Reached only by the kinds that set value. It is escaped because formulas may hold quotes, "<"
  // or "&".
  if (AOut) {
    *AOut = "<calcext:condition calcext:apply-style-name=\"";
    OdsAppendEscaped(*AOut, AStyle);
    *AOut += "\" calcext:value=\"" + Escaped(value) + "\" calcext:base-cell-address=\"" + Escaped(ABase) + "\"/>";
  }
  return ocfCondition;
}

}  // namespace

// Tries one kind after another. ARule is changed only when the result is true, so a caller can go
// on to other readings after false.
bool OdsReadOtherConditionValue(std::u16string_view AValue, TConditionalFormatRule& ARule) {
  const std::u16string_view v = TrimBlanks(AValue);
  std::u16string_view inside;
  if (WholeCall(v, u"formula-is", inside)) {
    const std::u16string formula = ConditionFormulaFromOds(inside);
    if (TrimBlanks(formula).empty()) return false;
    SetOther(ARule, u"expression", u"", formula);
    return true;
  }
  static const std::pair<const char16_t*, const char16_t*> ranks[] = {
      {u"top-elements", u""},
      {u"bottom-elements", u" bottom=\"1\""},
      {u"top-percent", u" percent=\"1\""},
      {u"bottom-percent", u" bottom=\"1\" percent=\"1\""}};
  // WholeCall wants "(" right after the name, so the order of this table does not matter.
  // "bottom-percent(5)" gives ' rank="5" bottom="1" percent="1"'.
  for (const auto& [name, extra] : ranks) {
    if (!WholeCall(v, name, inside)) continue;
    // The default of -1 lets text that is not a number fail the same test as 0 and negative ranks.
    const int64_t rank = OdsParseInt(Utf16ToUtf8(inside), -1);
    if (rank < 1) return false;
    SetOther(ARule, u"top10", u" rank=\"" + IntToText(rank) + u"\"" + extra, u"");
    return true;
  }
  // Only values that differ from the defaults are stored, matching the defaults BuildOther assumes
  // for missing attributes.
  static const std::pair<const char16_t*, const char16_t*> averages[] = {
      {u"above-average", u""},
      {u"below-average", u" aboveAverage=\"0\""},
      {u"above-equal-average", u" equalAverage=\"1\""},
      {u"below-equal-average", u" aboveAverage=\"0\" equalAverage=\"1\""}};
  for (const auto& [name, attributes] : averages)
    if (SameTextAscii(v, name)) {
      SetOther(ARule, u"aboveAverage", attributes, u"");
      return true;
    }
  if (SameTextAscii(v, u"duplicate") || SameTextAscii(v, u"unique")) {
    SetOther(ARule, SameTextAscii(v, u"duplicate") ? u"duplicateValues" : u"uniqueValues", u"", u"");
    return true;
  }
  if (SameTextAscii(v, u"is-error") || SameTextAscii(v, u"is-no-error")) {
    const bool error = SameTextAscii(v, u"is-error");
    // For B2 the kept formula is "ISERROR(B2)" or "NOT(ISERROR(B2))". Writing to ODS goes by the
    // type alone and does not read it back.
    const std::u16string test = u"ISERROR(" + TopLeft(ARule) + u")";
    SetOther(ARule, error ? u"containsErrors" : u"notContainsErrors", u"", error ? test : u"NOT(" + test + u")");
    return true;
  }
  return false;
}

// All checks on an element come before the call of SetOther, so false leaves ARule untouched.
bool OdsReadConditionElement(TXmlNode AElement, TConditionalFormatRule& ARule) {
  const std::string_view local = XmlLocalName(AElement.name());
  if (OdsSameText(local, "date-is")) {
    const std::u16string date = Utf8ToUtf16(Attr(AElement, "date"));
    for (const TDatePeriod& p : DatePeriods) {
      if (!SameTextAscii(date, p.Ods)) continue;
      const std::u16string test = PeriodTest(p, TopLeft(ARule));
      // A period such as "this-year" becomes an expression, and is therefore written back to ODS
      // as formula-is and not as date-is.
      if (*p.File) SetOther(ARule, u"timePeriod", u" timePeriod=\"" + std::u16string(p.File) + u"\"", test);
      else SetOther(ARule, u"expression", u"", test);
      return true;
    }
    return false;
  }
  const bool scale = OdsSameText(local, "color-scale");
  const bool bar = OdsSameText(local, "data-bar");
  const bool icons = OdsSameText(local, "icon-set");
  if (!scale && !bar && !icons) return false;
  std::string cfvos, colors;
  size_t count = 0;
  for (TXmlNode entry : AElement.children()) {
    if (entry.type() != pugi::node_element) continue;
    const std::string_view name = XmlLocalName(entry.name());
    if (!OdsSameText(name, scale ? "color-scale-entry" : "formatting-entry")) continue;
    const std::string cfvo = CfvoOf(entry);
    if (cfvo.empty()) return false;
    if (scale) {
      const std::string color = FileColorOf(Attr(entry, "color"));
      if (color.empty()) return false;
      // Collected apart from the thresholds: an ODS entry holds both, while the kept form lists
      // all cfvo elements first and then all colours.
      colors += "<color rgb=\"" + color + "\"/>";
    }
    cfvos += cfvo;
    ++count;
  }
  // Scales and icon sets need two or more thresholds, a bar has exactly its lower and upper end.
  if (count < 2 || (bar && count != 2)) return false;
  std::string content;
  if (scale) {
    content = "<colorScale>" + cfvos + colors + "</colorScale>";
    SetOther(ARule, u"colorScale", u"", u"");
  } else if (bar) {
    std::string color = FileColorOf(Attr(AElement, "positive-color"));
    // A bar with an unusable colour gets the default, whereas a colour scale with one is refused
    // above.
    if (color.empty()) color = "FF638EC6";
    content = std::string("<dataBar") + (OdsSameText(Attr(AElement, "show-value"), "false") ? " showValue=\"0\"" : "") +
              ">" + cfvos + "<color rgb=\"" + color + "\"/></dataBar>";
    SetOther(ARule, u"dataBar", u"", u"");
  } else {
    std::string set(Attr(AElement, "icon-set-type"));
    if (set.empty()) set = "3TrafficLights1";
    std::string kept;
    for (const auto& [ods, file] : OdsOnlyIconSets)
      if (set == ods) {
        kept = std::string(OdsIconSetMark) + set + "-->";
        set = file;
      }
    content = "<iconSet iconSet=\"";
    OdsAppendEscaped(content, std::string_view(set));
    content += std::string("\"") + (OdsSameText(Attr(AElement, "show-value"), "false") ? " showValue=\"0\"" : "") +
               ">" + kept + cfvos + "</iconSet>";
    SetOther(ARule, u"iconSet", u"", u"");
  }
  // Has to follow SetOther, which empties OtherContent.
  ARule.OtherContent = Utf8ToUtf16(content);
  return true;
}

// Runs the full conversion without output, thresholds included, so a form other than ocfNone means
// that OdsOtherConditionXml will give an element.
TOdsConditionForm OdsOtherConditionForm(const TConditionalFormatRule& ARule) {
  return BuildOther(ARule, "", u"", nullptr);
}

std::string OdsOtherConditionXml(const TConditionalFormatRule& ARule, std::string_view AStyle,
                                 std::u16string_view ABaseCell) {
  std::string out;
  BuildOther(ARule, AStyle, ABaseCell, &out);
  return out;
}

}  // namespace Quadrivon
