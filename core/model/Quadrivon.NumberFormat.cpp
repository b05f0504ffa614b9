#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.NumberFormat.Internal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quadrivon {

std::u16string BuiltInExcelNumberFormat(int32_t AId) {
  switch (AId) {
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 5: return u"$#,##0_);($#,##0)";
    case 6: return u"$#,##0_);[Red]($#,##0)";
    case 7: return u"$#,##0.00_);($#,##0.00)";
    case 8: return u"$#,##0.00_);[Red]($#,##0.00)";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"# ?/?";
    case 13: return u"# ?\?/??";
    case 14: return u"m/d/yyyy";
    case 15: return u"d-mmm-yy";
    case 16: return u"d-mmm";
    case 17: return u"mmm-yy";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"h:mm";
    case 21: return u"h:mm:ss";
    case 22: return u"m/d/yyyy h:mm";
    case 37: return u"#,##0 ;(#,##0)";
    case 38: return u"#,##0 ;[Red](#,##0)";
    case 39: return u"#,##0.00;(#,##0.00)";
    case 40: return u"#,##0.00;[Red](#,##0.00)";
    case 41: return u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42: return u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)";
    case 43: return u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44: return u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mmss.0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    default: return u"General";
  }
}

namespace NumberFormatDetail {

namespace {

// Compiled codes kept per thread; a hostile file with endless distinct codes only costs a refill.
constexpr std::size_t kCacheLimit = 4096;

// ---------------------------------------------------------------------------------------------
// Choosing the section.

bool ConditionHolds(const TSection& S, double V) {
  switch (S.Op) {
    case coEq: return V == S.Bound;
    case coNe: return V != S.Bound;
    case coLt: return V < S.Bound;
    case coLe: return V <= S.Bound;
    case coGt: return V > S.Bound;
    case coGe: return V >= S.Bound;
    default: return false;
  }
}

struct TChoice {
  const TSection* Section = nullptr;  // null: no section accepts the value, which shows in General
  bool AutoSign = true;               // a negative value gets a "-" in front
};

TChoice ChooseByCondition(const TCompiledFormat& F, double V) {
  const TSection& first = F.Sections[0];
  const TSection* second = F.Sections.size() >= 2 ? &F.Sections[1] : nullptr;
  if (first.Op != coNone && ConditionHolds(first, V)) return {&first, true};
  if (second != nullptr && second->Op != coNone && ConditionHolds(*second, V)) return {second, true};
  // No condition holds: the section after the conditioned ones; General when none is left.
  if (first.Op != coNone && second != nullptr && second->Op != coNone)
    return {F.Sections.size() >= 3 ? &F.Sections[2] : nullptr, true};
  if (first.Op != coNone) return {second, true};
  return {&first, true};
}

// Without conditions: the first section for everything but negative numbers (second
// section, which writes its own sign) and zero (third section). A section chosen by a
// condition gets the sign like a single section.
TChoice ChooseSection(const TCompiledFormat& F, double V) {
  if (F.HasConditions) return ChooseByCondition(F, V);
  const std::size_t n = F.Sections.size();
  if (n >= 2 && V < 0) return {&F.Sections[1], false};
  if (n >= 3 && V == 0) return {&F.Sections[2], false};
  return {&F.Sections[0], true};
}

void RenderSection(TRender& R, const TSection& S, double V, bool AAutoSign) {
  const double a = std::fabs(V);
  bool showsNumber = false;
  bool isZero = false;
  switch (S.Kind) {
    case skEmpty: return;
    case skDateTime:
      // The 1904 system shows a negative date or time as the positive one after a minus sign
      // ("-12:00" for minus half a day), or in a section for negative numbers without one, as
      // mainstream programs do; the 1900 system has no negative dates.
      if (R.DateSystem == ds1904 && V < 0) {
        if (AAutoSign) R.Out.push_back(u'-');
        RenderDate(R, S, a);
        return;
      }
      RenderDate(R, S, V);
      return;
    case skNumber:
      // A negative number whose shown digits are all zero shows no sign.
      showsNumber = RenderNumber(R, S, a) && S.HasPlaceholders;
      break;
    case skFraction:
      if (!RenderFraction(R, S, a, isZero)) {
        R.Out = GeneralDisplayText(V, R.Settings);
        R.FillPos = -1;
        return;
      }
      showsNumber = !isZero;
      break;
    default:
      // General writes the sign of the number in every section.
      RenderGeneralSection(R, S, a, {}, false);
      showsNumber = true;
      AAutoSign = true;
      break;
  }
  if (V < 0 && AAutoSign && showsNumber) {
    R.Out.insert(R.Out.begin(), u'-');
    if (R.FillPos >= 0) ++R.FillPos;
  }
}

// AOutOfRange, when given, tells whether a date or time lay outside the calendar.
std::u16string FormatCompiled(const TCompiledFormat& F, double V, const TFormatSettings& AFs, TDateSystem ASystem,
                              std::ptrdiff_t* AFillPos, bool* AOutOfRange = nullptr) {
  switch (F.Kind) {
    case ckGeneral: return GeneralDisplayText(V, AFs);
    case ckAtText: return GeneralDisplayText(V, AFs);
    default: break;
  }
  // A code with only a text section shows numbers as they are.
  if (F.Sections.empty()) return GeneralDisplayText(V, AFs);
  const TChoice choice = ChooseSection(F, V);
  if (choice.Section == nullptr) return GeneralDisplayText(V, AFs);
  std::u16string out;
  out.reserve(31);  // one allocation for the usual texts instead of growing past the short-string buffer
  TRender render{AFs, out, ASystem};
  RenderSection(render, *choice.Section, V, choice.AutoSign);
  if (AFillPos != nullptr) *AFillPos = render.FillPos;
  if (AOutOfRange != nullptr) *AOutOfRange = render.DateOutOfRange;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The per-thread cache of compiled codes. A compiled code is a pure function of its text (the
// regional settings are passed to each rendering), so a cache per thread cannot change a result:
// it only spares the helpers a lock.

struct TCodeHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view A) const noexcept { return std::hash<std::u16string_view>()(A); }
};
struct TCodeEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view A, std::u16string_view B) const noexcept { return A == B; }
};
using TCompiledFormatCache =
    std::unordered_map<std::u16string, std::unique_ptr<const TCompiledFormat>, TCodeHash, TCodeEqual>;

