#pragma once
// Regional settings: how numbers and dates are shown to the user and read back.
// The default is an invariant English set; a host may install others.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "Quadrivon.DateSerial.hpp"

namespace Quadrivon {

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  // Patterns in the date-time pattern language of the number-format engine.
  std::u16string ShortDateFormat = u"m/d/yyyy";
  std::u16string LongDateFormat = u"dddd, mmmm d, yyyy";
  std::u16string ShortTimeFormat = u"h:mm AMPM";
  std::u16string LongTimeFormat = u"h:mm:ss AMPM";
  std::u16string TimeAMString = u"AM";
  std::u16string TimePMString = u"PM";
  std::array<std::u16string, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<std::u16string, 12> LongMonthNames{u"January",   u"February", u"March",    u"April",
                                                u"May",       u"June",     u"July",     u"August",
                                                u"September", u"October",  u"November", u"December"};
  // Sunday first.
  std::array<std::u16string, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<std::u16string, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                             u"Thursday", u"Friday", u"Saturday"};

  // The invariant English set.
  static const TFormatSettings& Invariant();
};

// The settings the model shows texts with. Defaults to TFormatSettings::Invariant().
// A host installs others at start-up, before any workbook exists; the model reads them on
// the thread that owns the workbook.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& ASettings);
// Changes with every SetFormatSettings, so caches of texts read as numbers know to start over.
uint64_t FormatSettingsGeneration() noexcept;

// A number as the user types it: optional sign, digits, the settings' decimal separator and
// an optional exponent; blanks around it are ignored. No thousands separators; a full stop
// is no decimal point where the settings use another separator. Only finite values.
bool TryReadNumber(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings = FormatSettings());
// The same over bytes, each the character of its value: ASCII text reads as its UTF-16 form
// would, and a byte past ASCII refuses the text.
bool TryReadNumber(std::string_view AAscii, double& AValue, const TFormatSettings& ASettings = FormatSettings());
// A date typed in the order of the settings' short date pattern (day, month and year parts
// split by the date separator, "/", "-" or "."; a four-digit year first is followed by the
// month and the day, "2024/01/02"; the month may be a month name; two-digit
// years 00-29 are 2000-2029, 30-99 are 1930-1999). A month name is the month wherever it stands
// ("29-Feb-1900", "Feb 29, 1900", "29 February 1900"); with a month name and one number the
// number is a day of the current year when it can be one ("5-Jul"), else the year ("Jul 2024",
// the first of the month). AValue: the date's serial in the given date system (Quadrivon.DateSerial.hpp;
// the 1900 system by default, where "2/29/1900" is 60 and "1/1/1900" is 1); dates the system
// cannot hold (before 1900, or before 1904 in the 1904 system) are refused.
bool TryReadShortDate(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings = FormatSettings());
bool TryReadShortDate(std::u16string_view AText, double& AValue, const TFormatSettings& ASettings, TDateSystem ASystem);

// A text typed into a cell read as mainstream programs read it: its number, and in AFormat the
// number-format code that shows it as typed, empty for a plain number (the cell keeps its
// format). "1,200" gives #,##0 (#,##0.00 with decimals); "12%" 0% (0.00%); "$1,200" and
// "($5.25)" the currency codes $#,##0_);[Red]($#,##0) and $#,##0.00_);[Red]($#,##0.00) (the
// other common signs, also after the number, in the same codes); "1.5E3" 0.00E+00; "1 1/2"
// and "0 3/16" # ?/? or # ??/?? by the denominator's digits; "12:30" h:mm, "12:30:45" h:mm:ss,
// with AM or PM h:mm AM/PM, 25 hours or more [h]:mm:ss; a date in the regional order or
// "2026-03-04" the regional short date; with a month name "4-Mar-2026" d-mmm-yy, "4-Mar" and
// "3/4" (a day of the current year) d-mmm, "Mar 2026" and "3/2026" mmm-yy; a date and a time
// the short date and the time's code. Dates as serials of ASystem. False for anything else.
bool TryReadTypedEntry(std::u16string_view AText, double& AValue, std::u16string& AFormat,
                       const TFormatSettings& ASettings, TDateSystem ASystem);

// TryReadTypedEntry for many texts under one copy of the settings, as an import reads its
// fields: no allocation per text, and texts that cannot be entries are refused at their first
// character. The code given in AFormat (empty for a plain number) lives as long as the reader.
class TTypedEntryReader {
 public:
  TTypedEntryReader(const TFormatSettings& ASettings, TDateSystem ASystem);
  bool Read(std::u16string_view AText, double& AValue, std::u16string_view& AFormat);

 private:
  TFormatSettings FSettings;
  TDateSystem FSystem;
  std::deque<std::u16string> FJoined;  // the date-and-time codes met so far
  // The letters A-Z that start a month name, by bit: a text starting with another letter can
  // only be an entry that starts with a month name, so it is none. Zero when a separator of the
  // settings is a letter itself.
  uint32_t FMonthInitials = 0;
};

}  // namespace Quadrivon
