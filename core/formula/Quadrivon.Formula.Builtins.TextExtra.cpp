// Text functions beyond the core: splitting around delimiters, numbers as texts and back, code points, values as texts.
//
// Positions and lengths count UTF-16 code units, as the core text functions do; UNICODE and
// UNICHAR read and write whole code points.

#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon::Builtins {

namespace {

// TEXTSPLIT spills at most this many cells.
constexpr std::size_t MaxSplitCells = 1u << 20;

// The first error among the first values of the arguments.
std::optional<TCellValue> ErrorInGiven(const TFunctionCall& C, std::initializer_list<int32_t> AIndexes) {
  for (int32_t i : AIndexes) {
    if (!C.Has(i)) continue;
    const TCellValue v = C.Value(i);
    if (IsError(v)) return v;
  }
  return std::nullopt;
}

// ---- delimiters ----

// The delimiters of an argument: one text, or every cell of a block. Empty ones are kept.
bool ReadDelimiters(const TFormulaArg& AArg, std::vector<std::u16string>& ADelimiters, TCellValue& AError) {
  bool ok = true;
  AsRangeArg(AArg).ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    if (IsError(AValue)) {
      AError = AValue;
      ok = false;
      return false;
    }
    ADelimiters.push_back(AValue.ToDisplayString());
    return true;
  });
  return ok;
}

struct TMatch {
  std::size_t Pos;
  std::size_t Length;
};

// Lower-cases every code unit that stays one code unit, so that positions keep.
std::u16string LocaleFoldUnits(std::u16string_view AText) {
  std::u16string out(AText);
  for (char16_t& c : out) {
    if (U16_IS_SURROGATE(c)) continue;
    const std::u16string lower = LocaleLowerCase(std::u16string_view(&c, 1));
    if (lower.size() == 1) c = lower[0];
  }
  return out;
}

// Every match of the delimiters, left to right, without overlaps.
// Each delimiter's next occurrence is kept and searched again only once the walk has passed
// it, so a delimiter that never occurs costs one scan, not one per match.
std::vector<TMatch> AllMatches(std::u16string_view AText, const std::vector<std::u16string>& ADelimiters) {
  std::vector<TMatch> matches;
  std::vector<std::size_t> next(ADelimiters.size(), 0);
  std::vector<bool> searched(ADelimiters.size(), false);
  std::size_t from = 0;
  while (from <= AText.size()) {
    std::optional<TMatch> best;
    for (std::size_t i = 0; i < ADelimiters.size(); ++i) {
      const std::u16string& d = ADelimiters[i];
      if (d.empty()) continue;
      if (!searched[i] || (next[i] != std::u16string_view::npos && next[i] < from)) {
        next[i] = AText.find(d, from);
        searched[i] = true;
      }
      if (next[i] == std::u16string_view::npos) continue;
      if (!best || next[i] < best->Pos || (next[i] == best->Pos && d.size() > best->Length))
        best = TMatch{next[i], d.size()};
    }
    if (!best) break;
    matches.push_back(*best);
    from = best->Pos + best->Length;
  }
  return matches;
}

// The matches met searching from the end of the text: AllMatches of the reversed text and
// delimiters, the last match first.
std::vector<TMatch> AllMatchesFromEnd(std::u16string_view AText, std::vector<std::u16string> ADelimiters) {
  for (std::u16string& d : ADelimiters) std::reverse(d.begin(), d.end());
  const std::u16string reversed(AText.rbegin(), AText.rend());
  std::vector<TMatch> matches = AllMatches(reversed, ADelimiters);
  for (TMatch& m : matches) m.Pos = AText.size() - m.Pos - m.Length;
  return matches;
}

