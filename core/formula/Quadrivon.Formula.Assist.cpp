// Formula assist: colouring, completion, argument navigation and pointing over formula tokens.

#include "Quadrivon.Formula.Assist.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "Quadrivon.Formula.Builtins.Extra.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Opaque ARGB colours, one per reference slot. ColorSpans numbers references modulo a literal 6
// and ColorForKind checks its index against a literal 5, so a change in the number of colours must
// be made in all three places.
constexpr std::array<uint32_t, 6> ReferenceColors = {0xFF0070C0u, 0xFFC00000u, 0xFF00B050u,
                                                     0xFF7030A0u, 0xFFED7D31u, 0xFF00B0F0u};

bool BeginsWithEquals(std::u16string_view AFormula) noexcept { return !AFormula.empty() && AFormula[0] == u'='; }

// Whatever maps to fckRef here also takes the next reference colour in ColorSpans. A token kind
// without a case is painted as default text.
TFormulaColorKind SpanKindOf(TFormulaTokenKind AKind) noexcept {
  switch (AKind) {
    case ftNumber: return fckNumber;
    case ftString: return fckString;
    case ftBoolean: return fckBoolean;
    case ftError: return fckError;
    case ftCellRef:
    case ftRangeRef:
    case ftSheetRef:
    case ftTableRef: return fckRef;
    case ftFunction: return fckFunction;
    case ftOperator: return fckOperator;
    case ftLParen:
    case ftRParen:
    case ftComma:
    case ftColon: return fckPunct;
    default: return fckDefault;
  }
}

// "!" counts so that a fragment such as "Data!" can still match a sheet name offered with its "!".
// Blanks, quotes, "$" and non-ASCII letters end a fragment.
bool IsPrefixChar(char16_t C) noexcept {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u'.' ||
         C == u'!';
}

// Positions are int32_t, so a longer text is cut off at INT32_MAX instead of wrapping to a
// negative length.
int32_t TextLength(std::u16string_view AText) noexcept {
  return AText.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(AText.size());
}

}  // namespace

const std::vector<std::u16string>& TFormulaAssist::RegisteredFunctionNames() {
  // The function tables, and the names the evaluator computes itself (conditions, names of
  // LET and LAMBDA, the lambda helpers, references).
  static constexpr std::u16string_view evaluatorForms[] = {
      u"IF",       u"IFERROR", u"IFNA",   u"ISOMITTED", u"FILTER",   u"SEQUENCE", u"OFFSET",
      u"INDIRECT", u"CHOOSE",  u"ROW",    u"COLUMN",    u"LET",      u"LAMBDA",   u"MAP",
      u"BYROW",    u"BYCOL",   u"REDUCE", u"SCAN",      u"MAKEARRAY"};
  // Built on the first call and kept for the life of the program. Sorting must come before unique,
  // which removes only neighbouring duplicates, such as a name present in both sources.
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    for (const TFunctionNameInfo& info : FunctionNameTable()) list.emplace_back(info.Name);
    for (std::u16string_view name : evaluatorForms) list.emplace_back(name);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  }();
  return names;
}

std::vector<TFormulaColorSpan> TFormulaAssist::ColorSpans(std::u16string_view AFormula) {
  std::vector<TFormulaColorSpan> spans;
  if (!BeginsWithEquals(AFormula)) return spans;
  spans.push_back({0, 1, fckOperator, -1});
  const int32_t length = TextLength(AFormula);
  int32_t pos = 1, references = 0;
  for (const TFormulaToken& t : TokenizeFormula(AFormula)) {
    // Empty tokens and tokens starting before pos are passed over, so spans never overlap and pos
    // only grows.
    if (t.Length < 1 || t.StartIndex < pos) continue;
    // Text between tokens gets a default span, which keeps the spans contiguous: with pos at 3 and
    // a token at 4, {3, 1} goes in first.
    if (t.StartIndex > pos) spans.push_back({pos, t.StartIndex - pos, fckDefault, -1});
    const TFormulaColorKind kind = SpanKindOf(t.Kind);
    // The count is per occurrence, not per address: the same cell written twice takes two colours,
    // and the seventh reference is back at index 0.
    spans.push_back({t.StartIndex, t.Length, kind, kind == fckRef ? references++ % 6 : -1});
    pos = t.StartIndex + t.Length;
  }
  if (pos < length) spans.push_back({pos, length - pos, fckDefault, -1});
  return spans;
}

uint32_t TFormulaAssist::ColorForKind(TFormulaColorKind AKind, int32_t ARefIndex) {
  switch (AKind) {
    case fckFunction: return 0xFF0000FFu;
    case fckRef: return ReferenceColors[ARefIndex >= 0 && ARefIndex <= 5 ? static_cast<std::size_t>(ARefIndex) : 0];
    case fckString: return 0xFFA31515u;
    case fckNumber: return 0xFF098658u;
    case fckBoolean: return 0xFF0000FFu;
    case fckError: return 0xFFC00000u;
    case fckPunct: return 0xFF666666u;
    default: return 0xFF000000u;  // default text and operators
  }
}

