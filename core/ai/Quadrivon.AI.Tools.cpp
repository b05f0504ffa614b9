// The tool table and the dispatcher. One table holds, per tool, its definition for the chat
// service, the permission it asks the host for, when it needs the user's confirmation, whether
// its result lists texts of the file, and the branch that runs it.

#include "Quadrivon.AI.Tools.hpp"

#include <algorithm>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "Quadrivon.AI.CodeExport.hpp"
#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Report.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

using TToolJson = TQuadrivonAIJson;

// One call's state while its branch runs: the host, the argument object, and the workbook and
// active sheet as they were before any argument was read.
struct TToolRun {
  // Borrowed for the length of one call. The dispatcher answers a null host with an error text
  // before it builds a run, so the branches dereference this pointer without testing it.
  IQuadrivonAIHost* Host;
  // Refers to the dispatcher's local argument object, so a run must not be stored or outlive its
  // call. The parsed tree has to stay in place while the branch holds pointers into it, as
  // set_cells and create_report do with their arrays.
  const TToolJson& Args;
  // May be null: the dispatcher tests it before it opens an undo group, and the pivot branches
  // hand it to their helpers as it is.
  TWorkbook* Book;
  // Fetched once and not refreshed. After a branch adds, activates or deletes a sheet through the
  // host, this still refers to the sheet that was active when the call began, so ask the host for
  // anything about the new state. Null means that no sheet is active, which a branch has to test
  // before it dereferences the pointer.
  TWorksheet* Sheet;

  // The fallbacks live in the branches, while the model sees just the description and schema texts
  // of the table. A change to a default such as max_cells=400 or hidden=true therefore needs the
  // matching wording in the table changed with it.
  std::u16string Text(const char* AKey, std::u16string_view ADefault = {}) const {
    return QuadrivonAIArgText(Args, AKey, ADefault);
  }
  int32_t Int(const char* AKey, int32_t ADefault) const { return QuadrivonAIArgInteger(Args, AKey, ADefault); }
  double Num(const char* AKey, double ADefault) const { return QuadrivonAIArgNumber(Args, AKey, ADefault); }
  bool Bool(const char* AKey, bool ADefault) const { return QuadrivonAIArgBoolean(Args, AKey, ADefault); }
  // Tells an omitted argument from one that was given with its default value. The branches that
  // change part of something, such as update_chart, set_view and set_chart_legend, send these
  // answers to the host beside the values, because a bare true or 0 could mean either.
  bool Present(const char* AKey) const { return QuadrivonAIArgPresent(Args, AKey); }
  // A chart formula without a sheet gets the active sheet's name.
  std::u16string Qualified(const std::u16string& AFormula) const {
    // An empty formula goes back unchanged, which lets optional categories stay empty instead of
    // turning into a bare sheet name. One exclamation mark anywhere is enough to leave the whole
    // text alone. With the sheet Data active, B2:B10 is joined with the name Data below, and
    // Costs!B2:B10 passes through here.
    if (AFormula.empty() || AFormula.find(u'!') != std::u16string::npos || Sheet == nullptr) return AFormula;
    return QuadrivonAIQuoteSheetRef(Sheet->Name(), AFormula);
  }
};

using TToolBranch = std::u16string (*)(TToolRun& R);

// Formats an integer for an answer. It is a different thing from the run's member of the same
// name, which reads a floating-point argument, so inside a branch R.Num reads and plain Num
// writes.
std::u16string Num(int64_t AValue) { return IntToText(AValue); }

// A value's text for the model: free text quoted as data, anything else as displayed.
std::u16string DataValueText(const TCellValue& AValue) {
  if (AValue.Kind == cvkText) return QuadrivonAIQuoteData(AValue.Text.View());
  // A formula is quoted like text because its string literals can hold arbitrary wording from the
  // workbook. What comes back is the formula's source, not its result; explain_formula passes the
  // cached value through here separately to show the result.
  if (AValue.Kind == cvkFormula) return QuadrivonAIQuoteData(AValue.Formula.View());
  return AValue.ToDisplayString();
}

// ---- the branches, in table order ----

std::u16string ToolGetWorkbookOverview(TToolRun& R) { return QuadrivonAIBuildContextPacket(R.Host); }

// Shares QuadrivonAIDescribeRange with get_selection, including the two trailing numbers. Change
// them in both branches if the two tools are to go on describing a range alike.
std::u16string ToolGetRange(TToolRun& R) { return QuadrivonAIDescribeRange(R.Host, R.Text("range", u"A1"), 40, 20); }

std::u16string ToolGetSelection(TToolRun& R) {
  return QuadrivonAIDescribeRange(R.Host, R.Host->GetSelectionA1(), 40, 20);
}

// Works from the stored cell and evaluates nothing: the answer gives the formula's source and the
// cached value where there is one, and the explaining itself is left to the model. A cell that
// holds no formula is answered with its value, so the model need not call again to read it.
std::u16string ToolExplainFormula(TToolRun& R) {
  const std::u16string address = R.Text("address");
  if (R.Sheet == nullptr) return u"No active sheet";
  // The address is converted for the lookup, while the answers below echo it as the model wrote
  // it. The cell is held by value, so nothing here points into the sheet's storage.
  const TCell cell = R.Sheet->GetCell(QuadrivonAICellActionAddress(address));
  if (cell.Value.Kind != cvkFormula) return address + u" is not a formula (value=" + DataValueText(cell.Value) + u")";
  std::u16string out = u"Address " + address + u" formula " + QuadrivonAIQuoteData(cell.Value.Formula.View());
  // A separate flag says whether a result exists. Without the test, a formula that has not been
  // calculated yet would look as if its result were an empty value.
  if (cell.HasCachedValue) out += u"; cached=" + DataValueText(cell.CachedValue);
  return out;
}

std::u16string ToolSetCells(TToolRun& R) {
  const TToolJson* cells = QuadrivonAIArgArray(R.Args, "cells");
  if (cells == nullptr) return u"Error: cells array required";
  // The whole array is parsed into this list before the host is called. If item 30 of 40 is
  // malformed, the call fails with no cell written, instead of leaving 29 of them behind.
  std::vector<TQuadrivonAICellWrite> writes;
  writes.reserve(cells->size());
  for (const TToolJson& item : *cells) {
    // The text has no "Error: " in front because the dispatcher's handler adds the prefix to
    // what() when it catches the exception. An answer that a branch returns directly has to carry
    // the prefix itself.
    if (!item.is_object()) throw EQuadrivonAIError("argument \"cells\" must hold objects");
    writes.push_back(QuadrivonAIParseCellWrite(&item));
  }
  R.Host->SetCells(writes);
  // One recalculation after the batch, not one per cell. A formula early in the array may refer to
  // cells that come later in it, and those hold their new values by now.
  R.Host->Recalculate();
  const auto n = static_cast<int64_t>(writes.size());
  std::u16string out = u"Wrote " + Num(n) + u" cell(s)";
  // Small batches get a hint, since a model that writes cell by cell uses up its rounds: a call
  // with 7 cells is told to batch, one with 8 is not.
  if (n < 8)
    out += u". Tip: batch entire tables in one set_cells (dozens of cells) so you finish before the tool-round limit.";
  return out;
}

std::u16string ToolFormatRange(TToolRun& R) {
  const std::u16string range = R.Text("range");
  // The format is parsed before the host is called, so a specification that fails to parse leaves
  // the range as it was.
  const TQuadrivonAIFormatSpec format = QuadrivonAIParseFormatSpec(QuadrivonAIArgObject(R.Args, "format"));
  R.Host->FormatRange(range, format);
  return u"Formatted " + range;
}

std::u16string ToolClearRange(TToolRun& R) {
  const std::u16string range = R.Text("range");
  // With neither flag given, the call asks for the contents to go and the formats to stay. The
  // formats are cleared when formats=true is passed, and contents=false with it limits the call to
  // the formats.
  const bool contents = R.Bool("contents", true);
  const bool formats = R.Bool("formats", false);
  R.Host->ClearRange(range, contents, formats);
  return u"Cleared " + range;
}

// Nothing is pushed off the sheet's end silently: an insert that would drop values, merges, links
// or validations is refused.
void RefuseInsertPushingContentOff(const TToolRun& R, bool ARows, int32_t AStart, int32_t ACount) {
  // Asks the sheet while it is still unchanged, with the same start and count that the insert will
  // use. Values are tested before the other parts, so a sheet that has both in its last rows
  // reports the values first. Throwing ends the calling branch before it reaches the host.
  if (R.Sheet != nullptr && R.Sheet->InsertPushesContentOff(ARows, AStart, ACount))
    throw EQuadrivonAIError(ARows ? "cannot insert rows: non-empty cells would be pushed off the end of the sheet "
                                    "(its last rows hold values); delete or move them first"
                                  : "cannot insert columns: non-empty cells would be pushed off the end of the sheet "
                                    "(its last columns hold values); delete or move them first");
  // A separate test, because something can sit in the last rows without a value under it: an empty
  // merged area or a drawing there passes the check above and is caught here.
  if (R.Sheet != nullptr && R.Sheet->InsertPushesPartsOff(ARows, AStart, ACount))
    throw EQuadrivonAIError(ARows ? "cannot insert rows: merged cells, hyperlinks, validations, conditional formats, "
                                    "notes, tables, filters or drawings in the sheet's last rows would be pushed off "
                                    "the end of the sheet; unmerge, clear or move them first"
                                  : "cannot insert columns: merged cells, hyperlinks, validations, conditional "
                                    "formats, notes, tables, filters or drawings in the sheet's last columns would be "
                                    "pushed off the end of the sheet; unmerge, clear or move them first");
}

std::u16string ToolInsertRows(TToolRun& R) {
  // A count of 0 or -3 becomes 1, so the check, the insert and the answer agree on at least one
  // row. The start is not clamped here; it goes to the check and the host as given.
  const int32_t n = std::max(1, R.Int("count", 1));
  const int32_t start = R.Int("start_row", 1);
  // Has to come before the insert, because the question is about what lies in the last rows now.
  // After the shift that content would already be gone.
  RefuseInsertPushingContentOff(R, true, start, n);
  R.Host->InsertRows(start, n);
  return u"Inserted " + Num(n) + u" row(s)";
}

std::u16string ToolInsertColumns(TToolRun& R) {
  // Works like insert_rows with the same lower limit of one. The false passed to the check below
  // selects the column test and the column wording of its refusals.
  const int32_t n = std::max(1, R.Int("count", 1));
  const int32_t start = R.Int("start_col", 1);
  RefuseInsertPushingContentOff(R, false, start, n);
  R.Host->InsertColumns(start, n);
  return u"Inserted " + Num(n) + u" column(s)";
}