// TEXTBEFORE and TEXTAFTER(text, delimiter, [instance 1], [match mode 0], [match end 0],
// [if not found #N/A]). The instance is rounded down (-1.5 is -2); a negative one counts from the
// end. Match mode
// 1 ignores case; match end 1 lets the end of the text (the start, counting from the end) act as
// a delimiter.
template <bool After>
TCellValue TextAround(const TFunctionCall& C) {
  if (auto e = ErrorInGiven(C, {0})) return *e;
  if (GivenButNotNumber(C, 2) || GivenButNotNumber(C, 3) || GivenButNotNumber(C, 4)) return ErrorValue(ceValue);
  const std::u16string text = C.Text(0);
  std::vector<std::u16string> delimiters;
  TCellValue error;
  if (!ReadDelimiters(C.Arg(1), delimiters, error)) return error;
  const int64_t instance = C.HasNumber(2) ? TruncToInt64(std::floor(C.Number(2))) : 1;
  // The match end is a switch: 0 or 1, anything else "#VALUE!".
  const double end = C.Number(4, 0.0);
  if (end != 0.0 && end != 1.0) return ErrorValue(ceValue);
  const bool ignoreCase = C.Number(3, 0.0) != 0.0, matchEnd = end == 1.0;
  // An instance beyond the length of the text (or 0) is no instance at all.
  const int64_t longest = std::max<int64_t>(static_cast<int64_t>(text.size()), 1);
  if (instance == 0 || instance > longest || instance < -longest) return ErrorValue(ceValue);
  const bool anyEmpty = std::any_of(delimiters.begin(), delimiters.end(), [](const auto& d) { return d.empty(); });
  // With an instance given, delimiters that are all longer than the text are "#VALUE!" before any
  // search (the answer for no match does not apply); without one, no match is "#N/A" as usual.
  if (C.Has(2) && !anyEmpty && std::all_of(delimiters.begin(), delimiters.end(), [&](const auto& d) {
        return d.size() > text.size();
      }))
    return ErrorValue(ceValue);
  const std::u16string searched = ignoreCase ? LocaleFoldUnits(text) : text;
  if (ignoreCase)
    for (std::u16string& d : delimiters) d = LocaleFoldUnits(d);
  std::optional<TMatch> found;
  if (anyEmpty) {
    // The empty delimiter matches at once: at the start, or at the end counting from the end.
    found = instance > 0 ? TMatch{0, 0} : TMatch{text.size(), 0};
  } else {
    // Matches in the order of the search: from the start, or from the end for a negative
    // instance; with match end, the far end of the text is one more.
    std::vector<TMatch> matches = instance > 0 ? AllMatches(searched, delimiters) : AllMatchesFromEnd(searched, delimiters);
    if (matchEnd) matches.push_back(instance > 0 ? TMatch{text.size(), 0} : TMatch{0, 0});
    const uint64_t index = static_cast<uint64_t>(instance > 0 ? instance : -instance) - 1;
    if (index < matches.size()) found = matches[static_cast<std::size_t>(index)];
  }
  if (!found) {
    if (!C.Has(5)) return ErrorValue(ceNA);
    // An empty cell given as the answer is an empty text, as a cell's value is where text is given.
    const TCellValue answer = C.Value(5);
    return answer.Kind == cvkEmpty ? TCellValue::FromText(u"") : answer;
  }
  return After ? TCellValue::FromText(std::u16string_view(text).substr(found->Pos + found->Length))
               : TCellValue::FromText(std::u16string_view(text).substr(0, found->Pos));
}

