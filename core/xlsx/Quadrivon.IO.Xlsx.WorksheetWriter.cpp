#include "Quadrivon.IO.Xlsx.WorksheetWriter.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.IO.Xlsx.ChartSheets.hpp"
#include "Quadrivon.IO.Xlsx.Comments.hpp"
#include "Quadrivon.IO.Xlsx.Drawings.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// "B12" into a small buffer, without allocating: the worksheet part writes one per cell.
struct TCellRef {
  char Text[16];
  std::size_t Size = 0;
  TCellRef(int32_t ACol, int32_t ARow) {
    char letters[4];
    int n = 0;
    for (int32_t c = ACol; c > 0 && n < 4; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) Text[Size++] = letters[--n];
    Size = static_cast<std::size_t>(std::to_chars(Text + Size, Text + sizeof Text, ARow).ptr - Text);
  }
  std::string_view View() const noexcept { return {Text, Size}; }
};

std::string RangeRef(int32_t AStartCol, int32_t AStartRow, int32_t AEndCol, int32_t AEndRow) {
  std::string s(TCellRef(AStartCol, AStartRow).View());
  s.push_back(':');
  s += TCellRef(AEndCol, AEndRow).View();
  return s;
}

std::string RangeRef(const TCellRange& ARange) {
  return RangeRef(ARange.StartCol, ARange.StartRow, ARange.EndCol, ARange.EndRow);
}

bool RelIdNumber(std::u16string_view AId, int64_t& ANumber) {
  if (AId.size() < 3 || !SameTextAscii(AId.substr(0, 3), u"rId")) return false;
  if (!TryParseInt64(AId.substr(3), ANumber)) ANumber = 0;
  return true;
}

// ---- relationship ids ----

class TRelIdAllocator {
 public:
  void MarkUsed(const std::u16string& AId) {
    FUsed.insert(AId);
    int64_t n = 0;
    if (RelIdNumber(AId, n) && n + 1 > FNext) FNext = n + 1;
  }
  std::u16string Next() {
    std::u16string id;
    do id = u"rId" + IntToText(FNext++);
    while (FUsed.count(id));
    FUsed.insert(id);
    return id;
  }

 private:
  std::set<std::u16string> FUsed;
  int64_t FNext = 1;
};

// ---- sheet view, columns ----

void WriteTabColor(TXlsxXmlWriter& W, const TWorksheet& S) {
  if (!S.HasTabColor()) return;
  const TColorRef& tab = S.TabColor();
  W.Raw("<tabColor");
  if (tab.IsThemeColor()) {
    W.AttrInt("theme", tab.ThemeIndex);
    if (std::fabs(tab.Tint) > 0.0001 && std::isfinite(tab.Tint)) W.AttrNum("tint", tab.Tint);
  } else {
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "FF%06X", static_cast<unsigned>(tab.ARGB & 0xFFFFFFu));
    W.AttrAscii("rgb", rgb);
  }
  W.Raw("/>");
}

// The code name, whether conditional formats are computed, the tab's colour, the outline's summary
// sides and whether the printed page is fitted (without that flag other programs print at the scale and ignore the fit sizes).
void WriteSheetProperties(TXlsxXmlWriter& W, const TWorksheet& S) {
  const TRowColSizing& Z = S.Sizing();
  const std::u16string_view codeName = S.KeptParts().CodeName;
  const bool hasTab = S.HasTabColor();
  const bool outline = !(Z.OutlineSummaryBelow() && Z.OutlineSummaryRight() && Z.MaxRowOutlineLevel() == 0 &&
                         Z.MaxColOutlineLevel() == 0);
  const bool fit = S.PageSetup().FitToPage();
  if (codeName.empty() && !hasTab && !outline && !fit && S.FormatConditionsCalculated()) return;
  W.Raw("<sheetPr");
  if (!codeName.empty()) W.Attr("codeName", codeName);
  if (!S.FormatConditionsCalculated()) W.AttrAscii("enableFormatConditionsCalculation", "0");
  if (!hasTab && !outline && !fit) {
    W.Raw("/>");
    return;
  }
  W.Char('>');
  WriteTabColor(W, S);
  if (outline) {
    W.Raw("<outlinePr");
    W.AttrAscii("summaryBelow", Z.OutlineSummaryBelow() ? "1" : "0");
    W.AttrAscii("summaryRight", Z.OutlineSummaryRight() ? "1" : "0");
    W.Raw("/>");
  }
  if (fit) W.Raw("<pageSetUpPr fitToPage=\"1\"/>");
  W.Raw("</sheetPr>");
}

void WriteSheetViews(TXlsxXmlWriter& W, const TWorksheet& S, bool AActive) {
  const TSheetSavedView& view = S.SavedView();
  const bool savedTopLeft = view.HasView() && view.TopLeftCol() > 0 && view.TopLeftRow() > 0;
  const bool frozen = S.FrozenCols() > 0 || S.FrozenRows() > 0;
  const TCellRef topLeft =
      savedTopLeft ? TCellRef(view.TopLeftCol(), view.TopLeftRow()) : TCellRef(S.FrozenCols() + 1, S.FrozenRows() + 1);
  const TSheetSplit& split = view.Split();
  // A file that gave no view gets none back while the sheet shows the defaults.
  if (view.FileLackedView() && !view.HasView() && !frozen && !split.Active() && S.ShowGridLines() &&
      S.ShowHeaders() && (S.Zoom() <= 0 || S.Zoom() == 100) && !S.RightToLeft() && view.ViewMode() == svmNormal)
    return;
  W.Raw("<sheetViews><sheetView workbookViewId=\"0\"");
  if (AActive) W.AttrAscii("tabSelected", "1");
  if (!S.ShowGridLines()) W.AttrAscii("showGridLines", "0");
  if (!S.ShowHeaders()) W.AttrAscii("showRowColHeaders", "0");
  if (S.Zoom() > 0 && S.Zoom() != 100) W.AttrInt("zoomScale", S.Zoom());
  if (S.RightToLeft()) W.AttrAscii("rightToLeft", "1");
  if (view.ViewMode() == svmPageLayout) W.AttrAscii("view", "pageLayout");
  else if (view.ViewMode() == svmPageBreakPreview) W.AttrAscii("view", "pageBreakPreview");
  if (!frozen && savedTopLeft) W.AttrAscii("topLeftCell", topLeft.View());
  W.Char('>');
  if (frozen) {
    W.Raw("<pane");
    W.AttrInt("xSplit", S.FrozenCols());
    W.AttrInt("ySplit", S.FrozenRows());
    W.AttrAscii("topLeftCell", topLeft.View());
    W.Raw(" activePane=\"bottomRight\" state=\"frozen\"/>");
  } else if (split.Active()) {
    // A plain split is the pane's default state, which is left unwritten.
    W.Raw("<pane");
    if (split.X > 0) W.AttrNum("xSplit", split.X);
    if (split.Y > 0) W.AttrNum("ySplit", split.Y);
    if (split.TopLeftCol > 0 && split.TopLeftRow > 0)
      W.AttrAscii("topLeftCell", TCellRef(split.TopLeftCol, split.TopLeftRow).View());
    if (!split.ActivePane.empty()) W.Attr("activePane", split.ActivePane);
    W.Raw("/>");
  }
  if (view.HasView()) {
    const TCellRef active(view.ActiveCol(), view.ActiveRow());
    std::u16string sqref = TSheetSavedView::FormatSqref(view.SelectionRanges());
    if (sqref.empty()) sqref = Widen(active.View());
    W.Raw("<selection");
    W.AttrAscii("activeCell", active.View());
    W.Attr("sqref", sqref);
    W.Raw("/>");
  }
  W.Raw("</sheetView></sheetViews>");
}

template <class TMap>
void AddKeys(std::set<int32_t>& AKeys, const TMap& AMap) {
  for (const auto& entry : AMap) AKeys.insert(entry.first);
}

// What one `col` element says of each of its columns.
struct TColumnLook {
  bool Sized = false;  // a custom width, or hidden or grouped: the width is written
  double Width = 0;
  bool Hidden = false;
  int32_t Level = 0;
  bool Collapsed = false;
  int32_t Style = 0;
  bool BestFit = false;
  bool operator==(const TColumnLook&) const = default;
};

TColumnLook ColumnLook(const TRowColSizing& Z, int32_t ACol) {
  TColumnLook look;
  look.Hidden = Z.IsColHidden(ACol);
  look.Level = Z.GetColOutlineLevel(ACol);
  look.Collapsed = Z.IsColCollapsed(ACol);
  look.Sized = Z.ColWidths().count(ACol) != 0 || look.Hidden || look.Level > 0 || look.Collapsed;
  look.Width = look.Sized ? Z.GetColWidthChars(ACol) : 0;
  look.Style = Z.GetColStyle(ACol);
  look.BestFit = Z.IsColBestFit(ACol);
  return look;
}

// Runs of adjacent columns that look alike are one element, so a style given to the rest of the
// sheet stays one span.
void WriteColumns(TXlsxXmlWriter& W, const TRowColSizing& Z) {
  std::set<int32_t> cols;
  AddKeys(cols, Z.ColWidths());
  AddKeys(cols, Z.HiddenCols());
  AddKeys(cols, Z.ColOutlineLevels());
  AddKeys(cols, Z.ColCollapsed());
  for (const TColumnFormatRun& run : Z.ColumnFormats())
    for (int32_t c = std::max(run.First, 1); c <= std::min(run.Last, MaxColumns); ++c) cols.insert(c);
  std::erase_if(cols, [](int32_t C) { return C < 1 || C > MaxColumns; });
  if (cols.empty()) return;
  W.Raw("<cols>");
  for (auto it = cols.begin(); it != cols.end();) {
    const int32_t first = *it;
    const TColumnLook look = ColumnLook(Z, first);
    int32_t last = first;
    for (++it; it != cols.end() && *it == last + 1 && ColumnLook(Z, *it) == look; ++it) last = *it;
    W.Raw("<col");
    W.AttrInt("min", first);
    W.AttrInt("max", last);
    if (look.Sized) {
      W.AttrNum("width", look.Width);
      W.Raw(" customWidth=\"1\"");
    }
    if (look.Style > 0) W.AttrInt("style", look.Style);
    if (look.BestFit) W.AttrAscii("bestFit", "1");
    if (look.Hidden) W.AttrAscii("hidden", "1");
    if (look.Level > 0) W.AttrInt("outlineLevel", look.Level);
    if (look.Collapsed) W.AttrAscii("collapsed", "1");
    W.Raw("/>");
  }
  W.Raw("</cols>");
}

