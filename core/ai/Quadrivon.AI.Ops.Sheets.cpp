// The assistant's sheet operations on the sheet list (add, move and duplicate, over the model's
// sheet-list commands), the lists of named ranges and formula errors, pictures and chart legends.

#include <algorithm>
#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

const std::u16string SheetOpsCrLf = u"\r\n";

// Indexes are 0-based. The workbook is used without a null test, so the caller must have made one.
bool ValidIndex(const TWorkbook* AWorkbook, int32_t AIndex) { return AIndex >= 0 && AIndex < AWorkbook->SheetCount(); }

// Turns an index that counts pictures alone into a position in the whole drawing list, or -1. The
// count moves only on a picture, because the right side of && runs only then. With the drawings
// chart, picture, chart, picture, index 1 passes the first picture (seen goes from 0 to 1) and
// returns 3.
int32_t PictureDrawingIndex(const TWorksheet* ASheet, int32_t APictureIndex) {
  if (APictureIndex < 0) return -1;
  int32_t seen = 0;
  const TSheetDrawingList& list = ASheet->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.GetItem(i)->Kind == sdkPicture && seen++ == APictureIndex) return i;
  return -1;
}

}  // namespace

// The model's command does the move and its own checks; here its result code becomes the reply. A
// code without a case of its own is reported as an index out of range.
std::u16string QuadrivonAIMoveSheet(TWorkbook* AWorkbook, int32_t AFromIndex, int32_t AToIndex) {
  switch (ExecuteMoveSheet(AWorkbook, AFromIndex, AToIndex)) {
    case slrNone: return u"Moved sheet to index " + IntToText(AToIndex);
    case slrNoWorkbook: return u"Error: no workbook";
    case slrSameIndex: return u"Sheet already at target index";
    case slrStructureProtected: return u"Error: the workbook structure is protected";
    default: return u"Error: sheet index out of range";
  }
}

// Makes every refusal before AddSheet, since from that call on the workbook has changed. The copy
// then receives the view settings, the tab colour if there is one and the cells, and is handed to
// the undo history as a finished sheet.
std::u16string QuadrivonAIDuplicateSheet(TWorkbook* AWorkbook, int32_t AIndex, std::u16string_view ANewName) {
  if (!AWorkbook) return u"Error: no workbook";
  if (!ValidIndex(AWorkbook, AIndex)) return u"Error: sheet index out of range";
  const TWorksheet* source = AWorkbook->GetSheet(AIndex);
  std::u16string name(TrimBlanks(ANewName));
  // A blank name falls back to the source's. Duplicating "Data" without a name gives "Data Copy";
  // doing so again while that sheet exists is refused by the FindSheet test below, as no number is
  // added.
  if (name.empty()) name = source->Name() + u" Copy";
  if (const std::u16string breach = SheetNameBreach(name); !breach.empty())
    return u"Error: " + SheetNameRefusal(name, breach);
  if (AWorkbook->FindSheet(name)) return u"Error: sheet name exists: " + QuadrivonAIQuoteData(name);
  if (AWorkbook->StructureProtected()) return u"Error: the workbook structure is protected";
  // Taken before the new sheet is added, so it identifies the sheet that was active at the start;
  // 0 stands for none.
  const uint64_t previous = AWorkbook->ActiveSheet() ? AWorkbook->ActiveSheet()->Serial() : 0;
  TWorksheet* copy = AWorkbook->AddSheet(name);
  copy->SetFrozenRows(source->FrozenRows());
  copy->SetFrozenCols(source->FrozenCols());
  copy->SetZoom(source->Zoom());
  copy->SetShowGridLines(source->ShowGridLines());
  copy->SetShowHeaders(source->ShowHeaders());
  copy->SetRightToLeft(source->RightToLeft());
  if (source->HasTabColor()) copy->SetTabColor(source->TabColor());
  source->ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
    if (AAddress.IsValid()) copy->StoreCellQuietly(AAddress, ACell);
  });
  copy->RecalcUsedBounds();
  // The new sheet is taken to be the last one, so its index is the count less one.
  const int32_t index = AWorkbook->SheetCount() - 1;
  // The sheet is already in the list and filled at this point. This differs from the operations
  // below, which hand a command to the undo manager and let it make the change.
  ExecuteSheetAppended(*AWorkbook, index, u"Duplicate sheet", previous);
  return u"Duplicated " + QuadrivonAIQuoteData(source->Name()) + u" as " + QuadrivonAIQuoteData(name) + u" (index " +
         IntToText(index) + u")";
}

int32_t QuadrivonAIAddSheet(TWorkbook* AWorkbook, std::u16string_view AName) {
  return ExecuteAddSheet(AWorkbook, AName);
}

// The names come in one host call and each formula in a further one; the reply opens with the
// count, as in "2 named range(s):".
std::u16string QuadrivonAIListNamedRanges(IQuadrivonAIHost* AHost) {
  if (!AHost) return u"Error: no host";
  const std::vector<TText> names = AHost->GetNamedRangeNames();
  if (names.empty()) return u"No named ranges.";
  std::u16string lines;
  for (const TText& name : names) lines += name + u" = " + AHost->GetNamedRangeFormula(name) + SheetOpsCrLf;
  return IntToText(static_cast<int64_t>(names.size())) + u" named range(s):" + SheetOpsCrLf + lines;
}