std::u16string ToolDeleteRows(TToolRun& R) {
  // The same lower limit as for inserting. There is no check for content pushed off the end, since
  // deleting moves the later rows towards the start of the sheet.
  const int32_t n = std::max(1, R.Int("count", 1));
  R.Host->DeleteRows(R.Int("start_row", 1), n);
  return u"Deleted " + Num(n) + u" row(s)";
}

std::u16string ToolDeleteColumns(TToolRun& R) {
  const int32_t n = std::max(1, R.Int("count", 1));
  R.Host->DeleteColumns(R.Int("start_col", 1), n);
  return u"Deleted " + Num(n) + u" column(s)";
}

// The merge tells what it leaves out of view: the cells other than the upper-left one that held
// a value (the first twenty named, the rest counted).
std::u16string ToolMergeCells(TToolRun& R) {
  const std::u16string range = R.Text("range");
  // Filled before the merge, while the covered cells still hold their values. Collected
  // afterwards, the list could come back empty and the answer would hide what was lost. It also
  // stays empty without an active sheet, and the answer is then the short one.
  std::vector<TCellAddress> discarded;
  // A blank range is not parsed here but passed on, so that the host decides what to do with it.
  if (R.Sheet != nullptr && !TrimBlanks(range).empty())
    discarded = ValuesAMergeDiscards(*R.Sheet, QuadrivonAICellActionRange(R.Sheet, range));
  R.Host->MergeRange(range);
  if (discarded.empty()) return u"Merged " + range;
  constexpr std::size_t named = 20;
  std::u16string cells;
  for (std::size_t i = 0; i < std::min(named, discarded.size()); ++i)
    cells += (i > 0 ? u", " : u"") + discarded[i].ToA1();
  // With 23 discarded values the answer names twenty cells and ends in "and 3 more"; with exactly
  // 20 it names them all and adds nothing. The limit keeps the answer short when a large filled
  // range is merged.
  if (discarded.size() > named) cells += u" and " + Num(static_cast<int64_t>(discarded.size() - named)) + u" more";
  return u"Merged " + range + u"; only the upper-left value is kept, the values of " + cells + u" are discarded";
}

std::u16string ToolUnmergeCells(TToolRun& R) {
  const std::u16string range = R.Text("range");
  R.Host->UnmergeRange(range);
  return u"Unmerged " + range;
}

std::u16string ToolAddSheet(TToolRun& R) {
  const std::u16string name = R.Text("name");
  const bool activate = R.Bool("activate", true);
  // The checks work on the trimmed name, while the host receives the name as given. The view
  // points into the string above it, which must live as long as the view is used.
  const std::u16string_view wanted = TrimBlanks(name);
  // A blank name skips both the naming rule and the search for a duplicate and goes to the host as
  // it is, so a sheet can be added without choosing a name for it.
  if (!wanted.empty()) {
    const std::u16string breach = SheetNameBreach(wanted);
    // An empty breach means that the name is acceptable; otherwise it holds the reason, which
    // SheetNameRefusal turns into a sentence. Rename and duplicate use the same pair, so the three
    // tools judge a name by one rule.
    if (!breach.empty()) return u"Error: " + SheetNameRefusal(wanted, breach);
    const int32_t count = R.Host->GetSheetCount();
    // The sheets are compared one by one so that the refusal can give the index. If the wanted
    // name is found at index 2, the model is told to call activate_sheet(2) and can go on with the
    // existing sheet.
    for (int32_t i = 0; i < count; ++i)
      if (SameSheetName(R.Host->GetSheetName(i), wanted))
        return u"Error: sheet " + QuadrivonAIQuoteData(name) + u" already exists at index " + Num(i) +
               u". Call activate_sheet(" + Num(i) + u") instead.";
  }
  // Must be read before the add, which changes the active sheet. Read later, it would give the new
  // sheet's own index and there would be nothing to go back to.
  const int32_t previous = R.Host->GetActiveSheetIndex();
  const int32_t index = R.Host->AddSheet(name);
  // A negative index is the host's sign of failure. Leaving here keeps it from being used to
  // activate a sheet or to look up a name.
  if (index < 0) return u"Error: the sheet could not be added";
  // The control makes the new sheet active; without activate the previous one comes back.
  if (activate) R.Host->ActivateSheet(index);
  else if (previous >= 0 && previous != index) R.Host->ActivateSheet(previous);
  // The name is read back from the host instead of repeated from the argument. When the name was
  // left out, this is how the model learns what the sheet is called.
  return u"Added sheet index " + Num(index) + u" name " + QuadrivonAIQuoteData(R.Host->GetSheetName(index));
}

std::u16string ToolRenameSheet(TToolRun& R) {
  // Without an index the tool renames the sheet that is active now. Sheet indexes count from 0
  // here, unlike rows and columns, which count from 1.
  const int32_t index = R.Int("index", R.Host->GetActiveSheetIndex());
  const std::u16string name = R.Text("name");
  // The rule holds whatever host runs the tool.
  if (const std::u16string_view wanted = TrimBlanks(name); !wanted.empty())
    if (const std::u16string breach = SheetNameBreach(wanted); !breach.empty())
      return u"Error: " + SheetNameRefusal(wanted, breach);
  R.Host->RenameSheet(index, name);
  return u"Renamed sheet " + Num(index) + u" to " + QuadrivonAIQuoteData(name);
}

std::u16string ToolActivateSheet(TToolRun& R) {
  const int32_t index = R.Int("index", 0);
  R.Host->ActivateSheet(index);
  // The name is looked up after the switch, so the model can see which sheet its number stood for
  // and correct a wrong index.
  return u"Activated sheet " + Num(index) + u" " + QuadrivonAIQuoteData(R.Host->GetSheetName(index));
}

std::u16string ToolSetNamedRange(TToolRun& R) {
  const std::u16string name = R.Text("name");
  const std::u16string formula = R.Text("formula");
  // Unlike the sheet names above, a blank name is not let through before the check: it reaches
  // DefinedNameBreach as an empty text, since a named range cannot do without a name.
  if (const std::u16string breach = DefinedNameBreach(TrimBlanks(name)); !breach.empty())
    return u"Error: " + DefinedNameRefusal(TrimBlanks(name), breach);
  R.Host->SetNamedRange(name, formula);
  return u"Named range " + name + u" := " + formula;
}

std::u16string ToolSelectRange(TToolRun& R) {
  const std::u16string range = R.Text("range", u"A1");
  R.Host->SelectRangeA1(range);
  return u"Selected " + range;
}

std::u16string ToolCreateReport(TToolRun& R) {
  const std::u16string sheetName = R.Text("sheet_name", u"Report");
  const std::u16string title = R.Text("title", u"Report");
  const TToolJson* headersJson = QuadrivonAIArgArray(R.Args, "headers");
  const TToolJson* rowsJson = QuadrivonAIArgArray(R.Args, "rows");
  const bool addTotals = R.Bool("add_totals", true);
  // Missing headers are refused, while missing rows are accepted and give a report without data
  // rows. Nothing has been created at this point.
  if (headersJson == nullptr) return u"Error: headers required";
  std::vector<std::u16string> headers;
  headers.reserve(headersJson->size());
  for (const TToolJson& item : *headersJson) headers.push_back(QuadrivonAIJsonText(item, "headers"));
  std::vector<std::vector<std::u16string>> rows;
  if (rowsJson != nullptr) {
    rows.reserve(rowsJson->size());
    for (const TToolJson& row : *rowsJson) {
      // A flat list such as ["North","South"] is refused, since its items are texts and not rows.
      // The sheet is created by the last line of this branch, so a bad row found here leaves no
      // half-built report.
      if (!row.is_array()) throw EQuadrivonAIError("argument \"rows\" must hold arrays");
      // The reference stays valid for the whole inner loop because the outer vector does not grow
      // again until the next row. Rows keep the length they were given; nothing here pads a short
      // row to the number of headers.
      std::vector<std::u16string>& texts = rows.emplace_back();
      texts.reserve(row.size());
      for (const TToolJson& item : row) texts.push_back(QuadrivonAIJsonText(item, "rows"));
    }
  }
  return QuadrivonAICreateReport(R.Host, sheetName, title, headers, rows, addTotals);
}

std::u16string ToolInsertChart(TToolRun& R) {
  const std::u16string title = R.Text("title", u"Chart");
  bool is3D = false;
  const TSheetChartType type = QuadrivonAIParseChartType(R.Text("chart_type", u"column"), is3D);
  // The flag can switch 3D on but not off: the type's own spelling may have set it already, so
  // column3d together with is_3d=false stays three-dimensional. In update_chart the flag decides
  // instead.
  if (R.Bool("is_3d", false)) is3D = true;
  const std::u16string values = R.Text("values");
  const std::u16string categories = R.Text("categories");
  const std::u16string anchor = R.Text("anchor");
  const int32_t widthCols = R.Int("width_cols", 8);
  const int32_t heightRows = R.Int("height_rows", 12);
  // The values are the one thing a chart cannot do without, so they are tested before the host is
  // called. Categories may be empty and pass through Qualified unchanged.
  if (values.empty()) return u"Error: values formula required";
  return R.Host->InsertChart(title, type, R.Qualified(values), R.Qualified(categories), anchor, widthCols, heightRows,
                             is3D);
}

std::u16string ToolListCharts(TToolRun& R) { return R.Host->DescribeCharts(); }

// A chart sheet's chart is the sheet itself: these tools would leave something no file keeps.
std::u16string ChartSheetOnly(const TToolRun& R, std::u16string_view AWhat) {
  // An empty return means that the tool may go on, so callers test for a non-empty text and return
  // it. AWhat is a clause, not a sentence: it continues "the active sheet is a chart sheet," and
  // should start with "which" or "whose".
  if (R.Sheet == nullptr || !R.Sheet->IsChartSheet()) return {};
  return u"Error: the active sheet \"" + R.Sheet->Name() + u"\" is a chart sheet, " + std::u16string(AWhat) +
         u"; nothing was changed.";
}

std::u16string ToolDeleteChart(TToolRun& R) {
  if (std::u16string refusal =
          ChartSheetOnly(R, u"whose chart cannot be deleted without the sheet: use delete_sheet to remove both");
      !refusal.empty())
    return refusal;
  // delete_all wins when chart_index is given as well. The chart sheet refusal stands before both,
  // because either route would take away the chart that the sheet consists of.
  if (R.Bool("delete_all", false)) return R.Host->DeleteAllCharts();
  // Presence is tested first because the fallback index is 0: without the test, a call with no
  // arguments would delete the first chart instead of getting the hint below.
  if (R.Present("chart_index")) return R.Host->DeleteChartAt(R.Int("chart_index", 0));
  return u"Error: pass chart_index or delete_all=true. Use list_charts first. clear_range does not delete charts.";
}