// ---- cells ----

void WriteRowStart(TXlsxXmlWriter& W, const TRowColSizing& Z, int32_t ARow) {
  W.Raw("<row r=\"");
  W.Int(ARow);
  W.Char('"');
  // A height the row's contents gave it is written without customHeight, so that it stays
  // automatic; only a height the user set is custom.
  const double height = Z.GetRowHeightPt(ARow);
  if (Z.HasCustomRowHeight(ARow)) {
    W.AttrNum("ht", height);
    W.Raw(" customHeight=\"1\"");
  } else if (std::fabs(height - Z.DefaultRowHeight()) > 0.01) {
    W.AttrNum("ht", height);
  }
  if (Z.IsRowHidden(ARow)) W.Raw(" hidden=\"1\"");
  if (const int32_t level = Z.GetRowOutlineLevel(ARow); level > 0) W.AttrInt("outlineLevel", level);
  if (Z.IsRowCollapsed(ARow)) W.Raw(" collapsed=\"1\"");
  if (const int32_t style = Z.GetRowStyle(ARow); style > 0) {
    W.AttrInt("s", style);
    W.Raw(" customFormat=\"1\"");
  }
  W.Char('>');
}

// The rows that are written whether they hold cells or not, in ascending order: those with a size,
// an outline or hidden mark, or a format of their own. Row formats are runs, walked row by row
// rather than gathered, as one may span the sheet.
class TRowsOfTheirOwn {
 public:
  explicit TRowsOfTheirOwn(const TRowColSizing& Z) : FRuns(Z.RowFormats()) {
    AddKeys(FKeys, Z.RowHeights());
    AddKeys(FKeys, Z.RowOutlineLevels());
    AddKeys(FKeys, Z.RowCollapsed());
    AddKeys(FKeys, Z.HiddenRows());
    AddKeys(FKeys, Z.ShownRows());  // where rows are hidden by default, only a row listed shows
    // A height the row's contents gave it is written too, so that other readers show it.
    for (const auto& [row, height] : Z.AutoRowHeights())
      if (height > Z.DefaultRowHeight() + 0.01) FKeys.insert(row);
    std::erase_if(FKeys, [](int32_t R) { return R < 1 || R > MaxRows; });
    FKey = FKeys.begin();
    SeekRun();
  }
  bool Done() const noexcept { return FKey == FKeys.end() && FRun == FRuns.size(); }
  int32_t Front() const noexcept {
    int32_t row = FKey != FKeys.end() ? *FKey : MaxRows + 1;
    if (FRun < FRuns.size()) row = std::min(row, FRunRow);
    return row;
  }
  void Pop() {
    const int32_t row = Front();
    if (FKey != FKeys.end() && *FKey == row) ++FKey;
    if (FRun < FRuns.size() && FRunRow == row) {
      if (row < std::min(FRuns[FRun].Last, MaxRows)) ++FRunRow;
      else {
        ++FRun;
        SeekRun();
      }
    }
  }

 private:
  // Moves to the first row of the sheet in a run from FRun on.
  void SeekRun() {
    for (; FRun < FRuns.size(); ++FRun) {
      const TRowFormatRun& run = FRuns[FRun];
      if (run.Last >= 1 && run.First <= MaxRows && run.First <= run.Last) {
        FRunRow = std::max(run.First, 1);
        return;
      }
    }
  }

  std::set<int32_t> FKeys;
  std::set<int32_t>::const_iterator FKey;
  const std::vector<TRowFormatRun>& FRuns;
  std::size_t FRun = 0;
  int32_t FRunRow = 0;
};

// A value XLSX can hold as a number; NaN and the infinities become #NUM!.
void WriteNumberValue(TXlsxXmlWriter& W, double AValue, bool& AIsError) {
  AIsError = !std::isfinite(AValue);
  W.Raw(AIsError ? std::string_view("#NUM!") : std::string_view(FormatXlsxNumber(AValue)));
}

std::string ErrorText(TCellErrorCode ACode) { return Utf16ToUtf8(ErrorCodeToString(ACode)); }

// The cached result's type attribute and its "v" element.
void WriteCachedResult(TXlsxXmlWriter& W, const TCellValue& AResult, bool AHas, std::string& ATail) {
  if (!AHas) return;
  switch (AResult.Kind) {
    case cvkText:
      W.Raw(" t=\"str\"");
      ATail = "<v>" + EscapeXmlText(AResult.Text.View()) + "</v>";
      return;
    case cvkBoolean:
      W.Raw(" t=\"b\"");
      ATail = AResult.BooleanValue ? "<v>1</v>" : "<v>0</v>";
      return;
    case cvkError:
      if (AResult.ErrorCode == ceNone) return;
      // A cycle is no error value of the format: other programs keep the cell's last value, and
      // a cycle's first value is 0.
      if (AResult.ErrorCode == ceCirc) {
        ATail = "<v>0</v>";
        return;
      }
      W.Raw(" t=\"e\"");
      ATail = "<v>" + ErrorText(AResult.ErrorCode) + "</v>";
      return;
    case cvkNumber:
      if (!std::isfinite(AResult.Number)) {
        W.Raw(" t=\"e\"");
        ATail = "<v>#NUM!</v>";
      } else {
        ATail = "<v>" + FormatXlsxNumber(AResult.Number) + "</v>";
      }
      return;
    default: return;
  }
}

// The text a formula is written with when it carries no dynamic-array mark, or false where it
// must carry the mark: read with implicit intersection, its plain form would mean other values.
bool PlainFormulaText(TPlainFileForms& AForms, std::u16string_view AFormula, std::u16string& APlain) {
  if (!AFormula.empty() && AFormula.front() == u'=') AFormula.remove_prefix(1);
  while (!AFormula.empty() && AFormula.front() == u'+') AFormula.remove_prefix(1);
  return AForms.Apply(AFormula, APlain);
}

bool SpillsBeyondItsCell(const TWorksheet& S, const TCellAddress& A) {
  const TSpillRange* spill = S.Spills().FindSpill(A.Col, A.Row);
  return spill && (spill->EndCol > spill->AnchorCol || spill->EndRow > spill->AnchorRow);
}

// Whether a formula needs the dynamic-array mark, by its text and by how the file held it; APlain:
// the plain text where the writer chose it. A file's plain formula with "@" of its own read as
// this formula unchanged, so that text goes back while the result stays in its cell.
bool MarkedDynamic(TFormulaFileForm AForm, bool ASpills, TPlainFileForms& AForms, std::u16string_view AFormula,
                   std::u16string& APlain) {
  if (AForm == fffDynamicArray) return true;
  if (AForm == fffWrittenIntersections && !ASpills) return false;
  return !PlainFormulaText(AForms, AFormula, APlain);
}

// A formula whose result may spill, or whose values read with implicit intersection would differ
// (SUM(A1:A3*B1:B3), a call of SEQUENCE), is written in the array form with the dynamic-array
// mark, its "@" as calls of SINGLE; so is one that a file held in that form. The "@" of a formula
// that keeps its implicit intersection is left out, as the plain form means the same, unless the
// file wrote them itself. A legacy array formula keeps its block.
void WriteCellFormula(TXlsxXmlWriter& W, const TWorksheet& S, const TCellAddress& A, std::u16string_view AFormula,
                      TArrayFormulaArea ABlock, TFormulaFileForm AForm, TPlainFileForms& AForms) {
  if (!AFormula.empty() && AFormula.front() == u'=') AFormula.remove_prefix(1);
  if (ABlock.IsSet()) {
    while (!AFormula.empty() && AFormula.front() == u'+') AFormula.remove_prefix(1);
    const TCellRange block = ABlock.At(A.Col, A.Row);
    W.Raw("<f t=\"array\"");
    W.AttrAscii("ref", RangeRef(block.StartCol, block.StartRow, std::min(block.EndCol, MaxColumns),
                                std::min(block.EndRow, MaxRows)));
    W.Char('>');
    W.Text(AddFileFormulaPrefixes(AFormula, &IsBuiltinFunctionName, &FileFunctionPrefixOf));
    W.Raw("</f>");
    return;
  }
  const TSpillRange* spill = S.Spills().FindSpill(A.Col, A.Row);
  const bool spills = SpillsBeyondItsCell(S, A);
  std::u16string plain;
  const bool dynamic = MarkedDynamic(AForm, spills, AForms, AFormula, plain);
  if (dynamic || AForm == fffWrittenIntersections) {
    while (!AFormula.empty() && AFormula.front() == u'+') AFormula.remove_prefix(1);
    plain = SingleCallForm(AFormula);
  }
  // The prefixes of newer functions are put back.
  const std::u16string text = AddFileFormulaPrefixes(plain, &IsBuiltinFunctionName, &FileFunctionPrefixOf);
  if (!spills && !dynamic) {
    W.Raw("<f>");
    W.Text(text);
    W.Raw("</f>");
    return;
  }
  W.Raw("<f t=\"array\"");
  // A result that stays in its cell is referred to as the cell alone, as files write it.
  W.AttrAscii("ref", spills ? RangeRef(spill->AnchorCol, spill->AnchorRow, spill->EndCol, spill->EndRow)
                            : std::string(TCellRef(A.Col, A.Row).View()));
  W.Char('>');
  W.Text(text);
  W.Raw("</f>");
}

bool WritesAsDynamicArray(const TWorksheet& ASheet, const TCellStore::TEntry& AEntry, TPlainFileForms& AForms) {
  const TCellStore::TSideRecord* side = AEntry.Side();
  if (!side || side->Value.Kind != cvkFormula || side->ArrayArea().IsSet()) return false;
  std::u16string plain;
  const bool spills = SpillsBeyondItsCell(ASheet, AEntry.Address());
  return spills || MarkedDynamic(side->FileForm, spills, AForms, side->Value.Formula.View(), plain);
}

}  // namespace

