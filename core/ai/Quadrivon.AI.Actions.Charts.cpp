// The assistant's chart and drawing actions: insert, describe, list, delete and update charts.
// Every change is one step of the workbook's undo manager.

#include <algorithm>
#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Types.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

const std::u16string CrLf = u"\r\n";

std::u16string Quoted(std::u16string_view AText) { return u"\"" + std::u16string(AText) + u"\""; }

// Copies the text between matches and puts AWith in place of each match, left to right. The search
// goes on behind the match in the source text, so inserted text is never searched again. AFind
// must not be empty: an empty pattern matches where the search stands, and the position would not
// move on.
std::u16string ReplaceAll(std::u16string_view AText, std::u16string_view AFind, std::u16string_view AWith) {
  std::u16string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = AText.find(AFind, at)) != std::u16string_view::npos; at = hit + AFind.size())
    out.append(AText.substr(at, hit - at)).append(AWith);
  // What follows the last match, or the whole text when there was none.
  return out.append(AText.substr(at));
}

// Turns the number of a chart among the charts into its position in the drawing list, which the
// undo commands take. With a shape, a chart, a picture and a chart in the list, chart 1 is drawing
// 3. Hidden charts count too, as they do in QuadrivonAIDescribeCharts, so the two numberings
// agree. A null sheet, a negative number or one past the last chart gives -1.
int32_t ChartIndexToDrawing(const TWorksheet* ASheet, int32_t AChartIndex) {
  if (!ASheet || AChartIndex < 0) return -1;
  int32_t seen = 0;
  const TSheetDrawingList& list = ASheet->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.GetItem(i)->Kind == sdkChart && seen++ == AChartIndex) return i;
  return -1;
}

// Empty means that the change may go on; a null sheet also gives empty, so callers check for null
// themselves.
std::u16string ProtectedReason(const TWorksheet* ASheet) {
  return ASheet && ASheet->Protected() ? u"Error: the sheet is protected" : u"";
}

// A data formula that names a sheet must name one of the workbook's; empty when usable.
std::u16string MissingSheetReason(const TWorkbook* AWorkbook, std::u16string_view AFormula) {
  // Blanks and one leading equals sign are dropped before the test, so "=Data!B2:B9" is looked at,
  // and quoted in the error, as "Data!B2:B9".
  std::u16string_view text = TrimBlanks(AFormula);
  if (!text.empty() && text.front() == u'=') text = TrimBlanks(text.substr(1));
  // Without an exclamation mark no sheet is named and there is nothing to look up, which also lets
  // an empty formula through.
  if (text.find(u'!') == std::u16string_view::npos) return {};
  std::u16string sheet, first, second;
  // Only the sheet part matters here; the two cell parts are split off and dropped.
  SplitSheetRefText(text, sheet, first, second);
  if (sheet.empty() || !AWorkbook->FindSheet(sheet)) return u"Error: sheet not found in " + std::u16string(text);
  return {};
}

// Total is the sum of the four kinds; Others takes each kind that has no counter of its own.
struct TDrawingCounts {
  int32_t Total = 0, Shapes = 0, Charts = 0, Pictures = 0, Others = 0;
};

// Hidden drawings are left out, by the same test as in QuadrivonAIListDrawings, so the total in
// its heading equals the number of lines below it.
TDrawingCounts CountVisible(const TWorksheet& ASheet) {
  TDrawingCounts c;
  const TSheetDrawingList& list = ASheet.Drawings();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TSheetDrawing* d = list.GetItem(i);
    if (d->Hidden) continue;
    ++c.Total;
    switch (d->Kind) {
      case sdkShape: ++c.Shapes; break;
      case sdkChart: ++c.Charts; break;
      case sdkPicture: ++c.Pictures; break;
      default: ++c.Others; break;
    }
  }
  return c;
}

// The total is not part of this text; callers put it in front. Two shapes and a chart give "2
// shape(s), 1 chart(s), 0 picture(s)", and the rest appears only when there is some.
std::u16string CountsText(const TDrawingCounts& AC) {
  std::u16string text = IntToText(AC.Shapes) + u" shape(s), " + IntToText(AC.Charts) + u" chart(s), " +
                        IntToText(AC.Pictures) + u" picture(s)";
  if (AC.Others > 0) text += u", " + IntToText(AC.Others) + u" other";
  return text;
}

}  // namespace

