// ISO 8601 date-time text read as date serials, for the file readers.

#include <array>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Unsigned decimal digits, between AMin and AMax of them.
bool ReadDigits(std::u16string_view AText, size_t AMin, size_t AMax, int32_t& AValue) {
  // The callers allow at most nine digits, so the sum stays below the int32_t limit. Signs and
  // blanks are refused; after a failure AValue may hold a partial number.
  if (AText.size() < AMin || AText.size() > AMax) return false;
  AValue = 0;
  for (char16_t c : AText) {
    if (c < u'0' || c > u'9') return false;
    AValue = AValue * 10 + (c - u'0');
  }
  return true;
}

// "yyyy-mm-dd" (one to four year digits, one or two for month and day) as a date serial.
bool TryParseIsoDate(std::u16string_view AText, TDateSystem ASystem, double& ADate) {
  const size_t first = AText.find(u'-');
  const size_t second = first == std::u16string_view::npos ? first : AText.find(u'-', first + 1);
  if (second == std::u16string_view::npos) return false;
  int32_t year = 0, month = 0, day = 0;
  if (!ReadDigits(AText.substr(0, first), 1, 4, year) ||
      !ReadDigits(AText.substr(first + 1, second - first - 1), 1, 2, month) ||
      !ReadDigits(AText.substr(second + 1), 1, 2, day))
    return false;
  // The month is checked before DaysInMonth is asked about it.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month, ASystem)) return false;
  ADate = static_cast<double>(SerialFromDate(year, month, day, ASystem));
  return true;
}

// "hh:nn", "hh:nn:ss" or "hh:nn:ss.fff" as a fraction of a day.
bool TryParseIsoTime(std::u16string_view AText, double& ATime) {
  double fraction = 0;
  if (const size_t dot = AText.find(u'.'); dot != std::u16string_view::npos) {
    int32_t ignored = 0;
    // The digits are checked first, so TryParseDouble sees no sign or exponent; ".25" is then read
    // as "0.25".
    if (!ReadDigits(AText.substr(dot + 1), 1, 9, ignored) ||
        !TryParseDouble(u"0" + std::u16string(AText.substr(dot)), fraction))
      return false;
    AText = AText.substr(0, dot);
  }
  std::array<int32_t, 3> parts{0, 0, 0};
  size_t count = 0;
  for (;;) {
    const size_t colon = AText.find(u':');
    // The count is tested before parts is indexed, so a fourth part fails instead of writing past
    // the array.
    if (count == parts.size() || !ReadDigits(AText.substr(0, colon), 1, 2, parts[count])) return false;
    ++count;
    if (colon == std::u16string_view::npos) break;
    AText = AText.substr(colon + 1);
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  // "06:30" gives 23400 / 86400, about 0.2708; missing seconds stay 0.
  ATime = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2] + fraction) / 86400.0;
  return true;
}

}  // namespace

// Splits at "T", or else at the first blank, and adds the day fraction to the serial: a time of
// 06:00:00 adds 0.25. ADateTime is 0 whenever the result is false.
bool OdsParseDateValue(std::u16string_view AText, double& ADateTime, TDateSystem ASystem) {
  ADateTime = 0;
  const std::u16string_view text = TrimBlanks(AText);
  if (text.empty()) return false;
  size_t split = text.find(u'T');
  if (split == std::u16string_view::npos) split = text.find(u' ');
  double date = 0;
  if (split == std::u16string_view::npos) {
    if (!TryParseIsoDate(text, ASystem, date)) return false;
    ADateTime = date;
    return true;
  }
  std::u16string_view time = text.substr(split + 1);
  // The zone mark is dropped without converting the time.
  if (!time.empty() && (time.back() == u'Z' || time.back() == u'z')) time.remove_suffix(1);
  if (!TryParseIsoDate(text.substr(0, split), ASystem, date)) return false;
  double fraction = 0;
  // Only the date part can fail the call: an unreadable time leaves the bare date and the result
  // is still true.
  if (!time.empty() && !SameTextAscii(time, u"00:00:00") && TryParseIsoTime(time, fraction)) date += fraction;
  ADateTime = date;
  return true;
}

}  // namespace Quadrivon
