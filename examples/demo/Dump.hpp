#pragma once
// The demo's text dump of a workbook: one line per non-empty cell, six tab-separated columns
// (sheet, address, kind, value, formula, display text).

#include <cstdio>
#include <string>

#include "Quadrivon.Workbook.hpp"

namespace Demo {

// The longest text a cell can hold; a dump shows no more of any text.
inline constexpr std::size_t MaxDumpTextLength = 32767;

// AText with every unit a terminal must never be handed as it stands (control characters, C0 and
// C1, so no escape sequence; the marks that reorder bidirectional text; halves of surrogate pairs)
// written "\uXXXX". With ADumpEscapes, tab, line feed, carriage return, backslash and NUL become
// \t, \n, \r, \\ and \0; without, tab and line feed stay as they are.
std::u16string EscapeUnsafeUnits(std::u16string_view AText, bool ADumpEscapes);

// AText for a terminal line: everything EscapeUnsafeUnits escapes, and also every character that
// shows nothing, breaks a line or passes for a plain space (U+2028, U+200B, U+2060, U+FEFF,
// U+00AD, U+3164, U+0600, U+1680, the tag characters, variation selectors and the like; the
// assistant's one rule, QuadrivonAIMustEscape) written "\uXXXX" ("\U000E0041" beyond the first
// plane). With AKeepLineBreaks, line feed and tab stay; without, they are escaped too, so that
// the text stays on the one line it is given.
std::u16string EscapeTerminalText(std::u16string_view AText, bool AKeepLineBreaks);

// EscapeUnsafeUnits with the dump's escapes; only the first MaxDumpTextLength code units are shown.
std::string EscapeDumpText(std::u16string_view AText);
void DumpWorkbook(const Quadrivon::TWorkbook& AWorkbook, std::FILE* AOut);

struct TWorkbookCounts {
  int Sheets = 0;
  long long Cells = 0;
  long long Formulas = 0;
};
TWorkbookCounts CountWorkbook(const Quadrivon::TWorkbook& AWorkbook);

}  // namespace Demo
