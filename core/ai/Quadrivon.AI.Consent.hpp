#pragma once
// What the user is shown before a tool call that reaches outside the workbook runs, and the
// characters that no text shown to the user may carry as they stand.
//
// The question names what the call will really use, read by the same rules as the tool itself
// (insert_picture fetches the first non-empty of data, file_path, url and base64, whatever the
// other keys say), in full however long, and the host of a web address apart from the address,
// before it, so that "https://good.example@evil.test/" cannot pass for good.example and no text
// inside the address can pose as the host. Every character that could hide, reorder or break
// what is shown is written as an escape.

#include <string>
#include <string_view>

#include "Quadrivon.AI.Types.hpp"

namespace Quadrivon {

// True for a character that shows nothing where text is drawn: the default-ignorable code points
// (the soft hyphen, zero-width spaces and joiners, the bidirectional marks, embeddings, overrides
// and isolates, invisible operators, variation selectors, fillers, tag characters).
bool QuadrivonAIShowsNothing(char32_t ACode) noexcept;

// True for a character a consent question or a terminal line never shows as it stands: control
// characters (C0 and C1), line and paragraph separators, every character that shows nothing, the
// other format characters (U+0600..U+0605, U+06DD, U+070F, U+0890, U+0891, U+08E2, U+110BD,
// U+110CD, U+13430..U+1343F, U+1D173..U+1D17A, U+FFF9..U+FFFB), the space characters other than
// the plain and the no-break space (U+1680, U+2000..U+200A, U+202F, U+205F, U+3000), the
// braille blank and unpaired surrogate halves.
bool QuadrivonAIMustEscape(char32_t ACode) noexcept;

// AText with each such character written "\uXXXX" ("\U000E0041" beyond the first plane). With
// AKeepLineBreaks line feed and tab stay as they are; without, the text stays on its one line.
std::u16string QuadrivonAIEscapeForDisplay(std::u16string_view AText, bool AKeepLineBreaks);

// Where the call reaches outside the workbook, on one line, every part in full and escaped, e.g.
// url on host "evil.test": https://good.example@evil.test/logo.png
// file /home/ann/logo.png; the clipboard; the printer; formula =IMPORTDATA("https://x.test/");
// target on host "x.test": https://x.test/; sheet index 2; removes the sheet's protection.
// Empty for a call that reaches nowhere; "unreadable arguments" when they are not a JSON object.
std::u16string QuadrivonAIDescribeOutsideReach(const TQuadrivonAIToolCall& ACall);

}  // namespace Quadrivon