std::u16string ToolSetColumnWidths(TToolRun& R) {
  const std::u16string columns = R.Text("columns");
  const int32_t startCol = R.Int("start_col", 1);
  // A start without an end means a single column: start_col=3 alone gives the span 3 to 3.
  const int32_t endCol = R.Int("end_col", startCol);
  const double width = R.Num("width_chars", 12.0);
  int32_t first = 0, last = 0;
  // Takes both ways of naming columns, the text and the two numbers, and gives back one span in
  // first and last. An empty return means success. Otherwise the text is the answer to the model
  // and the span must not be used.
  const std::u16string error = QuadrivonAIParseColSpec(columns, startCol, endCol, first, last);
  if (!error.empty()) return error;
  return R.Host->SetColumnWidths(first, last, width);
}

std::u16string ToolSetRowHeights(TToolRun& R) {
  const int32_t startRow = R.Int("start_row", 1);
  // start_row=5 without an end sets the height of row 5 and no other.
  const int32_t endRow = R.Int("end_row", startRow);
  return R.Host->SetRowHeights(startRow, endRow, R.Num("height_pt", 15.0));
}

std::u16string ToolAutofitColumns(TToolRun& R) {
  if (R.Sheet == nullptr) return u"Error: no active sheet";
  // Starts from the used range so that a call without arguments covers it. Each end can then be
  // replaced on its own: with seven used columns, start_col=3 alone gives 3 to 7, where
  // set_column_widths would take 3 to 3. The lower limit keeps the span at one column if the sheet
  // reports none in use.
  int32_t first = 1, last = std::max(1, R.Sheet->UsedMaxCol());
  if (R.Present("start_col")) first = R.Int("start_col", first);
  if (R.Present("end_col")) last = R.Int("end_col", last);
  const std::u16string columns = R.Text("columns");
  int32_t spanFirst = 0, spanLast = 0;
  const std::u16string error = QuadrivonAIParseColSpec(columns, first, last, spanFirst, spanLast);
  if (!error.empty()) return error;
  return R.Host->AutoFitColumns(spanFirst, spanLast);
}

// Both counts fall back to 0, so a call without arguments amounts to unfreezing, as the tool's
// description puts it for rows=0 and cols=0.
std::u16string ToolFreezePanes(TToolRun& R) { return R.Host->FreezePanes(R.Int("rows", 0), R.Int("cols", 0)); }

std::u16string ToolListTables(TToolRun& R) { return R.Host->ListTables(); }

std::u16string ToolCreateTable(TToolRun& R) {
  const std::u16string name = R.Text("name");
  const std::u16string range = R.Text("range", u"A1");
  const bool hasHeader = R.Bool("has_header", true);
  const bool showFilter = R.Bool("show_filter", true);
  return R.Host->CreateTable(name, range, hasHeader, showFilter);
}

std::u16string ToolDeleteTable(TToolRun& R) { return R.Host->DeleteTable(R.Text("name")); }

std::u16string ToolInsertPicture(TToolRun& R) {
  std::u16string data;
  // Returns the kind of source and fills data with what belongs to it. The confirmation check
  // calls the same function, so the question put to the user and the picture inserted here rest on
  // one reading of the arguments.
  const std::u16string source = QuadrivonAIPictureSource(R.Args, data);
  const std::u16string anchor = R.Text("anchor", u"A1");
  const int32_t width = R.Int("width_px", 240);
  const int32_t height = R.Int("height_px", 180);
  // The clipboard takes its own route, on which data, anchor and size are not used; the picture
  // goes where PastePicture puts it.
  if (source == u"clipboard") return R.Host->PastePicture();
  return R.Host->InsertPictureEx(source, data, anchor, width, height);
}

std::u16string ToolUpdateChart(TToolRun& R) {
  // On a chart sheet a range names its own sheet, and the chart fills the sheet.
  for (const char* key : {"values", "categories"})
    if (R.Present(key) && R.Text(key).find(u'!') == std::u16string::npos)
      if (std::u16string refusal = ChartSheetOnly(
              R, u"which holds no cells: name the sheet of the " + Utf8ToUtf16(key) + u", e.g. Data!B2:B10");
          !refusal.empty())
        return refusal;
  // Position and size are refused on a chart sheet as soon as one of them is present, while title
  // and type still go through, since they make sense for a chart without a grid.
  if (R.Present("anchor") || R.Present("width_cols") || R.Present("height_rows"))
    if (std::u16string refusal = ChartSheetOnly(R, u"whose chart always fills the sheet"); !refusal.empty())
      return refusal;
  const int32_t index = R.Int("chart_index", 0);
  const std::u16string title = R.Text("title");
  std::u16string typeText = R.Text("chart_type");
  // Cannot add a chart sheet's own name: the loop above has already refused a range without an
  // exclamation mark there. An omitted range stays empty here, and the presence flags below tell
  // the host that it was not given.
  const std::u16string values = R.Qualified(R.Text("values"));
  const std::u16string categories = R.Qualified(R.Text("categories"));
  const std::u16string anchor = R.Text("anchor");
  const int32_t widthCols = R.Int("width_cols", 8);
  const int32_t heightRows = R.Int("height_rows", 12);
  // When is_3d is present it decides, whatever the type text says. Alone it becomes keep3d or
  // keep2d, which changes the depth without naming a type. With chart_type=column3d and
  // is_3d=false, the type is parsed and its name is built again without 3D.
  if (R.Present("is_3d")) {
    const bool is3D = R.Bool("is_3d", false);
    if (!R.Present("chart_type")) {
      typeText = is3D ? u"keep3d" : u"keep2d";
    } else {
      // Needed because the parser reports the type's own 3D suffix through it. The value is then
      // ignored, since the explicit flag takes its place.
      bool parsed3D = false;
      typeText = QuadrivonAIChartTypeName(QuadrivonAIParseChartType(typeText, parsed3D), is3D);
    }
  }
  // The six flags at the end tell the host which values were really given, because the fallbacks
  // above look like ordinary values. chart_type and is_3d share one flag, as is_3d alone also
  // changes typeText, and width and height share another.
  return R.Host->UpdateChart(index, title, typeText, values, categories, anchor, widthCols, heightRows,
                             R.Present("title"), R.Present("chart_type") || R.Present("is_3d"), R.Present("values"),
                             R.Present("categories"), R.Present("anchor"),
                             R.Present("width_cols") || R.Present("height_rows"));
}

std::u16string ToolSortRange(TToolRun& R) {
  const TToolJson* keys = QuadrivonAIArgArray(R.Args, "keys");
  const std::u16string range = R.Text("range", u"A1");
  const bool hasHeader = R.Bool("has_header", true);
  // A list of keys wins over key_col and ascending, which are not read in that case. The host
  // takes the list as JSON text; dump produces UTF-8, hence the conversion.
  if (keys != nullptr) return R.Host->SortRangeKeys(range, Utf8ToUtf16(keys->dump()), hasHeader);
  const int32_t keyCol = R.Int("key_col", 1);
  return R.Host->SortRange(range, keyCol, R.Bool("ascending", true), hasHeader);
}

std::u16string ToolFilterColumn(TToolRun& R) {
  const std::u16string range = R.Text("range", u"A1");
  const int32_t col = R.Int("col", 1);
  const std::u16string match = R.Text("match");
  const bool contains = R.Bool("contains", true);
  return R.Host->FilterColumn(range, col, match, contains, R.Bool("match_case", false));
}

std::u16string ToolClearFilter(TToolRun& R) { return R.Host->ClearRowFilter(); }

std::u16string ToolFindCells(TToolRun& R) {
  const std::u16string text = R.Text("text");
  const std::u16string range = R.Text("range");
  const bool matchCase = R.Bool("match_case", false);
  return R.Host->FindCells(text, range, matchCase, R.Bool("search_formulas", false));
}

std::u16string ToolReplaceCells(TToolRun& R) {
  const std::u16string find = R.Text("find");
  const std::u16string replace = R.Text("replace");
  const std::u16string range = R.Text("range");
  const bool matchCase = R.Bool("match_case", false);
  // search_formulas also matters before the call: the confirmation check examines the replacement
  // text only when this flag is true. Both places fall back to false and have to stay alike.
  return R.Host->ReplaceCells(find, replace, range, matchCase, R.Bool("search_formulas", false));
}

std::u16string ToolSetZoom(TToolRun& R) {
  // The host's answer is kept because the next step depends on it. After an answer that starts
  // with "Error: " the sheet keeps its fit to the window, since no new zoom took effect.
  std::u16string result = R.Host->SetZoom(R.Int("percent", 100));
  // A chart sheet fitted to the window would show the zoom nowhere: the zoom set replaces the fit.
  if (R.Sheet != nullptr && R.Sheet->IsChartSheet() && !StartsWithAscii(result, u"Error: "))
    R.Sheet->ChartSheetSettings().ZoomToFit = false;
  return result;
}

std::u16string ToolSetRtl(TToolRun& R) {
  if (std::u16string refusal = ChartSheetOnly(R, u"which has no right-to-left layout"); !refusal.empty())
    return refusal;
  return R.Host->SetSheetRtl(R.Bool("rtl", false));
}

std::u16string ToolSetView(TToolRun& R) {
  if (std::u16string refusal = ChartSheetOnly(R, u"which has no gridlines, headers, formulas or zeros to show");
      !refusal.empty())
    return refusal;
  // The fallbacks are placeholders for the flags that were left out. A call with zeros=false alone
  // also sends true for the gridlines, but with their presence flag false, so the host can tell
  // that they were not mentioned.
  const bool grid = R.Bool("gridlines", true);
  const bool headers = R.Bool("headers", true);
  const bool formulas = R.Bool("formulas", false);
  const bool zeros = R.Bool("zeros", true);
  return R.Host->SetViewFlags(grid, headers, formulas, zeros, R.Present("gridlines"), R.Present("headers"),
                              R.Present("formulas"), R.Present("zeros"));
}

std::u16string ToolDeleteSheet(TToolRun& R) { return R.Host->DeleteSheet(R.Int("index", 0)); }

std::u16string ToolMoveSheet(TToolRun& R) {
  // Reading one index into a local fixes the order in which the two are read; C++ leaves the order
  // open for arguments inside one call.
  const int32_t from = R.Int("from_index", 0);
  return R.Host->MoveSheet(from, R.Int("to_index", 0));
}

std::u16string ToolDuplicateSheet(TToolRun& R) {
  const int32_t index = R.Int("index", 0);
  const std::u16string name = R.Text("name");
  // A blank name is allowed, since the new name is optional. A given one must meet the same rule
  // as in add_sheet and rename_sheet.
  if (const std::u16string_view wanted = TrimBlanks(name); !wanted.empty())
    if (const std::u16string breach = SheetNameBreach(wanted); !breach.empty())
      return u"Error: " + SheetNameRefusal(wanted, breach);
  return R.Host->DuplicateSheet(index, name);
}

