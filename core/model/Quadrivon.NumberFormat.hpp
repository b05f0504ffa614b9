#pragma once
// Number-format codes of the spreadsheet file formats ("0.00", "#,##0", "m/d/yyyy", codes
// with colour brackets and several sections): the text a cell shows for a number.
// Dates and times are numbers: date serials (Quadrivon.DateSerial.hpp), the fraction the time
// of day. In the 1900 system, the default, serials 1 to 60 show as mainstream programs do: 1 is
// 1 January 1900, 60 the 29 February 1900 that never was, 0 shows as "1/0/1900". In the 1904
// system 0 is 1 January 1904 and a negative date or time shows as the positive one after a
// minus sign ("-12:00").
//
// A code is compiled once and kept in a per-thread cache keyed by the code text, so no
// locks are taken and callers on different threads never wait for each other. None of the
// functions raises: malformed codes give a defined text.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The built-in code of a format id; "General" for ids without one.
std::u16string BuiltInExcelNumberFormat(int32_t AId);

// The text of a number under a code. Non-finite numbers give the general text. General
// shows what a column of the default width shows: at most eleven characters besides the
// sign (1.234567891, 1.23457E+11), unlike the 15 digits of a number turned into text.
std::u16string FormatNumber(double AValue, std::u16string_view AFormat);
std::u16string FormatNumber(double AValue, std::u16string_view AFormat, const TFormatSettings& ASettings);
std::u16string FormatNumber(double AValue, std::u16string_view AFormat, const TFormatSettings& ASettings,
                            TDateSystem ASystem);

// FormatNumber as a formula's TEXT sees it: false, with an empty text, for a code that
// mainstream programs refuse (a section mixing digit placeholders with dates or times, such
// as "mm###") and for a date or time outside 0 (1900-01-00) to 2958465 (9999-12-31); in the
// 1904 system outside -2957003 to 2957003 (a negative one shows with a minus sign). An empty
// code gives the empty text. Without a system: the 1900 system.
bool TryFormatNumber(double AValue, std::u16string_view AFormat, std::u16string& AText);
bool TryFormatNumber(double AValue, std::u16string_view AFormat, std::u16string& AText, TDateSystem ASystem);

// The text of a cell value: numbers through FormatNumber, errors their error text, formulas
// their formula text. A text, and a boolean as "TRUE"/"FALSE", goes through the code's text
// section (the fourth section, or a last section holding "@") and is shown unchanged when
// the code has none.
std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat);
std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat, const TFormatSettings& ASettings);
std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat, const TFormatSettings& ASettings,
                               TDateSystem ASystem);

// Whether the section that applies to AValue names a colour; AColor (ARGB) is the last one
// named, FF000000 when none.
bool NumberFormatColor(double AValue, std::u16string_view AFormat, uint32_t& AColor);

// For a section with a repeat fill ("*x"): the shown text before and after the fill. The
// renderer draws ALeft at the cell's left edge and ARight at its right edge. False, with
// both texts empty, when the section has no fill.
bool TryFormatNumberFillSplit(double AValue, std::u16string_view AFormat, std::u16string& ALeft,
                              std::u16string& ARight);
bool TryFormatNumberFillSplit(double AValue, std::u16string_view AFormat, std::u16string& ALeft, std::u16string& ARight,
                              const TFormatSettings& ASettings);

// True when the code, trimmed, is exactly "@" or "Text" in any letter case.
bool IsTextNumberFormat(std::u16string_view AFormat);

// True when any section of the code shows a date or a time (brackets, quoted and escaped
// text do not count): "m/d/yyyy", "[$-409]h:mm AM/PM", "[h]:mm:ss"; not "[Red]General".
bool IsDateTimeNumberFormat(std::u16string_view AFormat);

}  // namespace Quadrivon
