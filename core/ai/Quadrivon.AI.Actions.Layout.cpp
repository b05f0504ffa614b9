// The assistant's column, row, frozen-pane and table actions.

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.SheetState.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Changes the column widths, row heights, frozen panes and tables of one sheet for the assistant,
// and answers with a short text that reports the result or starts with "Error:". Widths and
// heights are gathered as old and new values, leaving out those already close enough, and run as
// commands of the workbook's undo manager. Panes and tables go through RecordParts, which keeps a
// whole TSheetParts for undo. The checks an action makes come before its first change, so a
// refusal leaves the sheet as it was. The sizing actions throw on a missing workbook or sheet; the
// others return an error text.
const std::u16string LayoutCrLf = u"\r\n";

// The buffer holds 64 bytes and snprintf cuts off what does not fit. The callers pass clamped
// sizes, such as 255.00, which stay far below that.
std::u16string Fixed(double AValue, int ADecimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", ADecimals, AValue);
  return Utf8ToUtf16(buffer);
}

// Builds the address of row 1 in the column and drops its last character, the row digit: column 28
// gives "AB1" and so "AB". Another row number could have more digits and break the cut.
std::u16string Letters(int32_t ACol) {
  const std::u16string a1 = TCellAddress::Create(ACol, 1).ToA1();
  return a1.substr(0, a1.size() - 1);
}

std::u16string LayoutBoolText(bool AValue) { return AValue ? u"True" : u"False"; }

// Throws instead of returning a text, so callers of the three sizing actions must be ready for
// EQuadrivonAIError. AWhat goes in front of the message to name the action.
void RequireBook(const TWorkbook* AWorkbook, const TWorksheet* ASheet, const char* AWhat) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError(std::string(AWhat) + ": missing workbook/sheet");
}

// NaN needs its own test: both comparisons below are false for it, so it would otherwise pass
// through as a size.
double Clamp(double AValue, double ALow, double AHigh) {
  if (std::isnan(AValue)) return ALow;
  return AValue < ALow ? ALow : AValue > AHigh ? AHigh : AValue;
}

// The frozen panes, the tables and the auto-filter of a sheet: what the table and pane actions
// change, kept whole so that undo puts back exactly what was there.
struct TSheetParts {
  int32_t FrozenRows = 0;
  int32_t FrozenCols = 0;
  std::vector<TSheetTable> Tables;
  TSheetAutoFilter Filter;

  static TSheetParts Capture(const TWorksheet& ASheet) {
    TSheetParts parts;
    parts.FrozenRows = ASheet.FrozenRows();
    parts.FrozenCols = ASheet.FrozenCols();
    // Copies the table objects themselves, not the pointers, so later edits to the sheet's tables
    // cannot reach the saved state.
    for (const auto& table : ASheet.Tables().Items()) parts.Tables.push_back(*table);
    parts.Filter = ASheet.AutoFilter();
    return parts;
  }
  // Replaces the whole table list with fresh copies, in the saved order. The saved state stays
  // untouched, so the same TSheetParts can be restored more than once.
  void Restore(TWorksheet& ASheet) const {
    ASheet.SetFrozenRows(FrozenRows);
    ASheet.SetFrozenCols(FrozenCols);
    ASheet.Tables().Clear();
    for (const TSheetTable& table : Tables) ASheet.Tables().Add(std::make_unique<TSheetTable>(table));
    ASheet.AutoFilter() = Filter;
  }
};

// Runs AChange on the sheet and records it as one step.
template <class TChange>
void RecordParts(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, std::u16string_view ADesc,
                 const TChange& AChange) {
  RecordSheetState<TSheetParts>(AWorkbook, ASheetIndex, ASheet, ADesc, AChange);
}

// Returns the position of the first table whose name or display name matches, or -1. The position
// holds only until the list changes, so use it before adding or deleting a table.
int32_t FindTable(const TWorksheet& ASheet, std::u16string_view AName) {
  const TSheetTableList& tables = ASheet.Tables();
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const TSheetTable* table = tables.GetItem(i);
    if (table && (SameTextAscii(table->Name(), AName) || SameTextAscii(table->DisplayName(), AName))) return i;
  }
  return -1;
}

}  // namespace

