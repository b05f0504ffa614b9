#include "Quadrivon.ConditionalFormat.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon {

namespace {

struct TCfKeyword {
  std::u16string_view Keyword;
  TCfOperator Operator;
};

constexpr std::array<TCfKeyword, 27> CfKeywords{{
    {u"equal", cfoEqual},
    {u"eq", cfoEqual},
    {u"=", cfoEqual},
    {u"notequal", cfoNotEqual},
    {u"ne", cfoNotEqual},
    {u"<>", cfoNotEqual},
    {u"greaterthan", cfoGreaterThan},
    {u"gt", cfoGreaterThan},
    {u">", cfoGreaterThan},
    {u"lessthan", cfoLessThan},
    {u"lt", cfoLessThan},
    {u"<", cfoLessThan},
    {u"greaterequal", cfoGreaterEqual},
    {u"gte", cfoGreaterEqual},
    {u">=", cfoGreaterEqual},
    {u"lessequal", cfoLessEqual},
    {u"lte", cfoLessEqual},
    {u"<=", cfoLessEqual},
    {u"between", cfoBetween},
    {u"notbetween", cfoNotBetween},
    {u"contains", cfoContainsText},
    {u"containstext", cfoContainsText},
    {u"notcontains", cfoNotContainsText},
    {u"notcontainstext", cfoNotContainsText},
    {u"beginswith", cfoBeginsWith},
    {u"startswith", cfoBeginsWith},
    {u"endswith", cfoEndsWith},
}};

// Orders texts by their code units with a-z folded to A-Z: negative, 0 or positive.
int CompareTextAscii(std::u16string_view A, std::u16string_view B) {
  const std::u16string a = AsciiUpperCase(A), b = AsciiUpperCase(B);
  return a.compare(b);
}

bool TextOperatorMatches(TCfOperator AOperator, std::u16string_view T, std::u16string_view F1, std::u16string_view F2) {
  switch (AOperator) {
    case cfoCellValue:
    case cfoEqual: return SameTextAscii(TrimBlanks(T), TrimBlanks(F1));
    case cfoNotEqual: return !SameTextAscii(TrimBlanks(T), TrimBlanks(F1));
    case cfoGreaterThan: return CompareTextAscii(T, F1) > 0;
    case cfoLessThan: return CompareTextAscii(T, F1) < 0;
    case cfoGreaterEqual: return CompareTextAscii(T, F1) >= 0;
    case cfoLessEqual: return CompareTextAscii(T, F1) <= 0;
    case cfoBetween: return CompareTextAscii(T, F1) >= 0 && CompareTextAscii(T, F2) <= 0;
    case cfoNotBetween: return CompareTextAscii(T, F1) < 0 || CompareTextAscii(T, F2) > 0;
    default: return false;
  }
}

// The numeric test; false in AApplies when the bounds send the rule to the text comparison.
bool NumberOperatorMatches(TCfOperator AOperator, double V, double N1, bool AHasN2, double N2, bool& AApplies) {
  AApplies = true;
  if ((AOperator == cfoBetween || AOperator == cfoNotBetween) && !AHasN2) {
    AApplies = false;
    return false;
  }
  const double lo = std::min(N1, N2), hi = std::max(N1, N2);
  switch (AOperator) {
    case cfoNotEqual: return CompareWithTolerance(V, N1) != 0;
    case cfoGreaterThan: return CompareWithTolerance(V, N1) > 0;
    case cfoLessThan: return CompareWithTolerance(V, N1) < 0;
    case cfoGreaterEqual: return CompareWithTolerance(V, N1) >= 0;
    case cfoLessEqual: return CompareWithTolerance(V, N1) <= 0;
    case cfoBetween: return CompareWithTolerance(V, lo) >= 0 && CompareWithTolerance(V, hi) <= 0;
    case cfoNotBetween: return CompareWithTolerance(V, lo) < 0 || CompareWithTolerance(V, hi) > 0;
    default: return CompareWithTolerance(V, N1) == 0;  // cfoCellValue, cfoEqual
  }
}

bool RuleMatches(const TConditionalFormatRule& ARule, std::u16string_view T, bool AIsNumber, double ANumber) {
  if (!ARule.OtherType.empty()) return false;
  const std::u16string_view f1 = ARule.Formula1, f2 = ARule.Formula2;
  switch (ARule.Operator_) {
    case cfoContainsText: return LocaleContainsText(T, f1);
    case cfoNotContainsText: return !LocaleContainsText(T, f1);
    case cfoBeginsWith: return LocaleStartsWithText(T, f1);
    case cfoEndsWith: return LocaleEndsWithText(T, f1);
    default: break;
  }
  if (ARule.HasBoundValues) {
    // A bound given by its computed value: a number compares as a number, any other value as
    // its text; a bound that is no formula as it is written.
    const TCellValue& v1 = ARule.BoundValue1;
    const TCellValue& v2 = ARule.BoundValue2;
    double n1 = 0, n2 = 0;
    const bool num1 = v1.Kind == cvkNumber ? (n1 = v1.Number, true) : v1.Kind == cvkEmpty && TryReadNumber(f1, n1);
    const bool num2 = v2.Kind == cvkNumber ? (n2 = v2.Number, true) : v2.Kind == cvkEmpty && TryReadNumber(f2, n2);
    if (v1.Kind == cvkError || v2.Kind == cvkError) return false;
    if (AIsNumber && num1) {
      bool applies = false;
      const bool matches = NumberOperatorMatches(ARule.Operator_, ANumber, n1, num2, n2, applies);
      if (applies) return matches;
    }
    const std::u16string t1 = v1.Kind == cvkEmpty ? std::u16string(f1) : v1.ToDisplayString();
    const std::u16string t2 = v2.Kind == cvkEmpty ? std::u16string(f2) : v2.ToDisplayString();
    return TextOperatorMatches(ARule.Operator_, T, t1, t2);
  }
  double n1 = 0, n2 = 0;
  if (AIsNumber && TryReadNumber(f1, n1)) {
    bool applies = false;
    const bool hasN2 = TryReadNumber(f2, n2);
    const bool matches = NumberOperatorMatches(ARule.Operator_, ANumber, n1, hasN2, n2, applies);
    if (applies) return matches;
  }
  return TextOperatorMatches(ARule.Operator_, T, f1, f2);
}

bool CoversCell(const TConditionalFormatRule& ARule, int32_t ACol, int32_t ARow) {
  return std::any_of(ARule.Ranges.begin(), ARule.Ranges.end(),
                     [&](const TCellRange& r) { return r.Contains(ACol, ARow); });
}

void ApplyRule(const TConditionalFormatRule& ARule, TCellFormat& AFmt) {
  if (ARule.HasFill) AFmt.Fill = ARule.Fill;
  if (ARule.HasFontColor) AFmt.Font.Color = ARule.FontColor;
  if (ARule.HasBold) AFmt.Font.Bold = ARule.Bold;
  if (ARule.HasItalic) AFmt.Font.Italic = ARule.Italic;
}


// ---- the formulas a rule holds ----

bool IsXmlNameChar(char16_t C) noexcept {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u'-' ||
         C == u'.' || C == u':';
}

// The text of an XML text or attribute value, its references decoded; nothing when it holds
// markup or a reference this does not know.
std::optional<std::u16string> XmlDecoded(std::u16string_view AText) {
  std::u16string out;
  out.reserve(AText.size());
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c == u'<') return std::nullopt;
    if (c != u'&') {
      out += c;
      continue;
    }
    const std::size_t end = AText.find(u';', i);
    if (end == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view ref = AText.substr(i + 1, end - i - 1);
    if (ref == u"amp") out += u'&';
    else if (ref == u"lt") out += u'<';
    else if (ref == u"gt") out += u'>';
    else if (ref == u"quot") out += u'"';
    else if (ref == u"apos") out += u'\'';
    else if (ref.size() >= 2 && ref.front() == u'#') {
      const bool hex = ref[1] == u'x' || ref[1] == u'X';
      uint32_t code = 0;
      const std::u16string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return std::nullopt;
      for (const char16_t d : digits) {
        uint32_t v;
        if (d >= u'0' && d <= u'9') v = d - u'0';
        else if (hex && d >= u'a' && d <= u'f') v = d - u'a' + 10;
        else if (hex && d >= u'A' && d <= u'F') v = d - u'A' + 10;
        else return std::nullopt;
        code = code * (hex ? 16 : 10) + v;
      }
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
      if (code < 0x10000) {
        out += static_cast<char16_t>(code);
      } else {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      }
    } else {
      return std::nullopt;
    }
    i = end;
  }
  return out;
}

