#include "Quadrivon.FormatSettings.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <type_traits>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Model.Internal.hpp"

namespace Quadrivon {

const TFormatSettings& TFormatSettings::Invariant() {
  static const TFormatSettings settings;
  return settings;
}

namespace {
std::unique_ptr<TFormatSettings>& CurrentSettings() {
  static std::unique_ptr<TFormatSettings> current;
  return current;
}
}  // namespace

const TFormatSettings& FormatSettings() {
  const auto& current = CurrentSettings();
  return current ? *current : TFormatSettings::Invariant();
}

namespace {
uint64_t SettingsGeneration = 0;
}  // namespace

void SetFormatSettings(const TFormatSettings& ASettings) {
  CurrentSettings() = std::make_unique<TFormatSettings>(ASettings);
  ++SettingsGeneration;
}

uint64_t FormatSettingsGeneration() noexcept { return SettingsGeneration; }

namespace {
// TryReadNumber over UTF-16 units or bytes: a byte is the character of its value.
template <class TChar>
bool ReadNumberText(std::basic_string_view<TChar> AText, double& AValue, char16_t ASeparator) {
  const auto unit = [&](std::size_t AIndex) -> char16_t {
    return static_cast<std::make_unsigned_t<TChar>>(AText[AIndex]);
  };
  std::size_t first = 0, last = AText.size();
  while (first < last && unit(first) <= u' ') ++first;
  while (last > first && unit(last - 1) <= u' ') --last;
  char buf[400];
  if (first == last || last - first >= sizeof(buf)) return false;
  // A finite number starts with a digit, a sign or the decimal separator: texts are refused here.
  const char16_t lead = unit(first);
  if (!((lead >= u'0' && lead <= u'9') || lead == u'-' || lead == u'+' || lead == ASeparator)) return false;
  // Bytes under the full stop as decimal point are read as they stand; a byte past ASCII is
  // refused there as well.
  if constexpr (sizeof(TChar) == 1)
    if (ASeparator == u'.') {
      double v = 0;
      if (!TryParseDouble(AText.substr(first, last - first), v) || !std::isfinite(v)) return false;
      AValue = v;
      return true;
    }
  for (std::size_t i = first; i < last; ++i) {
    char16_t c = unit(i);
    if constexpr (sizeof(TChar) == 1)
      if (c >= 0x80) return false;  // a byte of a longer character
    if (c == ASeparator) {
      c = u'.';
    } else if (c == u'.' || c >= 0x80) {
      return false;  // a full stop is no decimal point where the settings use another one
    }
    buf[i - first] = static_cast<char>(c);
  }
  double v = 0;
  if (!TryParseDouble(std::string_view(buf, last - first), v) || !std::isfinite(v)) return false;
  AValue = v;
  return true;
}
}  // namespace

bool TryReadNumber(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings) {
  return ReadNumberText(AText, AValue, ASettings.DecimalSeparator);
}

bool TryReadNumber(std::string_view AAscii, double& AValue, const TFormatSettings& ASettings) {
  return ReadNumberText(AAscii, AValue, ASettings.DecimalSeparator);
}

namespace {

// The serial of a day the calendar has, in the years 1900-9999 that the system holds.
bool ReadCalendarDate(int64_t AYear, int64_t AMonth, int64_t ADay, TDateSystem ASystem, double& AValue) {
  if (AYear < 1900 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 ||
      ADay > DaysInMonth(AYear, AMonth, ASystem))
    return false;
  const int64_t serial = SerialFromDate(AYear, AMonth, ADay, ASystem);
  if (!IsSerialInRange(serial, ASystem)) return false;
  AValue = static_cast<double>(serial);
  return true;
}

// 'd', 'm' and 'y' in the order the pattern first names them; m/d/y when it names fewer.
std::u16string DatePartOrder(std::u16string_view APattern) {
  std::u16string order;
  for (char16_t c : APattern) {
    c = AsciiLower(c);
    if ((c == u'd' || c == u'm' || c == u'y') && order.find(c) == std::u16string::npos) order.push_back(c);
  }
  return order.size() == 3 ? order : u"mdy";
}

bool HasLetter(std::u16string_view AText) {
  for (char16_t c : AText)
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80) return true;
  return false;
}

// The parts between date separators. A date that names its month ("29 Feb 1900", "Feb 29, 1900")
// may also part at blanks and commas. Only the first few are kept: no date has more than three.
struct TDateTextParts {
  static constexpr std::size_t Kept = 4;
  std::u16string_view Items[Kept];
  std::size_t Count = 0;
  std::size_t size() const noexcept { return Count; }
  std::u16string_view operator[](std::size_t AIndex) const noexcept { return Items[AIndex]; }
};

// AMost: stop once that many parts are found.
TDateTextParts SplitDateParts(std::u16string_view AText, char16_t ASeparator, std::size_t AMost = SIZE_MAX) {
  const bool named = HasLetter(AText);
  TDateTextParts parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= AText.size(); ++i) {
    const bool atEnd = i == AText.size();
    const char16_t c = atEnd ? u'\0' : AText[i];
    const bool blank = named && (c == u' ' || c == u',');
    if (atEnd || blank || c == ASeparator || c == u'/' || c == u'-' || c == u'.') {
      const std::u16string_view part = TrimBlanks(AText.substr(start, i - start));
      // Blanks and commas around a separator part nothing.
      if (!(named && part.empty() && (blank || (i > 0 && (AText[i - 1] == u' ' || AText[i - 1] == u','))))) {
        if (parts.Count < TDateTextParts::Kept) parts.Items[parts.Count] = part;
        if (++parts.Count == AMost) break;
      }
      start = i + 1;
    }
  }
  return parts;
}