std::u16string ToolCopyRange(TToolRun& R) { return R.Host->CopyRange(R.Text("range", u"A1")); }
std::u16string ToolCutRange(TToolRun& R) { return R.Host->CutRange(R.Text("range", u"A1")); }
std::u16string ToolPaste(TToolRun& R) { return R.Host->Paste(R.Text("mode", u"all")); }

std::u16string ToolFillRange(TToolRun& R) {
  // QuadrivonAIToolLeavesOutsideFormula reads this argument with the same fallback to look for
  // formulas the fill would copy. If the two differed, it would examine other cells than the ones
  // filled here.
  const std::u16string range = R.Text("range", u"A1");
  return R.Host->FillRange(range, R.Text("direction", u"down"));
}

std::u16string ToolHideRows(TToolRun& R) {
  const int32_t startRow = R.Int("start_row", 1);
  const int32_t endRow = R.Int("end_row", startRow);
  return R.Host->HideRows(startRow, endRow, R.Bool("hidden", true));
}

std::u16string ToolHideColumns(TToolRun& R) {
  const std::u16string columns = R.Text("columns");
  const int32_t startCol = R.Int("start_col", 1);
  const int32_t endCol = R.Int("end_col", startCol);
  const bool hidden = R.Bool("hidden", true);
  int32_t first = 0, last = 0;
  // The same reading of columns as in set_column_widths, so a text such as A:C and the pair
  // start_col and end_col mean the same to both tools.
  const std::u16string error = QuadrivonAIParseColSpec(columns, startCol, endCol, first, last);
  if (!error.empty()) return error;
  return R.Host->HideColumns(first, last, hidden);
}

std::u16string ToolSetOutlineLevel(TToolRun& R) {
  const int32_t start = R.Int("start", 1);
  const int32_t end = R.Int("end", start);
  // Only the word columns, compared through SameTextAscii, selects columns. Anything else,
  // including an omitted axis, means rows. show_outline_level decides in the same way.
  const bool rows = !SameTextAscii(R.Text("axis", u"rows"), u"columns");
  return R.Host->SetOutlineLevel(rows, start, end, R.Int("level", 1));
}

std::u16string ToolShowOutlineLevel(TToolRun& R) {
  const bool rows = !SameTextAscii(R.Text("axis", u"rows"), u"columns");
  return R.Host->ShowOutlineLevel(rows, R.Int("level", 1));
}

std::u16string ToolListValidations(TToolRun& R) { return R.Host->ListValidations(); }

std::u16string ToolSetListValidation(TToolRun& R) {
  const std::u16string range = R.Text("range", u"A1");
  const std::u16string list = R.Text("list");
  const std::u16string prompt = R.Text("prompt");
  return R.Host->SetListValidation(range, list, prompt, R.Text("error"));
}

// An omitted range arrives at the host as an empty text, which the tool's description defines as
// clearing the whole sheet. A fallback of A1, as many other branches use, would turn that into
// clearing one cell.
std::u16string ToolClearValidations(TToolRun& R) { return R.Host->ClearValidations(R.Text("range")); }

std::u16string ToolSetHyperlink(TToolRun& R) {
  const std::u16string address = R.Text("address");
  return R.Host->SetHyperlink(address, R.Text("target"));
}

std::u16string ToolClearHyperlink(TToolRun& R) { return R.Host->ClearHyperlink(R.Text("address")); }
std::u16string ToolPrintPreview(TToolRun& R) { return R.Host->PrintPreview(); }
std::u16string ToolPrint(TToolRun& R) { return R.Host->PrintSheet(R.Bool("show_dialog", true)); }

std::u16string ToolSetPrintArea(TToolRun& R) {
  const std::u16string range = R.Text("range");
  return R.Host->SetPrintArea(range, R.Bool("clear", false));
}

std::u16string ToolListNamedRanges(TToolRun& R) { return R.Host->ListNamedRanges(); }
std::u16string ToolDeleteNamedRange(TToolRun& R) { return R.Host->DeleteNamedRange(R.Text("name")); }
// The dispatcher recognises undo and redo by the addresses of these two functions and runs them
// outside an undo group. If the table is given another function for either tool, the test there
// has to follow.
std::u16string ToolUndo(TToolRun& R) { return R.Host->UndoEdit(); }
std::u16string ToolRedo(TToolRun& R) { return R.Host->RedoEdit(); }
// The confirmation check reads the same argument with the same fallback. A call without it
// therefore protects the sheet and asks nothing, while protect=false asks first.
std::u16string ToolProtectSheet(TToolRun& R) { return R.Host->ProtectSheet(R.Bool("protect", true)); }
std::u16string ToolEvaluateFormula(TToolRun& R) { return R.Host->EvaluateFormula(R.Text("formula")); }
std::u16string ToolListFormulaErrors(TToolRun& R) { return R.Host->ListFormulaErrors(R.Text("range")); }
std::u16string ToolListPictures(TToolRun& R) { return R.Host->ListPictures(); }
std::u16string ToolDeletePicture(TToolRun& R) { return R.Host->DeletePicture(R.Int("picture_index", 0)); }

std::u16string ToolSetChartLegend(TToolRun& R) {
  const int32_t index = R.Int("chart_index", 0);
  const bool show = R.Bool("show", true);
  const std::u16string position = R.Text("position", u"bottom");
  // The two flags allow a partial change: with show=false alone the position sent is just the
  // fallback, and its flag says that nobody asked for it.
  return R.Host->SetChartLegend(index, show, position, R.Present("show"), R.Present("position"));
}

std::u16string ToolAddConditionalFormat(TToolRun& R) {
  const std::u16string range = R.Text("range", u"A1");
  const std::u16string op = R.Text("operator", u"equal");
  const std::u16string formula1 = R.Text("formula1");
  const std::u16string formula2 = R.Text("formula2");
  const std::u16string fill = R.Text("fill_color");
  const std::u16string font = R.Text("font_color");
  const bool bold = R.Bool("bold", false);
  // bold needs a presence flag because false is also a valid wish. The colours have none: an
  // omitted colour arrives as an empty text, which cannot be mistaken for a colour.
  return R.Host->AddConditionalFormat(range, op, formula1, formula2, fill, font, bold, R.Present("bold"));
}

std::u16string ToolClearConditionalFormats(TToolRun& R) { return R.Host->ClearConditionalFormats(R.Text("range")); }
std::u16string ToolListConditionalFormats(TToolRun& R) { return R.Host->ListConditionalFormats(); }

std::u16string ToolSetComment(TToolRun& R) {
  const std::u16string address = R.Text("address", u"A1");
  const std::u16string text = R.Text("text");
  return R.Host->SetCellComment(address, text, R.Text("author", u"AI"));
}

std::u16string ToolGetComment(TToolRun& R) { return R.Host->GetCellComment(R.Text("address", u"A1")); }
std::u16string ToolClearComment(TToolRun& R) { return R.Host->ClearCellComment(R.Text("address", u"A1")); }
std::u16string ToolListComments(TToolRun& R) { return R.Host->ListCellComments(); }
std::u16string ToolSetAutofilter(TToolRun& R) { return R.Host->SetAutoFilter(R.Text("range", u"A1")); }
std::u16string ToolClearAutofilter(TToolRun& R) { return R.Host->ClearAutoFilter(); }

std::u16string ToolSetAutofilterColumn(TToolRun& R) {
  const int32_t col = R.Int("col", 1);
  const std::u16string match = R.Text("match");
  const std::u16string values = R.Text("values");
  const bool contains = R.Bool("contains", true);
  return R.Host->SetAutoFilterColumn(col, match, values, contains, R.Bool("match_case", false));
}

std::u16string ToolPastePicture(TToolRun& R) { return R.Host->PastePicture(); }
std::u16string ToolListDrawings(TToolRun& R) { return R.Host->ListDrawings(); }

std::u16string ToolExportSheetDelphi(TToolRun& R) {
  const std::u16string range = R.Text("range");
  const std::u16string procName = R.Text("proc_name");
  return QuadrivonAIExportSheetDelphi(R.Host, range, procName, R.Int("max_cells", 400));
}

std::u16string ToolExportSheetCpp(TToolRun& R) {
  const std::u16string range = R.Text("range");
  const std::u16string procName = R.Text("proc_name");
  return QuadrivonAIExportSheetCppBuilder(R.Host, range, procName, R.Int("max_cells", 400));
}

// The pivot tools work on the workbook and sheet directly instead of through the host. The
// dispatcher has asked the host's permission by then, and its undo group is opened on the same
// workbook.
std::u16string ToolListPivots(TToolRun& R) { return QuadrivonAIListPivots(R.Book, R.Sheet); }

std::u16string ToolCreatePivot(TToolRun& R) {
  const std::u16string name = R.Text("name");
  const std::u16string source = R.Text("source_range");
  const std::u16string dest = R.Text("dest");
  const std::u16string rows = R.Text("rows");
  const std::u16string columns = R.Text("columns");
  const std::u16string values = R.Text("values");
  const std::u16string filters = R.Text("filters");
  const bool refresh = R.Bool("refresh", true);
  // The field lists travel as the comma-separated texts the model wrote, such as Region,Year or
  // Amount:sum. Splitting them and reading the part after the colon is left to the helper.
  return QuadrivonAICreatePivot(R.Book, R.Sheet, name, source, dest, rows, columns, values, filters, refresh);
}

std::u16string ToolConfigurePivot(TToolRun& R) {
  const std::u16string name = R.Text("name");
  const std::u16string rows = R.Text("rows");
  const std::u16string columns = R.Text("columns");
  const std::u16string values = R.Text("values");
  const std::u16string filters = R.Text("filters");
  const bool clear = R.Bool("clear_layout", false);
  const bool refresh = R.Bool("refresh", true);
  // clear and refresh are separate wishes: by default the named fields are added to the present
  // layout and the pivot is refreshed, and clear_layout=true drops the old fields first.
  return QuadrivonAIConfigurePivot(R.Book, R.Sheet, name, rows, columns, values, filters, clear, refresh);
}

std::u16string ToolRefreshPivot(TToolRun& R) { return QuadrivonAIRefreshPivot(R.Book, R.Sheet, R.Text("name")); }
std::u16string ToolDeletePivot(TToolRun& R) { return QuadrivonAIDeletePivot(R.Book, R.Sheet, R.Text("name")); }

// ---- the table ----

