#include "Quadrivon.FormatSettings.hpp"

#include <cmath>
#include <memory>
#include <vector>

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

// Days of the proleptic Gregorian calendar counted from 1 March of year 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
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

std::vector<std::u16string_view> SplitDateParts(std::u16string_view AText, char16_t ASeparator) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= AText.size(); ++i) {
    const bool atEnd = i == AText.size();
    if (atEnd || AText[i] == ASeparator || AText[i] == u'/' || AText[i] == u'-' || AText[i] == u'.') {
      parts.push_back(TrimBlanks(AText.substr(start, i - start)));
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

}  // namespace

bool TryReadShortDate(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings) {
  const std::vector<std::u16string_view> parts = SplitDateParts(TrimBlanks(AText), ASettings.DateSeparator);
  if (parts.size() != 3) return false;
  const std::u16string order = DatePartOrder(ASettings.ShortDateFormat);
  int64_t day = 0, month = 0, year = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::u16string_view part = parts[i];
    if (part.empty() || part[0] == u'+' || part[0] == u'-') return false;
    bool ok = order[i] == u'm' ? ReadMonth(part, ASettings, month)
                               : TryParseInt64(part, order[i] == u'd' ? day : year);
    if (!ok) return false;
    if (order[i] == u'y' && part.size() <= 2) year += year < 30 ? 2000 : 1900;
  }
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)))
    return false;
  AValue = static_cast<double>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
  return true;
}

}  // namespace Quadrivon