bool ReadMonth(std::u16string_view APart, const TFormatSettings& ASettings, int64_t& AMonth) {
  if (TryParseInt64(APart, AMonth)) return true;
  for (int i = 0; i < 12; ++i) {
    if (SameTextAscii(APart, ASettings.ShortMonthNames[i]) || SameTextAscii(APart, ASettings.LongMonthNames[i])) {
      AMonth = i + 1;
      return true;
    }
  }
  return false;
}

bool IsMonthName(std::u16string_view APart, const TFormatSettings& ASettings) {
  if (APart.empty()) return false;
  bool named = false;
  for (int i = 0; i < 12 && !named; ++i)
    named =
        (APart.size() == ASettings.ShortMonthNames[i].size() && SameTextAscii(APart, ASettings.ShortMonthNames[i])) ||
        (APart.size() == ASettings.LongMonthNames[i].size() && SameTextAscii(APart, ASettings.LongMonthNames[i]));
  int64_t ignored = 0;
  return named && !TryParseInt64(APart, ignored);
}

// A month name with one number: the day of that month in the current year when the number can
// be one ("5-Jul", "Jul 5"), else the year, on the month's first day ("Jul 2024", "Jul-99").
bool TryReadTwoPartDate(const TDateTextParts& AParts, const TFormatSettings& ASettings, TDateSystem ASystem,
                        double& AValue) {
  const bool monthFirst = IsMonthName(AParts[0], ASettings);
  if (!monthFirst && !IsMonthName(AParts[1], ASettings)) return false;
  const std::u16string_view number = AParts[monthFirst ? 1 : 0];
  int64_t month = 0, n = 0;
  if (number.empty() || number.size() > 4 || number[0] == u'+' || number[0] == u'-' || !TryParseInt64(number, n) ||
      !ReadMonth(AParts[monthFirst ? 0 : 1], ASettings, month))
    return false;
  int64_t year = 0, day = 1;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t thisYear = local.tm_year + 1900;
  if (number.size() <= 2 && n >= 1 && n <= DaysInMonth(thisYear, month, ASystem)) {
    year = thisYear;
    day = n;
  } else {
    year = number.size() <= 2 ? n + (n < 30 ? 2000 : 1900) : n;
  }
  if (year < 1900 || year > 9999) return false;
  const int64_t serial = SerialFromDate(year, month, day, ASystem);
  if (!IsSerialInRange(serial, ASystem)) return false;
  AValue = static_cast<double>(serial);
  return true;
}

}  // namespace

bool TryReadShortDate(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings) {
  return TryReadShortDate(AText, AValue, ASettings, ds1900);
}