struct TToolSpec {
  // Also the key elsewhere: FindTool's map, ToolsWithoutCells and the address check go by this
  // text, so a renamed tool needs those places changed with it.
  std::u16string_view Name;
  std::u16string_view Description;
  // Empty for a tool without arguments, and QuadrivonAIToolTable reports just that. The text is
  // pasted between braces and not parsed here, so it has to be valid JSON without a trailing
  // comma.
  std::u16string_view Properties;  // the members of the schema's "properties", compact JSON
  // Goes into the schema for the model and is not enforced by the dispatcher. A branch must
  // therefore cope with a required argument that is missing, through a fallback or an error of its
  // own.
  std::u16string_view Required;    // the quoted required names, comma-separated
  // atpNone does two things: the host is not asked, and the call gets no undo group. A tool that
  // edits the workbook needs one of the other values, or its changes are not gathered into one
  // step.
  TQuadrivonAIToolPermission Permission;
  // Besides the question to the user, atcPictureSource also selects the size limit for the
  // arguments in ArgumentLimit.
  TQuadrivonAIToolConfirm Confirm;
  // When true, a successful result is marked as data before it goes to the model, because it can
  // repeat texts that come from the workbook. An error text is left unmarked.
  bool ResultIsData;
  // Also serves as the tool's identity where the code treats single tools in a special way: undo
  // and redo in the dispatcher, replace and fill in the check for formulas left behind.
  TToolBranch Branch;
};

