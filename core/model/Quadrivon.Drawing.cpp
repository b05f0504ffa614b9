/*
 * Keeps a sheet's floating drawings in step with its grid: anchors follow inserted, deleted and
 * moved rows or columns, and chart series formulas are rewritten when cells or names they refer to
 * change. Row and column calls both run through one axis routine, which picks the matching pair of
 * corner indices by a flag. Formula edits wrap their rule in a callback and pass it over each
 * drawing's series. Anchors and formulas are changed by separate calls, so a structural edit needs
 * both. The rest converts EMU to pixels and back, and stores image, ink and package bytes.
 */
#include "Quadrivon.Drawing.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Structure.hpp"

namespace Quadrivon {

namespace {

// Keeps the divisor in PixelsToEmu above zero.
int32_t EffectiveDpi(int32_t ADpi) noexcept { return ADpi < 1 ? 96 : ADpi; }

// The corner cells an axis works on: rows or columns.
int32_t& FromIndex(TDrawingAnchor& A, bool AIsRows) noexcept { return AIsRows ? A.FromRow : A.FromCol; }
int32_t& ToIndex(TDrawingAnchor& A, bool AIsRows) noexcept { return AIsRows ? A.ToRow : A.ToCol; }

// The anchor after a shift, or false when the drawing lay wholly in the deleted block (or its
// corners would cross). Offsets in EMU never change.
bool ShiftAnchor(TDrawingAnchor& A, bool AIsRows, int32_t AStart, int32_t ADelta) noexcept {
  if (A.Kind == dakAbsolute) return true;
  const bool twoCell = A.Kind == dakTwoCell;
  int32_t& from = FromIndex(A, AIsRows);
  int32_t& to = ToIndex(A, AIsRows);
  const bool fromGone = !ShiftIndexRule(from, AStart, ADelta);
  // The test for two-cell comes first, so the To fields of a one-cell anchor are neither shifted
  // nor judged.
  const bool toGone = twoCell && !ShiftIndexRule(to, AStart, ADelta);
  if (fromGone && (!twoCell || toGone)) return false;
  // With rows 5 to 7 deleted (AStart 5, ADelta -3), an anchor over rows 6 to 10 becomes 5 to 7,
  // and one over rows 3 to 6 becomes 3 to 4.
  if (fromGone) {
    from = AStart;  // the first row after the deleted block
    // The To corner lay before the block while the From corner was inside it, so the corners were
    // already crossed.
    if (to < AStart) return false;
  } else if (toGone) {
    to = AStart - 1;  // the last row before it
  }
  // Also catches a From corner beyond a deleted To corner, which now stands at AStart - 1.
  return !twoCell || to >= from;
}

void MoveAnchor(TDrawingAnchor& A, bool AIsRows, int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept {
  if (A.Kind == dakAbsolute) return;
  int32_t& from = FromIndex(A, AIsRows);
  int32_t& to = ToIndex(A, AIsRows);
  from = MoveIndexRule(from, AStart, ACount, AFinalStart);
  if (A.Kind != dakTwoCell) return;
  to = MoveIndexRule(to, AStart, ACount, AFinalStart);
  // A move can carry one corner past the other: with row 2 moved to row 6, an anchor over rows 2
  // to 5 gives 6 and 4, stored as 4 to 6.
  if (to < from) std::swap(from, to);
}

using TFormulaRewrite = std::function<std::u16string(std::u16string_view)>;

void RewriteSeries(std::vector<TSheetChartSeries>& ASeries, const TFormulaRewrite& ARewrite) {
  for (TSheetChartSeries& s : ASeries) {
    // An empty formula means the series has no such source; it is skipped so that the rewrite
    // cannot put text there.
    for (std::u16string* f :
         {&s.TitleFormula, &s.ValuesFormula, &s.CategoriesFormula, &s.XValuesFormula, &s.SizesFormula})
      if (!f->empty()) *f = ARewrite(*f);
  }
}

// Both copies of the series data change together: the chart's list and its plot groups.
void RewriteDrawingSeries(TSheetDrawing& ADrawing, const TFormulaRewrite& ARewrite) {
  if (ADrawing.Series().empty() && ADrawing.Subplots().empty()) return;
  // The getters give const references, so the lists are copied, rewritten and handed back whole
  // through the setters.
  std::vector<TSheetChartSeries> series = ADrawing.Series();
  RewriteSeries(series, ARewrite);
  ADrawing.SetSeries(series);
  std::vector<TSheetChartSubplot> subplots = ADrawing.Subplots();
  for (TSheetChartSubplot& p : subplots) RewriteSeries(p.Series, ARewrite);
  ADrawing.SetSubplots(subplots);
}

}  // namespace

// ---- EMU ----

float EmuToPixels(int64_t AEmu, int32_t ADpi) noexcept {
  const int64_t dpi = EffectiveDpi(ADpi);
  int64_t product = 0;
  // The product is exact while it fits 64 bits (9525 EMU at 96 DPI gives 914400, so 1 pixel);
  // beyond that the wrapped value is dropped and the sum is done in double.
  if (__builtin_mul_overflow(AEmu, dpi, &product))
    return static_cast<float>(static_cast<double>(AEmu) * static_cast<double>(dpi) / 914400.0);
  return static_cast<float>(static_cast<double>(product) / 914400.0);
}

int64_t PixelsToEmu(float APixels, int32_t ADpi) noexcept {
  // One pixel at 96 DPI is 9525 EMU; half a pixel is 4762.5 and rounds to the even 4762.
  const double emu = std::nearbyint(static_cast<double>(APixels) * 914400.0 / EffectiveDpi(ADpi));
  // NaN passes both range tests below, and casting it to an integer is undefined.
  if (std::isnan(emu)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (emu >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // The comparison is strict because -2^63 itself fits int64_t.
  if (emu < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(emu);
}

TDrawingAnchor TDrawingAnchor::Empty() noexcept {
  // The plain defaults put the corners at cell 0, which does not exist in 1-based counting; new
  // drawings start from this anchor instead.
  TDrawingAnchor a;
  a.FromCol = 1;
  a.FromRow = 1;
  a.ToCol = 2;
  a.ToRow = 2;
  return a;
}

// Works on a copy and clamps the fields of every kind, used or not. Each corner is clamped on its
// own, so crossed corners are not put in order.
TDrawingAnchor TDrawingAnchor::ClampedToSheet() const noexcept {
  TDrawingAnchor a = *this;
  const auto coord = [](int64_t& AEmu) { AEmu = std::clamp<int64_t>(AEmu, 0, MaxCoordEmu); };
  a.FromCol = std::clamp(a.FromCol, 1, MaxColumns);
  a.ToCol = std::clamp(a.ToCol, 1, MaxColumns);
  a.FromRow = std::clamp(a.FromRow, 1, MaxRows);
  a.ToRow = std::clamp(a.ToRow, 1, MaxRows);
  for (int64_t* emu : {&a.FromColOffEmu, &a.FromRowOffEmu, &a.ToColOffEmu, &a.ToRowOffEmu, &a.ExtCxEmu, &a.ExtCyEmu,
                       &a.PosXEmu, &a.PosYEmu})
    coord(*emu);
  return a;
}

// ---- TSheetDrawing ----

void TSheetDrawing::SetImage(const TBytes& ABytes, std::u16string_view AContentType) {
  // Copies the bytes into a new shared buffer; other holders of the former buffer keep it
  // unchanged.
  FImageBytes = ABytes;
  FContentType = std::u16string(AContentType);
}

void TSheetDrawing::SetImage(const TSharedBytes& ABytes, std::u16string_view AContentType) {
  // Shares the caller's buffer instead of copying it, so SameAs holds between the two.
  FImageBytes = ABytes;
  FContentType = std::u16string(AContentType);
}

const std::u16string& TSheetDrawing::GroupName() const noexcept {
  // The method returns a reference, so the empty name must outlive the call.
  static const std::u16string none;
  return Groups.empty() ? none : Groups.front().Name;
}

void TSheetDrawing::SetInkMl(const TBytes& ABytes) { FInkMlBytes = ABytes; }

void TSheetDrawing::SetInkMl(const TSharedBytes& ABytes) { FInkMlBytes = ABytes; }

// Sets only the chart's own list; a caller changing series data must also update the copies in the
// plot groups through SetSubplots.
void TSheetDrawing::SetSeries(const std::vector<TSheetChartSeries>& ASeries) { FSeries = ASeries; }

void TSheetDrawing::SetSubplots(const std::vector<TSheetChartSubplot>& ASubplots) { FSubplots = ASubplots; }

// ---- TSheetDrawingBag ----

void TSheetDrawingBag::Clear() {
  SheetRelId.clear();
  FDrawingPartPath.clear();
  FDrawingXml.clear();
  FDrawingRelsPath.clear();
  FDrawingRelsXml.clear();
  FParts.clear();
}

// HasDrawing is true only when both the path and the bytes set here are non-empty; the
// relationships do not count.
void TSheetDrawingBag::SetDrawingPart(std::u16string_view APath, const TBytes& ABytes) {
  FDrawingPartPath = std::u16string(APath);
  FDrawingXml = ABytes;
}

void TSheetDrawingBag::SetDrawingRels(std::u16string_view APath, const TBytes& ABytes) {
  FDrawingRelsPath = std::u16string(APath);
  FDrawingRelsXml = ABytes;
}

void TSheetDrawingBag::AddPart(std::u16string_view APath, const TSharedBytes& ABytes) {
  if (APath.empty()) return;
  FParts.insert_or_assign(std::u16string(APath), ABytes);
}

// ---- TSheetDrawingList ----

TSheetDrawing* TSheetDrawingList::GetItem(int32_t AIndex) const noexcept {
  // The list stays the owner: the pointer is good only until the drawing is deleted or the list
  // cleared.
  if (AIndex < 0 || AIndex >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(AIndex)].get();
}

void TSheetDrawingList::Clear() {
  FItems.clear();
  FBag.Clear();
}

int32_t TSheetDrawingList::Add(std::unique_ptr<TSheetDrawing> ADrawing) {
  if (!ADrawing) return -1;
  FItems.push_back(std::move(ADrawing));
  return Count() - 1;
}

void TSheetDrawingList::Insert(int32_t AIndex, std::unique_ptr<TSheetDrawing> ADrawing) {
  if (!ADrawing) return;
  if (AIndex < 0) AIndex = 0;
  if (AIndex >= Count()) {
    FItems.push_back(std::move(ADrawing));
    return;
  }
  // Drawings from AIndex on move up by one, which changes the index they are known by.
  FItems.insert(FItems.begin() + AIndex, std::move(ADrawing));
}

std::unique_ptr<TSheetDrawing> TSheetDrawingList::Extract(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return nullptr;
  // The move leaves a null slot, which the erase removes at once. Inserting the result at the same
  // index restores the former order.
  std::unique_ptr<TSheetDrawing> d = std::move(FItems[static_cast<std::size_t>(AIndex)]);
  FItems.erase(FItems.begin() + AIndex);
  return d;
}

void TSheetDrawingList::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FItems.erase(FItems.begin() + AIndex);
  // With no drawing left, the kept package parts have nothing to describe. Extract leaves them, so
  // a drawing taken out can return to an intact bag.
  if (FItems.empty()) FBag.Clear();
}

void TSheetDrawingList::ShiftAxis(bool AIsRows, int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  // Runs from the end so that an erase moves only drawings already visited and none is skipped.
  for (std::size_t i = FItems.size(); i-- > 0;) {
    TDrawingAnchor a = FItems[i]->Anchor;
    if (ShiftAnchor(a, AIsRows, AStart, ADelta)) FItems[i]->Anchor = a;
    else FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TSheetDrawingList::MoveAxis(bool AIsRows, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  for (auto& d : FItems) MoveAnchor(d->Anchor, AIsRows, AStart, ACount, AFinalStart);
}

void TSheetDrawingList::ShiftRows(int32_t AStartRow, int32_t ADelta) { ShiftAxis(true, AStartRow, ADelta); }
void TSheetDrawingList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { ShiftAxis(false, AStartCol, ADelta); }

void TSheetDrawingList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(true, AStartRow, ACount, AFinalStart);
}

void TSheetDrawingList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(false, AStartCol, ACount, AFinalStart);
}

void TSheetDrawingList::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                       int32_t AStart, int32_t ADelta) {
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  // Captures by reference, which holds because the callback is used only within this call.
  const TFormulaRewrite rewrite = [&](std::u16string_view F) {
    return AdjustFormula(F, ATargetSheet, AOnTargetSheet, axis, AStart, ADelta);
  };
  for (auto& d : FItems) RewriteDrawingSeries(*d, rewrite);
}

bool TSheetDrawingList::RewriteFormulas(const TFormulaRewriter& ARewrite) {
  bool any = false;
  const TFormulaRewrite rewrite = [&](std::u16string_view F) {
    // Starts false for each formula, while the result gathers over all drawings, so a later
    // unchanged formula cannot clear it.
    bool changed = false;
    std::u16string rewritten = ARewrite(F, changed);
    any = any || changed;
    return rewritten;
  };
  for (auto& d : FItems) {
    RewriteDrawingSeries(*d, rewrite);
    // The kept chart part names the same ranges; rewritten alike, it still says what the model
    // says and is written back as it was read.
    if (d->ChartSpaceXml.empty()) continue;
    // A view into the stored part, valid until ChartSpaceXml is assigned; the rewritten text is
    // complete before that happens.
    const TBytes& bytes = d->ChartSpaceXml.Bytes();
    bool changed = false;
    std::string xml = RewriteFormulasInKeptXml(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ARewrite, changed);
    // An unchanged part keeps its shared buffer. A changed one gets a new buffer for this drawing
    // alone, and other holders of the old bytes do not see the edit.
    if (changed) d->ChartSpaceXml = TBytes(xml.begin(), xml.end());
    any = any || changed;
  }
  return any;
}

// The counterpart of AdjustFormulas for a moved block; MoveRows and MoveColumns change only the
// anchors.
void TSheetDrawingList::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                              int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  const TFormulaRewrite rewrite = [&](std::u16string_view F) {
    return AdjustFormulaForMove(F, ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart);
  };
  for (auto& d : FItems) RewriteDrawingSeries(*d, rewrite);
}

}  // namespace Quadrivon