// Reads stored results and evaluates nothing: a cell counts when its value is an error, or when it
// is a formula whose cached result is one. A formula without a cached value is therefore not
// reported.
std::u16string QuadrivonAIListFormulaErrors(const TWorksheet* ASheet, const TQuadrivonStyleSheet*,
                                            std::u16string_view ARangeA1) {
  if (!ASheet) return u"Error: no sheet";
  TCellRange r;
  // A blank range means A1 to the last used cell. The lower bound of 1 keeps this a valid one-cell
  // range when the sheet has no used cells.
  if (TrimBlanks(ARangeA1).empty())
    r = TCellRange::Create(1, 1, std::max(1, ASheet->UsedMaxCol()), std::max(1, ASheet->UsedMaxRow()));
  else if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  struct TFound {
    TCellAddress Address;
    TCellErrorCode Code;
    std::u16string Formula;
  };
  std::vector<TFound> found;
  ASheet->ForEachCellInRange(r, [&](const TCellAddress& AAddress, const TCell& ACell) {
    // An error held as a plain value has no formula, so its line ends in empty parentheses.
    if (ACell.Value.Kind == cvkError) found.push_back({AAddress, ACell.Value.ErrorCode, {}});
    else if (ACell.Value.Kind == cvkFormula && ACell.HasCachedValue && ACell.CachedValue.Kind == cvkError)
      found.push_back({AAddress, ACell.CachedValue.ErrorCode, std::u16string(ACell.Value.Formula.View())});
  });
  if (found.empty()) return u"No formula errors in range";
  // Puts the cells in reading order, row by row and then by column, before the list is cut, so the
  // lines shown are the topmost ones whatever order the visit had.
  std::sort(found.begin(), found.end(), [](const TFound& A, const TFound& B) {
    return A.Address.Row != B.Address.Row ? A.Address.Row < B.Address.Row : A.Address.Col < B.Address.Col;
  });
  std::u16string lines;
  // At most 50 lines are written, while the heading gives the full count: 120 errors yield "120
  // error(s):" and 50 lines.
  for (std::size_t i = 0; i < found.size() && i < 50; ++i)
    lines += found[i].Address.ToA1() + u" " + ErrorCodeToString(found[i].Code) + u" (" + found[i].Formula + u")" +
             SheetOpsCrLf;
  return IntToText(static_cast<int64_t>(found.size())) + u" error(s):" + SheetOpsCrLf + lines;
}

// Each line carries two numbers: picture_index, which the delete operation below accepts, and
// drawing_index, the position among drawings of every kind.
std::u16string QuadrivonAIListPictures(const TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no sheet";
  std::u16string lines;
  int32_t pictures = 0;
  const TSheetDrawingList& list = ASheet->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TSheetDrawing* d = list.GetItem(i);
    if (d->Kind != sdkPicture) continue;
    // The increment comes after the value is used, so numbering starts at 0 and the variable ends
    // as the number of pictures.
    lines += u"picture_index=" + IntToText(pictures++) + u" drawing_index=" + IntToText(i) + u" name=\"" + d->Name +
             u"\" anchor=" + QuadrivonAIDrawingAnchorText(*d) + SheetOpsCrLf;
  }
  if (pictures == 0) return u"No pictures on the active sheet.";
  return IntToText(pictures) + u" picture(s):" + SheetOpsCrLf + lines;
}

// The picture index is resolved on each call. Once a picture is gone the later ones move down by
// one, so indexes from an earlier listing no longer fit.
std::u16string QuadrivonAIDeletePicture(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        int32_t APictureIndex) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  const int32_t index = PictureDrawingIndex(ASheet, APictureIndex);
  if (index < 0) return u"Error: picture_index " + IntToText(APictureIndex) + u" not found";
  if (ASheet->Protected()) return u"Error: the sheet is protected";
  // Composed before the command runs, because the name is read from the drawing that the command
  // removes.
  const std::u16string result = u"Deleted picture_index=" + IntToText(APictureIndex) + u" name=" +
                                QuadrivonAIQuoteData(ASheet->Drawings().GetItem(index)->Name);
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingDeleteCommand>(AWorkbook, ASheetIndex, index));
  AWorkbook->MarkModified();
  return result;
}

// Case and surrounding blanks do not matter: " TR " becomes "tr" and gives the top right. An empty
// or unknown word gives the bottom, not an error.
TSheetChartLegendPos QuadrivonAIParseLegendPos(std::u16string_view APosName) {
  const std::u16string word = AsciiLowerCase(TrimBlanks(APosName));
  if (word == u"top" || word == u"t") return clpTop;
  if (word == u"left" || word == u"l") return clpLeft;
  if (word == u"right" || word == u"r") return clpRight;
  if (word == u"topright" || word == u"tr") return clpTopRight;
  return clpBottom;
}

std::u16string QuadrivonAISetChartLegend(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                         int32_t AChartIndex, bool AShow, std::u16string_view APosName, bool AHasShow,
                                         bool AHasPos) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  const int32_t index = QuadrivonAIChartDrawingIndex(ASheet, AChartIndex);
  if (index < 0) return u"Error: chart_index " + IntToText(AChartIndex) + u" not found";
  if (ASheet->Protected()) return u"Error: the sheet is protected";
  const TSheetDrawing* d = ASheet->Drawings().GetItem(index);
  // A part whose has-flag is off keeps the drawing's present value, so a request may change the
  // visibility or the position alone.
  const bool show = AHasShow ? AShow : d->ShowLegend;
  const TSheetChartLegendPos pos = AHasPos ? QuadrivonAIParseLegendPos(APosName) : d->LegendPos;
  // The command receives the old and the new value of both parts, so undo needs no other source
  // for them.
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TDrawingLegendCommand>(AWorkbook, ASheetIndex, index, d->LegendPos, pos, d->ShowLegend, show));
  AWorkbook->MarkModified();
  return u"Updated chart_index=" + IntToText(AChartIndex) + u" legend show=" + (show ? u"True" : u"False") + u" pos=" +
         std::u16string(APosName);
}

}  // namespace Quadrivon