// Rows and columns count from 1, so a smaller anchor value is raised to 1 to give a valid address:
// column 0, row 5 reads "A5".
std::u16string QuadrivonAIDrawingAnchorText(const TSheetDrawing& ADrawing) {
  return TCellAddress::Create(std::max(1, ADrawing.Anchor.FromCol), std::max(1, ADrawing.Anchor.FromRow)).ToA1();
}

int32_t QuadrivonAIChartDrawingIndex(const TWorksheet* ASheet, int32_t AChartIndex) {
  return ChartIndexToDrawing(ASheet, AChartIndex);
}

// Adds a chart with a single series. A missing workbook or sheet throws, while a locked sheet or
// an unknown sheet name in a formula comes back as error text, before anything is changed.
std::u16string QuadrivonAIInsertChartOnSheet(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view ATitle,
                                             TSheetChartType AChartType, std::u16string_view AValuesFormula,
                                             std::u16string_view ACategoriesFormula, std::u16string_view AAnchorA1,
                                             int32_t AWidthCols, int32_t AHeightRows, bool AIs3D) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError("InsertChart: missing workbook/sheet");
  std::u16string reason = ProtectedReason(ASheet);
  if (reason.empty()) reason = MissingSheetReason(AWorkbook, AValuesFormula);
  if (reason.empty()) reason = MissingSheetReason(AWorkbook, ACategoriesFormula);
  if (!reason.empty()) return reason;
  TSheetChartSeries series;
  series.Title = ATitle;
  series.ValuesFormula = AValuesFormula;
  series.CategoriesFormula = ACategoriesFormula;
  series.PlotKind = AChartType;
  // Where the routine places the chart, worked out before it changes the used area.
  const std::u16string_view anchorText = TrimBlanks(AAnchorA1);
  // This address only goes into the answer; QuadrivonAddChart gets the anchor text itself and does
  // the placing, so both must follow the same rule. Without an anchor it is two columns right of
  // the used area in row 2, so a last used column of 5 gives G2. An anchor that can't be parsed
  // gives F2.
  TCellAddress from = TCellAddress::Create(std::max(1, ASheet->UsedMaxCol() + 2), 2);
  if (!anchorText.empty() && !QuadrivonAIParseCellA1(anchorText, from)) from = TCellAddress::Create(6, 2);
  TSheetDrawing* drawing = SheetAPI::QuadrivonAddChart(AWorkbook, ASheet, std::u16string(ATitle), AChartType, {series},
                                                       std::u16string(AAnchorA1), AWidthCols, AHeightRows);
  // The new drawing is owned by the add command once undone, so the flag travels with it.
  drawing->ChartIs3D = AIs3D;
  // Comes after the 3D flag is set, so the refresh works on the finished drawing.
  RefreshDrawingCharts(drawing, AWorkbook);
  // The size is reported with its lower limits of 4 columns and 8 rows, so a request for 2 by 3
  // reads as 4 by 8. QuadrivonAIUpdateChart uses the same limits.
  return u"Inserted " + QuadrivonAIChartTypeName(AChartType, AIs3D) + u" chart " + Quoted(drawing->Name) + u" at " +
         from.ToA1() + u" covering " + IntToText(std::max(4, AWidthCols)) + u" cols x " +
         IntToText(std::max(8, AHeightRows)) + u" rows";
}

// Gives the chart_index that the delete and update actions expect. Hidden charts are listed as
// well; skipping them here would shift the numbers against ChartIndexToDrawing.
std::u16string QuadrivonAIDescribeCharts(const TWorksheet* ASheet) {
  if (!ASheet) return u"No active sheet";
  std::u16string lines;
  int32_t charts = 0;
  const TSheetDrawingList& list = ASheet->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TSheetDrawing* d = list.GetItem(i);
    if (d->Kind != sdkChart) continue;
    lines += u"chart_index=" + IntToText(charts) + u" drawing_index=" + IntToText(i) + u" type=" +
             QuadrivonAIChartTypeName(d->ChartType, d->ChartIs3D) + u" title=" + Quoted(d->Title) + u" name=" +
             Quoted(d->Name) + u" anchor=" + QuadrivonAIDrawingAnchorText(*d) + CrLf;
    // Raised after the line is written, so the first chart is 0, and at the end it holds the
    // number of charts for the heading.
    ++charts;
  }
  if (charts == 0) return u"No charts on the active sheet.";
  return IntToText(charts) + u" chart(s) on " + Quoted(ASheet->Name()) + u":" + CrLf + lines;
}

