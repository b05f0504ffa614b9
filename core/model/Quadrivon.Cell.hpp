#pragma once
// The record of one cell: its value, style, own format, rich-text runs, the cached result of its
// formula and an in-cell sparkline. A plain value type: reads hand out copies, writes store copies.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TSparklineKind : uint8_t { spkNone = 0, spkBar = 1, spkColumn = 2, spkLine = 3, spkWinLoss = 4 };

// Produced with a formula's result by the sparkline function.
struct TSparklineData {
  TSparklineKind Kind = spkNone;
  double Value = 0.0;
  double MaxVal = 0.0;
  uint32_t Color = 0;
  std::vector<double> Values;

  friend bool operator==(const TSparklineData&, const TSparklineData&) = default;
};

// The block a legacy array formula fills, counted from its own cell (the block's top-left): every
// cell of it shows its element of the one result. 0 x 0 for any other cell, a dynamic-array
// formula (whose spill follows its result) included.
struct TArrayFormulaArea {
  int32_t Rows = 0;
  int32_t Cols = 0;

  bool IsSet() const noexcept { return Rows > 0 && Cols > 0; }
  TCellRange At(int32_t ACol, int32_t ARow) const noexcept {
    return TCellRange::Create(ACol, ARow, ACol + Cols - 1, ARow + Rows - 1);
  }
  friend bool operator==(const TArrayFormulaArea&, const TArrayFormulaArea&) = default;
};

// How a file held a formula where a save that chose the form itself would write it otherwise: as
// a dynamic-array formula (the array form with the dynamic-array mark) although it stays in its
// cell, or as a plain formula whose every "@" the file wrote itself. A save keeps the form while
// it still means the same; fffChosen leaves the form to the writer. Either form gives the formula
// the values this engine gives it, so an edited formula may keep it.
enum TFormulaFileForm : uint8_t { fffChosen, fffDynamicArray, fffWrittenIntersections };

// What the user is told when an edit, a clear, a paste or an inserted or deleted row or column
// would change part of a legacy array formula's block.
inline constexpr std::u16string_view ArrayPartRefusalMessage = u"You can't change part of an array.";

struct TCell {
  TCellValue Value;        // a formula cell holds kind cvkFormula with its formula text
  int32_t StyleIndex = 0;  // into the style sheet's cell formats; 0 is the default format
  TCellFormat FormatOverride;
  bool HasFormatOverride = false;  // FormatOverride replaces the style index
  TRichTextRuns RichText;
  TCellValue CachedValue;  // last result of the formula
  bool HasCachedValue = false;
  TSparklineData Sparkline;
  TArrayFormulaArea ArrayArea;  // set only beside a formula
  TFormulaFileForm FileForm = fffChosen;  // likewise

  static TCell CreateEmpty() { return {}; }
  // Rich-text runs do not count: a cell holding only runs is empty.
  bool IsEmpty() const noexcept {
    return Value.Kind == cvkEmpty && !HasFormatOverride && StyleIndex == 0 && !HasCachedValue &&
           Sparkline.Kind == spkNone;
  }
  // A formula given as the result is kept as a text value holding the formula text.
  void SetCachedResult(const TCellValue& AResult);
  static TCellValue CachedForm(const TCellValue& AResult);
  // Also drops the sparkline's kind and values; its other numbers stay.
  void ClearCachedResult() noexcept;

  friend bool operator==(const TCell&, const TCell&) = default;
};

// A cell address with a full copy of its cell: the unit of multi-cell undo.
struct TCellSnapshot {
  TCellAddress Address;
  TCell Cell;
  friend bool operator==(const TCellSnapshot&, const TCellSnapshot&) = default;
};

}  // namespace Quadrivon