bool WritesAsDynamicArray(const TWorksheet& ASheet, const TCellStore::TEntry& AEntry) {
  TPlainFileForms forms;
  return WritesAsDynamicArray(ASheet, AEntry, forms);
}

bool HasDynamicArrayFormulas(const TWorksheet& ASheet, const TRangeNames* ARangeNames) {
  TPlainFileForms forms;
  forms.SetRangeNames(ARangeNames);
  for (const TCellStore::TEntry& entry : ASheet.Cells())
    if (entry.IsFormula() && WritesAsDynamicArray(ASheet, entry, forms)) return true;
  return false;
}

namespace {

// The result cells of a sheet's spills and legacy array blocks that the store does not hold, or
// holds empty, and that show a value: one at a time, in the order of their addresses (row by row),
// every one of them, however large the blocks. The walk costs the cells it gives, the values the
// blocks hold and a step for each row and block, not the area of a block that repeats an empty
// result; the part that takes them is refused once it grows past what a reader takes.
class TSpilledValues {
 public:
  explicit TSpilledValues(const TWorksheet& ASheet) : FStore(ASheet.Cells()) {
    for (const auto& [anchor, spill] : ASheet.Spills().Items()) FPending.push_back(&spill);
    Next();
  }
  bool Done() const noexcept { return FDone; }
  uint64_t Key() const noexcept { return TCellAddress::Create(FRowCells[FAt].first, FRow).Packed(); }
  TCellValue& Value() noexcept { return FRowCells[FAt].second; }
  void Next() {
    if (FAt + 1 < FRowCells.size()) {
      ++FAt;
      return;
    }
    FRowCells.clear();
    FAt = 0;
    while (FRowCells.empty())
      if (!NextRow()) {
        FDone = true;
        return;
      } else {
        FillRow();
      }
  }

 private:
  struct TActive {
    const TSpillRange* Spill = nullptr;
    // A block that repeats one row of results: the columns (from its first) that show a value.
    std::vector<int32_t> Shown;
  };

  static bool ShowsNothing(const TCellValue& AValue) {
    return AValue.Kind == cvkEmpty || AValue.Kind == cvkFormula;
  }

  bool NextRow() {
    std::erase_if(FActive, [&](const TActive& A) { return A.Spill->EndRow <= FRow; });
    int32_t next = FRow + 1;
    if (FActive.empty()) {
      if (FNextPending == FPending.size()) return false;
      next = std::max(next, FPending[FNextPending]->AnchorRow);
    }
    FRow = next;
    for (; FNextPending < FPending.size() && FPending[FNextPending]->AnchorRow <= FRow; ++FNextPending) {
      TActive added{FPending[FNextPending], {}};
      const TSpillRange& S = *added.Spill;
      if (S.Repeats && S.ValueRows == 1 && S.ValueCols > 1)
        for (int32_t col = S.AnchorCol; col <= S.EndCol; ++col)
          if (!ShowsNothing(S.ValueAt(col, S.AnchorRow))) added.Shown.push_back(col - S.AnchorCol);
      const auto at = std::upper_bound(FActive.begin(), FActive.end(), S.AnchorCol,
                                       [](int32_t ACol, const TActive& A) { return ACol < A.Spill->AnchorCol; });
      FActive.insert(at, std::move(added));
    }
    return true;
  }

  void Visit(const TSpillRange& S, int32_t ACol) {
    if (ACol == S.AnchorCol && FRow == S.AnchorRow) return;
    // Blocks do not overlap; should two, the first keeps the cell.
    if (!FRowCells.empty() && FRowCells.back().first >= ACol) return;
    TCellValue value = S.ValueAt(ACol, FRow);
    if (ShowsNothing(value)) return;
    if (const TCellStore::TEntryPtr e = FStore.Find(TCellAddress::Create(ACol, FRow).Packed());
        e && e->ValueKind() != cvkEmpty)
      return;
    FRowCells.emplace_back(ACol, std::move(value));
  }

  void FillRow() {
    for (const TActive& A : FActive) {
      const TSpillRange& S = *A.Spill;
      const int64_t r = int64_t(FRow) - S.AnchorRow;
      if (S.Repeats && S.ValueCols == 1 && (S.ValueRows == 1 || r < S.ValueRows) &&
          ShowsNothing(S.ValueAt(S.AnchorCol, FRow)))
        continue;  // one value across the row, and it shows nothing
      if (S.Repeats && S.ValueRows == 1 && S.ValueCols > 1) {
        for (int32_t offset : A.Shown) Visit(S, S.AnchorCol + offset);
        continue;
      }
      for (int32_t col = S.AnchorCol; col <= S.EndCol; ++col) Visit(S, col);
    }
  }

  const TCellStore& FStore;
  std::vector<const TSpillRange*> FPending;  // by anchor, row by row
  std::size_t FNextPending = 0;
  std::vector<TActive> FActive;  // the blocks over the row, by their first column
  int32_t FRow = 0;
  std::vector<std::pair<int32_t, TCellValue>> FRowCells;  // the row's cells to give, by column
  std::size_t FAt = 0;
  bool FDone = false;
};

class TCellsWriter {
 public:
  TCellsWriter(TXlsxXmlWriter& AWriter, const TWorksheet& ASheet, const TSheetTextIndexes& ATextIndexes,
               const TRangeNames* ARangeNames, const TSheetCellStyles& ACellStyles)
      : W(AWriter), FSheet(ASheet), FTextIndexes(ATextIndexes), FCellStyles(ACellStyles) {
    FForms.SetRangeNames(ARangeNames);
  }

  void Write() {
    const TRowColSizing& z = FSheet.Sizing();
    TRowsOfTheirOwn extra(z);
    int32_t openRow = 0;
    const TCellStore& store = FSheet.Cells();
    const auto enterRow = [&](int32_t ARow) {
      if (ARow == openRow) return;
      if (openRow) W.Raw("</row>");
      for (; !extra.Done() && extra.Front() < ARow; extra.Pop()) EmptyRow(extra.Front());
      while (!extra.Done() && extra.Front() == ARow) extra.Pop();
      WriteRowStart(W, z, ARow);
      openRow = ARow;
    };
    // Result cells that the store does not hold, up to (not including) the packed address.
    const auto spilledBefore = [&](uint64_t AKey) {
      for (; !FSpilled.Done() && FSpilled.Key() < AKey; FSpilled.Next()) {
        const TCellAddress a = TCellAddress::FromPacked(FSpilled.Key());
        enterRow(a.Row);
        W.Raw("<c r=\"");
        W.Raw(TCellRef(a.Col, a.Row).View());
        W.Char('"');
        WritePlainValue(FSpilled.Value());
      }
    };
    W.Raw("<sheetData>");
    for (const TCellStore::TEntry& entry : store) {
      const TCellAddress a = entry.Address();
      spilledBefore(a.Packed());
      enterRow(a.Row);
      const auto written = FCellStyles.find(a.Packed());
      WriteCell(entry, a, written != FCellStyles.end() ? written->second : store.FormatOf(entry).StyleIndex);
    }
    spilledBefore(UINT64_MAX);
    if (openRow) W.Raw("</row>");
    for (; !extra.Done(); extra.Pop()) EmptyRow(extra.Front());
    W.Raw("</sheetData>");
  }

 private:
  void EmptyRow(int32_t ARow) {
    WriteRowStart(W, FSheet.Sizing(), ARow);
    W.Raw("</row>");
  }