struct TThreadCache {
  TCompiledFormatCache Map;
  std::u16string_view LastCode;  // points into the key of LastFormat's entry
  const TCompiledFormat* LastFormat = nullptr;
};

TThreadCache& ThreadCache() {
  thread_local TThreadCache cache;
  return cache;
}

// AMayEvict is false while another compiled code of this thread is being rendered, so that
// its entry stays alive.
const TCompiledFormat* LookupFormat(std::u16string_view ACode, bool AMayEvict) {
  TThreadCache& cache = ThreadCache();
  if (cache.LastFormat != nullptr && cache.LastCode == ACode) return cache.LastFormat;
  auto it = cache.Map.find(ACode);
  if (it == cache.Map.end()) {
    if (AMayEvict && cache.Map.size() >= kCacheLimit) cache.Map.clear();
    auto compiled = CompileCode(ACode);
    it = cache.Map.emplace(std::u16string(ACode), std::move(compiled)).first;
  }
  cache.LastCode = it->first;
  cache.LastFormat = it->second.get();
  return cache.LastFormat;
}

const TCompiledFormat& CompiledFormat(std::u16string_view AFormat) { return *LookupFormat(TrimBlanks(AFormat), true); }

}  // namespace

const TCompiledFormat* NestedFormat(std::u16string_view ACode) { return LookupFormat(TrimBlanks(ACode), false); }

}  // namespace NumberFormatDetail

using namespace NumberFormatDetail;

// ---------------------------------------------------------------------------------------------

std::u16string FormatNumber(double AValue, std::u16string_view AFormat) {
  return FormatNumber(AValue, AFormat, FormatSettings());
}

std::u16string FormatNumber(double AValue, std::u16string_view AFormat, const TFormatSettings& ASettings) {
  return FormatNumber(AValue, AFormat, ASettings, ds1900);
}

std::u16string FormatNumber(double AValue, std::u16string_view AFormat, const TFormatSettings& ASettings,
                            TDateSystem ASystem) {
  try {
    if (!std::isfinite(AValue)) return GeneralNumberText(AValue, ASettings.DecimalSeparator);
    return FormatCompiled(CompiledFormat(AFormat), AValue, ASettings, ASystem, nullptr);
  } catch (...) {
    return {};
  }
}

bool TryFormatNumber(double AValue, std::u16string_view AFormat, std::u16string& AText) {
  return TryFormatNumber(AValue, AFormat, AText, ds1900);
}