std::u16string XmlEncoded(std::u16string_view AText, bool AInAttribute) {
  std::u16string out;
  out.reserve(AText.size());
  for (const char16_t c : AText) {
    if (c == u'&') out += u"&amp;";
    else if (c == u'<') out += u"&lt;";
    else if (c == u'>') out += u"&gt;";
    else if (c == u'"' && AInAttribute) out += u"&quot;";
    else out += c;
  }
  return out;
}

using TRuleFormulaRewriter = std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>;

// Rewrites the encoded formula AXml[AFrom, ATo) in place when ARewrite changes it; the position
// after it either way.
std::size_t RewriteEncodedFormula(std::u16string& AXml, std::size_t AFrom, std::size_t ATo, bool AInAttribute,
                                  const TRuleFormulaRewriter& ARewrite) {
  const std::optional<std::u16string> formula = XmlDecoded(std::u16string_view(AXml).substr(AFrom, ATo - AFrom));
  if (!formula || TrimBlanks(*formula).empty()) return ATo;
  double number = 0;
  if (TryReadNumber(TrimBlanks(*formula), number)) return ATo;
  bool changed = false;
  const std::u16string adjusted = ARewrite(*formula, changed);
  if (!changed) return ATo;
  const std::u16string encoded = XmlEncoded(adjusted, AInAttribute);
  AXml.replace(AFrom, ATo - AFrom, encoded);
  return AFrom + encoded.size();
}