// TEXTSPLIT(text, column delimiters, [row delimiters], [ignore empty FALSE], [match mode 0],
// [pad with #N/A]): rows split by the row delimiters, each row by the column delimiters; short
// rows are padded.
TFormulaArg TextSplit(const TFunctionCall& C) {
  auto fail = [](TCellValue AError) { return TFormulaArg::FromScalar(std::move(AError)); };
  if (auto e = ErrorInGiven(C, {0, 3, 4})) return fail(*e);
  const std::u16string text = C.Text(0);
  std::vector<std::u16string> colDelims, rowDelims;
  TCellValue error;
  if (!ReadDelimiters(C.Arg(1), colDelims, error)) return fail(error);
  if (C.Has(2) && !ReadDelimiters(C.Arg(2), rowDelims, error)) return fail(error);
  std::erase_if(colDelims, [](const auto& d) { return d.empty(); });
  std::erase_if(rowDelims, [](const auto& d) { return d.empty(); });
  if (colDelims.empty() && rowDelims.empty()) return fail(ErrorValue(ceValue));
  bool ignoreEmpty = false;
  if (C.Has(3) && !TryValueToLogical(C.Value(3), ignoreEmpty)) return fail(ErrorValue(ceValue));
  if (GivenButNotNumber(C, 4)) return fail(ErrorValue(ceValue));
  const bool ignoreCase = C.Number(4, 0.0) != 0.0;
  const TCellValue pad = C.Has(5) ? C.Value(5) : ErrorValue(ceNA);
  const std::u16string searched = ignoreCase ? LocaleFoldUnits(text) : text;
  if (ignoreCase) {
    for (std::u16string& d : colDelims) d = LocaleFoldUnits(d);
    for (std::u16string& d : rowDelims) d = LocaleFoldUnits(d);
  }
  auto split = [&](std::size_t ABegin, std::size_t AEnd, const std::vector<std::u16string>& ADelims) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    const std::u16string_view part = std::u16string_view(searched).substr(ABegin, AEnd - ABegin);
    std::size_t from = 0;
    for (const TMatch& m : ADelims.empty() ? std::vector<TMatch>() : AllMatches(part, ADelims)) {
      pieces.push_back({ABegin + from, ABegin + m.Pos});
      from = m.Pos + m.Length;
    }
    pieces.push_back({ABegin + from, AEnd});
    if (ignoreEmpty) std::erase_if(pieces, [](const auto& p) { return p.first == p.second; });
    return pieces;
  };
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> rows;
  std::size_t cols = 0, cells = 0;
  for (const auto& row : split(0, text.size(), rowDelims)) {
    rows.push_back(split(row.first, row.second, colDelims));
    cols = std::max(cols, rows.back().size());
    cells += rows.back().size();
    if (cells > MaxSplitCells) return fail(ErrorValue(ceValue));
  }
  if (rows.empty() || cols == 0) return fail(ErrorValue(ceValue));  // every piece was empty and ignored
  if (rows.size() * cols > MaxSplitCells) return fail(ErrorValue(ceValue));
  std::vector<TCellValue> out;
  out.reserve(rows.size() * cols);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < cols; ++c)
      out.push_back(c < row.size() ? TCellValue::FromText(
                                         std::u16string_view(text).substr(row[c].first, row[c].second - row[c].first))
                                   : pad);
  return TFormulaArg::FromRange(std::move(out), static_cast<int32_t>(rows.size()), static_cast<int32_t>(cols));
}

// ---- numbers as texts ----

// AValue rounded half away from zero to ADecimals places (negative: tens, hundreds...), in
// digits with a "." and, when AGroups, "," between thousands; no sign.
std::u16string FixedDigits(double AValue, int64_t ADecimals, bool AGroups, const TFormulaContext& AContext) {
  std::array<TFormulaArg, 2> args = {TFormulaArg::FromScalar(NumberValue(std::fabs(AValue))),
                                     TFormulaArg::FromScalar(NumberValue(static_cast<double>(ADecimals)))};
  const TCellValue rounded = EvaluateCanonicalFunction(u"ROUND", args, AContext);
  const double x = rounded.Kind == cvkNumber ? rounded.Number : std::fabs(AValue);
  std::array<char, 512> buf{};  // 309 digits, the point and 127 decimals at most
  const int places = static_cast<int>(std::max<int64_t>(ADecimals, 0));
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, places);
  const std::string digits = res.ec == std::errc() ? std::string(buf.data(), res.ptr) : std::string("0");
  const std::size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point), fraction = point == std::string::npos ? "" : digits.substr(point);
  std::u16string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (AGroups && i > 0 && (whole.size() - i) % 3 == 0) out.push_back(u',');
    out.push_back(static_cast<char16_t>(whole[i]));
  }
  for (char c : fraction) out.push_back(static_cast<char16_t>(c));
  return out;
}

