#pragma once
// Value types every part of the system passes around: cell addresses, ranges, cell values
// with their kinds and error codes, and the conversions between columns, letters and A1 text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

constexpr int32_t MaxColumns = 16384;  // A to XFD
constexpr int32_t MaxRows = 1048576;

// Common base of objects that raise notifications; handlers receive it as the sender
// and check its class before use.
class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TCellValueKind : uint8_t {
  cvkEmpty = 0,
  cvkText = 1,
  cvkNumber = 2,
  cvkBoolean = 3,
  cvkError = 4,
  cvkFormula = 5
};

enum TCellErrorCode : uint8_t {
  ceNone = 0,
  ceDiv0 = 1,
  ceNA = 2,
  ceName = 3,
  ceNull = 4,
  ceNum = 5,
  ceRef = 6,
  ceValue = 7,
  ceCirc = 8,
  ceSpill = 9,
  // The errors of newer programs, each its own value.
  ceCalc = 10,
  ceGettingData = 11,
  ceConnect = 12,
  ceBlocked = 13,
  ceUnknown = 14,
  ceField = 15,
  ceLastError = ceField
};

enum TQuadrivonFileFormat : uint8_t { ffAuto = 0, ffQdv = 1, ffXlsx = 2, ffOds = 3, ffCsv = 4 };

enum TSheetVisibility : uint8_t { svVisible = 0, svHidden = 1, svVeryHidden = 2 };

struct TCellAddress {
  int32_t Col = 0;  // 1-based; 0 means no cell
  int32_t Row = 0;

  static constexpr TCellAddress Create(int32_t ACol, int32_t ARow) noexcept { return {ACol, ARow}; }
  constexpr bool IsValid() const noexcept { return Col >= 1 && Col <= MaxColumns && Row >= 1 && Row <= MaxRows; }
  std::u16string ToKey() const { return ToA1(); }
  std::u16string ToA1() const;
  static TCellAddress FromA1(std::u16string_view ARef) noexcept;
  static TCellAddress FromKey(std::u16string_view AKey) noexcept { return FromA1(AKey); }
  // A compact key for hashed and ordered containers: row-major, so ordering by it is
  // ordering by row, then column.
  constexpr uint64_t Packed() const noexcept {
    return (static_cast<uint64_t>(static_cast<uint32_t>(Row)) << 32) | static_cast<uint32_t>(Col);
  }
  static constexpr TCellAddress FromPacked(uint64_t AKey) noexcept {
    return {static_cast<int32_t>(AKey & 0xFFFFFFFFu), static_cast<int32_t>(AKey >> 32)};
  }
  friend constexpr bool operator==(const TCellAddress&, const TCellAddress&) = default;
};

struct TCellRange {
  int32_t StartCol = 0;
  int32_t StartRow = 0;
  int32_t EndCol = 0;
  int32_t EndRow = 0;

  static constexpr TCellRange Create(int32_t AStartCol, int32_t AStartRow, int32_t AEndCol, int32_t AEndRow) noexcept {
    return {AStartCol, AStartRow, AEndCol, AEndRow};
  }
  constexpr TCellRange Normalize() const noexcept {
    return {StartCol < EndCol ? StartCol : EndCol, StartRow < EndRow ? StartRow : EndRow,
            StartCol < EndCol ? EndCol : StartCol, StartRow < EndRow ? EndRow : StartRow};
  }
  static TCellRange FromA1(std::u16string_view ARef) noexcept;
  bool Contains(int32_t ACol, int32_t ARow) const noexcept {
    const TCellRange r = Normalize();
    return ACol >= r.StartCol && ACol <= r.EndCol && ARow >= r.StartRow && ARow <= r.EndRow;
  }
  bool ContainsAddress(const TCellAddress& AAddress) const noexcept { return Contains(AAddress.Col, AAddress.Row); }
  bool Intersects(const TCellRange& AOther) const noexcept;
  int32_t Width() const noexcept;
  int32_t Height() const noexcept;
  std::u16string ToA1() const;
  friend constexpr bool operator==(const TCellRange&, const TCellRange&) = default;
};

// A cell's value. Texts are shared, so copies are cheap. Every constructor starts from the
// empty value: members the kind does not use are empty text, 0, false and ceNone.
struct TCellValue {
  TCellValueKind Kind = cvkEmpty;
  TCellErrorCode ErrorCode = ceNone;
  bool BooleanValue = false;
  double Number = 0.0;
  TSharedText Text;
  TSharedText Formula;  // begins with "=" when not empty

  static TCellValue Empty() noexcept { return {}; }
  static TCellValue FromText(std::u16string_view S);
  static TCellValue FromNumber(double N) noexcept;
  static TCellValue FromBoolean(bool B) noexcept;
  static TCellValue FromError(TCellErrorCode ACode) noexcept;
  static TCellValue FromFormula(std::u16string_view F);
  bool IsEmpty() const noexcept { return Kind == cvkEmpty; }
  // The text of the bare value, with the current regional decimal separator.
  std::u16string ToDisplayString() const;

  // Same kind and same members (numbers compared exactly; NaN never equals).
  friend bool operator==(const TCellValue& A, const TCellValue& B) noexcept {
    return A.Kind == B.Kind && A.ErrorCode == B.ErrorCode && A.BooleanValue == B.BooleanValue && A.Number == B.Number &&
           A.Text == B.Text && A.Formula == B.Formula;
  }
};

// Raised by the controls when a cell changes; the handler may replace ANewValue.
using TCellChangedEvent = std::function<void(TObject* Sender, int32_t SheetIndex, const TCellAddress& AAddress,
                                             const TCellValue& AOldValue, TCellValue& ANewValue)>;

std::u16string ColToLetters(int32_t ACol);
int32_t LettersToCol(std::u16string_view ALetters) noexcept;
std::u16string ErrorCodeToString(TCellErrorCode ACode);
TQuadrivonFileFormat FileFormatFromExtension(std::u16string_view AFileName);

// The general text of a number rounded to 15 significant digits: fixed notation for decimal
// exponents -4 to 14, otherwise scientific with an exponent of at least AMinExponentDigits
// digits, signed with "+" too when AExponentPlus. NaN and the infinities give "NAN", "INF", "-INF".
std::u16string GeneralNumberText(double AValue, char16_t ADecimalSeparator = u'.', int AMinExponentDigits = 1,
                                 bool AExponentPlus = false);
// A number as a formula turns it into text (joined with "&", given to a text function, written
// by COMPLEX): 15 significant digits, fixed notation for decimal exponents up to 14 where the
// digits take at most 18 decimal places ("0.0000000000000001" for 1E-16), otherwise scientific
// with a signed exponent of at least two digits ("1E-20", "1.22464679914735E-16", "1E+15").
std::u16string FormulaNumberText(double AValue, char16_t ADecimalSeparator = u'.');

}  // namespace Quadrivon

template <>
struct std::hash<Quadrivon::TCellAddress> {
  std::size_t operator()(const Quadrivon::TCellAddress& A) const noexcept { return std::hash<uint64_t>()(A.Packed()); }
};
