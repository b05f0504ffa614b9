// Regular-expression text functions on PCRE2 (UTF-16): REGEXTEST and REGEXMATCH, REGEXEXTRACT,
// REGEXREPLACE; and the small text functions that sit beside them: ISEMAIL and ISURL (plain
// character tests, no pattern), JOIN and ARRAY_CONSTRAIN.
//
// Patterns are compiled once and kept in a small cache per thread, so a column of a hundred
// thousand REGEXMATCH calls over one pattern compiles it once. Every match runs under PCRE2's
// match, depth and heap limits, and every call under an overall time budget, so a catastrophic
// pattern gives "#VALUE!" quickly instead of hanging the recalculation.

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Builtins {

namespace {

// Patterns longer than this, or matching that needs more steps, give "#VALUE!" rather than time:
// a match takes a few milliseconds at most.
constexpr std::size_t MaxPatternLength = 8192;
constexpr uint32_t MatchLimit = 250'000;
constexpr uint32_t DepthLimit = 100'000;
constexpr uint32_t HeapLimitKiB = 64 * 1024;
// What one call may spend on matching in all, however many matches it walks.
constexpr auto CallBudget = std::chrono::milliseconds(1000);
constexpr std::size_t PatternCacheSize = 32;

struct TMatchDataDeleter {
  void operator()(pcre2_match_data* AData) const noexcept { pcre2_match_data_free(AData); }
};
struct TContextDeleter {
  void operator()(pcre2_match_context* AContext) const noexcept { pcre2_match_context_free(AContext); }
};
using TCode = std::shared_ptr<const pcre2_code>;

PCRE2_SPTR PcreText(const std::u16string& AText) { return reinterpret_cast<PCRE2_SPTR>(AText.data()); }

// The pattern compiled (UTF, case-insensitive when asked); null when it does not compile.
TCode CompileUncached(const std::u16string& APattern, bool AIgnoreCase) {
  if (APattern.size() > MaxPatternLength) return nullptr;
  int error = 0;
  PCRE2_SIZE offset = 0;
  const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (AIgnoreCase ? PCRE2_CASELESS : 0u);
  pcre2_code* code = pcre2_compile(PcreText(APattern), APattern.size(), options, &error, &offset, nullptr);
  if (!code) return nullptr;
  return TCode(code, [](const pcre2_code* ACode) { pcre2_code_free(const_cast<pcre2_code*>(ACode)); });
}

// The most recently used patterns of this thread, newest first; a pattern that does not compile
// is remembered too (as null), so a column of bad patterns does not compile each one again.
// Per thread rather than in the evaluator's per-thread state: a compiled pattern is a pure function
// of the pattern and the flag, so whichever thread compiles it, the matches are the same.
struct TCachedPattern {
  std::u16string Pattern;
  bool IgnoreCase = false;
  TCode Code;
};

TCode Compile(const std::u16string& APattern, bool AIgnoreCase) {
  thread_local std::vector<TCachedPattern> cache;
  for (std::size_t i = 0; i < cache.size(); ++i)
    if (cache[i].IgnoreCase == AIgnoreCase && cache[i].Pattern == APattern) {
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                  cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return cache.front().Code;
    }
  TCode code = CompileUncached(APattern, AIgnoreCase);
  if (cache.size() == PatternCacheSize) cache.pop_back();
  cache.insert(cache.begin(), {APattern, AIgnoreCase, code});
  return code;
}

// The limits every match runs under; one context per thread, set once and only read after, so it
// cannot make one thread's answers differ from another's.
pcre2_match_context* LimitedContext() {
  thread_local const std::unique_ptr<pcre2_match_context, TContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, TContextDeleter> c(pcre2_match_context_create(nullptr));
    if (c) {
      pcre2_set_match_limit(c.get(), MatchLimit);
      pcre2_set_depth_limit(c.get(), DepthLimit);
      pcre2_set_heap_limit(c.get(), HeapLimitKiB);
    }
    return c;
  }();
  return context.get();
}

// The matches of ACode in a text: one from a given place, or every match in turn.
class TMatcher {
 public:
  explicit TMatcher(const pcre2_code* ACode)
      : FCode(ACode),
        FData(pcre2_match_data_create_from_pattern(ACode, nullptr)),
        FDeadline(std::chrono::steady_clock::now() + CallBudget) {}
  // 1 found, 0 not found, -1 failed (a limit, or the call's time is up).
  int Match(const std::u16string& AText, std::size_t AStart, uint32_t AOptions = 0) {
    pcre2_match_context* context = LimitedContext();
    if (!FData || !context) return -1;
    if (FMatches++ > 0 && std::chrono::steady_clock::now() > FDeadline) return -1;
    const int rc = pcre2_match(FCode, PcreText(AText), AText.size(), AStart, AOptions, FData.get(), context);
    // The steps count against the formula's budget, a step as a cell read: the text walked (to
    // the match's end, or the text's), or the whole limit for a match that ran into it.
    const std::size_t from = std::min(AStart, AText.size());
    const std::size_t to = rc >= 0 ? std::max(End(), from) : AText.size();
    TFormulaBudget::ChargeCurrent(rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
                                      ? int64_t{MatchLimit}
                                      : static_cast<int64_t>(to - from) + 1);
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    return rc < 0 ? -1 : 1;
  }
  // The next match of a walk over every match, as PCRE2's own global matching walks: after an
  // empty match a non-empty one at the same place comes first, else the search moves one
  // character on (never into a surrogate pair). 1 found, 0 no more, -1 failed.
  int FindNext(const std::u16string& AText) {
    for (;;) {
      if (FNext > AText.size()) return 0;
      const int rc = Match(AText, FNext, FAfterEmpty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0u);
      if (rc < 0) return -1;
      if (rc == 1) {
        FNext = End();
        FAfterEmpty = End() == Start();
        return 1;
      }
      if (!FAfterEmpty) return 0;
      FAfterEmpty = false;
      FNext = OneCharacterOn(AText, FNext);
    }
  }
  void Restart() noexcept {
    FNext = 0;
    FAfterEmpty = false;
  }
  std::size_t Start(uint32_t AGroup = 0) const { return pcre2_get_ovector_pointer(FData.get())[2 * AGroup]; }
  std::size_t End(uint32_t AGroup = 0) const { return pcre2_get_ovector_pointer(FData.get())[2 * AGroup + 1]; }
  uint32_t Groups() const { return pcre2_get_ovector_count(FData.get()); }
  bool GroupSet(uint32_t AGroup) const { return Start(AGroup) != PCRE2_UNSET; }
  std::u16string Group(const std::u16string& AText, uint32_t AGroup) const {
    return GroupSet(AGroup) ? AText.substr(Start(AGroup), End(AGroup) - Start(AGroup)) : std::u16string();
  }

 private:
  static std::size_t OneCharacterOn(const std::u16string& AText, std::size_t APos) {
    std::size_t next = APos + 1;
    if (next < AText.size() && AText[APos] >= 0xD800 && AText[APos] <= 0xDBFF && AText[next] >= 0xDC00 &&
        AText[next] <= 0xDFFF)
      ++next;
    return next;
  }

  const pcre2_code* FCode;
  std::unique_ptr<pcre2_match_data, TMatchDataDeleter> FData;
  std::chrono::steady_clock::time_point FDeadline;
  std::size_t FMatches = 0;
  std::size_t FNext = 0;
  bool FAfterEmpty = false;
};

// The common arguments: the text, the pattern and the case flag (0 sensitive, 1 not) at ACaseArg.
bool ReadTextAndPattern(const TFunctionCall& C, int32_t ACaseArg, std::u16string& AText, TCode& ACode,
                        TCellValue& AError) {
  for (int32_t i = 0; i < C.Count(); ++i)
    if (const TCellValue v = C.Value(i); v.Kind == cvkError) {
      AError = v;
      return false;
    }
  AText = C.Text(0);
  const double caseFlag = C.Number(ACaseArg, 0.0);
  if (caseFlag != 0.0 && caseFlag != 1.0) {
    AError = ErrorValue(ceValue);
    return false;
  }
  ACode = Compile(C.Text(1), caseFlag == 1.0);
  if (!ACode) {
    AError = ErrorValue(ceValue);
    return false;
  }
  return true;
}

// REGEXTEST(text, pattern, [case]) and REGEXMATCH(text, pattern): whether the pattern matches
// anywhere in the text.
TCellValue RegexTest(const TFunctionCall& C) {
  std::u16string text;
  TCode code;
  TCellValue error;
  if (!ReadTextAndPattern(C, 2, text, code, error)) return error;
  TMatcher matcher(code.get());
  const int rc = matcher.Match(text, 0);
  return rc < 0 ? ErrorValue(ceValue) : BoolValue(rc == 1);
}

// REGEXEXTRACT(text, pattern, [mode], [case]): mode 0 the first match, 1 every match (a row, as
// mainstream programs spill it), 2 the groups of the first match (a row). "#N/A" without a match.
TFormulaArg RegexExtract(const TFunctionCall& C) {
  auto fail = [](const TCellValue& AValue) { return TFormulaArg::FromScalar(AValue); };
  std::u16string text;
  TCode code;
  TCellValue error;
  if (!ReadTextAndPattern(C, 3, text, code, error)) return fail(error);
  const double mode = C.Number(2, 0.0);
  if (mode != 0.0 && mode != 1.0 && mode != 2.0) return fail(ErrorValue(ceValue));
  TMatcher matcher(code.get());
  std::vector<TCellValue> found;
  for (;;) {
    const int rc = matcher.FindNext(text);
    if (rc < 0) return fail(ErrorValue(ceValue));
    if (rc == 0) break;
    if (mode == 2.0) {
      for (uint32_t g = 1; g < matcher.Groups(); ++g) found.push_back(TCellValue::FromText(matcher.Group(text, g)));
      if (found.empty()) return fail(ErrorValue(ceNA));
      // The count is taken before the values move: a call's arguments may be evaluated in any order.
      const int32_t groups = static_cast<int32_t>(found.size());
      return TFormulaArg::FromRange(std::move(found), 1, groups);
    }
    found.push_back(TCellValue::FromText(matcher.Group(text, 0)));
    if (mode == 0.0) break;
  }
  if (found.empty()) return fail(ErrorValue(ceNA));
  if (found.size() == 1) return fail(found.front());
  const int32_t columns = static_cast<int32_t>(found.size());
  return TFormulaArg::FromRange(std::move(found), 1, columns);
}

// The replacement with "$0" to "$9" standing for the groups of the current match.
void AppendSubstitute(const TMatcher& AMatcher, const std::u16string& AText, const std::u16string& AReplacement,
                      std::u16string& AOut) {
  for (std::size_t i = 0; i < AReplacement.size(); ++i) {
    const char16_t c = AReplacement[i];
    if (c == u'$' && i + 1 < AReplacement.size() && AReplacement[i + 1] >= u'0' && AReplacement[i + 1] <= u'9') {
      const uint32_t g = static_cast<uint32_t>(AReplacement[++i] - u'0');
      if (g < AMatcher.Groups() && AMatcher.GroupSet(g))
        AOut.append(AText, AMatcher.Start(g), AMatcher.End(g) - AMatcher.Start(g));
    } else {
      AOut += c;
    }
  }
}

// REGEXREPLACE(text, pattern, replacement, [occurrence 0 every one, n the n-th, -n the n-th from
// the end], [case]); "$1" in the replacement is a group. A result longer than a cell holds is
// "#VALUE!", found while it is built.
TCellValue RegexReplace(const TFunctionCall& C) {
  std::u16string text;
  TCode code;
  TCellValue error;
  if (!ReadTextAndPattern(C, 4, text, code, error)) return error;
  const std::u16string replacement = C.Text(2);
  const int64_t occurrence = C.Integer(3, 0);
  TMatcher matcher(code.get());
  int64_t only = occurrence > 0 ? occurrence - 1 : -1;  // 0-based match to replace; -1 every one
  if (occurrence < 0) {
    int64_t count = 0;
    for (int rc; (rc = matcher.FindNext(text)) != 0; ++count)
      if (rc < 0) return ErrorValue(ceValue);
    only = count + occurrence;
    if (only < 0) return TCellValue::FromText(text);
    matcher.Restart();
  }
  std::u16string out;
  std::size_t copied = 0;
  for (int64_t index = 0;; ++index) {
    const int rc = matcher.FindNext(text);
    if (rc < 0) return ErrorValue(ceValue);
    if (rc == 0) break;
    if (only >= 0 && index != only) continue;
    out.append(text, copied, matcher.Start() - copied);
    AppendSubstitute(matcher, text, replacement, out);
    copied = matcher.End();
    if (out.size() > MaxCellTextLength) return ErrorValue(ceValue);
    if (only >= 0) break;
  }
  out.append(text, copied, std::u16string::npos);
  if (out.size() > MaxCellTextLength) return ErrorValue(ceValue);
  return TCellValue::FromText(std::move(out));
}

// ---- address tests ----

// ISEMAIL(value): one "@" with something before it, and a "." in what follows; no blank.
TCellValue IsEmail(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  const std::u16string s = v.ToDisplayString();
  if (s.empty() || s.find(u' ') != std::u16string::npos) return BoolValue(false);
  const std::size_t at = s.find(u'@');
  if (at == std::u16string::npos || s.find(u'@', at + 1) != std::u16string::npos) return BoolValue(false);
  if (at == 0 || at + 1 == s.size()) return BoolValue(false);
  return BoolValue(s.find(u'.', at + 1) != std::u16string::npos);
}

// ISURL(value): a trimmed text without blanks that starts with http:// or https://, or holds a ".".
TCellValue IsUrl(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  const std::u16string text = v.ToDisplayString();
  const std::u16string_view s = TrimBlanks(text);
  if (s.empty() || s.find(u' ') != std::u16string_view::npos) return BoolValue(false);
  if (StartsWithAscii(s, u"http://") || StartsWithAscii(s, u"https://")) return BoolValue(true);
  return BoolValue(s.find(u'.') != std::u16string_view::npos);
}

// ---- JOIN and ARRAY_CONSTRAIN ----

// JOIN(delimiter, value1, [value2], ...): the texts of the values (the cells of ranges row by
// row) joined by the delimiter; empty texts are left out and add no delimiter. The first error
// met is the result.
TCellValue Join(const TFunctionCall& C) {
  const TCellValue delimiterValue = C.Value(0);
  if (IsError(delimiterValue)) return delimiterValue;
  const std::u16string delimiter = delimiterValue.ToDisplayString();
  std::u16string out;
  bool any = false;
  TCellValue error;
  auto add = [&](const TCellValue& AValue) {
    if (IsError(AValue)) {
      error = AValue;
      return false;
    }
    const std::u16string text = AValue.ToDisplayString();
    if (text.empty()) return true;
    if (any) out += delimiter;
    out += text;
    any = true;
    return out.size() <= MaxCellTextLength;
  };
  for (int32_t i = 1; i < C.Count(); ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (IsError(arg.First())) return arg.First();
    const bool done =
        arg.IsRange ? ForEachNonEmpty(arg, [&](int32_t, int32_t, const TCellValue& AValue) { return add(AValue); })
                    : add(arg.Scalar);
    if (!done) return IsError(error) ? error : ErrorValue(ceValue);
  }
  return TCellValue::FromText(std::move(out));
}

// A count argument of ARRAY_CONSTRAIN: a number (truncated) of at least 1, else false.
bool ReadCount(const TFunctionCall& C, int32_t AIndex, int32_t ALimit, int32_t& ACount) {
  double n = 0.0;
  if (!TryValueToNumber(C.Value(AIndex), n, C.DateSystem()) || std::isnan(n)) return false;
  n = std::trunc(n);
  if (n < 1.0) return false;
  ACount = n >= static_cast<double>(ALimit) ? ALimit : static_cast<int32_t>(n);
  return true;
}

// ARRAY_CONSTRAIN(range, rows, columns): the top-left part of the range of at most that many
// rows and columns.
TFormulaArg ArrayConstrain(const TFunctionCall& C) {
  const TFormulaArg data = AsRangeArg(C.Arg(0));
  int32_t rows = 0, cols = 0;
  if (data.RowCount < 1 || data.ColCount < 1 || !ReadCount(C, 1, data.RowCount, rows) ||
      !ReadCount(C, 2, data.ColCount, cols))
    return TFormulaArg::FromScalar(ErrorValue(ceValue));
  return data.Slice(0, 0, rows, cols);
}

constexpr TFunctionSpec RegexTable[] = {
    {u"REGEXTEST", 2, 3, NumArgs(2), fnfOmittedIsDefault | fnfNewer, RegexTest, nullptr, 0, AllArgs},
    {u"REGEXMATCH", 2, 2, 0, fnfNone, RegexTest, nullptr, 0, AllArgs},
    {u"REGEXEXTRACT", 2, 4, NumArgs(2, 3), fnfOmittedIsDefault | fnfNewer, nullptr, RegexExtract},
    {u"REGEXREPLACE", 3, 5, NumArgs(3, 4), fnfOmittedIsDefault | fnfNewer, RegexReplace, nullptr, 0, AllArgs},
    {u"ISEMAIL", 1, 1, 0, fnfNone, IsEmail, nullptr, 0, AllArgs},
    {u"ISURL", 1, 1, 0, fnfNone, IsUrl, nullptr, 0, AllArgs},
    {u"JOIN", 2, Unlimited, 0, fnfNone, Join},
    {u"ARRAY_CONSTRAIN", 3, 3, 0, fnfNone, nullptr, ArrayConstrain},
};

}  // namespace

std::function<int(const std::u16string&)> RegexSearcher(const std::u16string& APattern) {
  TCode code = Compile(APattern, false);
  if (!code) return {};
  auto matcher = std::make_shared<TMatcher>(code.get());
  return [code, matcher](const std::u16string& AText) { return matcher->Match(AText, 0); };
}

std::span<const TFunctionSpec> RegexFunctions() noexcept { return RegexTable; }

}  // namespace Quadrivon::Builtins
