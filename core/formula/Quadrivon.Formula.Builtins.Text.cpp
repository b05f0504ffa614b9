// Text functions of the core library.
//
// Lengths and positions count UTF-16 code units, 1-based. An error value in an argument that a
// function reads is its result. Results longer than a cell can hold (32767 characters) are
// "#VALUE!", decided before the text is built, so REPT("x", 10^9) costs nothing.

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.NumberFormat.hpp"

namespace Quadrivon::Builtins {

namespace {

std::optional<TCellValue> ErrorIn(const TFunctionCall& C, std::initializer_list<int32_t> AIndexes) {
  for (int32_t i : AIndexes) {
    const TCellValue v = C.Value(i);
    if (IsError(v)) return v;
  }
  return std::nullopt;
}

// ---- case ----

// Maps each code point with ICU's simple (length-keeping) case mapping.
template <class F>
std::u16string MapCodePoints(std::u16string_view AText, F AMap) {
  std::u16string out;
  out.reserve(AText.size());
  const int32_t n = static_cast<int32_t>(AText.size());
  UChar32 prev = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U16_NEXT(AText.data(), i, n, c);
    const UChar32 mapped = AMap(c, prev);
    if (mapped <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(mapped));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(mapped)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(mapped)));
    }
    prev = c;
  }
  return out;
}

std::u16string UpperText(std::u16string_view AText) {
  return MapCodePoints(AText, [](UChar32 c, UChar32) { return u_toupper(c); });
}

std::u16string LowerText(std::u16string_view AText) {
  return MapCodePoints(AText, [](UChar32 c, UChar32) { return u_tolower(c); });
}

// A letter after anything but a letter (start, space, digit, punctuation) begins a word.
std::u16string ProperText(std::u16string_view AText) {
  return MapCodePoints(AText, [](UChar32 c, UChar32 prev) {
    if (!u_isalpha(c)) return c;
    return u_isalpha(prev) ? u_tolower(c) : u_toupper(c);
  });
}

template <std::u16string (*Map)(std::u16string_view)>
TCellValue CaseFn(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  return TCellValue::FromText(Map(C.Text(0)));
}

// ---- joining ----

// Display texts joined, with a delimiter between them; the first error met is the result.
struct TJoiner {
  std::u16string Delimiter;
  bool SkipEmpty = false;
  std::u16string Out;
  bool First = true;
  std::optional<TCellValue> Error;

  bool Add(const TCellValue& AValue) {
    if (IsError(AValue)) {
      Error = AValue;
      return false;
    }
    const std::u16string text = AValue.Kind == cvkEmpty ? std::u16string() : AValue.ToDisplayString();
    if (SkipEmpty && text.empty()) return true;
    if (!First) Out += Delimiter;
    First = false;
    Out += text;
    return Out.size() <= MaxCellTextLength;
  }

  void AddArg(const TFormulaArg& AArg) {
    const auto visit = [this](int32_t, int32_t, const TCellValue& AValue) { return Add(AValue); };
    if (AArg.IsLambda) Add(TCellValue());
    else if (!Delimiter.empty() && !SkipEmpty) AArg.ForEachCell(visit);
    else AArg.ForEachNonEmpty(visit);  // empty cells add nothing here
  }

  TCellValue Result() const { return Error ? *Error : TextValue(Out); }
};

TCellValue Concat(const TFunctionCall& C) {
  TJoiner joiner;
  for (const TFormulaArg& arg : C.Args()) {
    joiner.AddArg(arg);
    if (joiner.Error || joiner.Out.size() > MaxCellTextLength) break;
  }
  return joiner.Result();
}

// CONCATENATE takes one value per argument: a range is read where it crosses the formula's
// row or column, as any single-value argument is (CONCAT joins whole ranges).
TCellValue Concatenate(const TFunctionCall& C) {
  TJoiner joiner;
  for (const TFormulaArg& arg : C.Args()) {
    joiner.Add(arg.IsLambda ? TCellValue() : C.ScalarOf(arg));
    if (joiner.Error || joiner.Out.size() > MaxCellTextLength) break;
  }
  return joiner.Result();
}

TCellValue TextJoin(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0, 1})) return *e;
  TJoiner joiner;
  joiner.Delimiter = C.Text(0);
  joiner.SkipEmpty = IsTruthy(C.Value(1));
  for (int32_t i = 2; i < C.Count(); ++i) {
    joiner.AddArg(C.Arg(i));
    if (joiner.Error || joiner.Out.size() > MaxCellTextLength) break;
  }
  return joiner.Result();
}