bool TryReadShortDate(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings,
                      TDateSystem ASystem) {
  const TDateTextParts parts = SplitDateParts(TrimBlanks(AText), ASettings.DateSeparator);
  if (parts.size() == 2 && !TryReadTwoPartDate(parts, ASettings, ASystem, AValue)) return false;
  if (parts.size() == 2) return true;
  if (parts.size() != 3) return false;
  std::u16string order = DatePartOrder(ASettings.ShortDateFormat);
  // A four-digit number first is the year, then the month and the day ("2024/01/02").
  int64_t ignored = 0;
  if (parts[0].size() == 4 && parts[0][0] != u'+' && parts[0][0] != u'-' && TryParseInt64(parts[0], ignored) &&
      !IsMonthName(parts[1], ASettings) && !IsMonthName(parts[2], ASettings))
    order = u"ymd";
  // A month written as a name is the month wherever it stands ("29-Feb-1900" under m/d/y); the
  // day and the year keep their order around it.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!IsMonthName(parts[i], ASettings)) continue;
    std::u16string rest;
    for (char16_t c : order)
      if (c != u'm') rest.push_back(c);
    rest.insert(i, 1, u'm');
    order = rest;
    break;
  }
  int64_t day = 0, month = 0, year = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::u16string_view part = parts[i];
    if (part.empty() || part[0] == u'+' || part[0] == u'-') return false;
    bool ok = order[i] == u'm' ? ReadMonth(part, ASettings, month) : TryParseInt64(part, order[i] == u'd' ? day : year);
    if (!ok) return false;
    if (order[i] == u'y' && part.size() <= 2) year += year < 30 ? 2000 : 1900;
  }
  return ReadCalendarDate(year, month, day, ASystem, AValue);
}

// ---- Typed entries.

namespace {

constexpr char16_t CurrencySigns[] = {u'$', u'\u20AC', u'\u00A3', u'\u00A5'};

bool IsCurrencySign(char16_t C) noexcept {
  return std::find(std::begin(CurrencySigns), std::end(CurrencySigns), C) != std::end(CurrencySigns);
}

// What a typed number showed besides its digits.
struct TTypedNumberMarks {
  bool Grouped = false;
  bool Decimals = false;
  bool Percent = false;
  bool Exponent = false;
  char16_t Currency = 0;
};

// Digits with thousands separators in groups of three after the first; advances APos.
bool ReadGroupedDigits(std::u16string_view AText, std::size_t& APos, char16_t AThousands, std::string& AOut,
                       bool& AGrouped) {
  std::size_t group = 0;
  const std::size_t start = APos;
  for (; APos < AText.size(); ++APos) {
    const char16_t c = AText[APos];
    if (IsAsciiDigit(c)) {
      AOut.push_back(static_cast<char>(c));
      ++group;
    } else if (c == AThousands && AThousands != 0 && APos > start && APos + 1 < AText.size() &&
               IsAsciiDigit(AText[APos + 1])) {
      if (AGrouped ? group != 3 : group > 3) return false;
      AGrouped = true;
      group = 0;
    } else {
      break;
    }
  }
  return !AGrouped || group == 3;
}

// A sign or accounting parentheses, a currency sign before or after, grouped digits, decimals,
// an exponent and a trailing percent.
bool ReadTypedNumber(std::u16string_view AText, const TFormatSettings& AFs, double& AValue, TTypedNumberMarks& AMarks) {
  std::u16string_view s = TrimBlanks(AText);
  if (s.size() >= 2 && IsCurrencySign(s.back()) && !IsCurrencySign(s.front())) {
    AMarks.Currency = s.back();
    s = TrimBlanks(s.substr(0, s.size() - 1));
  }
  bool negative = false;
  if (s.size() >= 2 && s.front() == u'(' && s.back() == u')') {
    negative = true;
    s = TrimBlanks(s.substr(1, s.size() - 2));
  }
  std::size_t pos = 0;
  auto skipCurrency = [&] {
    if (pos < s.size() && IsCurrencySign(s[pos]) && AMarks.Currency == 0) AMarks.Currency = s[pos++];
  };
  skipCurrency();
  if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
    if (negative && s[pos] == u'-') return false;
    negative = negative || s[pos] == u'-';
    ++pos;
  }
  skipCurrency();
  std::string clean;
  const char16_t thousands = AFs.ThousandSeparator == AFs.DecimalSeparator ? u'\0' : AFs.ThousandSeparator;
  if (!ReadGroupedDigits(s, pos, thousands, clean, AMarks.Grouped)) return false;
  if (pos < s.size() && s[pos] == AFs.DecimalSeparator) {
    clean.push_back('.');
    for (++pos; pos < s.size() && IsAsciiDigit(s[pos]); ++pos) {
      clean.push_back(static_cast<char>(s[pos]));
      AMarks.Decimals = true;
    }
  }
  if (clean.empty() || clean == ".") return false;
  if (pos < s.size() && (s[pos] == u'e' || s[pos] == u'E')) {
    std::size_t p = pos + 1;
    clean.push_back('e');
    if (p < s.size() && (s[p] == u'+' || s[p] == u'-')) clean.push_back(static_cast<char>(s[p++]));
    const std::size_t digits = p;
    for (; p < s.size() && IsAsciiDigit(s[p]); ++p) clean.push_back(static_cast<char>(s[p]));
    if (p == digits) return false;
    AMarks.Exponent = true;
    pos = p;
  }
  if (pos < s.size() && s[pos] == u'%') {
    AMarks.Percent = true;
    ++pos;
  }
  if (pos != s.size()) return false;
  double value = 0.0;
  if (!TryParseDouble(std::string_view(clean), value)) return false;
  if (AMarks.Percent) value /= 100.0;
  AValue = negative ? -value : value;
  return std::isfinite(AValue);
}