// The drawing_index is the position in the whole list, not a running number: with a hidden drawing
// at 1, the lines read 0, 2 and so on.
std::u16string QuadrivonAIListDrawings(const TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no sheet";
  std::u16string lines;
  const TSheetDrawingList& list = ASheet->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TSheetDrawing* d = list.GetItem(i);
    if (d->Hidden) continue;
    const std::u16string head = u"drawing_index=" + IntToText(i);
    const std::u16string tail = u" name=" + Quoted(d->Name) + u" anchor=" + QuadrivonAIDrawingAnchorText(*d);
    switch (d->Kind) {
      case sdkPicture: lines += head + u" kind=picture" + tail; break;
      case sdkChart:
        lines += head + u" kind=chart type=" + QuadrivonAIChartTypeName(d->ChartType, d->ChartIs3D) + u" title=" +
                 Quoted(d->Title) + tail;
        break;
      case sdkShape: {
        // Line breaks inside a shape's text become slashes to keep the drawing on one line of the
        // answer.
        std::u16string text = ReplaceAll(d->Text, u"\r\n", u" / ");
        // Text of up to 60 UTF-16 units stays whole; anything longer is cut to 57 plus three dots,
        // which makes 60 again. The length is taken after the line breaks were replaced, as each
        // of them grows from two units to three.
        if (text.size() > 60) text = text.substr(0, 57) + u"...";
        lines += head + u" kind=shape geom=" + d->PresetGeom + tail;
        if (!text.empty()) lines += u" text=" + Quoted(text);
        break;
      }
      default: lines += head + u" kind=unknown" + tail; break;
    }
    lines += CrLf;
  }
  const TDrawingCounts c = CountVisible(*ASheet);
  if (c.Total == 0) return u"No floating drawing objects on the active sheet.";
  return IntToText(c.Total) + u" floating object(s) on " + Quoted(ASheet->Name()) + u" (" + CountsText(c) + u"):" +
         CrLf + lines;
}

std::u16string QuadrivonAIDescribeDrawingsSummary(const TWorksheet* ASheet) {
  if (!ASheet) return {};
  const TDrawingCounts c = CountVisible(*ASheet);
  if (c.Total == 0) return u"Floating objects: none.";
  return u"Floating objects: " + IntToText(c.Total) + u" total (" + CountsText(c) +
         u"). Call list_drawings for details.";
}

// The chart is looked up before the protection is checked, so a wrong chart_index is reported as
// such even on a locked sheet.
std::u16string QuadrivonAIDeleteChartAt(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        int32_t AChartIndex) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError("DeleteChart: missing workbook/sheet");
  const int32_t index = ChartIndexToDrawing(ASheet, AChartIndex);
  if (index < 0) return u"Error: chart_index " + IntToText(AChartIndex) + u" not found. Use list_charts.";
  const std::u16string locked = ProtectedReason(ASheet);
  if (!locked.empty()) return locked;
  const TSheetDrawing* d = ASheet->Drawings().GetItem(index);
  // The answer is put together before the command runs, since the drawing behind d must not be
  // read once it is deleted.
  const std::u16string result = u"Deleted chart_index=" + IntToText(AChartIndex) + u" title=" + Quoted(d->Title) +
                                u" type=" + QuadrivonAIChartTypeName(d->ChartType, d->ChartIs3D);
  // The command takes the position in the drawing list, not the chart number.
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingDeleteCommand>(AWorkbook, ASheetIndex, index));
  AWorkbook->MarkModified();
  return result;
}

std::u16string QuadrivonAIDeleteAllCharts(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError("DeleteAllCharts: missing workbook/sheet");
  // Asked before the protection check, so a locked sheet without charts gets the plain answer and
  // no error.
  if (ChartIndexToDrawing(ASheet, 0) < 0) return u"No charts to delete on the active sheet.";
  const std::u16string locked = ProtectedReason(ASheet);
  if (!locked.empty()) return locked;
  int32_t deleted = 0;
  // Runs from the end because a deletion moves the drawings behind it one place down. With charts
  // at 1 and 3, deleting 3 first leaves 1 where it was; going forward, the second chart would slip
  // to 2.
  for (int32_t i = ASheet->Drawings().Count() - 1; i >= 0; --i) {
    if (ASheet->Drawings().GetItem(i)->Kind != sdkChart) continue;
    AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingDeleteCommand>(AWorkbook, ASheetIndex, i));
    ++deleted;
  }
  AWorkbook->MarkModified();
  return u"Deleted " + IntToText(deleted) + u" chart(s) from " + Quoted(ASheet->Name()) + u".";
}