// ---- pieces ----

TCellValue Len(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  return NumberValue(static_cast<double>(C.Text(0).size()));
}

// The count of LEFT and RIGHT: 1 by default, negative is "#VALUE!", cut to the length.
template <bool FromRight>
TCellValue LeftRight(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  const int64_t n = C.Integer(1, 1);
  if (n < 0) return ErrorValue(ceValue);
  const std::u16string text = C.Text(0);
  const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(n, static_cast<int64_t>(text.size())));
  return TCellValue::FromText(FromRight ? text.substr(text.size() - count) : text.substr(0, count));
}

TCellValue Mid(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  const int64_t start = C.Integer(1), n = C.Integer(2);
  if (start < 1 || n < 0) return ErrorValue(ceValue);
  const std::u16string text = C.Text(0);
  if (start > static_cast<int64_t>(text.size())) return TCellValue::FromText(u"");
  return TCellValue::FromText(std::u16string_view(text).substr(
      static_cast<std::size_t>(start - 1), static_cast<std::size_t>(std::min<int64_t>(n, INT32_MAX))));
}

// Spaces at both ends removed and inner runs of spaces cut to one.
TCellValue Trim(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  std::u16string out;
  for (char16_t c : C.Text(0)) {
    if (c == u' ' && (out.empty() || out.back() == u' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  return TCellValue::FromText(out);
}

TCellValue Exact(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0, 1})) return *e;
  return BoolValue(C.Text(0) == C.Text(1));
}

TCellValue Rept(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  const int64_t n = C.Integer(1);
  const std::u16string text = C.Text(0);
  if (n < 0) return ErrorValue(ceValue);
  if (text.empty() || n == 0) return TCellValue::FromText(u"");
  if (static_cast<uint64_t>(n) > MaxCellTextLength / text.size()) return ErrorValue(ceValue);
  std::u16string out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) out += text;
  return TCellValue::FromText(out);
}

// ---- searching ----

// A SEARCH pattern: "?" one character, "*" any run, "~" makes the next character literal
// (a "~" at the very end stands for nothing).
struct TPatternToken {
  enum TKind : uint8_t { ptLiteral, ptAnyOne, ptAnyRun } Kind;
  char16_t Char;
};

std::vector<TPatternToken> ParsePattern(std::u16string_view APattern) {
  std::vector<TPatternToken> tokens;
  for (std::size_t i = 0; i < APattern.size(); ++i) {
    const char16_t c = APattern[i];
    if (c == u'~') {
      if (++i < APattern.size()) tokens.push_back({TPatternToken::ptLiteral, APattern[i]});
    } else if (c == u'?') {
      tokens.push_back({TPatternToken::ptAnyOne, c});
    } else if (c == u'*') {
      if (tokens.empty() || tokens.back().Kind != TPatternToken::ptAnyRun)
        tokens.push_back({TPatternToken::ptAnyRun, c});
    } else {
      tokens.push_back({TPatternToken::ptLiteral, c});
    }
  }
  return tokens;
}

bool TokenMatches(const TPatternToken& AToken, char16_t AChar) {
  return AToken.Kind == TPatternToken::ptAnyOne || AToken.Char == AChar;
}

// Whether the tokens (without "*") match the text at APos.
bool FixedMatchAt(std::span<const TPatternToken> ATokens, std::u16string_view AText, std::size_t APos) {
  if (APos + ATokens.size() > AText.size()) return false;
  for (std::size_t i = 0; i < ATokens.size(); ++i)
    if (!TokenMatches(ATokens[i], AText[APos + i])) return false;
  return true;
}