// The currency codes of every sign, without and with decimals, made once.
const std::array<std::u16string, 2 * std::size(CurrencySigns)>& CurrencyFormats() {
  static const std::array<std::u16string, 2 * std::size(CurrencySigns)> formats = [] {
    std::array<std::u16string, 2 * std::size(CurrencySigns)> out;
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::u16string sign(1, CurrencySigns[k / 2]);
      const std::u16string digits = k % 2 ? u"#,##0.00" : u"#,##0";
      out[k] = sign + digits + u"_);[Red](" + sign + digits + u")";
    }
    return out;
  }();
  return formats;
}

std::u16string_view TypedNumberFormat(const TTypedNumberMarks& AMarks) {
  if (AMarks.Exponent) return u"0.00E+00";
  if (AMarks.Percent) return AMarks.Decimals ? u"0.00%" : u"0%";
  if (AMarks.Currency != 0) {
    const std::size_t sign = static_cast<std::size_t>(
        std::find(std::begin(CurrencySigns), std::end(CurrencySigns), AMarks.Currency) - std::begin(CurrencySigns));
    return CurrencyFormats()[2 * sign + (AMarks.Decimals ? 1 : 0)];
  }
  if (AMarks.Grouped) return AMarks.Decimals ? u"#,##0.00" : u"#,##0";
  return {};
}

bool ReadDigitsOnly(std::u16string_view AText, int64_t& AValue, std::size_t AMaxDigits) {
  if (AText.empty() || AText.size() > AMaxDigits) return false;
  for (char16_t c : AText)
    if (!IsAsciiDigit(c)) return false;
  return TryParseInt64(AText, AValue);
}

// "1 1/2", "-2 3/4", "0 3/16": a whole number, blanks and a proper fraction.
bool ReadTypedFraction(std::u16string_view AText, double& AValue, std::u16string_view& AFormat) {
  std::u16string_view s = AText;
  bool negative = false;
  if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  const std::size_t blank = s.find(u' ');
  const std::size_t bar = s.find(u'/');
  if (blank == std::u16string_view::npos || bar == std::u16string_view::npos || bar < blank) return false;
  int64_t whole = 0, num = 0, den = 0;
  if (!ReadDigitsOnly(s.substr(0, blank), whole, 15)) return false;
  const std::u16string_view fraction = TrimBlanks(s.substr(blank));
  const std::size_t fractionBar = fraction.find(u'/');
  const std::u16string_view denText = fraction.substr(fractionBar + 1);
  if (!ReadDigitsOnly(fraction.substr(0, fractionBar), num, 9) || !ReadDigitsOnly(denText, den, 9) || den == 0 ||
      num >= den)
    return false;
  AValue = static_cast<double>(whole) + static_cast<double>(num) / static_cast<double>(den);
  if (negative) AValue = -AValue;
  AFormat = den < 10 ? u"# ?/?" : den < 100 ? u"# ?\?/??" : u"# ?\?\?/???";
  return true;
}