// The formulas in the XML of a rule kept for the file formats: the text of each "formula"
// element (any prefix) and the "val" of each threshold ("cfvo") that is no number.
void RewriteKeptRuleXml(std::u16string& AXml, const TRuleFormulaRewriter& ARewrite) {
  std::size_t at = 0;
  while ((at = AXml.find(u'<', at)) != std::u16string::npos) {
    std::size_t nameEnd = at + 1;
    while (nameEnd < AXml.size() && IsXmlNameChar(AXml[nameEnd])) ++nameEnd;
    std::u16string_view name = std::u16string_view(AXml).substr(at + 1, nameEnd - at - 1);
    if (const std::size_t colon = name.rfind(u':'); colon != std::u16string_view::npos) name.remove_prefix(colon + 1);
    const std::size_t tagEnd = AXml.find(u'>', nameEnd);
    if (tagEnd == std::u16string::npos) return;
    if (name == u"formula" && AXml[tagEnd - 1] != u'/') {
      const std::size_t close = AXml.find(u"</", tagEnd);
      if (close == std::u16string::npos) return;
      at = RewriteEncodedFormula(AXml, tagEnd + 1, close, false, ARewrite);
      continue;
    }
    if (name == u"cfvo") {
      // Its val="..." among the attributes (a value never holds a raw double quote).
      for (std::size_t v = AXml.find(u"val=\"", nameEnd); v < tagEnd; v = AXml.find(u"val=\"", v + 1)) {
        if (IsXmlNameChar(AXml[v - 1])) continue;
        const std::size_t to = AXml.find(u'"', v + 5);
        if (to < tagEnd) RewriteEncodedFormula(AXml, v + 5, to, true, ARewrite);
        break;
      }
    }
    at = AXml.find(u'>', nameEnd);
    if (at == std::u16string::npos) return;
    ++at;
  }
}

// Each formula rule ARule holds, through ARewrite: the formula bounds of a value rule and the
// formulas of a rule kept for the file formats.
void RewriteRuleFormulas(TConditionalFormatRule& ARule, const TRuleFormulaRewriter& ARewrite) {
  if (!ARule.OtherType.empty()) {
    RewriteKeptRuleXml(ARule.OtherContent, ARewrite);
    return;
  }
  if (ARule.Operator_ >= cfoContainsText) return;  // the text to look for
  for (std::u16string* bound : {&ARule.Formula1, &ARule.Formula2}) {
    if (bound->empty() || bound->front() != u'=') continue;
    bool changed = false;
    std::u16string adjusted = ARewrite(*bound, changed);
    if (changed) *bound = std::move(adjusted);
  }
}

}  // namespace

TCfOperator ParseCfOperator(std::u16string_view AText) {
  const std::u16string key = AsciiLowerCase(TrimBlanks(AText));
  for (const TCfKeyword& k : CfKeywords)
    if (key == k.Keyword) return k.Operator;
  return cfoCellValue;
}