std::u16string QuadrivonAISetColumnWidths(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                          int32_t AFirstCol, int32_t ALastCol, double AWidthChars) {
  RequireBook(AWorkbook, ASheet, "SetColumnWidths");
  // Out-of-range widths are pulled to the nearest limit, not refused: 300 becomes 255, and the
  // reply reports the 255 that was used.
  const double width = Clamp(AWidthChars, 0.5, 255.0);
  // Columns 1 to 200 pass and 1 to 201 are refused. The difference is taken in 64 bits so that an
  // extreme ALastCol cannot overflow it.
  if (AFirstCol < 1 || ALastCol > MaxColumns || static_cast<int64_t>(ALastCol) - AFirstCol + 1 > 200)
    return u"Error: invalid column range";
  std::vector<int32_t> cols;
  std::vector<double> oldWidths;
  std::vector<double> newWidths;
  for (int32_t col = AFirstCol; col <= ALastCol; ++col) {
    const double current = ASheet->Sizing().GetColWidthChars(col);
    // A column already within 0.01 of the target is left out, so the undo step lists real changes
    // only. The three vectors grow together and must stay the same length, as entry i of each
    // describes the same column.
    if (std::fabs(current - width) < 0.01) continue;
    cols.push_back(col);
    oldWidths.push_back(current);
    newWidths.push_back(width);
  }
  if (!cols.empty())
    AWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TColResizeCommand>(AWorkbook, ASheetIndex, cols, oldWidths, newWidths));
  AWorkbook->MarkModified();
  return u"Set columns " + Letters(AFirstCol) + u":" + Letters(ALastCol) + u" width to " + Fixed(width, 2) +
         u" characters";
}

std::u16string QuadrivonAISetRowHeights(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        int32_t AFirstRow, int32_t ALastRow, double AHeightPt) {
  RequireBook(AWorkbook, ASheet, "SetRowHeights");
  // Both ends are checked before the swap and the subtraction below, which keeps the row count
  // within int32_t.
  if (AFirstRow < 1 || ALastRow < 1 || AFirstRow > MaxRows || ALastRow > MaxRows) return u"Error: invalid row range";
  // A reversed span is accepted: rows 10 to 5 are treated, and reported, as 5 to 10.
  if (ALastRow < AFirstRow) std::swap(AFirstRow, ALastRow);
  if (ALastRow - AFirstRow + 1 > 500) return u"Error: row range too large (max 500)";
  const double height = Clamp(AHeightPt, 1.0, 409.0);
  // All rows of the span form one step.
  std::vector<IUndoCommandPtr> parts;
  for (int32_t row = AFirstRow; row <= ALastRow; ++row) {
    const double current = ASheet->Sizing().GetRowHeightPt(row);
    if (std::fabs(current - height) >= 0.01)
      parts.push_back(std::make_shared<TRowResizeCommand>(AWorkbook, ASheetIndex, row, current, height));
  }
  // QuadrivonAIGroupCommand takes over the list of row commands. With no row to change, no undo
  // step is made.
  if (!parts.empty())
    AWorkbook->UndoManager().ExecuteCommand(QuadrivonAIGroupCommand(std::move(parts), u"Resize rows"));
  AWorkbook->MarkModified();
  return u"Set rows " + IntToText(AFirstRow) + u":" + IntToText(ALastRow) + u" height to " + Fixed(height, 1) + u" pt";
}