// Each AHas flag says whether its argument is to be used; without the flag the chart keeps what it
// has. The requested parts are first gathered as commands holding old and new values, and the
// drawing is changed only when these run at the end.
std::u16string QuadrivonAIUpdateChart(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                      int32_t AChartIndex, std::u16string_view ATitle,
                                      std::u16string_view AChartTypeName, std::u16string_view AValuesFormula,
                                      std::u16string_view ACategoriesFormula, std::u16string_view AAnchorA1,
                                      int32_t AWidthCols, int32_t AHeightRows, bool AHasTitle, bool AHasType,
                                      bool AHasValues, bool AHasCategories, bool AHasAnchor, bool AHasSize) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError("UpdateChart: missing workbook/sheet");
  const int32_t index = ChartIndexToDrawing(ASheet, AChartIndex);
  if (index < 0) return u"Error: chart_index " + IntToText(AChartIndex) + u" not found";
  std::u16string reason;
  // Protection matters only when some part is to change; a call without any flag gets the "no
  // chart changes" answer on a locked sheet too.
  if (AHasTitle || AHasType || AHasValues || AHasCategories || AHasAnchor || AHasSize) reason = ProtectedReason(ASheet);
  if (reason.empty() && AHasValues) reason = MissingSheetReason(AWorkbook, AValuesFormula);
  if (reason.empty() && AHasCategories) reason = MissingSheetReason(AWorkbook, ACategoriesFormula);
  if (!reason.empty()) return reason;
  const TSheetDrawing* d = ASheet->Drawings().GetItem(index);
  TUndoManager& undo = AWorkbook->UndoManager();
  std::vector<std::u16string> words;

  // Every part goes into one step: the first command runs, the rest join it through a group.
  std::vector<IUndoCommandPtr> steps;
  if (AHasTitle) {
    // The name is passed as both old and new value, so only the title changes.
    steps.push_back(
        std::make_shared<TDrawingTitleCommand>(AWorkbook, ASheetIndex, index, d->Title, ATitle, d->Name, d->Name));
    words.push_back(u"title");
  }
  TSheetChartType newType = d->ChartType;
  bool new3D = d->ChartIs3D;
  // Both lists are copies: the old one is kept for undo, and the new one is edited without
  // touching the drawing.
  std::vector<TSheetChartSeries> oldSeries = d->Series();
  std::vector<TSheetChartSeries> newSeries = oldSeries;
  bool chartChanged = false;
  if (AHasType) {
    const std::u16string word = AsciiLowerCase(AChartTypeName);
    // These two words switch only the 3D flag and leave the chart type alone. If the flag already
    // has that value, no chart command is made for it.
    if (word == u"keep3d" || word == u"keep2d") {
      new3D = word == u"keep3d";
      chartChanged = chartChanged || new3D != d->ChartIs3D;
      words.push_back(new3D ? u"3d=on" : u"3d=off");
    } else {
      newType = QuadrivonAIParseChartType(AChartTypeName, new3D);
      // Only the first series follows the new type; further series keep their own plot kind.
      if (!newSeries.empty()) newSeries.front().PlotKind = newType;
      chartChanged = true;
      words.push_back(u"type=" + QuadrivonAIChartTypeName(newType, new3D));
    }
  }
  if (AHasValues || AHasCategories) {
    // A chart without series gets one to hold the formulas. It takes newType, so a type given in
    // the same call already applies to it.
    if (newSeries.empty()) {
      TSheetChartSeries series;
      series.PlotKind = newType;
      newSeries.push_back(series);
    }
    if (AHasValues) newSeries.front().ValuesFormula = AValuesFormula;
    if (AHasCategories) newSeries.front().CategoriesFormula = ACategoriesFormula;
    chartChanged = true;
    words.push_back(u"series");
  }
  // Type, 3D flag and series share one command, whichever of them changed; stacking is passed
  // unchanged on both sides.
  if (chartChanged)
    steps.push_back(std::make_shared<TDrawingChartCommand>(AWorkbook, ASheetIndex, index, d->ChartType, newType,
                                                           d->ChartIs3D, new3D, d->Stacked, d->Stacked, oldSeries,
                                                           newSeries));
  if (AHasAnchor || AHasSize) {
    const TDrawingAnchor oldAnchor = d->Anchor;
    TDrawingAnchor anchor = oldAnchor;
    const std::u16string_view anchorText = TrimBlanks(AAnchorA1);
    // A blank anchor counts as none, so the branch below can still resize the chart in place.
    if (AHasAnchor && !anchorText.empty()) {
      TCellAddress cell;
      if (QuadrivonAIParseCellA1(anchorText, cell)) {
        // Moving without a size keeps the present extent, at least one cell: a chart from column 2
        // to 8 moved to D5 is 6 wide and ends at column 10.
        const int32_t width = AHasSize ? std::max(4, AWidthCols) : std::max(1, oldAnchor.ToCol - oldAnchor.FromCol);
        const int32_t height = AHasSize ? std::max(8, AHeightRows) : std::max(1, oldAnchor.ToRow - oldAnchor.FromRow);
        anchor.Kind = dakTwoCell;
        anchor.FromCol = cell.Col;
        anchor.FromRow = cell.Row;
        // The extent is limited before it is added, so a huge value can't overflow the sum; the
        // outer limit then ends the chart at the last column of the sheet.
        anchor.ToCol = std::min(MaxColumns, cell.Col + std::min(width, MaxColumns));
        anchor.ToRow = std::min(MaxRows, cell.Row + std::min(height, MaxRows));
      }
    } else if (AHasSize) {
      // The top left cell stays, and only the far corner moves.
      anchor.Kind = dakTwoCell;
      anchor.ToCol = std::min(MaxColumns, anchor.FromCol + std::min(std::max(4, AWidthCols), MaxColumns));
      anchor.ToRow = std::min(MaxRows, anchor.FromRow + std::min(std::max(8, AHeightRows), MaxRows));
    }
    steps.push_back(std::make_shared<TDrawingAnchorCommand>(AWorkbook, ASheetIndex, index, oldAnchor, anchor, true));
    words.push_back(u"anchor/size");
  }
  // A lone command runs as it is and keeps its own description; several are wrapped so that one
  // undo takes them all back.
  if (steps.size() == 1) undo.ExecuteCommand(steps.front());
  else if (!steps.empty()) undo.ExecuteCommand(QuadrivonAIGroupCommand(std::move(steps), u"Edit chart"));
  AWorkbook->MarkModified();
  if (words.empty()) return u"No chart changes requested";
  std::u16string joined;
  for (const std::u16string& w : words) joined += (joined.empty() ? u"" : u",") + w;
  return u"Updated chart_index=" + IntToText(AChartIndex) + u" (" + joined + u")";
}