bool ReadDecimals(const TFunctionCall& C, int64_t& ADecimals) {
  if (GivenButNotNumber(C, 1)) return false;
  ADecimals = C.Integer(1, 2);
  return ADecimals <= 127;
}

// DOLLAR(number, [decimals 2]): "$1,234.57", negative in parentheses.
TCellValue Dollar(const TFunctionCall& C) {
  int64_t decimals = 2;
  if (!ReadDecimals(C, decimals)) return ErrorValue(ceValue);
  const double x = C.Number(0);
  const std::u16string digits = FixedDigits(x, std::max<int64_t>(decimals, -400), true, C.Context());
  const bool negative = x < 0.0 && digits.find_first_not_of(u"0.,") != std::u16string::npos;
  return TextValue(negative ? u"($" + digits + u")" : u"$" + digits);
}

// FIXED(number, [decimals 2], [no commas FALSE]).
TCellValue Fixed(const TFunctionCall& C) {
  int64_t decimals = 2;
  if (!ReadDecimals(C, decimals)) return ErrorValue(ceValue);
  bool noCommas = false;
  if (C.Has(2)) {
    const TCellValue v = C.Value(2);
    if (IsError(v)) return v;
    if (!TryValueToLogical(v, noCommas)) return ErrorValue(ceValue);
  }
  const double x = C.Number(0);
  const std::u16string digits = FixedDigits(x, std::max<int64_t>(decimals, -400), !noCommas, C.Context());
  const bool negative = x < 0.0 && digits.find_first_not_of(u"0.,") != std::u16string::npos;
  return TextValue(negative ? u"-" + digits : digits);
}

// NUMBERVALUE(text, [decimal separator], [group separator]): blanks anywhere are dropped, group
// separators before the decimal one too, and each trailing "%" divides by 100.
TCellValue NumberValueFn(const TFunctionCall& C) {
  if (auto e = ErrorInGiven(C, {0, 1, 2})) return *e;
  const TCellValue v = C.Value(0);
  if (v.Kind == cvkNumber) return v;
  if (v.Kind == cvkBoolean) return ErrorValue(ceValue);
  const std::u16string decimalText = C.Has(1) ? C.Text(1) : u".", groupText = C.Has(2) ? C.Text(2) : u",";
  if (decimalText.empty() || groupText.empty()) return ErrorValue(ceValue);
  const char16_t decimal = decimalText[0], group = groupText[0];
  if (decimal == group) return ErrorValue(ceValue);
  std::u16string text;
  for (char16_t c : v.ToDisplayString())
    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') text.push_back(c);
  if (text.empty()) return NumberValue(0.0);
  int percents = 0;
  while (!text.empty() && text.back() == u'%') {
    text.pop_back();
    ++percents;
  }
  std::string plain;
  bool seenDecimal = false;
  for (char16_t c : text) {
    if (c == decimal) {
      if (seenDecimal) return ErrorValue(ceValue);
      seenDecimal = true;
      plain.push_back('.');
    } else if (c == group) {
      if (seenDecimal) return ErrorValue(ceValue);
    } else if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E') {
      plain.push_back(static_cast<char>(c));
    } else {
      return ErrorValue(ceValue);
    }
  }
  double x = 0.0;
  if (plain == "." || !TryParseDouble(plain, x)) return ErrorValue(ceValue);
  return NumberValue(x / std::pow(100.0, percents));
}

// ---- code points ----

TCellValue Unichar(const TFunctionCall& C) {
  const double x = std::trunc(C.Number(0));
  if (!(x >= 1.0 && x <= 1114111.0)) return ErrorValue(ceValue);
  const auto code = static_cast<UChar32>(x);
  if (U_IS_SURROGATE(code)) return ErrorValue(ceNA);  // no character on its own
  std::u16string out;
  if (code <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(code)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(code)));
  }
  return TCellValue::FromText(out);
}