// The order here is the order in which the tools are offered and listed. Names must be unique: the
// map in FindTool keeps the first entry of a name, so a second one would be offered to the model
// but not run. A new tool is refused on chart sheets until its name is added to ToolsWithoutCells.
const TToolSpec Tools[] = {
    {u"get_workbook_overview", u"List sheets, active sheet, used range, selection, and named ranges.", u"", u"",
     atpNone, atcNever, false, ToolGetWorkbookOverview},
    {u"get_range", u"Read cell values/formulas in an A1 range on the active sheet.",
     uR"j("range":{"type":"string","description":"A1 range e.g. A1:D20"})j", uR"j("range")j", atpNone, atcNever, false,
     ToolGetRange},
    {u"get_selection", u"Read the current selection and nearby cell values.", u"", u"", atpNone, atcNever, false,
     ToolGetSelection},
    {u"explain_formula", u"Explain the formula and cached result at a cell address.",
     uR"j("address":{"type":"string","description":"A1 cell address"})j", uR"j("address")j", atpNone, atcNever, false,
     ToolExplainFormula},
    {u"set_cells",
     u"Write many cells in ONE call via Quadrivon.SheetAPI semantics (batch entire tables/sections). kind: "
     u"text|number|formula|boolean|empty. Do not write one cell or one row per call.",
     uR"j("cells":{"type":"array","items":{"type":"object","properties":{"address":{"type":"string"},"kind":{"type":"string"},"text":{"type":"string"},"number":{"type":"number"},"boolean":{"type":"boolean"},"formula":{"type":"string"}},"required":["address"]}})j",
     uR"j("cells")j", atpEdit, atcOutsideFormula, false, ToolSetCells},
    {u"format_range",
     u"Apply font/fill/border/alignment/number_format to a range via Quadrivon.SheetAPI (no UI selection required). "
     u"Font may include underline: none|single|double.",
     uR"j("range":{"type":"string"},"format":{"type":"object","properties":{"font":{"type":"object"},"fill":{"type":"object"},"border":{"type":"object"},"alignment":{"type":"object"},"number_format":{"type":"string"}}})j",
     uR"j("range","format")j", atpFormat, atcNever, false, ToolFormatRange},
    {u"clear_range",
     u"Clear cell contents and/or formats in a range. Does NOT remove charts or other drawings \u2014 use delete_chart "
     u"for that.",
     uR"j("range":{"type":"string"},"contents":{"type":"boolean"},"formats":{"type":"boolean"})j", uR"j("range")j",
     atpEdit, atcNever, false, ToolClearRange},
    {u"insert_rows", u"Insert rows starting at start_row (1-based).",
     uR"j("start_row":{"type":"integer"},"count":{"type":"integer"})j", uR"j("start_row")j", atpInsert, atcNever, false,
     ToolInsertRows},
    {u"insert_columns", u"Insert columns starting at start_col (1-based).",
     uR"j("start_col":{"type":"integer"},"count":{"type":"integer"})j", uR"j("start_col")j", atpInsert, atcNever, false,
     ToolInsertColumns},
    {u"delete_rows", u"Delete rows starting at start_row (1-based).",
     uR"j("start_row":{"type":"integer"},"count":{"type":"integer"})j", uR"j("start_row")j", atpDelete, atcNever, false,
     ToolDeleteRows},
    {u"delete_columns", u"Delete columns starting at start_col (1-based).",
     uR"j("start_col":{"type":"integer"},"count":{"type":"integer"})j", uR"j("start_col")j", atpDelete, atcNever, false,
     ToolDeleteColumns},
    {u"merge_cells", u"Merge an A1 range on the active sheet.", uR"j("range":{"type":"string"})j", uR"j("range")j",
     atpFormat, atcNever, false, ToolMergeCells},
    {u"unmerge_cells", u"Unmerge cells overlapping an A1 range.", uR"j("range":{"type":"string"})j", uR"j("range")j",
     atpFormat, atcNever, false, ToolUnmergeCells},
    {u"add_sheet", u"Add a worksheet and optionally activate it.",
     uR"j("name":{"type":"string"},"activate":{"type":"boolean"})j", u"", atpInsert, atcNever, false, ToolAddSheet},
    {u"rename_sheet", u"Rename a sheet by index (0-based) or activate_sheet first.",
     uR"j("index":{"type":"integer"},"name":{"type":"string"})j", uR"j("name")j", atpEdit, atcNever, false,
     ToolRenameSheet},
    {u"activate_sheet", u"Activate sheet by 0-based index.", uR"j("index":{"type":"integer"})j", uR"j("index")j",
     atpNone, atcNever, false, ToolActivateSheet},
    {u"set_named_range", u"Define or update a named range formula (e.g. Sheet1!$A$1:$B$10).",
     uR"j("name":{"type":"string"},"formula":{"type":"string"})j", uR"j("name","formula")j", atpEdit, atcOutsideFormula,
     false, ToolSetNamedRange},
    {u"select_range", u"Select an A1 range in the UI.", uR"j("range":{"type":"string"})j", uR"j("range")j", atpNone,
     atcNever, false, ToolSelectRange},
    {u"create_report",
     u"PREFERRED for new tables: create a sheet with title, headers, ALL data rows, optional totals, and basic "
     u"formatting in ONE call.",
     uR"j("sheet_name":{"type":"string"},"title":{"type":"string"},"headers":{"type":"array","items":{"type":"string"}},"rows":{"type":"array","items":{"type":"array","items":{"type":"string"}}},"add_totals":{"type":"boolean"})j",
     uR"j("title","headers")j", atpEdit, atcOutsideFormula, false, ToolCreateReport},
    {u"insert_chart",
     u"Insert a floating chart. chart_type: column|bar|line|pie|area|scatter|doughnut|radar|bubble (append 3d for 3D "
     u"column/bar/pie, e.g. column3d|bar3d|pie3d). Or set is_3d=true.",
     uR"j("title":{"type":"string"},"chart_type":{"type":"string"},"is_3d":{"type":"boolean","description":"True for 3D column/bar/pie charts"},"values":{"type":"string","description":"Values formula e.g. Sheet1!B2:B10"},"categories":{"type":"string","description":"Categories formula e.g. Sheet1!A2:A10"},"anchor":{"type":"string","description":"Top-left A1 cell for chart"},"width_cols":{"type":"integer"},"height_rows":{"type":"integer"})j",
     uR"j("values")j", atpInsert, atcOutsideFormula, false, ToolInsertChart},
    {u"list_charts", u"List floating chart objects on the active sheet (indexes, titles, types, anchors).", u"", u"",
     atpNone, atcNever, true, ToolListCharts},
    {u"delete_chart",
     u"Delete floating chart object(s). Use list_charts first. clear_range does NOT remove charts. Pass "
     u"delete_all=true to remove every chart, or chart_index (0-based) for one chart.",
     uR"j("chart_index":{"type":"integer","description":"0-based chart index from list_charts"},"delete_all":{"type":"boolean","description":"If true, delete all charts on the active sheet"})j",
     u"", atpDelete, atcNever, false, ToolDeleteChart},
    {u"set_column_widths",
     u"Set column width in Excel character units (default ~8.43). Use when text is clipped. Pass columns as \"A\" or "
     u"\"B:D\", or start_col/end_col (1-based).",
     uR"j("columns":{"type":"string","description":"e.g. A or B:D"},"start_col":{"type":"integer"},"end_col":{"type":"integer"},"width_chars":{"type":"number","description":"Width in character units"})j",
     uR"j("width_chars")j", atpFormat, atcNever, false, ToolSetColumnWidths},
    {u"set_row_heights", u"Set row height in points (default ~15). Pass start_row/end_row (1-based) and height_pt.",
     uR"j("start_row":{"type":"integer"},"end_row":{"type":"integer"},"height_pt":{"type":"number"})j",
     uR"j("start_row","height_pt")j", atpFormat, atcNever, false, ToolSetRowHeights},
    {u"autofit_columns",
     u"Auto-size columns to fit cell text on the active sheet. Prefer this when content is truncated. Pass columns as "
     u"\"A\" or \"A:C\", or start_col/end_col; omit to fit the used range.",
     uR"j("columns":{"type":"string","description":"e.g. A or A:C"},"start_col":{"type":"integer"},"end_col":{"type":"integer"})j",
     u"", atpFormat, atcNever, false, ToolAutofitColumns},
    {u"freeze_panes", u"Freeze top rows and/or left columns. Pass rows=0 and cols=0 to unfreeze.",
     uR"j("rows":{"type":"integer","description":"Number of frozen rows from top"},"cols":{"type":"integer","description":"Number of frozen columns from left"})j",
     u"", atpFormat, atcNever, false, ToolFreezePanes},
    {u"list_tables", u"List Excel-style tables on the active sheet.", u"", u"", atpNone, atcNever, true,
     ToolListTables},
    {u"create_table", u"Create a table over an A1 range (optional header row + autofilter flag).",
     uR"j("name":{"type":"string"},"range":{"type":"string"},"has_header":{"type":"boolean"},"show_filter":{"type":"boolean"})j",
     uR"j("range")j", atpFormat, atcNever, false, ToolCreateTable},
    {u"delete_table", u"Delete a table by name (does not delete cell data).", uR"j("name":{"type":"string"})j",
     uR"j("name")j", atpDelete, atcNever, false, ToolDeleteTable},
    {u"insert_picture",
     u"Insert a picture. source: file (default)|url|base64|clipboard. For file/url/base64 put path/url/data in data "
     u"(or file_path). clipboard ignores data.",
     uR"j("source":{"type":"string"},"data":{"type":"string"},"file_path":{"type":"string"},"url":{"type":"string"},"base64":{"type":"string"},"anchor":{"type":"string"},"width_px":{"type":"integer"},"height_px":{"type":"integer"})j",
     u"", atpInsert, atcPictureSource, false, ToolInsertPicture},
    {u"update_chart",
     u"Update an existing chart (list_charts first). Optional: title, chart_type (incl. column3d|bar3d|pie3d), is_3d, "
     u"values, categories, anchor, width_cols, height_rows.",
     uR"j("chart_index":{"type":"integer"},"title":{"type":"string"},"chart_type":{"type":"string"},"is_3d":{"type":"boolean","description":"Enable/disable 3D for column/bar/pie"},"values":{"type":"string"},"categories":{"type":"string"},"anchor":{"type":"string"},"width_cols":{"type":"integer"},"height_rows":{"type":"integer"})j",
     uR"j("chart_index")j", atpEdit, atcOutsideFormula, false, ToolUpdateChart},
    {u"sort_range",
     u"Sort rows. Use keys:[{col,ascending},...] for multi-key sort, or key_col + ascending for single key.",
     uR"j("range":{"type":"string"},"key_col":{"type":"integer"},"ascending":{"type":"boolean"},"has_header":{"type":"boolean"},"keys":{"type":"array","items":{"type":"object","properties":{"col":{"type":"integer"},"ascending":{"type":"boolean"}}}})j",
     uR"j("range")j", atpEdit, atcNever, false, ToolSortRange},
    {u"filter_column", u"Apply AutoFilter criteria on a column (shows filter buttons on header row).",
     uR"j("range":{"type":"string"},"col":{"type":"integer"},"match":{"type":"string"},"contains":{"type":"boolean","description":"If true (default), substring match; else exact"},"match_case":{"type":"boolean"})j",
     uR"j("range","match")j", atpFormat, atcNever, false, ToolFilterColumn},
    {u"clear_filter", u"Clear AutoFilter / unhide filtered rows.", u"", u"", atpFormat, atcNever, false,
     ToolClearFilter},
    {u"find_cells", u"Find cells containing text in a range (or used range).",
     uR"j("text":{"type":"string"},"range":{"type":"string"},"match_case":{"type":"boolean"},"search_formulas":{"type":"boolean"})j",
     uR"j("text")j", atpNone, atcNever, true, ToolFindCells},
    {u"replace_cells", u"Replace text in cells (text values or formulas if search_formulas).",
     uR"j("find":{"type":"string"},"replace":{"type":"string"},"range":{"type":"string"},"match_case":{"type":"boolean"},"search_formulas":{"type":"boolean"})j",
     uR"j("find","replace")j", atpEdit, atcOutsideReplacement, false, ToolReplaceCells},
    {u"set_zoom", u"Set sheet zoom percent (10-400).", uR"j("percent":{"type":"integer"})j", uR"j("percent")j", atpNone,
     atcNever, false, ToolSetZoom},
    {u"set_rtl", u"Set sheet right-to-left layout.", uR"j("rtl":{"type":"boolean"})j", uR"j("rtl")j", atpFormat,
     atcNever, false, ToolSetRtl},
    {u"set_view", u"Toggle gridlines, headers, show formulas, show zeros.",
     uR"j("gridlines":{"type":"boolean"},"headers":{"type":"boolean"},"formulas":{"type":"boolean"},"zeros":{"type":"boolean"})j",
     u"", atpFormat, atcNever, false, ToolSetView},
    {u"delete_sheet",
     u"Delete a sheet by 0-based index. Only for empty/near-empty duplicate sheets. Call get_workbook_overview first; "
     u"never delete a sheet with substantial data.",
     uR"j("index":{"type":"integer"})j", uR"j("index")j", atpDelete, atcAlways, true, ToolDeleteSheet},
    {u"move_sheet", u"Reorder sheet from from_index to to_index (0-based).",
     uR"j("from_index":{"type":"integer"},"to_index":{"type":"integer"})j", uR"j("from_index","to_index")j", atpEdit,
     atcNever, false, ToolMoveSheet},
    {u"duplicate_sheet", u"Duplicate a sheet by index; optional new name.",
     uR"j("index":{"type":"integer"},"name":{"type":"string"})j", uR"j("index")j", atpInsert, atcNever, true,
     ToolDuplicateSheet},
    {u"copy_range", u"Copy an A1 range to the clipboard.", uR"j("range":{"type":"string"})j", uR"j("range")j", atpNone,
     atcAlways, false, ToolCopyRange},
    {u"cut_range", u"Cut an A1 range to the clipboard.", uR"j("range":{"type":"string"})j", uR"j("range")j", atpEdit,
     atcAlways, false, ToolCutRange},
    {u"paste", u"Paste clipboard at selection. mode: all|values|formulas|formats.", uR"j("mode":{"type":"string"})j",
     u"", atpEdit, atcAlways, false, ToolPaste},
    {u"fill_range", u"Fill a range from the first row/column. direction: down|right|up|left.",
     uR"j("range":{"type":"string"},"direction":{"type":"string"})j", uR"j("range")j", atpEdit, atcNever, false,
     ToolFillRange},
    {u"hide_rows", u"Hide or unhide rows. hidden defaults true.",
     uR"j("start_row":{"type":"integer"},"end_row":{"type":"integer"},"hidden":{"type":"boolean"})j",
     uR"j("start_row")j", atpFormat, atcNever, false, ToolHideRows},
    {u"hide_columns", u"Hide or unhide columns. Pass columns \"A:C\" or start_col/end_col.",
     uR"j("columns":{"type":"string"},"start_col":{"type":"integer"},"end_col":{"type":"integer"},"hidden":{"type":"boolean"})j",
     u"", atpFormat, atcNever, false, ToolHideColumns},
    {u"set_outline_level", u"Set outline/group level for rows or columns (0-7).",
     uR"j("axis":{"type":"string","description":"rows or columns"},"start":{"type":"integer"},"end":{"type":"integer"},"level":{"type":"integer"})j",
     uR"j("axis","start","level")j", atpFormat, atcNever, false, ToolSetOutlineLevel},
    {u"show_outline_level", u"Show outline level symbols (Excel-like 1..N).",
     uR"j("axis":{"type":"string"},"level":{"type":"integer"})j", uR"j("axis","level")j", atpFormat, atcNever, false,
     ToolShowOutlineLevel},
    {u"list_validations", u"List data validation rules on the active sheet.", u"", u"", atpNone, atcNever, true,
     ToolListValidations},
    {u"set_list_validation", u"Add dropdown list validation. list can be comma items (Red,Green) or a range formula.",
     uR"j("range":{"type":"string"},"list":{"type":"string"},"prompt":{"type":"string"},"error":{"type":"string"})j",
     uR"j("range","list")j", atpFormat, atcOutsideFormula, false, ToolSetListValidation},
    {u"clear_validations", u"Clear validations overlapping a range, or all if range omitted.",
     uR"j("range":{"type":"string"})j", u"", atpFormat, atcNever, false, ToolClearValidations},
    {u"set_hyperlink", u"Set hyperlink target on a cell.",
     uR"j("address":{"type":"string"},"target":{"type":"string"})j", uR"j("address","target")j", atpEdit,
     atcHyperlinkTarget, false, ToolSetHyperlink},
    {u"clear_hyperlink", u"Clear hyperlink on a cell.", uR"j("address":{"type":"string"})j", uR"j("address")j", atpEdit,
     atcNever, false, ToolClearHyperlink},
    {u"print_preview", u"Open print preview dialog.", u"", u"", atpNone, atcNever, false, ToolPrintPreview},
    {u"print", u"Print the sheet. show_dialog defaults true.", uR"j("show_dialog":{"type":"boolean"})j", u"", atpNone,
     atcAlways, false, ToolPrint},
    {u"set_print_area", u"Set or clear print area. clear=true clears.",
     uR"j("range":{"type":"string"},"clear":{"type":"boolean"})j", u"", atpFormat, atcNever, false, ToolSetPrintArea},
    {u"list_named_ranges", u"List all named ranges.", u"", u"", atpNone, atcNever, true, ToolListNamedRanges},
    {u"delete_named_range", u"Delete a named range by name.", uR"j("name":{"type":"string"})j", uR"j("name")j", atpEdit,
     atcNever, false, ToolDeleteNamedRange},
    {u"undo", u"Undo the last edit.", u"", u"", atpEdit, atcNever, false, ToolUndo},
    {u"redo", u"Redo the last undone edit.", u"", u"", atpEdit, atcNever, false, ToolRedo},
    {u"protect_sheet", u"Protect or unprotect the active sheet.", uR"j("protect":{"type":"boolean"})j",
     uR"j("protect")j", atpEdit, atcUnprotect, false, ToolProtectSheet},
    {u"evaluate_formula", u"Evaluate a formula string without writing it to a cell.",
     uR"j("formula":{"type":"string"})j", uR"j("formula")j", atpNone, atcOutsideFormula, true, ToolEvaluateFormula},
    {u"list_formula_errors", u"List cells with formula errors in a range (or used range).",
     uR"j("range":{"type":"string"})j", u"", atpNone, atcNever, true, ToolListFormulaErrors},
    {u"list_pictures", u"List floating pictures on the active sheet.", u"", u"", atpNone, atcNever, true,
     ToolListPictures},
    {u"delete_picture", u"Delete a picture by picture_index from list_pictures.",
     uR"j("picture_index":{"type":"integer"})j", uR"j("picture_index")j", atpDelete, atcNever, true, ToolDeletePicture},
    {u"set_chart_legend", u"Show/hide chart legend and/or set position (bottom|top|left|right|topright).",
     uR"j("chart_index":{"type":"integer"},"show":{"type":"boolean"},"position":{"type":"string"})j",
     uR"j("chart_index")j", atpFormat, atcNever, false, ToolSetChartLegend},
    {u"add_conditional_format",
     u"Add conditional formatting. operator: equal|notEqual|greaterThan|lessThan|between|containsText|... Optional "
     u"fill_color/font_color (#AARRGGBB or #RRGGBB), bold.",
     uR"j("range":{"type":"string"},"operator":{"type":"string"},"formula1":{"type":"string"},"formula2":{"type":"string"},"fill_color":{"type":"string"},"font_color":{"type":"string"},"bold":{"type":"boolean"})j",
     uR"j("range","operator","formula1")j", atpFormat, atcOutsideFormula, false, ToolAddConditionalFormat},
    {u"clear_conditional_formats", u"Clear conditional formats overlapping a range (or all if range omitted).",
     uR"j("range":{"type":"string"})j", u"", atpFormat, atcNever, false, ToolClearConditionalFormats},
    {u"list_conditional_formats", u"List conditional formatting rules on the active sheet.", u"", u"", atpNone,
     atcNever, true, ToolListConditionalFormats},
    {u"set_comment", u"Set a cell comment/note.",
     uR"j("address":{"type":"string"},"text":{"type":"string"},"author":{"type":"string"})j", uR"j("address","text")j",
     atpEdit, atcNever, false, ToolSetComment},
    {u"get_comment", u"Read a cell comment/note.", uR"j("address":{"type":"string"})j", uR"j("address")j", atpNone,
     atcNever, true, ToolGetComment},
    {u"clear_comment", u"Remove a cell comment/note.", uR"j("address":{"type":"string"})j", uR"j("address")j", atpEdit,
     atcNever, false, ToolClearComment},
    {u"list_comments", u"List all cell comments on the active sheet.", u"", u"", atpNone, atcNever, true,
     ToolListComments},
    {u"set_autofilter", u"Enable Excel-like AutoFilter on a range (filter buttons on header row).",
     uR"j("range":{"type":"string"})j", uR"j("range")j", atpFormat, atcNever, false, ToolSetAutofilter},
    {u"clear_autofilter", u"Disable AutoFilter and unhide filtered rows.", u"", u"", atpFormat, atcNever, false,
     ToolClearAutofilter},
    {u"set_autofilter_column",
     u"Set AutoFilter criteria for a column. Use match+contains, or values CSV (exact allow-list).",
     uR"j("col":{"type":"integer"},"match":{"type":"string"},"values":{"type":"string"},"contains":{"type":"boolean"},"match_case":{"type":"boolean"})j",
     uR"j("col")j", atpFormat, atcNever, false, ToolSetAutofilterColumn},
    {u"paste_picture", u"Paste an image from the OS clipboard as a floating picture at the active cell.", u"", u"",
     atpInsert, atcAlways, false, ToolPastePicture},
    {u"list_drawings",
     u"List all floating drawing objects on the active sheet: shapes, charts, pictures, and other overlays. Use this "
     u"when asked about objects, shapes, drawings, or floating content on a sheet.",
     u"", u"", atpNone, atcNever, true, ToolListDrawings},
    {u"export_sheet_delphi",
     u"Generate Quadrivon Delphi/Pascal source that rebuilds the active sheet (or a range) using Quadrivon.SheetAPI "
     u"(Sheet.Cell['A1'].Value / Formula / NumberFormat, Sheet.Range). Use when the user asks for Delphi or Pascal "
     u"code to recreate the sheet. Do NOT invent Excel/OLE/FlexCel APIs. For C++ use export_sheet_cpp instead.",
     uR"j("range":{"type":"string","description":"Optional A1 range; default used range"},"proc_name":{"type":"string","description":"Optional procedure name"},"max_cells":{"type":"integer","description":"Cap exported cells (default 400)"})j",
     u"", atpNone, atcNever, false, ToolExportSheetDelphi},
    {u"export_sheet_cpp",
     u"Generate Quadrivon native C++ Builder source that rebuilds the active sheet (or a range) using "
     u"TSheetCellRef::Create / TSheetRangeRef::Create from Quadrivon.SheetAPI.hpp. Use when the user asks for C++, C++ "
     u"Builder, BCB, or native C++ code to recreate the sheet. Do NOT invent Excel/OLE/FlexCel APIs. For Delphi/Pascal "
     u"use export_sheet_delphi instead.",
     uR"j("range":{"type":"string","description":"Optional A1 range; default used range"},"proc_name":{"type":"string","description":"Optional function name"},"max_cells":{"type":"integer","description":"Cap exported cells (default 400)"})j",
     u"", atpNone, atcNever, false, ToolExportSheetCpp},
    {u"list_pivots", u"List pivot tables / cross tables on the active sheet (name, dest, source, field layout).", u"",
     u"", atpNone, atcNever, true, ToolListPivots},
    {u"create_pivot",
     u"Create a Quadrivon pivot table (cross table / crosstab) from a source range with header row. Pass "
     u"row/column/value/filter field names from the header (comma-separated). Value fields may use Field:agg e.g. "
     u"Amount:sum or Qty:count. Agg: sum|count|average|min|max. Use for \"cross table\", \"pivot\", \"crosstab\", "
     u"\"summarize by\". Then the table is refreshed.",
     uR"j("source_range":{"type":"string","description":"A1 source incl. header e.g. A1:D100"},"dest":{"type":"string","description":"Optional top-left A1 for pivot (default right of source)"},"name":{"type":"string","description":"Optional pivot name"},"rows":{"type":"string","description":"Comma-separated row field names"},"columns":{"type":"string","description":"Comma-separated column field names"},"values":{"type":"string","description":"Comma-separated value fields, optional :agg"},"filters":{"type":"string","description":"Comma-separated page/filter field names"},"refresh":{"type":"boolean","description":"Refresh after create (default true)"})j",
     uR"j("source_range")j", atpEdit, atcNever, true, ToolCreatePivot},
    {u"configure_pivot",
     u"Change layout of an existing pivot (add fields). Set clear_layout=true to replace the layout. Same "
     u"rows/columns/values/filters syntax as create_pivot.",
     uR"j("name":{"type":"string","description":"Pivot name; omit = first on sheet"},"rows":{"type":"string"},"columns":{"type":"string"},"values":{"type":"string"},"filters":{"type":"string"},"clear_layout":{"type":"boolean","description":"Clear existing fields first"},"refresh":{"type":"boolean","description":"Refresh after configure (default true)"})j",
     u"", atpEdit, atcNever, true, ToolConfigurePivot},
    {u"refresh_pivot", u"Rebuild/refresh a pivot table from its source data.",
     uR"j("name":{"type":"string","description":"Pivot name; omit = first on sheet"})j", u"", atpEdit, atcNever, true,
     ToolRefreshPivot},
    {u"delete_pivot", u"Delete a pivot table by name (or the first one if name omitted).",
     uR"j("name":{"type":"string","description":"Pivot name; omit = first on sheet"})j", u"", atpDelete, atcNever, true,
     ToolDeletePivot},
};

