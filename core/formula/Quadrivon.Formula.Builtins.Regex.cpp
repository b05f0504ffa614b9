// Regular-expression text functions on PCRE2 (UTF-16): REGEXTEST, REGEXEXTRACT, REGEXREPLACE.

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

// Patterns longer than this, or matching that needs more steps, give "#VALUE!" rather than time.
constexpr std::size_t MaxPatternLength = 8192;
constexpr uint32_t MatchLimit = 10'000'000;

struct TCodeDeleter {
  void operator()(pcre2_code* ACode) const noexcept { pcre2_code_free(ACode); }
};
struct TMatchDataDeleter {
  void operator()(pcre2_match_data* AData) const noexcept { pcre2_match_data_free(AData); }
};
struct TContextDeleter {
  void operator()(pcre2_match_context* AContext) const noexcept { pcre2_match_context_free(AContext); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeDeleter>;

PCRE2_SPTR Units(const std::u16string& AText) { return reinterpret_cast<PCRE2_SPTR>(AText.data()); }

// The pattern compiled (UTF, case-insensitive when asked); null when it does not compile.
TCode Compile(const std::u16string& APattern, bool AIgnoreCase) {
  if (APattern.size() > MaxPatternLength) return nullptr;
  int error = 0;
  PCRE2_SIZE offset = 0;
  const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (AIgnoreCase ? PCRE2_CASELESS : 0u);
  return TCode(pcre2_compile(Units(APattern), APattern.size(), options, &error, &offset, nullptr));
}

// One match of ACode in AText from AStart: the offsets of the whole match and its groups.
class TMatcher {
 public:
  explicit TMatcher(const pcre2_code* ACode)
      : FCode(ACode), FData(pcre2_match_data_create_from_pattern(ACode, nullptr)), FContext(pcre2_match_context_create(nullptr)) {
    if (FContext) pcre2_set_match_limit(FContext.get(), MatchLimit);
  }
  // 1 found, 0 not found, -1 failed (the step limit).
  int Match(const std::u16string& AText, std::size_t AStart) {
    if (!FData) return -1;
    const int rc = pcre2_match(FCode, Units(AText), AText.size(), AStart, 0, FData.get(), FContext.get());
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    return rc < 0 ? -1 : 1;
  }
  std::size_t Start(uint32_t AGroup = 0) const { return pcre2_get_ovector_pointer(FData.get())[2 * AGroup]; }
  std::size_t End(uint32_t AGroup = 0) const { return pcre2_get_ovector_pointer(FData.get())[2 * AGroup + 1]; }
  uint32_t Groups() const { return pcre2_get_ovector_count(FData.get()); }
  bool GroupSet(uint32_t AGroup) const { return Start(AGroup) != PCRE2_UNSET; }

 private:
  const pcre2_code* FCode;
  std::unique_ptr<pcre2_match_data, TMatchDataDeleter> FData;
  std::unique_ptr<pcre2_match_context, TContextDeleter> FContext;
};

// The common arguments: the text, the pattern and the case flag (0 sensitive, 1 not) at ACaseArg.
bool ReadTextAndPattern(const TFunctionCall& C, int32_t ACaseArg, std::u16string& AText, TCode& ACode, TCellValue& AError) {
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

TCellValue RegexTest(const TFunctionCall& C) {
  std::u16string text;
  TCode code;
  TCellValue error;
  if (!ReadTextAndPattern(C, 2, text, code, error)) return error;
  TMatcher matcher(code.get());
  const int rc = matcher.Match(text, 0);
  return rc < 0 ? ErrorValue(ceValue) : BoolValue(rc == 1);
}

// REGEXEXTRACT(text, pattern, [mode], [case]): mode 0 the first match, 1 every match (a column),
// 2 the groups of the first match (a row). "#N/A" without a match.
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
  std::size_t start = 0;
  while (start <= text.size()) {
    const int rc = matcher.Match(text, start);
    if (rc < 0) return fail(ErrorValue(ceValue));
    if (rc == 0) break;
    if (mode == 2.0) {
      for (uint32_t g = 1; g < matcher.Groups(); ++g)
        found.push_back(TCellValue::FromText(
            matcher.GroupSet(g) ? text.substr(matcher.Start(g), matcher.End(g) - matcher.Start(g)) : std::u16string()));
      if (found.empty()) return fail(ErrorValue(ceNA));
      return TFormulaArg::FromRange(std::move(found), 1, static_cast<int32_t>(found.size()));
    }
    found.push_back(TCellValue::FromText(text.substr(matcher.Start(), matcher.End() - matcher.Start())));
    if (mode == 0.0) break;
    start = matcher.End() > matcher.Start() ? matcher.End() : matcher.End() + 1;
  }
  if (found.empty()) return fail(ErrorValue(ceNA));
  if (found.size() == 1) return fail(found.front());
  const int32_t rows = static_cast<int32_t>(found.size());
  return TFormulaArg::FromRange(std::move(found), rows, 1);
}

// REGEXREPLACE(text, pattern, replacement, [occurrence 0 every one, n the n-th, -n the n-th from
// the end], [case]); "$1" in the replacement is a group.
TCellValue RegexReplace(const TFunctionCall& C) {
  std::u16string text;
  TCode code;
  TCellValue error;
  if (!ReadTextAndPattern(C, 4, text, code, error)) return error;
  const std::u16string replacement = C.Text(2);
  const int64_t occurrence = C.Integer(3, 0);
  TMatcher matcher(code.get());
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  std::vector<std::u16string> substitutes;
  std::size_t start = 0;
  while (start <= text.size()) {
    const int rc = matcher.Match(text, start);
    if (rc < 0) return ErrorValue(ceValue);
    if (rc == 0) break;
    std::u16string sub;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      const char16_t c = replacement[i];
      if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9') {
        const uint32_t g = static_cast<uint32_t>(replacement[++i] - u'0');
        if (g < matcher.Groups() && matcher.GroupSet(g)) sub += text.substr(matcher.Start(g), matcher.End(g) - matcher.Start(g));
      } else {
        sub += c;
      }
    }
    matches.emplace_back(matcher.Start(), matcher.End());
    substitutes.push_back(std::move(sub));
    if (matches.size() > 1'000'000) return ErrorValue(ceValue);
    start = matcher.End() > matcher.Start() ? matcher.End() : matcher.End() + 1;
  }
  const int64_t count = static_cast<int64_t>(matches.size());
  const int64_t only = occurrence > 0 ? occurrence - 1 : occurrence < 0 ? count + occurrence : -1;
  std::u16string out;
  std::size_t copied = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (occurrence != 0 && i != only) continue;
    out.append(text, copied, matches[static_cast<std::size_t>(i)].first - copied);
    out += substitutes[static_cast<std::size_t>(i)];
    copied = matches[static_cast<std::size_t>(i)].second;
  }
  out.append(text, copied, std::u16string::npos);
  return TCellValue::FromText(std::move(out));
}

constexpr TFunctionSpec Table[] = {
    {u"REGEXTEST", 2, 3, NumArgs(2), fnfNone, RegexTest},
    {u"REGEXEXTRACT", 2, 4, NumArgs(2, 3), fnfNone, nullptr, RegexExtract},
    {u"REGEXREPLACE", 3, 5, NumArgs(3, 4), fnfNone, RegexReplace},
};

}  // namespace

std::span<const TFunctionSpec> RegexFunctions() noexcept { return Table; }

}  // namespace Quadrivon::Builtins