// Estimates widths from the length of the displayed text, the font size and bold type; no text is
// measured. One pass over the cells finds the widest estimate per column, then a second loop
// compares it with the current width and collects the changes into one command.
std::u16string QuadrivonAIAutoFitColumns(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                         const TQuadrivonStyleSheet* AStyles, int32_t AFirstCol, int32_t ALastCol,
                                         double AMinWidth, double AMaxWidth) {
  RequireBook(AWorkbook, ASheet, "AutoFitColumns");
  if (AFirstCol < 1 || ALastCol > MaxColumns || static_cast<int64_t>(ALastCol) - AFirstCol + 1 > 200)
    return u"Error: invalid column range";
  // A limit of zero or less means "not given": the floor is then the larger of 8.43 and the
  // sheet's default width, and the cap is 48.
  const double floor = AMinWidth > 0 ? AMinWidth : std::max(8.43, ASheet->Sizing().DefaultColWidth());
  const double cap = AMaxWidth > 0 ? AMaxWidth : 48.0;
  // One slot per column, indexed by column minus AFirstCol. Slots start at the floor, not at the
  // current width, so a column wider than its content needs is narrowed.
  std::vector<double> widths(static_cast<std::size_t>(ALastCol - AFirstCol + 1), floor);
  const TMergedCellList& merges = ASheet->Merges();
  ASheet->ForEachCellInRange(
      TCellRange::Create(AFirstCol, 1, ALastCol, MaxRows), [&](const TCellAddress& AAddr, const TCell&) {
        const int32_t m = merges.FindContaining(AAddr.Col, AAddr.Row);
        if (m >= 0) {
          const TMergedRange& merge = merges.Items()[static_cast<std::size_t>(m)];
          // Of a merged block only the top-left cell counts, and only when the block is one column
          // wide. B2 counts for B2:B4, but B2:C2 is skipped, since its text has more than column B
          // to spread over.
          if (merge.StartCol != AAddr.Col || merge.StartRow != AAddr.Row || merge.EndCol > merge.StartCol) return;
        }
        const std::u16string text = ASheet->GetDisplayText(AAddr, AStyles);
        if (text.empty()) return;
        const TCellFormat format = ASheet->ResolveFormat(AAddr, AStyles);
        // The base is 11 pt, and small fonts never scale below 0.75. Twenty bold characters at 11
        // pt give 20 * 1 * 1.1 + 2 = 24; at 22 pt they give 20 * 2 * 1.1 + 2 = 46.
        double estimate = static_cast<double>(text.size()) * std::max(0.75, format.Font.Size / 11.0);
        if (format.Font.Bold) estimate *= 1.1;
        estimate += 2.0;
        double& width = widths[static_cast<std::size_t>(AAddr.Col - AFirstCol)];
        if (estimate > width) width = estimate;
      });
  std::vector<int32_t> cols;
  std::vector<double> oldWidths;
  std::vector<double> newWidths;
  for (int32_t col = AFirstCol; col <= ALastCol; ++col) {
    // The cap is applied last and so wins over the floor: a minimum of 60 with no maximum given
    // ends at 48.
    const double width = std::min(widths[static_cast<std::size_t>(col - AFirstCol)], cap);
    const double current = ASheet->Sizing().GetColWidthChars(col);
    if (std::fabs(current - width) < 0.05) continue;
    cols.push_back(col);
    oldWidths.push_back(current);
    newWidths.push_back(width);
  }
  // A fit that changes nothing leaves neither an undo step nor a modified mark; the reply then
  // says "changed 0".
  if (!cols.empty()) {
    AWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TColResizeCommand>(AWorkbook, ASheetIndex, cols, oldWidths, newWidths));
    AWorkbook->MarkModified();
  }
  return u"Auto-fitted " + IntToText(ALastCol - AFirstCol + 1) + u" column(s) in " + Letters(AFirstCol) + u":" +
         Letters(ALastCol) + u" (changed " + IntToText(static_cast<int64_t>(cols.size())) + u")";
}