// "h:mm", "h:mm:ss" with a fraction of seconds, an "AM" or "PM" after them.
bool ReadTypedTime(std::u16string_view AText, double& AValue, std::u16string_view& AFormat) {
  std::u16string_view s = AText;
  int meridiem = 0;  // 1 before noon, 2 after
  if (s.size() > 2) {
    const std::u16string_view tail = s.substr(s.size() - 2);
    if (SameTextAscii(tail, u"AM") || SameTextAscii(tail, u"PM")) {
      meridiem = SameTextAscii(tail, u"AM") ? 1 : 2;
      s = TrimBlanks(s.substr(0, s.size() - 2));
    }
  }
  const std::size_t c1 = s.find(u':');
  if (c1 == std::u16string_view::npos) return false;
  const std::size_t c2 = s.find(u':', c1 + 1);
  int64_t h = 0, m = 0;
  if (!ReadDigitsOnly(s.substr(0, c1), h, 4)) return false;
  const std::u16string_view minutes =
      s.substr(c1 + 1, c2 == std::u16string_view::npos ? std::u16string_view::npos : c2 - c1 - 1);
  if (minutes.size() != 2 || !ReadDigitsOnly(minutes, m, 2) || m > 59) return false;
  double seconds = 0.0;
  if (c2 != std::u16string_view::npos) {
    const std::u16string_view sec = s.substr(c2 + 1);
    if (sec.size() < 2 || !IsAsciiDigit(sec[0]) || !IsAsciiDigit(sec[1]) || !TryParseDouble(sec, seconds) ||
        !(seconds >= 0.0 && seconds < 60.0))
      return false;
  }
  if (meridiem != 0) {
    if (h < 1 || h > 12) return false;
    h = h % 12 + (meridiem == 2 ? 12 : 0);
  }
  AValue = (static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 + seconds) / 86400.0;
  const bool withSeconds = c2 != std::u16string_view::npos;
  if (meridiem != 0) AFormat = withSeconds ? u"h:mm:ss AM/PM" : u"h:mm AM/PM";
  else if (h >= 24) AFormat = u"[h]:mm:ss";
  else AFormat = withSeconds ? u"h:mm:ss" : u"h:mm";
  return true;
}

int64_t CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Two numbers: a month and a day of the current year in the regional order ("3/4"), or a month
// and a year of four digits ("3/2026", the first of the month).
bool ReadNumericTwoPartDate(const TDateTextParts& AParts, const TFormatSettings& ASettings, TDateSystem ASystem,
                            double& AValue, std::u16string_view& AFormat) {
  int64_t a = 0, b = 0;
  if (!ReadDigitsOnly(AParts[0], a, 2) || !ReadDigitsOnly(AParts[1], b, 4)) return false;
  int64_t year = CurrentYear(), month = 0, day = 1;
  if (AParts[1].size() == 4) {
    month = a;
    year = b;
    AFormat = u"mmm-yy";
  } else {
    if (AParts[1].size() > 2) return false;
    const bool dayFirst =
        DatePartOrder(ASettings.ShortDateFormat).find(u'd') < DatePartOrder(ASettings.ShortDateFormat).find(u'm');
    month = dayFirst ? b : a;
    day = dayFirst ? a : b;
    AFormat = u"d-mmm";
  }
  return ReadCalendarDate(year, month, day, ASystem, AValue);
}

// "2026-07-27" or "2026-7-5": four digits, one or two, one or two, read straight as
// TryReadShortDate reads them in the year-month-day order. False for any other shape (which may
// still be a date) and for a day the calendar does not have.
bool ReadIsoDate(std::u16string_view AText, TDateSystem ASystem, double& AValue) {
  const auto digits = [&](std::size_t AFrom, std::size_t ACount, int64_t& AOut) {
    AOut = 0;
    for (std::size_t i = AFrom; i < AFrom + ACount; ++i) {
      if (i >= AText.size() || !IsAsciiDigit(AText[i])) return false;
      AOut = AOut * 10 + (AText[i] - u'0');
    }
    return true;
  };
  int64_t year = 0, month = 0, day = 0;
  if (!digits(0, 4, year) || AText[4] != u'-') return false;
  const std::size_t second = AText.find(u'-', 5);
  if (second == std::u16string_view::npos || second < 6 || second > 7 || AText.size() <= second + 1 ||
      AText.size() > second + 3 || !digits(5, second - 5, month) || !digits(second + 1, AText.size() - second - 1, day))
    return false;
  return ReadCalendarDate(year, month, day, ASystem, AValue);
}