TCellValue Unicode(const TFunctionCall& C) {
  if (auto e = ErrorInGiven(C, {0})) return *e;
  const std::u16string text = C.Text(0);
  if (text.empty()) return ErrorValue(ceValue);
  UChar32 code = 0;
  int32_t i = 0;
  U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), code);
  return NumberValue(static_cast<double>(code));
}

// ---- values as texts ----

TCellValue T(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  return v.Kind == cvkText ? v : TCellValue::FromText(u"");
}

// A value as VALUETOTEXT and ARRAYTOTEXT write it: strictly, texts are quoted with inner
// quotes doubled; numbers as every formula turns them into text.
std::u16string ValueText(const TCellValue& AValue, bool AStrict) {
  if (AValue.Kind != cvkText || !AStrict) return AValue.ToDisplayString();
  std::u16string out = u"\"";
  for (char16_t c : AValue.Text.Str()) {
    if (c == u'"') out.push_back(c);
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

bool ReadFormat(const TFunctionCall& C, bool& AStrict) {
  if (GivenButNotNumber(C, 1)) return false;
  const int64_t format = C.Integer(1, 0);
  if (format != 0 && format != 1) return false;
  AStrict = format == 1;
  return true;
}

TCellValue ValueToText(const TFunctionCall& C) {
  bool strict = false;
  if (!ReadFormat(C, strict)) return ErrorValue(ceValue);
  return TextValue(ValueText(C.Value(0), strict));
}

// ARRAYTOTEXT(array, [format 0]): concisely the values joined by ", "; strictly an array
// constant, "{1,2;3,4}".
TCellValue ArrayToText(const TFunctionCall& C) {
  bool strict = false;
  if (!ReadFormat(C, strict)) return ErrorValue(ceValue);
  const TFormulaArg block = AsRangeArg(C.Arg(0));
  std::u16string out = strict ? u"{" : u"";
  bool ok = block.ForEachCell([&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
    if (ARow > 0 || ACol > 0) out += strict ? (ACol == 0 ? u";" : u",") : u", ";
    out += ValueText(AValue, strict);
    return out.size() <= MaxCellTextLength;
  });
  if (!ok) return ErrorValue(ceValue);
  if (strict) out += u"}";
  return TextValue(out);
}

constexpr TFunctionSpec ExtraTextTable[] = {
    {u"TEXTBEFORE", 2, 6, NumArgs(2, 3, 4), fnfOmittedIsDefault | fnfNewer, TextAround<false>, nullptr, 0, NumArgs(0, 5)},
    {u"TEXTAFTER", 2, 6, NumArgs(2, 3, 4), fnfOmittedIsDefault | fnfNewer, TextAround<true>, nullptr, 0, NumArgs(0, 5)},
    {u"NUMBERVALUE", 1, 3, 0, fnfNewer, NumberValueFn, nullptr, 0, AllArgs},
    {u"DOLLAR", 1, 2, NumArgs(0, 1), fnfNone, Dollar, nullptr, 0, AllArgs},
    {u"FIXED", 1, 3, NumArgs(0, 1), fnfNone, Fixed, nullptr, 0, AllArgs},
    {u"UNICHAR", 1, 1, NumArgs(0), fnfNewer, Unichar, nullptr, 0, AllArgs},
    {u"UNICODE", 1, 1, 0, fnfNewer, Unicode, nullptr, 0, AllArgs},
    {u"T", 1, 1, 0, fnfNone, T, nullptr, 0, AllArgs},
    {u"VALUETOTEXT", 1, 2, NumArgs(1), fnfOmittedIsDefault | fnfNewer, ValueToText, nullptr, 0, NumArgs(0)},
    {u"ARRAYTOTEXT", 1, 2, NumArgs(1), fnfOmittedIsDefault | fnfNewer, ArrayToText},
    {u"TEXTSPLIT", 2, 6, NumArgs(4), fnfOmittedIsDefault | fnfNewer, nullptr, TextSplit},
};

}  // namespace

std::span<const TFunctionSpec> ExtraTextFunctions() noexcept { return ExtraTextTable; }

}  // namespace Quadrivon::Builtins