// Sets both counts at once, so zero for one of them unfreezes that direction and zero for both
// removes the panes. Values out of range are clamped: -3 rows becomes 0.
std::u16string QuadrivonAIFreezePanes(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t ARows,
                                      int32_t ACols) {
  if (!AWorkbook || !ASheet) return u"Error: no active sheet";
  const int32_t rows = std::clamp(ARows, 0, MaxRows);
  const int32_t cols = std::clamp(ACols, 0, MaxColumns);
  // Asking for the panes already in place records no step, yet gives the same reply as a change.
  if (rows != ASheet->FrozenRows() || cols != ASheet->FrozenCols())
    RecordParts(AWorkbook, ASheetIndex, ASheet, u"Freeze panes", [&] {
      ASheet->SetFrozenRows(rows);
      ASheet->SetFrozenCols(cols);
    });
  if (rows == 0 && cols == 0) return u"Unfroze panes";
  return u"Froze " + IntToText(rows) + u" row(s) and " + IntToText(cols) + u" column(s)";
}

std::u16string QuadrivonAIListTables(const TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no active sheet";
  const TSheetTableList& tables = ASheet->Tables();
  if (tables.Count() == 0) return u"No tables on the active sheet.";
  std::u16string lines;
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const TSheetTable* t = tables.GetItem(i);
    // The index is the zero-based position in the list. A line reads like: [0] name="Sales"
    // ref=A1:D20 header=True filter=True cols=4.
    lines += u"[" + IntToText(i) + u"] name=\"" + t->Name() + u"\" ref=" + t->Ref().ToA1() + u" header=" +
             LayoutBoolText(t->HasHeaderRow()) + u" filter=" + LayoutBoolText(t->ShowAutoFilter()) + u" cols=" +
             IntToText(t->Ref().Width()) + LayoutCrLf;
  }
  return IntToText(tables.Count()) + u" table(s):" + LayoutCrLf + lines;
}

// Works in the order range, name, lock, change. The name and display name start out equal, so
// FindTable finds the new table by either.
std::u16string QuadrivonAICreateTable(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                      std::u16string_view AName, std::u16string_view ARangeA1, bool AHasHeader,
                                      bool AShowFilter) {
  if (!AWorkbook || !ASheet) return u"Error: no active sheet";
  TCellRange range;
  // This parse only decides whether the text is a range; the range that is used comes from the
  // next line.
  if (!QuadrivonAIParseRangeA1(ARangeA1, range)) return u"Error: invalid range";
  range = QuadrivonAICellActionRange(ASheet, ARangeA1);
  std::u16string name(TrimBlanks(AName));
  // The number comes from the table count: on a sheet with two tables a blank name becomes
  // "Table3". The derived name goes through the same duplicate check as a given one.
  if (name.empty()) name = u"Table" + IntToText(static_cast<int64_t>(ASheet->Tables().Count()) + 1);
  if (FindTable(*ASheet, name) >= 0) return u"Error: table name already exists: " + name;
  const std::u16string locked = QuadrivonAILockedReason(AWorkbook, ASheet, range);
  if (!locked.empty()) return u"Error: " + locked;
  RecordParts(AWorkbook, ASheetIndex, ASheet, u"Create table", [&] {
    auto table = std::make_unique<TSheetTable>(name, range);
    table->SetDisplayName(name);
    table->SetHasHeaderRow(AHasHeader);
    table->SetShowAutoFilter(AShowFilter);
    ASheet->Tables().Add(std::move(table));
    // Runs once the table is in the list and still inside the recorded change, so undo covers its
    // effect on the tables too.
    ASheet->RefreshTableColumnNames();
  });
  return u"Created table \"" + name + u"\" at " + range.ToA1();
}

std::u16string QuadrivonAIDeleteTable(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                      std::u16string_view AName) {
  if (!AWorkbook || !ASheet) return u"Error: no active sheet";
  // The index stays valid for the Delete below because nothing in between alters the list. An
  // unknown name is reported before a protected sheet is.
  const int32_t index = FindTable(*ASheet, AName);
  if (index < 0) return u"Error: table not found: " + std::u16string(AName);
  if (ASheet->Protected()) return u"Error: the sheet is protected";
  RecordParts(AWorkbook, ASheetIndex, ASheet, u"Delete table", [&] { ASheet->Tables().Delete(index); });
  return u"Deleted table \"" + std::u16string(AName) + u"\"";
}

}  // namespace Quadrivon