// Whether the tokens match some prefix of the text (classic greedy glob with backtracking to the
// last "*"; the pattern is free at its end).
bool MatchesPrefix(std::span<const TPatternToken> ATokens, std::u16string_view AText) {
  std::size_t p = 0, t = 0, starP = SIZE_MAX, starT = 0;
  while (p < ATokens.size()) {
    if (ATokens[p].Kind == TPatternToken::ptAnyRun) {
      starP = ++p;
      starT = t;
    } else if (t < AText.size() && TokenMatches(ATokens[p], AText[t])) {
      ++p;
      ++t;
    } else if (starP != SIZE_MAX && starT < AText.size()) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  return true;
}

// The first position at or after AStart (0-based) where the pattern matches. The part before the
// first "*" fixes the start; the rest can only match from a later start if it matches from this
// one, so one glob test at the first fitting start decides.
std::optional<std::size_t> FindPattern(std::span<const TPatternToken> ATokens, std::u16string_view AText,
                                       std::size_t AStart) {
  std::size_t head = 0;
  while (head < ATokens.size() && ATokens[head].Kind != TPatternToken::ptAnyRun) ++head;
  for (std::size_t pos = AStart; pos + head <= AText.size(); ++pos) {
    if (!FixedMatchAt(ATokens.first(head), AText, pos)) continue;
    if (head == ATokens.size() || MatchesPrefix(ATokens.subspan(head), AText.substr(pos + head))) return pos;
    return std::nullopt;
  }
  return std::nullopt;
}

// Case folding that keeps every position: one UTF-16 unit for one.
std::u16string FoldUnits(std::u16string_view AText) {
  std::u16string out(AText);
  for (char16_t& c : out) {
    const UChar32 lower = u_tolower(c);
    if (lower <= 0xFFFF && !U16_IS_SURROGATE(c)) c = static_cast<char16_t>(lower);
  }
  return out;
}

template <bool Search>
TCellValue FindFn(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0, 1})) return *e;
  const int64_t start = C.Integer(2, 1);
  const std::u16string sought = Search ? FoldUnits(C.Text(0)) : C.Text(0);
  const std::u16string text = Search ? FoldUnits(C.Text(1)) : C.Text(1);
  if (start < 1 || start > static_cast<int64_t>(text.size()) + 1) return ErrorValue(ceValue);
  const std::size_t from = static_cast<std::size_t>(start - 1);
  std::optional<std::size_t> found;
  if (Search) {
    found = FindPattern(ParsePattern(sought), text, from);
  } else {
    const std::size_t at = text.find(sought, from);
    if (at != std::u16string::npos) found = at;
  }
  return found ? NumberValue(static_cast<double>(*found + 1)) : ErrorValue(ceValue);
}

// ---- replacing ----

std::u16string ReplaceAll(std::u16string_view AText, std::u16string_view AOld, std::u16string_view ANew) {
  std::u16string out;
  std::size_t from = 0;
  for (std::size_t at; (at = AText.find(AOld, from)) != std::u16string_view::npos; from = at + AOld.size()) {
    out.append(AText.substr(from, at - from));
    out.append(ANew);
    if (out.size() > MaxCellTextLength) break;
  }
  out.append(AText.substr(std::min(from, AText.size())));
  return out;
}

TCellValue Substitute(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0, 1, 2, 3})) return *e;
  const std::u16string text = C.Text(0), old = C.Text(1), replacement = C.Text(2);
  if (!C.Has(3)) return old.empty() ? TCellValue::FromText(text) : TextValue(ReplaceAll(text, old, replacement));
  double instance = 0.0;
  if (!TryValueToNumber(C.Value(3), instance, C.DateSystem()) || TruncToInt64(instance) < 1) return ErrorValue(ceValue);
  if (old.empty()) return TCellValue::FromText(text);
  // Occurrences are counted one character after the previous one's start, so overlaps count.
  std::size_t at = text.find(old);
  for (int64_t n = TruncToInt64(instance); n > 1 && at != std::u16string::npos; --n) at = text.find(old, at + 1);
  if (at == std::u16string::npos) return TCellValue::FromText(text);
  return TextValue(text.substr(0, at) + replacement + text.substr(at + old.size()));
}

TCellValue Replace(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0, 3})) return *e;
  const int64_t start = C.Integer(1), n = C.Integer(2);
  if (start < 1 || n < 0) return ErrorValue(ceValue);
  const std::u16string text = C.Text(0);
  const std::size_t head = static_cast<std::size_t>(std::min<int64_t>(start - 1, static_cast<int64_t>(text.size())));
  const std::size_t tail =
      static_cast<std::size_t>(std::min<int64_t>(start - 1 + n, static_cast<int64_t>(text.size())));
  return TextValue(text.substr(0, head) + C.Text(3) + text.substr(tail));
}

// ---- conversions ----

TCellValue Value(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  // A logical value is no text of a number (nor a number).
  if (v.Kind == cvkBoolean) return ErrorValue(ceValue);
  double x = 0.0;
  return TryValueToNumber(v, x, C.DateSystem()) ? NumberValue(x) : ErrorValue(ceValue);
}