// ---- one undo step made of several commands ----

namespace {

// Makes a list of commands behave as one. The steps must be given in the order in which they are
// to run, since a later one may build on an earlier one.
class TGroupCommand final : public IUndoCommand {
 public:
  TGroupCommand(std::vector<IUndoCommandPtr> ASteps, std::u16string ADesc)
      : FSteps(std::move(ASteps)), FDesc(std::move(ADesc)) {}
  void Execute() override {
    for (const IUndoCommandPtr& step : FSteps) step->Execute();
  }
  void Undo() override {
    // Goes backwards, so each step finds the state it left behind when it ran.
    for (auto it = FSteps.rbegin(); it != FSteps.rend(); ++it) (*it)->Undo();
  }
  std::u16string Description() const override { return FDesc; }
  // Asks every step in turn, as each may touch other sheets.
  void CollectCellSheets(std::vector<int32_t>& AIndexes) const override {
    for (const IUndoCommandPtr& step : FSteps) step->CollectCellSheets(AIndexes);
  }

 private:
  std::vector<IUndoCommandPtr> FSteps;
  std::u16string FDesc;
};

}  // namespace

// Only builds the group; nothing runs until the caller hands it to the undo manager.
IUndoCommandPtr QuadrivonAIGroupCommand(std::vector<IUndoCommandPtr> ASteps, std::u16string_view ADesc) {
  return std::make_shared<TGroupCommand>(std::move(ASteps), std::u16string(ADesc));
}

}  // namespace Quadrivon