// A date alone: its serial and the code that shows it as it was written.
bool ReadTypedDate(std::u16string_view AText, const TFormatSettings& ASettings, TDateSystem ASystem, double& AValue,
                   std::u16string_view& AFormat) {
  // No date holds a colon where the colon separates no dates: "2026-07-27 10:00" is a date and a time.
  if (ASettings.DateSeparator != u':' && AText.find(u':') != std::u16string_view::npos) return false;
  if (AText.size() >= 8 && AText[4] == u'-' && IsAsciiDigit(AText[0])) {
    if (ReadIsoDate(AText, ASystem, AValue)) {
      AFormat = ASettings.ShortDateFormat;
      return true;
    }
    static const TFormatSettings iso = [] {
      TFormatSettings settings = TFormatSettings::Invariant();
      settings.ShortDateFormat = u"yyyy-mm-dd";
      settings.DateSeparator = u'-';
      return settings;
    }();
    if (TryReadShortDate(AText, AValue, iso, ASystem)) {
      AFormat = ASettings.ShortDateFormat;
      return true;
    }
  }
  const TDateTextParts parts = SplitDateParts(AText, ASettings.DateSeparator);
  // Two numbers part only at the regional date separator, "/" or "-": "3.5" is no date where
  // the full stop separates no dates.
  if (parts.size() == 2 && !HasLetter(AText))
    return (ASettings.DateSeparator == u'.' || AText.find(u'.') == std::u16string_view::npos) &&
           ReadNumericTwoPartDate(parts, ASettings, ASystem, AValue, AFormat);
  if (!TryReadShortDate(AText, AValue, ASettings, ASystem)) return false;
  if (!HasLetter(AText)) AFormat = ASettings.ShortDateFormat;
  else if (parts.size() == 3) AFormat = u"d-mmm-yy";
  else {
    // A month name with one number: a day of this year ("4-Mar"), else a year ("Mar 2026").
    const TCivilDate date = DateFromSerial(static_cast<int64_t>(AValue), ASystem);
    const std::u16string_view number = IsMonthName(parts[0], ASettings) ? parts[1] : parts[0];
    int64_t n = 0;
    const bool isDay = number.size() <= 2 && TryParseInt64(number, n) && n == date.Day && date.Year == CurrentYear();
    AFormat = isDay ? u"d-mmm" : u"mmm-yy";
  }
  return true;
}

}  // namespace

