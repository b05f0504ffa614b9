#pragma once
// How a control treats a hyperlink target before anything is handed to the desktop: http, https
// and mailto open at once, "#..." links and bare cell references ("C5", "Sheet2!B3") go to a place
// in the workbook, any other URL asks first, and a target that is not a URL (a bare path, a command
// line, text with spaces or control characters) is never handed to the desktop's opener. Blanks
// around a target do not count. Both controls and the example hosts share these rules; opening and
// asking are theirs.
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

// The place in the workbook an internal link points at.
// - "#C5", "C5", "#$C$5" and "#B2:C4" (a range goes to its first cell): that cell of the active sheet;
//   a text that is no cell reference finds nothing ("#Sheet2" alone, naming a sheet, goes to that
//   sheet and leaves its selection).
// - "#Sheet2!B3", "Sheet2!B3", "#'My ''Q'' sheet'!$A$1:$B$2": the first sheet of that name (without
//   regard to case; a quoted name loses its quotes and each doubled quote stands for one) and, when
//   the reference after "!" is a cell or range, its first cell. A sheet that does not exist or is
//   hidden finds nothing; an empty or unusable reference still goes to the sheet.
struct TLinkPlace {
  bool Found = false;
  int32_t Sheet = -1;
  bool HasCell = false;
  int32_t Col = 0, Row = 0;
};
TLinkPlace InternalLinkPlace(const TWorkbook& AWorkbook, std::u16string_view ATarget);

// The sheet an internal link points at (the active one for a reference without a sheet); -1 when
// the target is no internal link or names no sheet of the workbook.
int32_t LinkedSheetIndex(const TWorkbook& AWorkbook, std::u16string_view ATarget);

// Goes to the place an internal link points at on a control (SetActiveSheetIndex, then SelectCell):
// false, changing nothing, when the target finds no place or the control does not show its sheet.
template <class TControl>
bool GoToInternalLink(TControl& AControl, const TWorkbook& AWorkbook, std::u16string_view ATarget) {
  const TLinkPlace place = InternalLinkPlace(AWorkbook, ATarget);
  if (!place.Found) return false;
  if (place.Sheet != AControl.ActiveSheetIndex()) AControl.SetActiveSheetIndex(place.Sheet);
  if (place.Sheet != AControl.ActiveSheetIndex()) return false;  // the control refused the sheet
  if (place.HasCell) AControl.SelectCell(place.Col, place.Row);
  return true;
}

}  // namespace Quadrivon::Frontend