std::u16string TFormulaAssist::AutocompletePrefix(std::u16string_view AFormula, int32_t ACaret, int32_t& APrefixStart) {
  APrefixStart = ACaret;
  if (!BeginsWithEquals(AFormula)) return {};
  // The leading "=" makes the length at least 1, so the clamp's bounds are in order. A caret at 0
  // is treated as standing just after the "=".
  const int32_t p = std::clamp(ACaret, 1, TextLength(AFormula));
  // The walk back stops at the "=" at the latest, as that is no prefix character. In "=SUM(AVE"
  // with the caret at 8 it stops at 5, after the "(", and gives "AVE".
  int32_t start = p;
  while (start > 0 && IsPrefixChar(AFormula[static_cast<std::size_t>(start - 1)])) --start;
  APrefixStart = start;
  return std::u16string(AFormula.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(p - start)));
}

std::vector<std::u16string> TFormulaAssist::AutocompleteCandidates(std::u16string_view APrefix,
                                                                   const TWorkbook* AWorkbook) {
  const std::u16string fragment = AsciiUpperCase(TrimBlanks(APrefix));
  if (fragment.empty()) return {};
  // Keyed by the upper-case text: sorted ignoring case, and the first of equal texts stays.
  std::map<std::u16string, std::u16string> found;
  // The first text offered under a key stays, so the order below is a precedence: functions, then
  // named formulas, then sheets.
  auto offer = [&](std::u16string_view AText) { found.try_emplace(AsciiUpperCase(AText), AText); };
  for (const std::u16string& name : RegisteredFunctionNames())
    if (StartsWithAscii(name, fragment)) offer(name);
  if (AWorkbook) {
    for (const auto& [key, formula] : AWorkbook->NamedFormulas())
      if (StartsWithAscii(key, fragment) && !AWorkbook->IsNameHidden(key)) offer(AWorkbook->NameSpelling(key));
    for (const auto& sheet : AWorkbook->Sheets()) {
      // The "!" is part of the text compared, so a fragment that already ends in "!" still
      // matches.
      const std::u16string withBang = sheet->Name() + u"!";
      if (StartsWithAscii(withBang, fragment)) offer(withBang);
    }
  }
  std::vector<std::u16string> list;
  list.reserve(found.size());
  for (auto& [key, text] : found) list.push_back(std::move(text));
  return list;
}

int32_t TFormulaAssist::NextArgumentCaret(std::u16string_view AFormula, int32_t ACaret, bool ABackward) {
  if (!BeginsWithEquals(AFormula)) return ACaret;
  const std::vector<TFormulaToken> tokens = TokenizeFormula(AFormula);
  if (tokens.empty()) return ACaret;
  std::size_t current = tokens.size() - 1;
  // Both ends of a token count as touching it and the first match wins, so a caret between two
  // tokens belongs to the left one. In "=SUM(1,2)" a caret at 6 belongs to the "1", and the
  // forward search returns 7, after the comma.
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].StartIndex <= ACaret && ACaret <= tokens[i].StartIndex + tokens[i].Length) {
      current = i;
      break;
    }
  if (ABackward) {
    // Starting at current + 1 and decrementing in the test includes the current token and ends at
    // index 0 without wrapping the unsigned index.
    for (std::size_t i = current + 1; i-- > 0;)
      if (tokens[i].Kind == ftComma && tokens[i].StartIndex < ACaret) return tokens[i].StartIndex + tokens[i].Length;
    return ACaret;
  }
  // The scan begins at the first token, not at the caret, because depth and inCall must reflect
  // the parentheses already open there. Only tokens after the current one can give the answer.
  int32_t depth = 0;
  bool inCall = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TFormulaToken& t = tokens[i];
    const bool after = i > current;
    switch (t.Kind) {
      case ftFunction: inCall = true; break;
      case ftLParen: ++depth; break;
      case ftComma:
        if (after && inCall && depth >= 1) return t.StartIndex + t.Length;
        break;
      case ftRParen:
        if (after) return t.StartIndex;
        // Resetting at zero keeps a stray ")" from making the depth negative. In "=1)+SUM(2,3)" a
        // depth of -1 would become 0 inside SUM, and its comma would be missed.
        if (--depth <= 0) {
          depth = 0;
          inCall = false;
        }
        break;
      default: break;
    }
  }
  return ACaret;
}

bool TFormulaAssist::CaretAllowsPointing(std::u16string_view AFormula, int32_t ACaret) {
  if (!BeginsWithEquals(AFormula)) return false;
  // A negative caret counts as 0 and one past the end as the end. The loop below cannot pass the
  // "=", so end is 0 only if it started there.
  std::size_t end = ACaret < 0 ? 0 : std::min(static_cast<std::size_t>(ACaret), AFormula.size());
  while (end > 0 && AFormula[end - 1] == u' ') --end;
  if (end == 0) return false;
  // "=SUM( " with the caret at its end gives true, since the "(" is found behind the space; "=A1 "
  // gives false because of the "1".
  return std::u16string_view(u"&(*+,-/:<=>^").find(AFormula[end - 1]) != std::u16string_view::npos;
}

}  // namespace Quadrivon
