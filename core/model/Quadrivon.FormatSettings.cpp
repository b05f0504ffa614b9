#include "Quadrivon.FormatSettings.hpp"

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Strings.hpp"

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

bool TryReadNumber(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings) {
  std::u16string_view text = TrimBlanks(AText);
  char buf[400];
  if (text.empty() || text.size() >= sizeof(buf)) return false;
  const char16_t sep = ASettings.DecimalSeparator;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == sep) {
      c = u'.';
    } else if (c == u'.' || c >= 0x80) {
      return false;  // a full stop is no decimal point where the settings use another one
    }
    buf[i] = static_cast<char>(c);
  }
  double v = 0;
  if (!TryParseDouble(std::string_view(buf, text.size()), v) || !std::isfinite(v)) return false;
  AValue = v;
  return true;
}

namespace {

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
// may also part at blanks and commas.
std::vector<std::u16string_view> SplitDateParts(std::u16string_view AText, char16_t ASeparator) {
  const bool named = HasLetter(AText);
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= AText.size(); ++i) {
    const bool atEnd = i == AText.size();
    const char16_t c = atEnd ? u'\0' : AText[i];
    const bool blank = named && (c == u' ' || c == u',');
    if (atEnd || blank || c == ASeparator || c == u'/' || c == u'-' || c == u'.') {
      const std::u16string_view part = TrimBlanks(AText.substr(start, i - start));
      // Blanks and commas around a separator part nothing.
      if (!(named && part.empty() && (blank || (i > 0 && (AText[i - 1] == u' ' || AText[i - 1] == u',')))))
        parts.push_back(part);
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
  int64_t ignored = 0;
  return !APart.empty() && !TryParseInt64(APart, ignored) && ReadMonth(APart, ASettings, ignored);
}

// A month name with one number: the day of that month in the current year when the number can
// be one ("5-Jul", "Jul 5"), else the year, on the month's first day ("Jul 2024", "Jul-99").
bool TryReadTwoPartDate(const std::vector<std::u16string_view>& AParts, const TFormatSettings& ASettings,
                        TDateSystem ASystem, double& AValue) {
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
  std::vector<std::u16string_view> parts = SplitDateParts(TrimBlanks(AText), ASettings.DateSeparator);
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
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month, ASystem))
    return false;
  const int64_t serial = SerialFromDate(year, month, day, ASystem);
  if (!IsSerialInRange(serial, ASystem)) return false;
  AValue = static_cast<double>(serial);
  return true;
}

}  // namespace Quadrivon
