#pragma once
// The event types of the grid controller and of the controls' notifications, with the small
// enumerations they carry (the direction Enter moves, the mouse button and modifier keys of a
// click). They sit in the core because the controller raises some of them; the controls' option
// objects that go with them live in frontend/Quadrivon.HostOptions.

#include <cstdint>
#include <functional>
#include <string>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TSheetDrawing;

enum TQuadrivonEnterMoves : uint8_t { emDown = 0, emRight = 1, emNone = 2 };

// The mouse button and modifier keys of a click, as the front ends report them.
enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
enum TShiftStateFlag : uint16_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
using TShiftState = uint16_t;  // TShiftStateFlag bits

// ---- event types of the controls (sender first) ----
using TQuadrivonActiveCellChangingEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, bool& Allow)>;
using TQuadrivonBeforeEditEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, bool& FAllowed)>;
using TQuadrivonHyperlinkClickEvent =
    std::function<void(TObject* Sender, const std::u16string& ATarget, bool& Handled)>;
using TQuadrivonProgressEvent = std::function<void(TObject* Sender, int32_t APercent, const std::u16string& AStatus)>;
using TQuadrivonSheetTabClickEvent = std::function<void(TObject* Sender, int32_t ASheetIndex)>;
using TQuadrivonCellClickEvent = std::function<void(TObject* Sender, int32_t SheetIndex, int32_t Col, int32_t Row,
                                                    TMouseButton Button, TShiftState Shift)>;
using TQuadrivonDrawingClickEvent =
    std::function<void(TObject* Sender, int32_t SheetIndex, int32_t DrawingIndex, TSheetDrawing* Drawing,
                       TMouseButton Button, TShiftState Shift, bool& Allow)>;
using TQuadrivonBeforeColResizeEvent =
    std::function<void(TObject* Sender, int32_t SheetIndex, int32_t Col, double OldWidthChars, bool& Allow)>;
using TQuadrivonColResizedEvent =
    std::function<void(TObject* Sender, int32_t SheetIndex, int32_t Col, double OldWidthChars, double NewWidthChars)>;
using TQuadrivonBeforeRowResizeEvent =
    std::function<void(TObject* Sender, int32_t SheetIndex, int32_t Row, double OldHeightPt, bool& Allow)>;
using TQuadrivonRowResizedEvent =
    std::function<void(TObject* Sender, int32_t SheetIndex, int32_t Row, double OldHeightPt, double NewHeightPt)>;

}  // namespace Quadrivon