bool TryFormatNumber(double AValue, std::u16string_view AFormat, std::u16string& AText, TDateSystem ASystem) {
  AText.clear();
  try {
    if (!std::isfinite(AValue)) return false;
    // TEXT with an empty code gives the empty text, where a cell shows General.
    if (TrimBlanks(AFormat).empty()) return true;
    const TCompiledFormat& f = CompiledFormat(AFormat);
    if (f.Refused) return false;
    bool outOfRange = false;
    AText = FormatCompiled(f, AValue, FormatSettings(), ASystem, nullptr, &outOfRange);
    if (!outOfRange) return true;
  } catch (...) {
  }
  AText.clear();
  return false;
}

std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat) {
  return FormatCellValue(AValue, AFormat, FormatSettings());
}

std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat,
                               const TFormatSettings& ASettings) {
  return FormatCellValue(AValue, AFormat, ASettings, ds1900);
}

std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat, const TFormatSettings& ASettings,
                               TDateSystem ASystem) {
  std::u16string text;
  switch (AValue.Kind) {
    case cvkNumber: return FormatNumber(AValue.Number, AFormat, ASettings, ASystem);
    // A logical value shows as its text, through the text section.
    case cvkBoolean: text = AValue.BooleanValue ? u"TRUE" : u"FALSE"; break;
    case cvkError: return ErrorCodeToString(AValue.ErrorCode);
    case cvkFormula: return AValue.Formula.Str();
    case cvkText: text = AValue.Text.Str(); break;
    default: return {};
  }
  try {
    const TCompiledFormat& f = CompiledFormat(AFormat);
    if (!f.HasTextSection || text.empty()) return text;
    std::u16string out;
    TRender render{ASettings, out};
    RenderGeneralSection(render, f.TextSection, 0, text, true);
    return out;
  } catch (...) {
    return text;
  }
}

bool NumberFormatColor(double AValue, std::u16string_view AFormat, uint32_t& AColor) {
  AColor = 0xFF000000u;
  try {
    const TCompiledFormat& f = CompiledFormat(AFormat);
    if (f.Kind != ckSections || f.Sections.empty()) return false;
    const TChoice choice = ChooseSection(f, std::isnan(AValue) ? 0.0 : AValue);
    if (choice.Section == nullptr || !choice.Section->HasColor) return false;
    AColor = choice.Section->Color;
    return true;
  } catch (...) {
    return false;
  }
}

bool TryFormatNumberFillSplit(double AValue, std::u16string_view AFormat, std::u16string& ALeft,
                              std::u16string& ARight) {
  return TryFormatNumberFillSplit(AValue, AFormat, ALeft, ARight, FormatSettings());
}

bool TryFormatNumberFillSplit(double AValue, std::u16string_view AFormat, std::u16string& ALeft, std::u16string& ARight,
                              const TFormatSettings& ASettings) {
  ALeft.clear();
  ARight.clear();
  try {
    if (!std::isfinite(AValue)) return false;
    const TCompiledFormat& compiled = CompiledFormat(AFormat);
    // Only a fill item in a section for numbers splits the text: the rest need not be shown.
    const bool fills = std::any_of(compiled.Sections.begin(), compiled.Sections.end(), [](const TSection& ASection) {
      return std::any_of(ASection.Items.begin(), ASection.Items.end(),
                         [](const TItem& AItem) { return AItem.Kind == ikFill; });
    });
    if (!fills) return false;
    std::ptrdiff_t fill = -1;
    const std::u16string text = FormatCompiled(compiled, AValue, ASettings, ds1900, &fill);
    if (fill < 0) return false;
    ALeft = text.substr(0, static_cast<std::size_t>(fill));
    ARight = text.substr(static_cast<std::size_t>(fill));
    return true;
  } catch (...) {
    ALeft.clear();
    ARight.clear();
    return false;
  }
}

bool IsTextNumberFormat(std::u16string_view AFormat) {
  const std::u16string_view code = TrimBlanks(AFormat);
  return code == u"@" || SameTextAscii(code, u"Text");
}

bool IsDateTimeNumberFormat(std::u16string_view AFormat) {
  try {
    const TCompiledFormat& f = CompiledFormat(AFormat);
    for (const TSection& s : f.Sections)
      if (s.Kind == skDateTime) return true;
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace Quadrivon