namespace {

// Whether a typed number, fraction, time or date without a month name can start with AFirst.
bool StartsLikeNumber(char16_t AFirst, const TFormatSettings& ASettings) noexcept {
  return IsAsciiDigit(AFirst) || AFirst == u'+' || AFirst == u'-' || AFirst == u'(' || IsCurrencySign(AFirst) ||
         AFirst == ASettings.DecimalSeparator;
}

// A typed entry's value, and the code that shows it in one or two pieces (a date and a time,
// joined by a blank); the pieces are literals or the settings' own pattern.
bool ReadTypedEntry(std::u16string_view AText, const TFormatSettings& ASettings, TDateSystem ASystem, double& AValue,
                    std::u16string_view& AFormat, std::u16string_view& ATimeFormat) {
  const std::u16string_view text = TrimBlanks(AText);
  // Every such entry holds a digit: most texts are refused here, before any parsing.
  if (text.empty() || std::none_of(text.begin(), text.end(), IsAsciiDigit)) return false;
  // Anything else starts with a month name: a text whose first part is none ("north7",
  // "GK-9708") is no entry.
  if (!StartsLikeNumber(text[0], ASettings)) {
    const TDateTextParts first = SplitDateParts(text, ASettings.DateSeparator, 1);
    if (first.size() == 0 || !IsMonthName(first[0], ASettings)) return false;
  }
  // Four digits and a dash ("2026-07-27", "2026-07-27 10:00") make no number and no time of day,
  // nor a fraction without a slash: only the date forms are left to try.
  const bool yearFirst = text.size() >= 8 && text[4] == u'-' && ASettings.DecimalSeparator != u'-' &&
                         std::all_of(text.begin(), text.begin() + 4, IsAsciiDigit) &&
                         text.find(u'/') == std::u16string_view::npos;
  TTypedNumberMarks marks;
  double value = 0.0;
  std::u16string_view format, timeFormat;
  if (!yearFirst && ReadTypedNumber(text, ASettings, value, marks)) {
    format = TypedNumberFormat(marks);
  } else if ((!yearFirst && (ReadTypedFraction(text, value, format) || ReadTypedTime(text, value, format))) ||
             ReadTypedDate(text, ASettings, ASystem, value, format)) {
  } else {
    // A date and a time of day; the date may hold blanks itself ("Mar 4, 2026 10:00").
    bool found = false;
    for (std::size_t blank = text.rfind(u' '); !found && blank != std::u16string_view::npos && blank > 0;
         blank = text.rfind(u' ', blank - 1)) {
      double date = 0.0, time = 0.0;
      if (ReadTypedTime(TrimBlanks(text.substr(blank + 1)), time, timeFormat) &&
          ReadTypedDate(TrimBlanks(text.substr(0, blank)), ASettings, ASystem, date, format)) {
        value = date + time;
        found = true;
      }
    }
    if (!found) return false;
  }
  if (!std::isfinite(value)) return false;
  AValue = value;
  AFormat = format;
  ATimeFormat = timeFormat;
  return true;
}

}  // namespace

bool TryReadTypedEntry(std::u16string_view AText, double& AValue, std::u16string& AFormat,
                       const TFormatSettings& ASettings, TDateSystem ASystem) {
  AFormat.clear();
  try {
    std::u16string_view format, timeFormat;
    if (!ReadTypedEntry(AText, ASettings, ASystem, AValue, format, timeFormat)) return false;
    AFormat = format;
    if (!timeFormat.empty()) (AFormat += u' ') += timeFormat;
    return true;
  } catch (...) {
    AFormat.clear();
    return false;
  }
}

TTypedEntryReader::TTypedEntryReader(const TFormatSettings& ASettings, TDateSystem ASystem)
    : FSettings(ASettings), FSystem(ASystem) {
  if (IsAsciiLetter(FSettings.DecimalSeparator) || IsAsciiLetter(FSettings.DateSeparator)) return;
  uint32_t initials = 0;
  for (const auto* names : {&FSettings.ShortMonthNames, &FSettings.LongMonthNames})
    for (const std::u16string& name : *names)
      if (!name.empty() && IsAsciiLetter(name[0])) initials |= uint32_t{1} << (AsciiUpper(name[0]) - u'A');
  FMonthInitials = initials | (uint32_t{1} << 31);  // the top bit: the test is on
}

bool TTypedEntryReader::Read(std::u16string_view AText, double& AValue, std::u16string_view& AFormat) {
  if (FMonthInitials != 0) {
    std::size_t first = 0;
    while (first < AText.size() && AText[first] <= u' ') ++first;
    if (first < AText.size() && IsAsciiLetter(AText[first]) &&
        !(FMonthInitials & (uint32_t{1} << (AsciiUpper(AText[first]) - u'A'))))
      return false;
  }
  std::u16string_view format, timeFormat;
  if (!ReadTypedEntry(AText, FSettings, FSystem, AValue, format, timeFormat)) return false;
  if (timeFormat.empty()) {
    AFormat = format;
    return true;
  }
  // A date and a time: their joined code, made the first time it is met.
  const std::size_t size = format.size() + 1 + timeFormat.size();
  for (const std::u16string& joined : FJoined)
    if (joined.size() == size && joined.starts_with(format) && joined[format.size()] == u' ' &&
        joined.ends_with(timeFormat)) {
      AFormat = joined;
      return true;
    }
  std::u16string& joined = FJoined.emplace_back(format);
  (joined += u' ') += timeFormat;
  AFormat = joined;
  return true;
}

}  // namespace Quadrivon