  void WriteCell(const TCellStore::TEntry& AEntry, const TCellAddress& A, int32_t AStyle) {
    W.Raw("<c r=\"");
    W.Raw(TCellRef(A.Col, A.Row).View());
    W.Char('"');
    if (AStyle > 0) {
      W.Raw(" s=\"");
      W.Int(AStyle);
      W.Char('"');
    }
    const TCellValue value = AEntry.Value();
    switch (value.Kind) {
      case cvkText: {
        const int32_t index = FNextText < FTextIndexes.size() ? FTextIndexes[FNextText] : 0;
        ++FNextText;
        W.Raw(" t=\"s\"><v>");
        W.Int(index);
        W.Raw("</v></c>");
        return;
      }
      case cvkNumber: {
        if (!std::isfinite(value.Number)) W.Raw(" t=\"e\"");
        W.Raw("><v>");
        bool isError = false;
        WriteNumberValue(W, value.Number, isError);
        W.Raw("</v></c>");
        return;
      }
      case cvkBoolean: W.Raw(value.BooleanValue ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"); return;
      case cvkError:
        if (value.ErrorCode == ceNone) break;
        WriteErrorValue(value.ErrorCode);
        return;
      case cvkFormula: WriteFormulaCell(AEntry, A, value); return;
      default:
        if (!FSpilled.Done() && FSpilled.Key() == A.Packed()) {
          WritePlainValue(FSpilled.Value());
          FSpilled.Next();
          return;
        }
        break;
    }
    W.Raw("/>");
  }

  void WriteErrorValue(TCellErrorCode ACode) {
    if (ACode == ceCirc) {
      W.Raw("><v>0</v></c>");  // as for a formula's cached result
      return;
    }
    W.Raw(" t=\"e\"><v>");
    W.Raw(ErrorText(ACode));
    W.Raw("</v></c>");
  }

  // A value shown in a result cell of an array formula, after the cell's reference and style: a
  // text goes inline, as the shared strings hold only the texts of stored cells.
  void WritePlainValue(const TCellValue& AValue) {
    switch (AValue.Kind) {
      case cvkText:
        W.Raw(" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
        W.Text(AValue.Text.View());
        W.Raw("</t></is></c>");
        return;
      case cvkNumber: {
        if (!std::isfinite(AValue.Number)) W.Raw(" t=\"e\"");
        W.Raw("><v>");
        bool isError = false;
        WriteNumberValue(W, AValue.Number, isError);
        W.Raw("</v></c>");
        return;
      }
      case cvkBoolean: W.Raw(AValue.BooleanValue ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"); return;
      case cvkError:
        if (AValue.ErrorCode == ceNone) break;
        WriteErrorValue(AValue.ErrorCode);
        return;
      default: break;
    }
    W.Raw("/>");
  }


  void WriteFormulaCell(const TCellStore::TEntry& AEntry, const TCellAddress& A, const TCellValue& AValue) {
    const TCellStore::TSideRecord* side = AEntry.Side();
    std::string tail;
    // The package's metadata part holds one cell-metadata record, the dynamic-array mark.
    if (WritesAsDynamicArray(FSheet, AEntry, FForms)) W.Raw(" cm=\"1\"");
    if (side) WriteCachedResult(W, side->CachedValue, side->HasCachedValue, tail);
    W.Char('>');
    WriteCellFormula(W, FSheet, A, AValue.Formula.View(), side ? side->ArrayArea() : TArrayFormulaArea(),
                     side ? side->FileForm : fffChosen, FForms);
    W.Raw(tail);
    W.Raw("</c>");
  }

  TXlsxXmlWriter& W;
  const TWorksheet& FSheet;
  const TSheetTextIndexes& FTextIndexes;
  const TSheetCellStyles& FCellStyles;
  std::size_t FNextText = 0;
  TPlainFileForms FForms;
  // The result cells of the blocks, written as plain values, so that readers that take stored
  // values see what this sheet shows. A reader of this system drops them again and lets the
  // formula fill its cells.
  TSpilledValues FSpilled{FSheet};
};

// ---- auto-filter, merges, validations, hyperlinks ----

bool AutoFilterBelongsToTable(const TWorksheet& S) {
  const TSheetAutoFilter& f = S.AutoFilter();
  if (!f.IsEnabled() || !f.Active()) return false;
  const TCellRange range = f.Range().Normalize();
  for (const auto& t : S.Tables().Items()) {
    if (!t->ShowAutoFilter() || !t->HasHeaderRow()) continue;
    // Some writers give a table with a totals row a filter over the totals row too.
    const TCellRange whole = t->Ref().Normalize();
    TCellRange r = whole;
    if (t->HasTotalsRow() && r.EndRow > r.StartRow) --r.EndRow;
    if (r == range || whole == range) return true;
  }
  return false;
}

// ADxfId: the number to write for a "dxfId" attribute; negative: the attribute as read.
void WriteKeptFilterElement(TXlsxXmlWriter& W, const TKeptFilterElement& AElement, int32_t ADxfId = -1) {
  W.Raw("<");
  W.Raw(Utf16ToUtf8(AElement.Name));
  for (const auto& [name, value] : AElement.Attributes) {
    if (ADxfId >= 0 && name == u"dxfId") W.AttrInt("dxfId", ADxfId);
    else W.Attr(Utf16ToUtf8(name), value);
  }
}

// A criterion kept as read: its element with its attributes, then its child elements. A colour
// criterion names its differential format by the number this save gives it (ADxfIds).
void WriteKeptFilterCriterion(TXlsxXmlWriter& W, const TKeptFilterCriterion& ACriterion,
                              const std::unordered_map<std::string, int32_t>* ADxfIds) {
  int32_t dxf = -1;
  if (ADxfIds && !ACriterion.DxfXml.empty())
    if (const auto it = ADxfIds->find(ACriterion.DxfXml); it != ADxfIds->end()) dxf = it->second;
  WriteKeptFilterElement(W, ACriterion.Element, dxf);
  if (ACriterion.Items.empty()) {
    W.Raw("/>");
    return;
  }
  W.Char('>');
  for (const TKeptFilterElement& item : ACriterion.Items) {
    WriteKeptFilterElement(W, item);
    W.Raw("/>");
  }
  W.Raw("</");
  W.Raw(Utf16ToUtf8(ACriterion.Element.Name));
  W.Char('>');
}

// ARef: the range to write in place of the filter's own (a table's, without its totals row).
void WriteAutoFilter(TXlsxXmlWriter& W, const TSheetAutoFilter& AFilter, const TCellRange* ARef = nullptr,
                     const std::unordered_map<std::string, int32_t>* AFilterDxfIds = nullptr) {
  bool active = false;
  TCellRange range;
  std::vector<TAutoFilterColumn> columns;
  AFilter.CopyState(active, range, columns);
  if (!active) return;
  range = ARef ? ARef->Normalize() : range.Normalize();
  W.Raw("<autoFilter");
  W.AttrAscii("ref", RangeRef(range));
  bool open = false;
  for (const TAutoFilterColumn& c : columns) {
    if ((!c.Active && !c.HiddenButton) || c.Col < range.StartCol || c.Col > range.EndCol) continue;
    if (!open) W.Char('>');
    open = true;
    W.Raw("<filterColumn");
    W.AttrInt("colId", c.Col - range.StartCol);
    if (c.HiddenButton) W.Raw(" hiddenButton=\"1\"");
    if (!c.Active) {
      W.Raw("/>");
      continue;
    }
    W.Char('>');
    if (!c.Kept.empty()) {
      WriteKeptFilterCriterion(W, c.Kept, AFilterDxfIds);
    } else if (!c.Contains.empty()) {
      // "Contains" is an equality with a pattern: the text between stars, its own stars, question
      // marks and tildes escaped by a tilde.
      std::u16string pattern = u"*";
      for (char16_t ch : c.Contains) {
        if (ch == u'*' || ch == u'?' || ch == u'~') pattern += u'~';
        pattern += ch;
      }
      pattern += u'*';
      W.Raw("<customFilters><customFilter");
      W.Attr("val", pattern);
      W.Raw("/></customFilters>");
    } else {
      // Blank cells show the empty text; the file says so with a flag, not an empty value.
      const bool blank = std::find(c.Values.begin(), c.Values.end(), std::u16string()) != c.Values.end();
      W.Raw(blank ? "<filters blank=\"1\">" : "<filters>");
      for (const std::u16string& v : c.Values) {
        if (v.empty()) continue;
        W.Raw("<filter");
        W.Attr("val", v);
        W.Raw("/>");
      }
      W.Raw("</filters>");
    }
    W.Raw("</filterColumn>");
  }
  W.Raw(open ? "</autoFilter>" : "/>");
}

void WriteMerges(TXlsxXmlWriter& W, const TMergedCellList& AMerges) {
  const std::vector<TMergedRange> items = AMerges.NonOverlapping();
  if (items.empty()) return;
  W.Raw("<mergeCells");
  W.AttrInt("count", static_cast<int64_t>(items.size()));
  W.Char('>');
  for (const TMergedRange& m : items) {
    W.Raw("<mergeCell");
    W.AttrAscii("ref", RangeRef(m.StartCol, m.StartRow, m.EndCol, m.EndRow));
    W.Raw("/>");
  }
  W.Raw("</mergeCells>");
}

std::string_view ValidationTypeName(TDataValidationType AType) {
  switch (AType) {
    case dvtList: return "list";
    case dvtWhole: return "whole";
    case dvtDecimal: return "decimal";
    case dvtDate: return "date";
    case dvtTextLength: return "textLength";
    case dvtCustom: return "custom";
    case dvtTime: return "time";
    default: return {};
  }
}

std::string_view ValidationOperatorName(TDataValidationOperator AOperator) {
  static constexpr std::string_view Names[] = {
      "between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
  return AOperator < std::size(Names) ? Names[AOperator] : Names[0];
}

void WriteValidationRule(TXlsxXmlWriter& W, const TDataValidationRule& R) {
  std::string sqref;
  for (const TCellRange& r : R.Ranges) {
    if (!RangeNamesCells(r)) continue;
    if (!sqref.empty()) sqref.push_back(' ');
    sqref += Utf16ToUtf8(r.Normalize().ToA1());
  }
  W.Raw("<dataValidation");
  W.AttrAscii("type", ValidationTypeName(R.ValidationType));
  W.AttrAscii("operator", ValidationOperatorName(R.Operator_));
  W.AttrAscii("allowBlank", R.AllowBlank ? "1" : "0");
  if (R.HideDropDown) W.AttrAscii("showDropDown", "1");  // set, the cell shows no drop-down
  W.AttrAscii("showInputMessage", R.ShowInputMessage ? "1" : "0");
  W.AttrAscii("showErrorMessage", R.ShowErrorMessage ? "1" : "0");
  W.AttrAscii("errorStyle", R.ErrorStyle == dvesWarning       ? "warning"
                            : R.ErrorStyle == dvesInformation ? "information"
                                                              : "stop");
  W.AttrAscii("sqref", sqref);
  const std::pair<std::string_view, const std::u16string*> texts[] = {
      {"promptTitle", &R.PromptTitle}, {"prompt", &R.Prompt}, {"errorTitle", &R.ErrorTitle}, {"error", &R.Error}};
  for (const auto& [name, text] : texts)
    if (!text->empty()) W.Attr(name, *text);
  W.Char('>');
  for (const auto& [name, formula] : {std::pair{"formula1", &R.Formula1}, std::pair{"formula2", &R.Formula2}}) {
    if (formula->empty()) continue;
    W.Raw("<");
    W.Raw(name);
    W.Raw(">");
    W.Text(*formula);
    W.Raw("</");
    W.Raw(name);
    W.Raw(">");
  }
  W.Raw("</dataValidation>");
}

void WriteValidations(TXlsxXmlWriter& W, const TDataValidationList& AList) {
  std::vector<TDataValidationRule> rules;
  for (int32_t i = 0; i < AList.Count(); ++i) {
    TDataValidationRule r = AList.GetRule(i);
    if (r.ValidationType != dvtNone && std::any_of(r.Ranges.begin(), r.Ranges.end(), RangeNamesCells))
      rules.push_back(std::move(r));
  }
  if (rules.empty()) return;
  W.Raw("<dataValidations");
  W.AttrInt("count", static_cast<int64_t>(rules.size()));
  W.Char('>');
  for (const TDataValidationRule& r : rules) WriteValidationRule(W, r);
  W.Raw("</dataValidations>");
}

// A link target as the part writes it: a place in this workbook ("#" and the place) as a location;
// anything else (an address with a scheme, a file beside the workbook) as a relationship to what
// comes before any "#", with what follows it as the location. A place written without "#" that
// names a sheet's cell ("Sheet2!A1"), as some hosts set them, is a place in the workbook too.
struct TLinkParts {
  bool Internal = false;
  std::u16string Base;      // the relationship's target
  std::u16string Location;  // the place, or the part after "#"
};

TLinkParts SplitLinkTarget(std::u16string_view ATarget) {
  TLinkParts parts;
  if (!ATarget.empty() && ATarget.front() == u'#') {
    parts.Internal = true;
    parts.Location = TrimBlanks(ATarget.substr(1));
    return parts;
  }
  const std::size_t hash = ATarget.find(u'#');
  if (!IsExternalHyperlinkTarget(ATarget) && hash == std::u16string_view::npos &&
      ATarget.find(u'!') != std::u16string_view::npos) {
    parts.Internal = true;
    parts.Location = ATarget;
    return parts;
  }
  // A mail address has no place inside it: a "#" there belongs to the address (or its subject).
  const bool mail = ATarget.size() >= 7 && SameTextAscii(ATarget.substr(0, 7), u"mailto:");
  if (mail) {
    parts.Base = ATarget;
    return parts;
  }
  parts.Base = ATarget.substr(0, hash);
  if (hash != std::u16string_view::npos) parts.Location = ATarget.substr(hash + 1);
  if (parts.Base.empty()) {  // "#" somewhere but nothing before it: a place after all
    parts.Internal = true;
    parts.Base.clear();
  }
  return parts;
}

// Compared exactly: the path and query of a URL are case-sensitive, so targets that differ only
// in letter case are different links.
int32_t FindExternalTarget(const TSheetWriteRels& ARels, std::u16string_view ATarget) {
  const auto it = ARels.ExternalTargetIndex.find(std::u16string(ATarget));
  return it == ARels.ExternalTargetIndex.end() ? -1 : it->second;
}

void WriteHyperlinks(TXlsxXmlWriter& W, const TWorksheet& S, const TSheetWriteRels& ARels) {
  if (S.HyperlinkCount() == 0) return;
  W.Raw("<hyperlinks>");
  for (const auto& [key, rawTarget] : S.Hyperlinks()) {
    const std::u16string_view target = TrimBlanks(rawTarget);
    if (target.empty()) continue;
    const TCellAddress cell = TCellAddress::FromKey(key);
    const std::u16string tip = S.HyperlinkTip(cell.Col, cell.Row);
    const TLinkParts parts = SplitLinkTarget(target);
    if (parts.Internal) {
      W.Raw("<hyperlink");
      W.Attr("ref", key);
      if (!parts.Location.empty()) W.Attr("location", parts.Location);
      if (!tip.empty()) W.Attr("tooltip", tip);
      W.Raw("/>");
      continue;
    }
    const int32_t index = FindExternalTarget(ARels, parts.Base);
    if (index < 0) continue;
    W.Raw("<hyperlink");
    W.Attr("ref", key);
    W.Attr("r:id", ARels.ExternalRelIds[static_cast<std::size_t>(index)]);
    if (!parts.Location.empty()) W.Attr("location", parts.Location);
    if (!tip.empty()) W.Attr("tooltip", tip);
    W.Raw("/>");
  }
  W.Raw("</hyperlinks>");
}

// ---- page layout ----

std::u16string HeaderFooterText(const THeaderFooterSection& ASection) {
  std::u16string text;
  if (!ASection.Left.empty()) text += u"&L" + ASection.Left;
  if (!ASection.Center.empty()) text += u"&C" + ASection.Center;
  if (!ASection.Right.empty()) text += u"&R" + ASection.Right;
  return text;
}

void WritePrintOptions(TXlsxXmlWriter& W, const TPageSetup& P) {
  if (!P.PrintGridlines() && !P.PrintHeadings() && !P.CenterHorizontally() && !P.CenterVertically() &&
      !P.FileGave(TPageSetup::fgPrintOptions))
    return;
  W.Raw("<printOptions");
  if (P.PrintGridlines()) W.AttrAscii("gridLines", "1");
  if (P.PrintHeadings()) W.AttrAscii("headings", "1");
  if (P.CenterHorizontally()) W.AttrAscii("horizontalCentered", "1");
  if (P.CenterVertically()) W.AttrAscii("verticalCentered", "1");
  W.Raw("/>");
}

// A custom paper's size, in millimetres as other programs write it. A printer's own paper code
// says the size by itself; its size is written only when it was given beside the code.
void WriteCustomPaperSize(TXlsxXmlWriter& W, const TPageSetup& P) {
  const double width = P.GetPaperWidthInches(), height = P.GetPaperHeightInches();
  const TPageSetup plain;
  if (P.PaperSize() != psCustom || !std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0 ||
      (P.PaperCode() > 0 && width == plain.GetPaperWidthInches() && height == plain.GetPaperHeightInches()))
    return;
  const auto millimetres = [](double AInches) {
    return DoubleToShortest(std::round(AInches * 25.4 * 1000) / 1000) + "mm";
  };
  W.AttrAscii("paperHeight", millimetres(height));
  W.AttrAscii("paperWidth", millimetres(width));
}

void WritePageSetupAttributes(TXlsxXmlWriter& W, const TPageSetup& P) {
  if (P.PaperCode() > 0) W.AttrInt("paperSize", P.PaperCode());
  else if (P.FileGave(TPageSetup::fgPaperCodeZero)) W.AttrAscii("paperSize", "0");
  WriteCustomPaperSize(W, P);
  if (P.Orientation() == poLandscape || P.FileGave(TPageSetup::fgOrientation))
    W.AttrAscii("orientation", P.Orientation() == poLandscape ? "landscape" : "portrait");
  // The scale and the fit sizes are both kept: the sheet's properties say which of them prints.
  // Values other programs refuse (a scale outside 10 to 400 per cent, a negative page count) are
  // written as the nearest they take.
  if (P.ScalePercent() != 100) W.AttrInt("scale", std::clamp(P.ScalePercent(), 10, 400));
  // A page fitted here names both sizes; a file's page keeps the sizes it named.
  const bool fittedHere = P.FitToPage() && !P.FileGave(TPageSetup::fgPageSetup);
  if (P.FitToWidth() != 1 || fittedHere || P.FileGave(TPageSetup::fgFitToWidth))
    W.AttrInt("fitToWidth", std::max(0, P.FitToWidth()));
  if (P.FitToHeight() != 1 || fittedHere || P.FileGave(TPageSetup::fgFitToHeight))
    W.AttrInt("fitToHeight", std::max(0, P.FitToHeight()));
  if (P.FirstPageNumber() > 0) {
    W.AttrInt("firstPageNumber", P.FirstPageNumber());
    W.AttrAscii("useFirstPageNumber", "1");
  }
  if (P.PageOrder() == poOverThenDown) W.AttrAscii("pageOrder", "overThenDown");
  if (!P.UsePrinterDefaults()) W.AttrAscii("usePrinterDefaults", "0");
  if (P.BlackAndWhite()) W.AttrAscii("blackAndWhite", "1");
  if (P.DraftQuality()) W.AttrAscii("draft", "1");
  if (P.CommentsMode() == pcmAtEnd) W.AttrAscii("cellComments", "atEnd");
  if (P.CommentsMode() == pcmAsDisplayed) W.AttrAscii("cellComments", "asDisplayed");
  static constexpr std::string_view Errors[] = {"", "blank", "dash", "NA"};
  if (P.ErrorsMode() != pemDisplayed && P.ErrorsMode() <= pemNA) W.AttrAscii("errors", Errors[P.ErrorsMode()]);
}

// The element holds only what differs from the format's defaults, or what the file named; none
// at all for a sheet whose file had none and whose page nobody changed, as a reader then prints on
// its own default paper.
void WritePageSetupElement(TXlsxXmlWriter& W, const TPageSetup& P) {
  std::string x;
  TXlsxXmlWriter A([&x](const char* AData, std::size_t ASize) { x.append(AData, ASize); });
  WritePageSetupAttributes(A, P);
  A.Flush();
  if (x.empty() && !P.FileGave(TPageSetup::fgPageSetup)) return;
  W.Raw("<pageSetup");
  W.Raw(x);
  W.Raw("/>");
}

void WriteBreaks(TXlsxXmlWriter& W, std::string_view AName, const std::vector<int32_t>& ABreaks,
                 std::string_view AMax) {
  if (ABreaks.empty()) return;
  W.Char('<');
  W.Raw(AName);
  W.AttrInt("count", static_cast<int64_t>(ABreaks.size()));
  W.AttrInt("manualBreakCount", static_cast<int64_t>(ABreaks.size()));
  W.Char('>');
  for (int32_t b : ABreaks) {
    W.Raw("<brk");
    W.AttrInt("id", int64_t(b) - 1);
    W.AttrAscii("max", AMax);
    W.Raw(" man=\"1\"/>");
  }
  W.Raw("</");
  W.Raw(AName);
  W.Char('>');
}

bool MarginsAsDefault(const TPageSetup& P) {
  const TPageSetup plain;
  return P.MarginLeft() == plain.MarginLeft() && P.MarginRight() == plain.MarginRight() &&
         P.MarginTop() == plain.MarginTop() && P.MarginBottom() == plain.MarginBottom() &&
         P.MarginHeader() == plain.MarginHeader() && P.MarginFooter() == plain.MarginFooter();
}

void WritePageMargins(TXlsxXmlWriter& W, const TPageSetup& P) {
  W.Raw("<pageMargins");
  W.AttrNum("left", P.MarginLeft());
  W.AttrNum("right", P.MarginRight());
  W.AttrNum("top", P.MarginTop());
  W.AttrNum("bottom", P.MarginBottom());
  W.AttrNum("header", P.MarginHeader());
  W.AttrNum("footer", P.MarginFooter());
  W.Raw("/>");
}

void WriteHeaderFooter(TXlsxXmlWriter& W, const TPageSetup& P) {
  W.Raw("<headerFooter");
  if (P.DifferentOddEven()) W.AttrAscii("differentOddEven", "1");
  if (P.DifferentFirst()) W.AttrAscii("differentFirst", "1");
  if (!P.ScaleHeaderFooterWithSheet()) W.AttrAscii("scaleWithDoc", "0");
  if (!P.AlignHeaderFooterWithMargins()) W.AttrAscii("alignWithMargins", "0");
  W.Char('>');
  for (const auto& [name, section] :
       {std::pair{"oddHeader", &P.Header()}, std::pair{"oddFooter", &P.Footer()},
        std::pair{"evenHeader", &P.EvenHeader()}, std::pair{"evenFooter", &P.EvenFooter()},
        std::pair{"firstHeader", &P.FirstHeader()}, std::pair{"firstFooter", &P.FirstFooter()}}) {
    const std::u16string text = HeaderFooterText(*section);
    if (text.empty()) continue;
    W.Char('<');
    W.Raw(name);
    W.Char('>');
    W.Text(text);
    W.Raw("</");
    W.Raw(name);
    W.Char('>');
  }
  W.Raw("</headerFooter>");
}

bool HeaderFooterAsDefault(const TPageSetup& P) {
  return !P.DifferentOddEven() && !P.DifferentFirst() && P.AlignHeaderFooterWithMargins() &&
         P.ScaleHeaderFooterWithSheet() && P.Header() == THeaderFooterSection() &&
         P.Footer() == THeaderFooterSection() && P.EvenHeader() == THeaderFooterSection() &&
         P.EvenFooter() == THeaderFooterSection() && P.FirstHeader() == THeaderFooterSection() &&
         P.FirstFooter() == THeaderFooterSection();
}

// Each element the file had, or that holds more than the defaults.
void WritePageLayout(TXlsxXmlWriter& W, const TPageSetup& P) {
  WritePrintOptions(W, P);
  if (P.FileGave(TPageSetup::fgMargins) || !MarginsAsDefault(P)) WritePageMargins(W, P);
  WritePageSetupElement(W, P);
  if (P.FileGave(TPageSetup::fgHeaderFooter) || !HeaderFooterAsDefault(P)) WriteHeaderFooter(W, P);
  WriteBreaks(W, "rowBreaks", P.RowBreaks(), "16383");
  WriteBreaks(W, "colBreaks", P.ColBreaks(), "1048575");
}

// The flag and every option as the model keeps them; the password hash is written back as read.
void WriteSheetProtection(TXlsxXmlWriter& W, const TWorksheet& S) {
  if (!S.Protected() && S.ProtectionOptions().empty()) return;
  W.Raw("<sheetProtection");
  for (const auto& [name, value] : S.ProtectionOptions()) {
    // A qualified name is another format's key (an ODS protection key), with no place here.
    if (name.empty() || SameTextAscii(name, u"sheet") || name.find(u':') != std::u16string::npos) continue;
    W.Attr(Utf16ToUtf8(name), value);
  }
  if (S.Protected()) W.AttrAscii("sheet", "1");
  W.Raw("/>");
}

template <class F>
void StreamEntry(TZipStreamWriter& AArchive, const std::string& AName, F&& AWrite) {
  AArchive.BeginEntry(AName);
  TXlsxXmlWriter writer([&AArchive](const char* AData, std::size_t ASize) { AArchive.Write(AData, ASize); });
  AWrite(writer);
  writer.Flush();
  AArchive.EndEntry();
}

void WriteTableParts(TXlsxXmlWriter& W, const TSheetWriteRels& ARels) {
  if (ARels.TableRelIds.empty()) return;
  W.Raw("<tableParts");
  W.AttrInt("count", static_cast<int64_t>(ARels.TableRelIds.size()));
  W.Char('>');
  for (const std::u16string& id : ARels.TableRelIds) {
    W.Raw("<tablePart");
    W.Attr("r:id", id);
    W.Raw("/>");
  }
  W.Raw("</tableParts>");
}

std::string Utf8Path(std::u16string_view APath) {
  std::string path = Utf16ToUtf8(APath);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  return path;
}

std::string DrawingTargetFromSheet(std::u16string_view APath) {
  std::string path = Utf8Path(APath);
  if (path.starts_with("xl/drawings/")) return "../drawings/" + path.substr(12);
  if (path.starts_with("xl/")) return "../" + path.substr(3);
  return path;
}

void AppendRelationship(std::string& AOut, std::u16string_view AId, std::string_view AType, std::u16string_view ATarget,
                        bool AExternal) {
  AOut += "<Relationship Id=\"";
  AppendXlsxEscaped(AOut, AId, true);
  AOut += "\" Type=\"";
  AOut += AType;
  AOut += "\" Target=\"";
  AppendXlsxEscaped(AOut, ATarget, true);
  AOut += AExternal ? "\" TargetMode=\"External\"/>" : "\"/>";
}

// A URL cannot hold control characters or lone surrogates, and the part could not either:
// they are percent-encoded, as a URL would carry them.
std::u16string UrlSafeTarget(std::u16string_view ATarget) {
  std::u16string out;
  for (std::size_t i = 0; i < ATarget.size(); ++i) {
    const char16_t c = ATarget[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < ATarget.size() && ATarget[i + 1] >= 0xDC00 && ATarget[i + 1] <= 0xDFFF) {
      out.push_back(c);
      out.push_back(ATarget[++i]);
    } else if (high || low || c == 0xFFFE || c == 0xFFFF) {
      out += u"%EF%BF%BD";
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char16_t Hex[] = u"0123456789ABCDEF";
      out += {u'%', Hex[c >> 4], Hex[c & 0xF]};
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void WriteDefaultSizes(TXlsxXmlWriter& W, const TRowColSizing& Z) {
  // A default that follows the base width is left to the reader to work out in its own font, and
  // one that nobody set to the reader's own default.
  const bool colWidth = !Z.DefaultWidthFollowsBase() && Z.DefaultColWidthSet();
  // The deepest outline levels, for the outline's level buttons.
  const int32_t rowLevels = Z.MaxRowOutlineLevel(), colLevels = Z.MaxColOutlineLevel();
  if (Z.FileLackedDefaults() && Z.BaseColWidth() <= 0 && !colWidth &&
      Z.DefaultRowHeight() == TRowColSizing().DefaultRowHeight() && !Z.RowsHiddenByDefault() && rowLevels == 0 &&
      colLevels == 0)
    return;
  W.Raw("<sheetFormatPr");
  if (Z.BaseColWidth() > 0) W.AttrInt("baseColWidth", Z.BaseColWidth());
  W.AttrNum("defaultRowHeight", Z.DefaultRowHeight());
  if (colWidth) W.AttrNum("defaultColWidth", Z.DefaultColWidth());
  if (Z.RowsHiddenByDefault()) W.AttrAscii("zeroHeight", "1");
  if (rowLevels > 0) W.AttrInt("outlineLevelRow", rowLevels);
  if (colLevels > 0) W.AttrInt("outlineLevelCol", colLevels);
  W.Raw("/>");
}

}  // namespace

uint64_t XlsxSheetTextBytesAtLeast(const TWorksheet& ASheet) {
  uint64_t bytes = 0;
  for (const TCellStore::TEntry& entry : ASheet.Cells())
    if (const TCellStore::TSideRecord* side = entry.Side();
        side && entry.IsFormula() && side->HasCachedValue && side->CachedValue.Kind == cvkText)
      bytes += side->CachedValue.Text.size();
  for (TSpilledValues spilled(ASheet); !spilled.Done(); spilled.Next())
    if (spilled.Value().Kind == cvkText) bytes += spilled.Value().Text.size();
  return bytes;
}

uint64_t XlsxSheetRepeatedCellsAtLeast(const TWorksheet& ASheet) {
  uint64_t cells = 0;
  for (const auto& [anchor, spill] : ASheet.Spills().Items()) {
    if (!spill.Repeats) continue;
    const auto rows = static_cast<uint64_t>(spill.RowCount()), cols = static_cast<uint64_t>(spill.ColCount());
    if (spill.ValueRows == 1) {
      // One row of results on every row of the block.
      uint64_t shown = 0;
      for (int32_t col = spill.AnchorCol; col <= spill.EndCol; ++col)
        if (const TCellValue value = spill.ValueAt(col, spill.AnchorRow);
            value.Kind != cvkEmpty && value.Kind != cvkFormula)
          ++shown;
      cells += shown * rows;
      continue;
    }
    // Beyond a smaller result each cell shows #N/A: the rows below it, and the columns right of
    // it unless one column of results repeats across.
    const auto valueRows = static_cast<uint64_t>(std::max(spill.ValueRows, 0));
    const auto valueCols = static_cast<uint64_t>(std::max(spill.ValueCols, 0));
    if (rows > valueRows) cells += (rows - valueRows) * cols;
    if (spill.ValueCols > 1 && cols > valueCols) cells += std::min(rows, valueRows) * (cols - valueCols);
  }
  // The anchors, and cells the store holds, write no result value.
  const uint64_t held = ASheet.Cells().Count() + static_cast<uint64_t>(ASheet.Spills().SpillCount());
  return cells > held ? cells - held : 0;
}

bool IsExternalHyperlinkTarget(std::u16string_view ATarget) {
  const std::u16string t = AsciiLowerCase(TrimBlanks(ATarget));
  for (std::u16string_view prefix : {u"http://", u"https://", u"mailto:", u"ftp://", u"file://", u"\\\\"})
    if (t.starts_with(prefix)) return true;
  return false;
}

TSheetWriteRels PrepareSheetRels(const TWorksheet& ASheet, int32_t& ATablePartCounter) {
  TSheetWriteRels rels;
  TRelIdAllocator ids;
  // Kept elements of the sheet part name kept relationships by their ids, which stay.
  std::set<std::u16string> kept;
  for (const TKeptRelationship& rel : ASheet.KeptParts().Relationships) {
    ids.MarkUsed(rel.Id);
    kept.insert(rel.Id);
  }
  rels.KeptLegacyDrawing = !ASheet.KeptParts().LegacyDrawingId.empty();
  const TSheetDrawingBag& bag = ASheet.Drawings().Bag();
  if (bag.HasDrawing()) {
    rels.DrawingRelId = bag.SheetRelId;
    if (rels.DrawingRelId.empty() || kept.count(rels.DrawingRelId)) rels.DrawingRelId = ids.Next();
    else ids.MarkUsed(rels.DrawingRelId);
  }
  for (const auto& [key, rawTarget] : ASheet.Hyperlinks()) {
    const std::u16string target(TrimBlanks(rawTarget));
    if (target.empty()) continue;
    const TLinkParts parts = SplitLinkTarget(target);
    if (parts.Internal || FindExternalTarget(rels, parts.Base) >= 0) continue;
    rels.ExternalTargetIndex.emplace(parts.Base, static_cast<int32_t>(rels.ExternalTargets.size()));
    rels.ExternalTargets.push_back(parts.Base);
    rels.ExternalRelIds.push_back(ids.Next());
  }
  for (int32_t i = 0; i < ASheet.Tables().Count(); ++i) {
    rels.TableRelIds.push_back(ids.Next());
    rels.TablePartIds.push_back(++ATablePartCounter);
  }
  if (ASheet.Comments().Count() > 0) {
    rels.CommentsRelId = ids.Next();
    // The kept legacy drawing of controls and objects holds the notes' shapes too.
    rels.VmlRelId = rels.KeptLegacyDrawing ? ASheet.KeptParts().LegacyDrawingId : ids.Next();
  } else if (rels.KeptLegacyDrawing) {
    rels.VmlRelId = ASheet.KeptParts().LegacyDrawingId;
  }
  return rels;
}

void WriteWorksheetXml(TXlsxXmlWriter& W, const TWorksheet& S, int32_t ASheetIndex, int32_t AActiveSheetIndex,
                       const TSheetTextIndexes& ATextIndexes, const TSheetWriteRels& ARels,
                       const TRangeNames* ARangeNames) {
  W.Raw(XmlDeclaration);
  // A macro sheet's root is of the spreadsheet program's own namespace; what it holds is a
  // worksheet's.
  W.Raw(S.IsMacroSheet() ? "<xm:macrosheet" : "<worksheet");
  W.AttrAscii("xmlns", MainNamespace);
  W.AttrAscii("xmlns:r", DocRelNamespace);
  if (S.IsMacroSheet()) W.AttrAscii("xmlns:xm", MacroSheetNamespace);
  W.Char('>');
  WriteSheetProperties(W, S);
  WriteSheetViews(W, S, ASheetIndex == AActiveSheetIndex);
  WriteDefaultSizes(W, S.Sizing());
  WriteColumns(W, S.Sizing());
  TCellsWriter(W, S, ATextIndexes, ARangeNames, ARels.CellStyles).Write();
  WriteSheetProtection(W, S);
  W.Raw(XlsxKeptRangedListXml("protectedRanges", S.KeptParts().ProtectedRanges));
  if (WritesSheetAutoFilter(S)) WriteAutoFilter(W, S.AutoFilter(), nullptr, &ARels.FilterDxfIds);
  WriteMerges(W, S.Merges());
  WriteConditionalFormats(W, S.ConditionalFormats(), ARels.DxfIds);
  WriteValidations(W, S.Validations());
  WriteHyperlinks(W, S, ARels);
  WritePageLayout(W, S.PageSetup());
  W.Raw(S.KeptParts().CustomPropertiesXml);
  W.Raw(XlsxKeptRangedListXml("ignoredErrors", S.KeptParts().IgnoredErrors));
  if (!ARels.DrawingRelId.empty()) {
    W.Raw("<drawing");
    W.Attr("r:id", ARels.DrawingRelId);
    W.Raw("/>");
  }
  if (!ARels.VmlRelId.empty()) {
    W.Raw("<legacyDrawing");
    W.Attr("r:id", ARels.VmlRelId);
    W.Raw("/>");
  }
  if (!S.KeptParts().LegacyDrawingHFId.empty()) {
    W.Raw("<legacyDrawingHF");
    W.Attr("r:id", S.KeptParts().LegacyDrawingHFId);
    W.Raw("/>");
  }
  W.Raw(S.KeptParts().SheetXml);
  WriteTableParts(W, ARels);
  const std::string conditionalFormats = XlsxExtConditionalFormatsXml(S.KeptParts().ConditionalFormats);
  if (!S.KeptParts().SheetExtXml.empty() || !conditionalFormats.empty()) {
    W.Raw("<extLst>");
    W.Raw(conditionalFormats);  // first, where Excel puts it
    W.Raw(S.KeptParts().SheetExtXml);
    W.Raw("</extLst>");
  }
  W.Raw(S.IsMacroSheet() ? "</xm:macrosheet>" : "</worksheet>");
}

std::string XlsxSheetFolder(const TWorksheet& ASheet) {
  return ASheet.IsMacroSheet() ? "xl/macrosheets/" : "xl/worksheets/";
}

bool TableKeptPartsFit(const TSheetTable& ATable) {
  const TSheetTableKept& kept = ATable.Kept();
  if (kept.empty()) return false;
  const TCellRange range = ATable.Ref().Normalize();
  if (kept.ColumnIds.size() != static_cast<std::size_t>(range.EndCol - range.StartCol + 1) ||
      kept.QueryFieldIds.size() != kept.ColumnIds.size() || kept.UniqueNames.size() != kept.ColumnIds.size())
    return false;
  std::set<int32_t> ids;
  for (const int32_t id : kept.ColumnIds)
    if (id < 1 || !ids.insert(id).second) return false;
  return true;
}

std::string BuildTableRelsXml(const TSheetTable& ATable) {
  if (!TableKeptPartsFit(ATable) || ATable.Kept().Parts.Relationships.empty()) return {};
  std::string out(XmlDeclaration);
  out += "<Relationships xmlns=\"";
  out += PackageRelNamespace;
  out += "\">";
  AppendXlsxKeptRelationships(out, ATable.Kept().Parts);
  out += "</Relationships>";
  return out;
}

bool WritesSheetAutoFilter(const TWorksheet& ASheet) {
  return ASheet.AutoFilter().IsEnabled() && !AutoFilterBelongsToTable(ASheet);
}

std::string BuildTableXml(const TSheetTable& ATable, int32_t APartId, const TSheetAutoFilter* AFilter,
                          const std::unordered_map<std::string, int32_t>* AFilterDxfIds) {
  const TCellRange range = ATable.Ref().Normalize();
  const int32_t count = range.EndCol - range.StartCol + 1;
  // A table filled by a query names the query's fields by its columns' ids, which then stay.
  const bool kept = TableKeptPartsFit(ATable);
  const TSheetTableKept& K = ATable.Kept();
  std::string out;
  TXlsxXmlWriter W([&out](const char* AData, std::size_t ASize) { out.append(AData, ASize); });
  W.Raw(XmlDeclaration);
  W.Raw("<table");
  W.AttrAscii("xmlns", MainNamespace);
  W.AttrInt("id", APartId);
  W.Attr("name", ATable.Name());
  W.Attr("displayName", ATable.DisplayName());
  W.AttrAscii("ref", RangeRef(range));
  W.AttrAscii("headerRowCount", ATable.HasHeaderRow() ? "1" : "0");
  W.AttrAscii("totalsRowCount", ATable.HasTotalsRow() ? "1" : "0");
  if (kept && !K.TableType.empty()) W.Attr("tableType", K.TableType);
  W.Char('>');
  if (ATable.Filter().IsEnabled()) {
    const TCellRange filter = ATable.FilterRange();
    // A sheet filter put over the table stands for the table's own while that has no criteria.
    const bool sheets = AFilter && !ATable.Filter().HasCriteria() && AFilter->IsEnabled() &&
                        (AFilter->Range().Normalize() == filter || AFilter->Range().Normalize() == range) &&
                        AFilter->HasCriteria();
    WriteAutoFilter(W, sheets ? *AFilter : ATable.Filter(), &filter, AFilterDxfIds);
  }
  W.Raw("<tableColumns");
  W.AttrInt("count", count);
  W.Char('>');
  const std::vector<std::u16string>& names = ATable.ColumnNames();
  for (int32_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const std::u16string name = at < names.size() && !names[at].empty() ? names[at] : u"Column" + IntToText(i + 1);
    W.Raw("<tableColumn");
    W.AttrInt("id", kept ? K.ColumnIds[at] : i + 1);
    if (kept && !K.UniqueNames[at].empty()) W.Attr("uniqueName", K.UniqueNames[at]);
    W.Attr("name", name);
    if (kept && K.QueryFieldIds[at] > 0) W.AttrInt("queryTableFieldId", K.QueryFieldIds[at]);
    W.Raw("/>");
  }
  W.Raw("</tableColumns><tableStyleInfo");
  // A new table without a style name takes the default style; one read without a style keeps none.
  if (!ATable.StyleName().empty()) W.Attr("name", ATable.StyleName());
  else if (!ATable.Unstyled()) W.AttrAscii("name", "TableStyleMedium2");
  W.Raw(" showFirstColumn=\"0\" showLastColumn=\"0\"");
  W.AttrAscii("showRowStripes", ATable.ShowRowStripes() ? "1" : "0");
  W.AttrAscii("showColumnStripes", ATable.ShowColumnStripes() ? "1" : "0");
  W.Raw("/></table>");
  W.Flush();
  return out;
}

std::string BuildSheetRelsXml(const TWorksheet& ASheet, const TSheetWriteRels& ARels) {
  if (ARels.DrawingRelId.empty() && ARels.ExternalTargets.empty() && ARels.TableRelIds.empty() &&
      ARels.CommentsRelId.empty() && ARels.PivotTablePartIds.empty() && ASheet.KeptParts().Relationships.empty())
    return {};
  std::string out(XmlDeclaration);
  out += "<Relationships xmlns=\"";
  out += PackageRelNamespace;
  out += "\">";
  if (!ARels.DrawingRelId.empty())
    AppendRelationship(out, ARels.DrawingRelId, std::string(DocRelNamespace) + "/drawing",
                       Widen(DrawingTargetFromSheet(ASheet.Drawings().Bag().DrawingPartPath())), false);
  for (std::size_t i = 0; i < ARels.ExternalTargets.size(); ++i)
    AppendRelationship(out, ARels.ExternalRelIds[i], std::string(DocRelNamespace) + "/hyperlink",
                       UrlSafeTarget(ARels.ExternalTargets[i]), true);
  for (std::size_t i = 0; i < ARels.TableRelIds.size(); ++i)
    AppendRelationship(out, ARels.TableRelIds[i], std::string(DocRelNamespace) + "/table",
                       u"../tables/table" + IntToText(ARels.TablePartIds[i]) + u".xml", false);
  if (!ARels.CommentsRelId.empty()) {
    AppendRelationship(out, ARels.CommentsRelId, std::string(DocRelNamespace) + "/comments",
                       u"../comments" + IntToText(ARels.CommentsPartId) + u".xml", false);
    if (!ARels.KeptLegacyDrawing)
      AppendRelationship(out, ARels.VmlRelId, std::string(DocRelNamespace) + "/vmlDrawing",
                         u"../drawings/vmlDrawing" + IntToText(ARels.CommentsPartId) + u".vml", false);
  }
  AppendXlsxKeptRelationships(out, ASheet.KeptParts());
  for (int32_t part : ARels.PivotTablePartIds)
    AppendRelationship(out, u"rIdPivot" + IntToText(part), std::string(DocRelNamespace) + "/pivotTable",
                       u"../pivotTables/pivotTable" + IntToText(part) + u".xml", false);
  out += "</Relationships>";
  return out;
}

namespace {

// A chart sheet's page elements: as read while its page setup still reads as it did then; else
// the margins, the few page settings a chart sheet has and the headers and footers, from the
// model, and nothing for a page setup that was never read and never changed.
std::string ChartSheetPageXml(const TWorksheet& ASheet) {
  const TChartSheetSettings& settings = ASheet.ChartSheetSettings();
  const TPageSetup& P = ASheet.PageSetup();
  const std::string key = ChartSheetPageKey(P);
  if (!settings.PageKey.empty() && key == settings.PageKey && !ChartSheetPageRefused(ASheet)) return settings.PageXml;
  if (key == ChartSheetPageKey(TPageSetup())) return {};
  std::string x;
  TXlsxXmlWriter W([&x](const char* AData, std::size_t ASize) { x.append(AData, ASize); });
  WritePageMargins(W, P);
  W.Raw("<pageSetup");
  if (P.PaperCode() == 0 && P.FileGave(TPageSetup::fgPaperCodeZero)) W.AttrAscii("paperSize", "0");
  else if (P.PaperSize() != psCustom) W.AttrInt("paperSize", PaperSizeToOOXML(P.PaperSize()));
  WriteCustomPaperSize(W, P);
  if (P.FirstPageNumber() > 0) W.AttrInt("firstPageNumber", P.FirstPageNumber());
  W.AttrAscii("orientation", P.Orientation() == poLandscape ? "landscape" : "portrait");
  if (P.FirstPageNumber() > 0) W.AttrAscii("useFirstPageNumber", "1");
  if (!P.UsePrinterDefaults()) W.AttrAscii("usePrinterDefaults", "0");
  if (P.BlackAndWhite()) W.AttrAscii("blackAndWhite", "1");
  if (P.DraftQuality()) W.AttrAscii("draft", "1");
  W.Raw("/>");
  WriteHeaderFooter(W, P);
  W.Flush();
  return x;
}

}  // namespace

bool ChartSheetPageRefused(const TWorksheet& ASheet) {
  const TChartSheetSettings& settings = ASheet.ChartSheetSettings();
  return settings.PageLost || (!settings.PageKey.empty() && ChartSheetPageKey(ASheet.PageSetup()) == settings.PageKey &&
                               !ChartSheetPageXmlFits(settings.PageXml));
}

bool WritesAsChartSheet(const TWorksheet& ASheet) {
  return ASheet.IsChartSheet() && ASheet.Drawings().Bag().HasDrawing();
}

void WriteChartSheetParts(TZipStreamWriter& AArchive, const TWorksheet& ASheet, int32_t ASheetIndex, bool AActive) {
  const TSheetDrawingBag& bag = ASheet.Drawings().Bag();
  const auto bytes = [](const TBytes& ABytes) {
    return std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
  };
  const std::string n = std::to_string(ASheetIndex + 1);
  std::string x(XmlDeclaration);
  x += "<chartsheet xmlns=\"";
  x += MainNamespace;
  x += "\" xmlns:r=\"";
  x += DocRelNamespace;
  x += "\"><sheetPr";
  if (!ASheet.KeptParts().CodeName.empty()) {
    x += " codeName=\"";
    AppendXlsxEscaped(x, ASheet.KeptParts().CodeName, true);
    x += '"';
  }
  if (ASheet.HasTabColor()) {
    x += '>';
    TXlsxXmlWriter W([&x](const char* AData, std::size_t ASize) { x.append(AData, ASize); });
    WriteTabColor(W, ASheet);
    W.Flush();
    x += "</sheetPr>";
  } else {
    x += "/>";
  }
  x += "<sheetViews><sheetView";
  if (AActive) x += " tabSelected=\"1\"";
  if (ASheet.Zoom() > 0 && ASheet.Zoom() != 100) x += " zoomScale=\"" + std::to_string(ASheet.Zoom()) + "\"";
  x += " workbookViewId=\"0\"";
  if (ASheet.ChartSheetSettings().ZoomToFit) x += " zoomToFit=\"1\"";
  x += "/></sheetViews>";
  // A chart sheet's protection has its own few attributes: the password hash, the chart's
  // content and its objects.
  bool anyProtection = ASheet.Protected();
  std::string protection = "<sheetProtection";
  bool content = false;
  for (const auto& [name, value] : ASheet.ProtectionOptions()) {
    static constexpr std::string_view Allowed[] = {"password",  "algorithmName", "hashValue", "saltValue",
                                                   "spinCount", "content",       "objects"};
    const std::string key = Utf16ToUtf8(name);
    if (std::find(std::begin(Allowed), std::end(Allowed), key) == std::end(Allowed)) continue;
    anyProtection = true;
    content = content || key == "content";
    protection += " " + key + "=\"";
    AppendXlsxEscaped(protection, value, true);
    protection += "\"";
  }
  if (ASheet.Protected() && !content) protection += " content=\"1\"";
  if (anyProtection) x += protection + "/>";
  x += ChartSheetPageXml(ASheet);
  x += "<drawing r:id=\"rId1\"/></chartsheet>";
  AArchive.AddEntry("xl/chartsheets/sheet" + n + ".xml", x);
  std::string rels(XmlDeclaration);
  rels += "<Relationships xmlns=\"";
  rels += PackageRelNamespace;
  rels += "\">";
  AppendRelationship(rels, u"rId1", std::string(DocRelNamespace) + "/drawing",
                     Widen(DrawingTargetFromSheet(bag.DrawingPartPath())), false);
  // The chart sheet part names none of its kept relationships: they take ids of their own.
  AppendXlsxKeptRelationships(rels, ASheet.KeptParts(), "rIdKept");
  rels += "</Relationships>";
  AArchive.AddEntry("xl/chartsheets/_rels/sheet" + n + ".xml.rels", rels);
  AArchive.AddEntry(Utf8Path(bag.DrawingPartPath()), bytes(bag.DrawingXml()));
  if (!bag.DrawingRelsPath().empty() && !bag.DrawingRelsXml().empty())
    AArchive.AddEntry(Utf8Path(bag.DrawingRelsPath()), bytes(bag.DrawingRelsXml()));
  for (const auto& [path, content] : bag.Parts())
    if (IsSafePackagePartPath(path)) AArchive.AddEntry(Utf8Path(path), bytes(content));
}

void WriteSheetExtraParts(TZipStreamWriter& AArchive, const TWorksheet& ASheet, int32_t ASheetIndex,
                          const TSheetWriteRels& ARels) {
  const TSheetDrawingBag& bag = ASheet.Drawings().Bag();
  if (bag.HasDrawing()) {
    const auto bytes = [](const TBytes& ABytes) {
      return std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
    };
    AArchive.AddEntry(Utf8Path(bag.DrawingPartPath()), bytes(bag.DrawingXml()));
    if (!bag.DrawingRelsPath().empty() && !bag.DrawingRelsXml().empty())
      AArchive.AddEntry(Utf8Path(bag.DrawingRelsPath()), bytes(bag.DrawingRelsXml()));
    // Bag paths that could not be entry names are passed over rather than failing the save.
    for (const auto& [path, content] : bag.Parts())
      if (IsSafePackagePartPath(path)) AArchive.AddEntry(Utf8Path(path), bytes(content));
  }
  for (int32_t i = 0; i < ASheet.Tables().Count(); ++i) {
    const int32_t part = ARels.TablePartIds[static_cast<std::size_t>(i)];
    AArchive.AddEntry("xl/tables/table" + std::to_string(part) + ".xml",
                      BuildTableXml(*ASheet.Tables().GetItem(i), part, &ASheet.AutoFilter(), &ARels.FilterDxfIds));
    if (const std::string rels = BuildTableRelsXml(*ASheet.Tables().GetItem(i)); !rels.empty())
      AArchive.AddEntry("xl/tables/_rels/table" + std::to_string(part) + ".xml.rels", rels);
  }
  if (!ARels.CommentsRelId.empty()) {
    const std::string id = std::to_string(ARels.CommentsPartId);
    StreamEntry(AArchive, "xl/comments" + id + ".xml",
                [&](TXlsxXmlWriter& W) { WriteCommentsXml(W, ASheet.Comments()); });
    if (!ARels.KeptLegacyDrawing)
      StreamEntry(AArchive, "xl/drawings/vmlDrawing" + id + ".vml",
                  [&](TXlsxXmlWriter& W) { WriteCommentsVml(W, ASheet.Comments(), ARels.VmlFirstBlock); });
  }
  const std::string rels = BuildSheetRelsXml(ASheet, ARels);
  if (!rels.empty())
    AArchive.AddEntry(XlsxSheetFolder(ASheet) + "_rels/sheet" + std::to_string(ASheetIndex + 1) + ".xml.rels", rels);
}

}  // namespace Quadrivon