// Limits how much of an unknown name is repeated, so that a very long invented name does not fill
// the answer.
constexpr std::size_t MaxEchoedNameChars = 200;

const TToolSpec* FindTool(std::u16string_view AName) {
  // Built once, at the first call; C++ makes the initialisation of a local static thread-safe. The
  // keys view string literals and the values point into the static table, so both last as long as
  // the map.
  static const std::unordered_map<std::u16string_view, const TToolSpec*> byName = [] {
    std::unordered_map<std::u16string_view, const TToolSpec*> map;
    for (const TToolSpec& tool : Tools) map.emplace(tool.Name, &tool);
    return map;
  }();
  // Names match exactly, including their case: GET_RANGE is unknown, while Export_Sheet_CppBuilder
  // is found by the comparison further down. The alias returns the table's own entry, so later
  // steps see the official name.
  const auto it = byName.find(AName);
  if (it != byName.end()) return it->second;
  // The C++ export also answers to its longer name, in any letter case.
  if (SameTextAscii(AName, u"export_sheet_cpp") || SameTextAscii(AName, u"export_sheet_cppbuilder"))
    return byName.at(u"export_sheet_cpp");
  return nullptr;
}

std::size_t ArgumentLimit(const TToolSpec& ATool) {
  // A picture may arrive as base64 inside the arguments, so the tool that takes one has a limit of
  // its own. The dispatcher and both checks before the call use this function, and so they accept
  // and refuse the same argument texts.
  return ATool.Confirm == atcPictureSource ? QuadrivonAIMaxPictureArgumentChars : QuadrivonAIMaxArgumentChars;
}

bool HostAllows(IQuadrivonAIHost* AHost, TQuadrivonAIToolPermission APermission) {
  // Must cover the same values as QuadrivonAIPermissionRefusal: a permission refused here without
  // a text there would give the model an empty answer. The host is asked at each call, so a
  // changed setting counts from the next one on.
  switch (APermission) {
    case atpEdit: return AHost->AllowEdit();
    case atpFormat: return AHost->AllowFormat();
    case atpInsert: return AHost->AllowInsert();
    case atpDelete: return AHost->AllowDelete();
    default: return true;
  }
}

bool AnyTextCallsWebFunction(const TToolJson& AValue) {
  // Looks at texts at any depth: a formula in set_cells lies inside an object inside an array
  // inside the arguments. Iterating over a JSON object gives its values, so member names are not
  // examined, and numbers, booleans and nulls count as harmless. The text is examined wherever it
  // stands, even where the tool would store it as plain text.
  if (AValue.is_string()) return QuadrivonAICallsWebFunction(Utf8ToUtf16(AValue.get_ref<const std::string&>()));
  if (AValue.is_array() || AValue.is_object())
    for (const TToolJson& item : AValue)
      if (AnyTextCallsWebFunction(item)) return true;
  return false;
}

bool CallNeedsConfirmation(const TToolSpec& ATool, const TToolJson& AArgs) {
  // There is no default branch, so a compiler can warn when a new kind of confirmation has no
  // case. Such a value would reach the return at the end and ask the user.
  switch (ATool.Confirm) {
    case atcNever: return false;
    case atcAlways: return true;
    case atcOutsideFormula: return AnyTextCallsWebFunction(AArgs);
    case atcOutsideReplacement:
      // Without search_formulas the replacement goes into text values, so the flag is tested
      // first. This sees the replacement text by itself; what it forms together with a cell's
      // formula is the concern of QuadrivonAIToolLeavesOutsideFormula.
      return QuadrivonAIArgBoolean(AArgs, "search_formulas", false) &&
             QuadrivonAICallsWebFunction(QuadrivonAIArgText(AArgs, "replace", u""));
    case atcPictureSource: {
      // Filled by the call below but not used: the question depends on where the picture comes
      // from, not on its content. A picture carried inside the arguments needs no question; one
      // fetched from elsewhere does.
      std::u16string data;
      return QuadrivonAIPictureOriginOf(QuadrivonAIPictureSource(AArgs, data)) != apoInline;
    }
    // The fallback true matches ToolProtectSheet, so the question comes up just when protection
    // would be taken away.
    case atcUnprotect: return !QuadrivonAIArgBoolean(AArgs, "protect", true);
    case atcHyperlinkTarget: return !QuadrivonAIIsPlainHyperlinkTarget(QuadrivonAIArgText(AArgs, "target", u""));
  }
  return true;
}

}  // namespace

std::vector<TQuadrivonAIToolDef> QuadrivonAIToolDefinitions() {
  std::vector<TQuadrivonAIToolDef> defs;
  defs.reserve(std::size(Tools));
  for (const TToolSpec& tool : Tools) {
    // Joins ready-made pieces of JSON. For select_range the result is
    // {"type":"object","properties":{"range":{"type":"string"}},"required":["range"]}, and for
    // undo it is {"type":"object","properties":{}}.
    std::u16string schema = u"{\"type\":\"object\",\"properties\":{";
    schema += tool.Properties;
    schema += u'}';
    // The member is left out when nothing is required, instead of being sent as an empty list.
    if (!tool.Required.empty()) {
      schema += u",\"required\":[";
      schema += tool.Required;
      schema += u']';
    }
    schema += u'}';
    defs.push_back({std::u16string(tool.Name), std::u16string(tool.Description), std::move(schema)});
  }
  return defs;
}

