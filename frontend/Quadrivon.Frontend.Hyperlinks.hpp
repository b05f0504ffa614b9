#pragma once
// How a control treats a hyperlink target before anything is handed to the desktop: http, https
// and mailto open at once, "#..." links go to a place in the workbook, any other URL asks first,
// and a target that is not a URL (a bare path, a command line, text with spaces or control
// characters) is never handed to the desktop's opener. Both controls and the example hosts share
// these rules; opening and asking are theirs.
#include <cstdint>
#include <string>
#include <string_view>

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Frontend {

enum class TLinkAction : uint8_t { Open, Ask, Internal, Refuse };

// The scheme of a URL in lower case ("http" of "HTTP://x"); empty when the text is no URL.
std::u16string LinkScheme(std::u16string_view ATarget);

// A target holding a control character is refused, an internal one included; "www." names are
// web addresses (see LinkAddress).
TLinkAction ClassifyLink(std::u16string_view ATarget);

// The address handed to the desktop's opener: "www.example.org" becomes
// "https://www.example.org"; anything else stays as it is.
std::u16string LinkAddress(std::u16string_view ATarget);

// The sheet an internal link ("#Sheet2!A1", "#'My sheet'!B2", "#Sheet2") points at; -1 when the
// target is no internal link or names no sheet of the workbook.
int32_t LinkedSheetIndex(const TWorkbook& AWorkbook, std::u16string_view ATarget);

}  // namespace Quadrivon::Frontend
