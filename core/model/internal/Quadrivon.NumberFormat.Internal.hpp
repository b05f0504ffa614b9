#pragma once
// The compiled form of a number format code and the steps that share it (not part of the
// module's interface): Quadrivon.NumberFormat.Compile.cpp turns a code into sections of items,
// .Render.cpp renders a number or a text with one section, and Quadrivon.NumberFormat.cpp
// chooses the section, keeps the per-thread cache of compiled codes and holds the public functions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.NumberFormat.hpp"

namespace Quadrivon::NumberFormatDetail {

enum TItemKind : uint8_t {
  ikLiteral,
  ikDigit,
  ikDecimalPoint,
  ikExponent,
  ikFill,
  ikGeneral,
  ikText,
  ikYear2,
  ikYear4,
  ikBuddhistYear2,
  ikBuddhistYear4,
  ikMonthOrMinute,
  ikMonth,
  ikMonth2,
  ikMonthShort,
  ikMonthLong,
  ikMonthLetter,
  ikDay,
  ikDay2,
  ikDayShort,
  ikDayLong,
  ikHour,
  ikHour2,
  ikMinute,
  ikMinute2,
  ikSecond,
  ikSecond2,
  ikSubSecond,
  ikMillis,
  ikMillis3,
  ikAmPm,
  ikAmPmRegional,
  ikElapsedHours,
  ikElapsedMinutes,
  ikElapsedSeconds,
  ikShortDate,
  ikLongDate,
  ikShortTime,
  ikLongTime,
  ikDateTimeC,
  ikDateSep,
  ikTimeSep
};

// Where a digit placeholder belongs.
enum TZone : uint8_t { zInt, zFrac, zExp, zNumerator, zDenominator };

struct TItem {
  TItemKind Kind = ikLiteral;
  char16_t Char = 0;  // placeholder, exponent sign or fill character
  uint8_t Zone = zInt;
  uint16_t Count = 0;    // run length: digits of sub-seconds, width of elapsed units
  std::u16string Text;   // literal text; the before-noon text of AM/PM
  std::u16string Text2;  // the after-noon text of AM/PM
};

enum TSectionKind : uint8_t { skNumber, skFraction, skDateTime, skGeneral, skText, skEmpty };
enum TConditionOp : uint8_t { coNone, coEq, coNe, coLt, coLe, coGt, coGe };

struct TSection {
  TSectionKind Kind = skEmpty;
  std::vector<TItem> Items;
  bool HasColor = false;
  uint32_t Color = 0xFF000000u;
  TConditionOp Op = coNone;
  double Bound = 0;
  // Numbers.
  int IntDigits = 0;
  int FracDigits = 0;
  int Scale10 = 0;  // percent signs add 2, scaling commas take 3
  bool Grouping = false;
  bool Scientific = false;
  bool HasPlaceholders = false;
  uint16_t ZoneCount[5] = {};  // placeholders per zone
  std::u16string FracChars;    // the fraction placeholders, left to right
  // Fractions: items [FracFirst, FracLast) are the fraction proper, blanked when it is zero;
  // [GapFirst, FracFirst) the text between the whole part and the numerator.
  bool HasIntPart = false;
  std::size_t GapFirst = 0;
  bool FixedDenominator = false;
  int64_t MaxDenominator = 9;
  std::size_t FracFirst = 0;
  std::size_t FracLast = 0;
  // Dates and times.
  int SubSecondDigits = 0;
  bool TwelveHour = false;
  bool Hijri = false;    // "B2": years, months and days of the Hijri calendar
  bool Refused = false;  // a code mainstream programs do not accept
  bool Malformed = false;  // so far from any form that the whole code shows as General
};

enum TCodeKind : uint8_t { ckGeneral, ckAtText, ckSections };

struct TCompiledFormat {
  TCodeKind Kind = ckSections;
  std::vector<TSection> Sections;  // the sections for numbers (at most three)
  bool HasTextSection = false;
  TSection TextSection;
  bool HasConditions = false;
  bool Refused = false;  // a section is one mainstream programs do not accept
};

// ---- compiling (Quadrivon.NumberFormat.Compile.cpp) ----

std::unique_ptr<const TCompiledFormat> CompileCode(std::u16string_view ACode);

// ---- rendering (Quadrivon.NumberFormat.Render.cpp) ----

struct TRender {
  const TFormatSettings& Settings;
  std::u16string& Out;
  TDateSystem DateSystem = ds1900;
  std::ptrdiff_t FillPos = -1;
  int Depth = 0;  // nesting of the regional patterns (c, t), which may not nest further
  bool DateOutOfRange = false;
};

// Each appends to R.Out. A number with a section of numbers; false when it shows no digit.
bool RenderNumber(TRender& R, const TSection& S, double A);
// A number with a section of fractions; false when it cannot be shown as one (AIsZero: the
// fraction part is zero).
bool RenderFraction(TRender& R, const TSection& S, double A, bool& AIsZero);
void RenderDate(TRender& R, const TSection& S, double AValue);
std::u16string GeneralDisplayText(double AValue, const TFormatSettings& AFs);
void RenderGeneralSection(TRender& R, const TSection& S, double A, std::u16string_view AText, bool AIsText);

// ---- the cache (Quadrivon.NumberFormat.cpp) ----

// The compiled code of a regional pattern met while rendering another code.
const TCompiledFormat* NestedFormat(std::u16string_view ACode);

}  // namespace Quadrivon::NumberFormatDetail