std::vector<TQuadrivonAIToolInfo> QuadrivonAIToolTable() {
  std::vector<TQuadrivonAIToolInfo> table;
  table.reserve(std::size(Tools));
  for (const TToolSpec& tool : Tools)
    table.push_back({tool.Name, tool.Permission, tool.Confirm, tool.ResultIsData, !tool.Properties.empty()});
  return table;
}

std::u16string QuadrivonAIPermissionRefusal(TQuadrivonAIToolPermission APermission) {
  // The counterpart of HostAllows, with a text for each permission it can refuse. An empty return
  // means that there is nothing to refuse.
  switch (APermission) {
    case atpEdit: return u"Error: editing disabled";
    case atpFormat: return u"Error: formatting disabled";
    case atpInsert: return u"Error: insert disabled";
    case atpDelete: return u"Error: delete disabled";
    default: return {};
  }
}

namespace {

// The tools that work without the active sheet's cells: those of the workbook, its sheets and
// names, the charts and drawings, the view and the history. Every other tool reads or writes
// cells (or rows, columns and what lies on them) and is refused on a chart sheet, where whatever
// it wrote would not be kept.
constexpr std::u16string_view ToolsWithoutCells[] = {u"get_workbook_overview",
                                                     u"add_sheet",
                                                     u"rename_sheet",
                                                     u"activate_sheet",
                                                     u"set_named_range",
                                                     u"list_charts",
                                                     u"delete_chart",
                                                     u"update_chart",
                                                     u"set_chart_legend",
                                                     u"set_zoom",
                                                     u"set_rtl",
                                                     u"set_view",
                                                     u"delete_sheet",
                                                     u"move_sheet",
                                                     u"duplicate_sheet",
                                                     u"print_preview",
                                                     u"print",
                                                     u"list_named_ranges",
                                                     u"delete_named_range",
                                                     u"undo",
                                                     u"redo",
                                                     u"protect_sheet",
                                                     u"evaluate_formula",
                                                     u"list_pictures",
                                                     u"delete_picture",
                                                     u"list_drawings"};

bool NeedsCells(const TToolSpec& ATool) {
  // The list holds the exceptions, so a tool that is not in it counts as needing cells, and a
  // misspelt entry there gets its tool refused on chart sheets. Being listed is not a free pass:
  // delete_chart, update_chart, set_rtl and set_view go on to their own refusals, which can say
  // more exactly what does not apply.
  return std::find(std::begin(ToolsWithoutCells), std::end(ToolsWithoutCells), ATool.Name) ==
         std::end(ToolsWithoutCells);
}

// The refusal of a tool that needs cells while a chart sheet is active; it names the first
// worksheet to activate instead.
std::u16string ChartSheetRefusal(const TWorkbook* ABook, const TWorksheet& ASheet, std::u16string_view ATool) {
  std::u16string text = u"Error: " + std::u16string(ATool) + u" needs cells, and the active sheet \"" + ASheet.Name() +
                        u"\" is a chart sheet, which holds none; nothing was changed.";
  // Looks for the first sheet with cells so that the answer holds a usable next step. With a chart
  // sheet at index 0 and the worksheet Data at 1, the model is told to call activate_sheet(1).
  if (ABook != nullptr)
    for (int32_t i = 0; i < ABook->SheetCount(); ++i)
      if (const TWorksheet* sheet = ABook->GetSheet(i); sheet != nullptr && !sheet->IsChartSheet())
        return text + u" Call activate_sheet(" + Num(i) + u") for the worksheet \"" + sheet->Name() + u"\" first.";
  // The advice can be followed from a chart sheet, because add_sheet is one of the tools that work
  // without cells.
  return text + u" The workbook has no worksheet: add_sheet adds one.";
}

}  // namespace

// The gates come in a fixed order: tool, arguments, host, permission, kind of sheet, addresses.
// The branch runs after the last one, and refusals and failures come back as texts that start with
// "Error: ". This function does not ask the user; the caller has to consult
// QuadrivonAIToolNeedsConfirmation before it.
std::u16string QuadrivonAIExecuteTool(IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall) {
  if (AHost == nullptr) return u"Error: no spreadsheet host";
  try {
    const TToolSpec* tool = FindTool(ACall.Name);
    if (tool == nullptr) {
      // A name of 250 characters is cut to its first 200 and followed by three dots; one of
      // exactly 200 is repeated whole.
      std::u16string name = ACall.Name.substr(0, MaxEchoedNameChars);
      if (ACall.Name.size() > MaxEchoedNameChars) name += u"...";
      return u"Error: unknown tool " + name;
    }
    TToolJson args;
    std::u16string error;
    if (!QuadrivonAIParseToolArguments(ACall.ArgumentsJson, ArgumentLimit(*tool), args, error)) return error;
    // A host whose control is gone raises here, so the call reports that rather than a permission.
    TWorkbook* book = AHost->GetWorkbook();
    // Comes before the checks of sheet and addresses, so a model that may not edit is told so at
    // once instead of correcting an address first and failing afterwards.
    if (!HostAllows(AHost, tool->Permission)) return QuadrivonAIPermissionRefusal(tool->Permission);
    TWorksheet* sheet = AHost->GetActiveSheet();
    if (sheet != nullptr && sheet->IsChartSheet() && NeedsCells(*tool))
      return ChartSheetRefusal(book, *sheet, tool->Name);
    // Judges the addresses against the present workbook and sheet while no undo group is open and
    // the branch has not started. An empty text means that the call may go on.
    error = QuadrivonAICheckToolAddresses(tool->Name, args, book, sheet);
    if (!error.empty()) return error;
    TToolRun run{AHost, args, book, sheet};
    // Whatever a tool changes is one step of the history.
    const bool grouped =
        run.Book != nullptr && tool->Permission != atpNone && tool->Branch != ToolUndo && tool->Branch != ToolRedo;
    // Opened after the last refusal, and from here on the group must be closed on both ways out.
    // Left open, it would take in the user's later edits as well. For set_cells the step is titled
    // "AI set_cells". Undo and redo stay outside because they move through the history themselves.
    if (grouped) run.Book->UndoManager().BeginGroup(u"AI " + std::u16string(tool->Name));
    std::u16string result;
    try {
      result = tool->Branch(run);
    } catch (...) {
      // Closes the group when the branch throws, whatever the type of the exception, and passes it
      // on to the outer handlers, which turn it into text. What the branch had changed by then is
      // not taken back here.
      if (grouped) run.Book->UndoManager().EndGroup();
      throw;
    }
    if (grouped) run.Book->UndoManager().EndGroup();
    // An error keeps its bare prefix, since that prefix is how a failed call is recognised, here
    // and by whoever reads the answer. Marking it as data would hide it.
    if (tool->ResultIsData && !StartsWithAscii(result, u"Error: ")) result = QuadrivonAIMarkData(result);
    return result;
  } catch (const std::exception& e) {
    // The messages are read as UTF-8. The prefix is added here, so text passed to an exception
    // should not bring its own.
    return u"Error: " + Utf8ToUtf16(e.what());
  } catch (...) {
    return u"Error: the tool failed";
  }
}

bool QuadrivonAIToolNeedsConfirmation(const TQuadrivonAIToolCall& ACall) {
  try {
    const TToolSpec* tool = FindTool(ACall.Name);
    // A tool that does not exist needs no question, because the dispatcher answers it with an
    // error and runs nothing.
    if (tool == nullptr || tool->Confirm == atcNever) return false;
    // Decided before the arguments are parsed, so these tools ask even when their arguments turn
    // out to be unreadable.
    if (tool->Confirm == atcAlways) return true;
    TToolJson args;
    std::u16string error;
    // Arguments the dispatcher refuses change nothing.
    if (!QuadrivonAIParseToolArguments(ACall.ArgumentsJson, ArgumentLimit(*tool), args, error)) return false;
    return CallNeedsConfirmation(*tool, args);
  } catch (...) {
    return true;  // an argument that cannot be read: ask rather than guess
  }
}

// Covers what the arguments alone cannot show. Replacing X with WEB looks harmless, yet it turns a
// cell's =XSERVICE(A1) into a call of WEBSERVICE, and a fill names just a range whose cells may
// already hold such a formula. It reads the sheet and changes nothing, so it has to be asked
// before the tool runs.
bool QuadrivonAIToolLeavesOutsideFormula(IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall) {
  try {
    const TToolSpec* tool = FindTool(ACall.Name);
    // Without a tool or a host the dispatcher returns an error before any branch runs, so nothing
    // could be left behind. The same holds for the arguments refused below.
    if (tool == nullptr || AHost == nullptr) return false;
    // Compares functions instead of names, so the test keeps working if a tool is renamed in the
    // table.
    const bool replace = tool->Branch == ToolReplaceCells, fill = tool->Branch == ToolFillRange;
    if (!replace && !fill) return false;
    TToolJson args;
    std::u16string error;
    if (!QuadrivonAIParseToolArguments(ACall.ArgumentsJson, ArgumentLimit(*tool), args, error)) return false;
    const TWorksheet* sheet = AHost->GetActiveSheet();
    if (sheet == nullptr) return false;
    // The cells as the tool will read them; a call naming none is refused before it changes anything.
    if (!QuadrivonAICheckToolAddresses(tool->Name, args, AHost->GetWorkbook(), sheet).empty()) return false;
    if (replace)
      return QuadrivonAIReplaceLeavesWebFormula(
          sheet, QuadrivonAIArgText(args, "find", u""), QuadrivonAIArgText(args, "replace", u""),
          QuadrivonAIArgText(args, "range", u""), QuadrivonAIArgBoolean(args, "match_case", false),
          QuadrivonAIArgBoolean(args, "search_formulas", false));
    // A fill copies the formulas of its range's first row or column over the rest.
    TCellRange r;
    // The fallback has to equal the one in ToolFillRange, so that the cells examined are the cells
    // filled.
    if (!QuadrivonAIParseRangeA1(QuadrivonAIArgText(args, "range", u"A1"), r)) return false;
    bool web = false;
    sheet->ForEachCellInRange(r, [&](const TCellAddress&, const TCell& ACell) {
      // The test of web keeps a hit: without it, an ordinary formula in a later cell would set the
      // answer back to false. The whole range is searched, not just the row or column that is
      // copied, so the direction of the fill need not be known.
      if (!web && ACell.Value.Kind == cvkFormula) web = QuadrivonAICallsWebFunction(ACell.Value.Formula.View());
    });
    return web;
  } catch (...) {
    // A failure while reading counts as a yes, in line with the confirmation check above: a
    // needless question costs less than a formula that reaches outside unnoticed.
    return true;
  }
}

}  // namespace Quadrivon