std::u16string CfOperatorName(TCfOperator AOperator) {
  static constexpr std::array<std::u16string_view, 13> Names{
      u"cellValue", u"equal",      u"notEqual",     u"greaterThan",     u"lessThan",   u"greaterEqual", u"lessEqual",
      u"between",   u"notBetween", u"containsText", u"notContainsText", u"beginsWith", u"endsWith"};
  return std::u16string(AOperator < Names.size() ? Names[AOperator] : Names[0]);
}

// ---- TConditionalFormatList ----

TConditionalFormatRule TConditionalFormatList::GetRule(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return {};
  return FRules[static_cast<std::size_t>(AIndex)];
}

void TConditionalFormatList::DeleteRule(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FRules.erase(FRules.begin() + AIndex);
}

bool TConditionalFormatList::SetBoundValues(int32_t AIndex, const TCellValue& AValue1, const TCellValue& AValue2) {
  if (AIndex < 0 || AIndex >= Count()) return false;
  TConditionalFormatRule& rule = FRules[static_cast<std::size_t>(AIndex)];
  if (rule.HasBoundValues && rule.BoundValue1 == AValue1 && rule.BoundValue2 == AValue2) return false;
  rule.HasBoundValues = true;
  rule.BoundValue1 = AValue1;
  rule.BoundValue2 = AValue2;
  return true;
}

void TConditionalFormatList::ClearOverlapping(const TCellRange& ARange) {
  for (std::size_t i = FRules.size(); i-- > 0;) {
    std::vector<TCellRange>& ranges = FRules[i].Ranges;
    std::erase_if(ranges, [&](const TCellRange& r) { return r.Intersects(ARange); });
    if (ranges.empty()) FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool TConditionalFormatList::Evaluate(int32_t ACol, int32_t ARow, std::u16string_view ADisplayText, bool AIsNumber,
                                      double ANumber, TCellFormat& AFmt) const {
  bool matched = false;
  for (const TConditionalFormatRule& rule : FRules) {
    if (!CoversCell(rule, ACol, ARow) || !RuleMatches(rule, ADisplayText, AIsNumber, ANumber)) continue;
    ApplyRule(rule, AFmt);
    matched = true;
    if (rule.StopIfTrue) break;
  }
  return matched;
}

void TConditionalFormatList::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  for (std::size_t i = FRules.size(); i-- > 0;) {
    TConditionalFormatRule& rule = FRules[i];
    int32_t dCol = 0, dRow = 0;
    if (!ShiftAnchoredRanges(rule.Ranges, AAxis, AAt, ADelta, dCol, dRow)) {
      FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (dCol != 0 || dRow != 0)
      RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
        return OffsetSharedFormula(AFormula, dCol, dRow, AChanged);
      });
  }
}

void TConditionalFormatList::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  for (TConditionalFormatRule& rule : FRules)
    for (TCellRange& range : rule.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
}

void TConditionalFormatList::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                            int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ADelta, AChanged);
    });
}

void TConditionalFormatList::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                                   int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ACount < 1 || AFinalStart == AStart) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart, AChanged);
    });
}

void TConditionalFormatList::ShiftRows(int32_t AStartRow, int32_t ADelta) { Shift(saRows, AStartRow, ADelta); }
void TConditionalFormatList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { Shift(saColumns, AStartCol, ADelta); }
void TConditionalFormatList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  Move(saRows, AStartRow, ACount, AFinalStart);
}
void TConditionalFormatList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  Move(saColumns, AStartCol, ACount, AFinalStart);
}

bool TConditionalFormatList::RenameSheet(std::u16string_view AOldName, std::u16string_view ANewName) {
  bool any = false;
  for (TConditionalFormatRule& rule : FRules) {
    bool changed = false;
    if (!rule.OtherType.empty()) {
      // A kept rule holds its formulas in its XML.
      std::string xml = RenameSheetInKeptXml(Utf16ToUtf8(rule.OtherContent), AOldName, ANewName, changed);
      if (changed) rule.OtherContent = Utf8ToUtf16(xml);
      any = any || changed;
      continue;
    }
    if (rule.Operator_ >= cfoContainsText) continue;  // Formula1 is the text to look for
    for (std::u16string* bound : {&rule.Formula1, &rule.Formula2}) {
      std::u16string renamed = RenameSheetInFormula(*bound, AOldName, ANewName, changed);
      if (changed) *bound = std::move(renamed);
      any = any || changed;
    }
  }
  return any;
}

}  // namespace Quadrivon