TCellValue TextFn(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0, 1})) return *e;
  const TCellValue v = C.Value(0);
  double x = 0.0;
  if (v.Kind == cvkBoolean) return TextValue(FormatCellValue(v, C.Text(1)));
  // A text goes through the code's text section.
  if (!TryValueToNumber(v, x, C.DateSystem())) return TextValue(FormatCellValue(v, C.Text(1)));
  std::u16string text;
  if (!TryFormatNumber(x, C.Text(1), text, C.DateSystem())) return ErrorValue(ceValue);
  return TextValue(text);
}

// CHAR and CODE use Windows-1252, the code page of mainstream programs on their main platform:
// its bytes 128 to 159 stand for the euro sign, typographic quotes and dashes and a few letters
// (the five it leaves unassigned keep their own code points).
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

TCellValue Char(const TFunctionCall& C) {
  const int64_t code = C.Integer(0);
  if (code < 1 || code > 255) return ErrorValue(ceValue);
  const char16_t c = code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : static_cast<char16_t>(code);
  return TCellValue::FromText(std::u16string(1, c));
}

TCellValue Code(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  const std::u16string text = C.Text(0);
  if (text.empty()) return ErrorValue(ceValue);
  const char16_t c = text[0];
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return NumberValue(static_cast<double>(c));
  for (int k = 0; k < 32; ++k)
    if (kCp1252High[k] == c) return NumberValue(static_cast<double>(0x80 + k));
  // A character the code page lacks reads as its replacement, the question mark.
  return NumberValue(static_cast<double>(u'?'));
}

TCellValue Clean(const TFunctionCall& C) {
  if (auto e = ErrorIn(C, {0})) return *e;
  std::u16string text = C.Text(0);
  std::erase_if(text, [](char16_t c) { return c < 32; });
  return TCellValue::FromText(text);
}

constexpr TFunctionSpec TextTable[] = {
    {u"CONCAT", 0, Unlimited, 0, fnfNewer, Concat},
    {u"CONCATENATE", 0, Unlimited, 0, fnfNone, Concatenate},
    {u"LEN", 0, 1, 0, fnfNone, Len, nullptr, 0, AllArgs},
    {u"LEFT", 1, 2, NumArgs(1), fnfNone, LeftRight<false>, nullptr, 0, AllArgs},
    {u"RIGHT", 1, 2, NumArgs(1), fnfNone, LeftRight<true>, nullptr, 0, AllArgs},
    {u"MID", 3, 3, NumArgs(1, 2), fnfNone, Mid, nullptr, 0, AllArgs},
    {u"UPPER", 1, 1, 0, fnfNone, CaseFn<UpperText>, nullptr, 0, AllArgs},
    {u"LOWER", 1, 1, 0, fnfNone, CaseFn<LowerText>, nullptr, 0, AllArgs},
    {u"PROPER", 1, 1, 0, fnfNone, CaseFn<ProperText>, nullptr, 0, AllArgs},
    {u"TRIM", 1, 1, 0, fnfNone, Trim, nullptr, 0, AllArgs},
    {u"EXACT", 2, 2, 0, fnfNone, Exact, nullptr, 0, AllArgs},
    {u"REPT", 2, 2, NumArgs(1), fnfNone, Rept, nullptr, 0, AllArgs},
    {u"FIND", 2, 3, NumArgs(2), fnfNone, FindFn<false>, nullptr, 0, AllArgs},
    {u"SEARCH", 2, 3, NumArgs(2), fnfNone, FindFn<true>, nullptr, 0, AllArgs},
    {u"SUBSTITUTE", 3, 4, 0, fnfNone, Substitute, nullptr, 0, AllArgs},
    {u"REPLACE", 4, 4, NumArgs(1, 2), fnfNone, Replace, nullptr, 0, AllArgs},
    {u"VALUE", 1, 1, 0, fnfNone, Value, nullptr, 0, AllArgs},
    {u"TEXT", 2, 2, 0, fnfNone, TextFn, nullptr, 0, AllArgs},
    {u"CHAR", 1, 1, NumArgs(0), fnfNone, Char, nullptr, 0, AllArgs},
    {u"CODE", 1, 1, 0, fnfNone, Code, nullptr, 0, AllArgs},
    {u"CLEAN", 1, 1, 0, fnfNone, Clean, nullptr, 0, AllArgs},
    {u"TEXTJOIN", 3, Unlimited, 0, fnfNewer, TextJoin},
};

}  // namespace

std::span<const TFunctionSpec> TextFunctions() noexcept { return TextTable; }

}  // namespace Quadrivon::Builtins
