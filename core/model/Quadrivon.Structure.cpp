#include "Quadrivon.Structure.hpp"

#include <algorithm>

namespace Quadrivon {

int32_t ShiftIndex(int32_t AIndex, int32_t AAt, int32_t ADelta, bool& ADeleted) noexcept {
  ADeleted = false;
  if (ADelta == 0 || AIndex < AAt) return AIndex;
  if (ADelta > 0) return AIndex + ADelta;
  const int64_t last = static_cast<int64_t>(AAt) - ADelta - 1;
  if (AIndex <= last) {
    ADeleted = true;
    return 0;
  }
  return AIndex + ADelta;
}

bool NormalizeMoveDest(int32_t AStart, int32_t ACount, int32_t ADestBefore, int32_t& AFinalStart) noexcept {
  AFinalStart = AStart;
  if (AStart < 1 || ACount < 1 || ADestBefore < 1) return false;
  const int64_t end = static_cast<int64_t>(AStart) + ACount;
  if (AStart < ADestBefore && ADestBefore <= end) return false;
  AFinalStart = ADestBefore > end ? ADestBefore - ACount : ADestBefore;
  return AFinalStart != AStart;
}

int32_t MoveIndex(int32_t AIndex, int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept {
  const int64_t last = static_cast<int64_t>(AStart) + ACount - 1;
  if (AIndex >= AStart && AIndex <= last) return AFinalStart + (AIndex - AStart);
  if (AFinalStart < AStart && AIndex >= AFinalStart && AIndex < AStart) return AIndex + ACount;
  if (AFinalStart >= AStart && AIndex > last && AIndex < static_cast<int64_t>(AFinalStart) + ACount)
    return AIndex - ACount;
  return AIndex;
}

namespace {
// The first and last index of a normalized range on one axis.
int32_t& Lo(TCellRange& R, TShiftAxis A) { return A == saRows ? R.StartRow : R.StartCol; }
int32_t& Hi(TCellRange& R, TShiftAxis A) { return A == saRows ? R.EndRow : R.EndCol; }
}  // namespace

TCellRange AdjustRange(const TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta, bool& ARemoved) noexcept {
  ARemoved = false;
  TCellRange r = ARange.Normalize();
  if (ADelta == 0) return r;
  int64_t lo = Lo(r, AAxis), hi = Hi(r, AAxis);
  bool removed = false;
  if (ADelta > 0) {
    if (hi < AAt) return r;
    if (lo >= AAt) {
      lo += ADelta;
      hi += ADelta;
    } else {
      hi += ADelta;
    }
  } else {
    const int64_t last = static_cast<int64_t>(AAt) - ADelta - 1;
    if (hi < AAt) return r;
    if (lo > last) {
      lo += ADelta;
      hi += ADelta;
    } else if (lo >= AAt && hi <= last) {
      removed = true;
    } else if (lo >= AAt) {
      lo = AAt;
      hi += ADelta;
    } else if (hi <= last) {
      hi = AAt - 1;
    } else {
      hi += ADelta;
    }
  }
  if (removed || lo > hi) {
    ARemoved = true;
    return r;
  }
  Lo(r, AAxis) = static_cast<int32_t>(std::clamp<int64_t>(lo, INT32_MIN, INT32_MAX));
  Hi(r, AAxis) = static_cast<int32_t>(std::clamp<int64_t>(hi, INT32_MIN, INT32_MAX));
  return r;
}

TCellRange AdjustRangeForMove(const TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                              int32_t AFinalStart) noexcept {
  TCellRange r = ARange.Normalize();
  if (ACount < 1 || AFinalStart == AStart) return r;
  int32_t a = MoveIndex(Lo(r, AAxis), AStart, ACount, AFinalStart);
  int32_t b = MoveIndex(Hi(r, AAxis), AStart, ACount, AFinalStart);
  Lo(r, AAxis) = std::min(a, b);
  Hi(r, AAxis) = std::max(a, b);
  return r;
}

// ---- Formula rewriting: placeholders until the tokenizer-based rewriting lands. ----

bool SplitSheetRefText(std::u16string_view AText, std::u16string& ASheet, std::u16string& AFirst,
                       std::u16string& ASecond) {
  ASheet.clear();
  AFirst.clear();
  ASecond.clear();
  (void)AText;
  return false;
}

std::u16string QuoteSheetNameIfNeeded(std::u16string_view ASheetName) { return std::u16string(ASheetName); }

std::u16string AdjustFormula(std::u16string_view AFormula, std::u16string_view, bool, TShiftAxis, int32_t, int32_t) {
  return std::u16string(AFormula);
}

std::u16string AdjustFormulaForMove(std::u16string_view AFormula, std::u16string_view, bool, TShiftAxis, int32_t,
                                    int32_t, int32_t) {
  return std::u16string(AFormula);
}

std::u16string OffsetSharedFormula(std::u16string_view AFormula, int32_t, int32_t) { return std::u16string(AFormula); }

}  // namespace Quadrivon
