/*
 * Turns the sheets of a workbook into a list of numbered pages and paints one such page on a
 * canvas. BuildDocument settles the range of each sheet, has it cut into column and row bands at a
 * scale, keeps the pages that print something, then numbers them and drops those outside the asked
 * page range. RenderPage later reads one page record and paints paper, header, cells and footer
 * from it. Both halves measure title rows and columns at the same effective DPI, so a change to
 * scaling must reach both. Measuring drawings and painting cells alter the active sheet and the
 * frozen panes for a while; TSheetStateGuard puts them back.
 */
#include "Quadrivon.Print.Engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.Print.Content.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

constexpr int32_t kMaxCols = 16384;
constexpr int32_t kMaxRows = 1048576;
// Heading sizes are in pixels and follow neither the DPI nor the scale. The pagination takes them
// off the content area and PaintPass gives the viewport the same values, so the two must agree.
constexpr int32_t kHeadingW = 40;
constexpr int32_t kHeadingH = 22;
// The cap counts the pages of the whole document, not those of one sheet.
constexpr int32_t kMaxPages = TPrintEngine::kMaxPages;

// Under the default rounding mode a tie goes to the even number: 2.5 gives 2 and 3.5 gives 4. The
// clamp comes before the cast because converting a double outside the range of int32_t is
// undefined; NaN and infinities give 0.
int32_t PrintRoundHalfEven(double AValue) noexcept {
  if (!std::isfinite(AValue)) return 0;
  const double clamped = std::clamp(AValue, -2.0e9, 2.0e9);
  return static_cast<int32_t>(std::nearbyint(clamped));
}

// Folds the print scale into the DPI, so that text and cells can be measured at 100 % zoom: 96 DPI
// at 75 % is 72. Rounding makes the steps uneven, as 33 % of 96 is 31.68 and becomes 32.
int32_t EffDpi(int32_t ADPI, int32_t AScale) noexcept {
  return std::max(1, PrintRoundHalfEven(static_cast<double>(ADPI) * AScale / 100.0));
}

// The zoom stays at 100 because callers that want a scale pass it inside ADPI, through EffDpi.
TGridViewport Measurer(int32_t ADPI) {
  TGridViewport vp;
  vp.FDPI = std::max(1, ADPI);
  vp.FZoom = 100;
  return vp;
}

// A break is the index of the first column or row after the cut. The first entry above AIndex
// wins, so the list has to be ascending. Without a further break the result is a value that no
// column or row reaches.
int32_t NextManualBreak(const std::vector<int32_t>* AList, int32_t AIndex) noexcept {
  if (AList)
    for (int32_t b : *AList)
      if (b > AIndex) return b;
  return std::numeric_limits<int32_t>::max();
}

// Restores the workbook's active sheet and the sheet's frozen panes when it goes out of scope,
// whether painting returned or threw.
class TSheetStateGuard {
 public:
  // The old active index and the frozen counts are read before anything changes. AWorkbook must
  // not be null; a sheet that is not found leaves just the active index to restore.
  TSheetStateGuard(TWorkbook* AWorkbook, int32_t ASheetIndex)
      : FWorkbook(AWorkbook), FOldActive(AWorkbook->ActiveSheetIndex()), FSheet(AWorkbook->GetSheet(ASheetIndex)) {
    if (FSheet) {
      FFrozenRows = FSheet->FrozenRows();
      FFrozenCols = FSheet->FrozenCols();
    }
    // PaintPass finds its sheet through the controller's active sheet, so the sheet to print has
    // to be the active one while the guard lives.
    FWorkbook->SetActiveSheetIndex(ASheetIndex);
  }
  ~TSheetStateGuard() {
    if (FSheet) {
      FSheet->SetFrozenRows(FFrozenRows);
      FSheet->SetFrozenCols(FFrozenCols);
    }
    FWorkbook->SetActiveSheetIndex(FOldActive);
  }
  // A copy would restore the state a second time, perhaps after someone else had changed it.
  TSheetStateGuard(const TSheetStateGuard&) = delete;
  TSheetStateGuard& operator=(const TSheetStateGuard&) = delete;

 private:
  TWorkbook* FWorkbook;
  int32_t FOldActive;
  TWorksheet* FSheet;
  int32_t FFrozenRows = 0;
  int32_t FFrozenCols = 0;
};

// AFirst is where the bands start, after any title columns or rows; AStart serves just for the
// fallback. With titles 1 to 3 and a range of 1 to 2, AFirst is 4, the loop yields nothing and the
// whole range (1, 2) becomes the one band. The result is thus never empty, which PaginateSheet
// relies on.
std::vector<std::pair<int32_t, int32_t>> CutBands(const TWorksheet* ASheet, bool AColumns, int32_t AFirst,
                                                  int32_t AStart, int32_t AEnd, double AAvail, int32_t AEff,
                                                  const std::vector<int32_t>* ABreaks, bool ASingle) {
  std::vector<std::pair<int32_t, int32_t>> bands;
  if (ASingle) {
    if (AFirst <= AEnd) bands.emplace_back(AFirst, AEnd);
  } else {
    for (int32_t c = AFirst; c <= AEnd;) {
      const int32_t e = AColumns ? TPrintEngine::NextColumnBand(ASheet, c, AEnd, AAvail, AEff, ABreaks)
                                 : TPrintEngine::NextRowBand(ASheet, c, AEnd, AAvail, AEff, ABreaks);
      // The max makes a band hold at least one column or row, so the loop moves forward even if
      // the cut comes back before c.
      bands.emplace_back(c, std::max(c, e));
      c = std::max(c, e) + 1;
    }
  }
  if (bands.empty()) bands.emplace_back(AStart, AEnd);
  return bands;
}

// The cells each visible drawing and slicer of the sheet covers, paint overflow included, measured
// at ADPI without frozen panes.
std::vector<TCellRange> DrawingSpans(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t ADPI) {
  std::vector<TCellRange> spans;
  for (const auto& slicer : ASheet->Slicers().Items()) {
    if (!slicer) continue;
    const int32_t c = std::clamp(slicer->Anchor().Col, 1, kMaxCols);
    const int32_t r = std::clamp(slicer->Anchor().Row, 1, kMaxRows);
    // The far edge is added up in 64 bits, since a huge slicer size could overflow 32, and is then
    // cut at the sheet's end: column 16380 with a width of 10 reaches 16389 and is stored as
    // 16384.
    const int64_t c2 = int64_t{c} + std::max(1, slicer->WidthCols()) - 1;
    const int64_t r2 = int64_t{r} + std::max(1, slicer->HeightRows()) - 1;
    spans.push_back({c, r, static_cast<int32_t>(std::min<int64_t>(c2, kMaxCols)),
                     static_cast<int32_t>(std::min<int64_t>(r2, kMaxRows))});
  }
  const TSheetDrawingList& drawings = ASheet->Drawings();
  if (drawings.Count() == 0) return spans;
  // Frozen panes would shift the rectangles that the viewport gives, so they are switched off for
  // the measuring. The guard must come first, as it has to save the real counts.
  const TSheetStateGuard guard(AWorkbook, ASheetIndex);
  ASheet->SetFrozenRows(0);
  ASheet->SetFrozenCols(0);
  TGridViewport vp = Measurer(ADPI);
  // With no heading area, x = 0 and y = 0 are the edges of the cells themselves.
  vp.FHeaderWidth = 0;
  vp.FHeaderHeight = 0;
  vp.FColHeaderTop = 0;
  // A right-to-left sheet is laid out from the right edge of the whole sheet.
  vp.SetClientSize(static_cast<float>(TPrintEngine::SumColumnWidthsPx(ASheet, 1, kMaxCols, ADPI)), 1.0f);
  for (int32_t i = 0; i < drawings.Count(); ++i) {
    const TSheetDrawing* d = drawings.GetItem(i);
    if (!d || d->Hidden) continue;
    const TGridRect rect = ResolveDrawingRect(d->Anchor, vp, ASheet);
    // A rectangle with a NaN or infinite side cannot be mapped to cells, so such a drawing adds no
    // span.
    if (!std::isfinite(rect.Left) || !std::isfinite(rect.Top) || !std::isfinite(rect.Right) ||
        !std::isfinite(rect.Bottom) || !DrawingPaintVisible(d, rect))
      continue;
    float ox = 0, oy = 0;
    DrawingPaintOverflow(d, rect, ADPI, ox, oy);
    // An overflow that is negative or not finite counts as none; it must not shrink the rectangle.
    ox = std::isfinite(ox) ? std::max(0.0f, ox) : 0.0f;
    oy = std::isfinite(oy) ? std::max(0.0f, oy) : 0.0f;
    // The 0.01 pixel keeps a drawing that ends exactly on a cell border from claiming the next
    // column or row. With 64-pixel columns a right edge at 128 is looked up at 127.99, still in
    // column 2.
    const int32_t c1 = vp.ColAtX(rect.Left - ox, ASheet), c2 = vp.ColAtX(rect.Right + ox - 0.01f, ASheet);
    const int32_t r1 = vp.RowAtY(rect.Top - oy, ASheet), r2 = vp.RowAtY(rect.Bottom + oy - 0.01f, ASheet);
    // On a right-to-left sheet the left edge can give the higher column, so the corners are put in
    // order after they are clamped to the sheet.
    spans.push_back(TCellRange{std::clamp(c1, 1, kMaxCols), std::clamp(r1, 1, kMaxRows), std::clamp(c2, 1, kMaxCols),
                               std::clamp(r2, 1, kMaxRows)}
                        .Normalize());
  }
  return spans;
}

// A paper side for a message: "0.001", "8.5", "3.937e+306", "nan".
std::string InchesText(double AInches) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", AInches);
  return text;
}

// Appends the sheet's pages that print something; a sheet with nothing to print gets its first
// page, so that every printed sheet shows in the document.
void PaginateSheet(TPrintDocument& ADoc, int32_t ASheetIndex, TWorksheet* ASheet, const TCellRange& ARange,
                   int32_t ADPI, const std::vector<TCellRange>& ADrawings) {
  // A full document takes no more sheets: they are not even cut into bands.
  if (ADoc.Count() >= kMaxPages) {
    // Pages are certain to be lost here without looking at the sheet, because even an empty sheet
    // would have taken one page.
    ADoc.SetPagesLeftOut();
    return;
  }
  const TPageSetup& ps = ASheet->PageSetup();
  int32_t paperW = 0, paperH = 0;
  // The sizes are filled in either way, with the default paper when the sheet's own is refused, so
  // the pagination goes on after the message.
  if (!TPrintEngine::PaperSizePixels(&ps, ADPI, paperW, paperH))
    ADoc.AddMessage("The paper of sheet \"" + Utf16ToUtf8(ASheet->Name()) + "\" (" +
                    InchesText(ps.GetPaperWidthInches()) + " x " + InchesText(ps.GetPaperHeightInches()) +
                    " in) cannot be printed: each side must be 1 to 200 inches; the sheet is printed on the "
                    "default paper (8.5 x 11 in)");
  const int32_t ml = TPrintEngine::InchesToPixels(ps.MarginLeft(), ADPI);
  const int32_t mr = TPrintEngine::InchesToPixels(ps.MarginRight(), ADPI);
  const int32_t mt = TPrintEngine::InchesToPixels(ps.MarginTop(), ADPI);
  const int32_t mb = TPrintEngine::InchesToPixels(ps.MarginBottom(), ADPI);
  const int32_t mh = TPrintEngine::InchesToPixels(ps.MarginHeader(), ADPI);
  const int32_t mf = TPrintEngine::InchesToPixels(ps.MarginFooter(), ADPI);
  // Margins may use up the whole paper; the content area then stays at 1 pixel so that later
  // divisions into bands have something to work with. Normally, 816 pixels of width less two
  // margins of 67 leave 682.
  const int32_t contentW = std::max(1, paperW - ml - mr);
  const int32_t contentH = std::max(1, paperH - mt - mb);
  const TCellRange w = ARange.Normalize();
  const bool headings = ps.PrintHeadings();

  int32_t scale = std::clamp(ps.ScalePercent(), 1, 400);
  bool single = false;
  if (ps.FitToPage()) {
    // A count of 0 (or below) is automatic: as many pages that way as the other count's scale
    // needs. Fitting only ever shrinks: a sheet smaller than its pages prints at 100 %.
    const int32_t fitW = ps.FitToWidth();
    const int32_t fitH = ps.FitToHeight();
    // One page by one page skips the cutting altogether: each direction gets a single band, so a
    // pixel of rounding cannot push the last column or row to another page.
    single = fitW == 1 && fitH == 1;
    const double totalW =
        std::max<double>(1, static_cast<double>(TPrintEngine::SumColumnWidthsPx(ASheet, w.StartCol, w.EndCol, ADPI)));
    const double totalH =
        std::max<double>(1, static_cast<double>(TPrintEngine::SumRowHeightsPx(ASheet, w.StartRow, w.EndRow, ADPI)));
    const double availW = headings ? std::max(1, contentW - kHeadingW) : contentW;
    const double availH = headings ? std::max(1, contentH - kHeadingH) : contentH;
    // Binary search for the largest whole percentage from 1 to 100 that fits both ways, with half
    // a pixel of tolerance. For one page across, 700 pixels available and 1000 needed at 96 DPI,
    // 70 % gives 67 DPI and 697.9 pixels, which fits; 71 % gives 68 DPI and 708.3, which does not,
    // so best is 70. If nothing fits, the scale stays at 1 %.
    int32_t low = 1, high = 100, best = 1;
    const double dpi = std::max(1, ADPI);
    while (low <= high) {
      const int32_t mid = (low + high) / 2;
      const double eff = EffDpi(ADPI, mid);
      const bool fitsW = fitW <= 0 || fitW * availW + 0.5 >= totalW * eff / dpi;
      const bool fitsH = fitH <= 0 || fitH * availH + 0.5 >= totalH * eff / dpi;
      if (fitsW && fitsH) {
        best = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    scale = best;
  }

  int32_t firstCol = w.StartCol, firstRow = w.StartRow;
  // Title columns are printed beside the bands, so the bands start after them: titles 1 to 2 and a
  // range of 1 to 10 start at column 3. Titles that end before the range leave its start alone.
  if (ps.HasTitleCols() && ps.TitleCols().EndCol >= firstCol) firstCol = ps.TitleCols().EndCol + 1;
  if (ps.HasTitleRows() && ps.TitleRows().EndRow >= firstRow) firstRow = ps.TitleRows().EndRow + 1;

  std::vector<std::pair<int32_t, int32_t>> colBands, rowBands;
  // Cuts both directions anew for a scale. Title cells shrink with the scale and take their room
  // from the page, while the headings take a fixed number of pixels. It replaces both band lists,
  // so it can be run again with another scale.
  auto build = [&](int32_t AScale) {
    const int32_t eff = EffDpi(ADPI, AScale);
    const double titleW = ps.HasTitleCols() ? static_cast<double>(TPrintEngine::SumColumnWidthsPx(
                                                  ASheet, ps.TitleCols().StartCol, ps.TitleCols().EndCol, eff))
                                            : 0.0;
    const double titleH = ps.HasTitleRows() ? static_cast<double>(TPrintEngine::SumRowHeightsPx(
                                                  ASheet, ps.TitleRows().StartRow, ps.TitleRows().EndRow, eff))
                                            : 0.0;
    // At least 1 pixel is left for the body even if titles and headings fill the page, so each
    // band still advances.
    const double bodyW = std::max(1.0, contentW - (headings ? kHeadingW : 0) - titleW);
    const double bodyH = std::max(1.0, contentH - (headings ? kHeadingH : 0) - titleH);
    // Manual breaks are dropped when fitting to pages, since they could force more pages than the
    // fit allows.
    const std::vector<int32_t>* colBreaks = ps.FitToPage() ? nullptr : &ps.ColBreaks();
    const std::vector<int32_t>* rowBreaks = ps.FitToPage() ? nullptr : &ps.RowBreaks();
    colBands = CutBands(ASheet, true, firstCol, w.StartCol, w.EndCol, bodyW, eff, colBreaks, single);
    rowBands = CutBands(ASheet, false, firstRow, w.StartRow, w.EndRow, bodyH, eff, rowBreaks, single);
  };
  build(scale);

  // Shrink to width: a sheet a little too wide for one page width prints smaller rather than on
  // two pages across, down to 75 %.
  if (!single && colBands.size() > 1) {
    // This is kHeadingW times 10000, the unit of the sums below; it has to change together with
    // that constant. A content width of 682 with headings gives 6820000 - 400000, that is 642
    // pixels.
    const double headingW = headings ? 400000.0 : 0.0;
    const double titleW10k = ps.HasTitleCols()
                                 ? std::nearbyint(static_cast<double>(TPrintEngine::SumColumnWidthsPx(
                                                      ASheet, ps.TitleCols().StartCol, ps.TitleCols().EndCol, ADPI)) *
                                                  10000.0)
                                 : 0.0;
    const double avail = std::max(1.0, (contentW * 10000.0 - headingW - titleW10k) / 10000.0);
    const int32_t lastCol = w.EndCol;
    int32_t s = scale;
    if (lastCol >= firstCol) {
      // The search starts from the current scale as its upper end, so it can shrink the sheet but
      // not enlarge it.
      int32_t low = 1, high = std::clamp(scale, 1, 400), best = 1;
      while (low <= high) {
        const int32_t mid = (low + high) / 2;
        if (avail + 0.5 >=
            static_cast<double>(TPrintEngine::SumColumnWidthsPx(ASheet, firstCol, lastCol, EffDpi(ADPI, mid)))) {
          best = mid;
          low = mid + 1;
        } else {
          high = mid - 1;
        }
      }
      s = best;
    }
    // With 642 pixels available, columns of about 800 pixels fit at 80 % and the bands are cut
    // again at that scale; columns of about 1000 pixels would need 64 %, so the first cut stands.
    // The row bands are rebuilt too, as more rows fit on a smaller scale. Manual breaks, where
    // they apply, still split the columns.
    if (s >= 75 && lastCol >= firstCol) {
      scale = s;
      build(scale);
    }
  }

  // Turns a pair of bands into a page record. PageNumber, PageIndex and TotalPages are left to
  // BuildDocument, which knows them once all sheets are done.
  auto addPage = [&](const std::pair<int32_t, int32_t>& AColBand, const std::pair<int32_t, int32_t>& ARowBand) {
    if (ADoc.Count() >= kMaxPages) return;
    TPrintPageInfo p;
    p.SheetIndex = ASheetIndex;
    p.SheetName = ASheet->Name();
    p.BandRange = TCellRange{AColBand.first, ARowBand.first, AColBand.second, ARowBand.second};
    // BandRange holds the cells of this page alone, while CellRange also reaches back to the
    // titles. With title rows 1 to 2 and a band of rows 51 to 100, BandRange starts at row 51 and
    // CellRange at row 1.
    p.CellRange = p.BandRange;
    if (ps.HasTitleCols()) p.CellRange.StartCol = std::min(p.CellRange.StartCol, ps.TitleCols().StartCol);
    if (ps.HasTitleRows()) p.CellRange.StartRow = std::min(p.CellRange.StartRow, ps.TitleRows().StartRow);
    p.ScalePercent = scale;
    p.PaperWidthPx = paperW;
    p.PaperHeightPx = paperH;
    p.ContentRect = {ml, mt, ml + contentW, mt + contentH};
    // The header lies between the header margin and the top margin, and the footer mirrors it at
    // the bottom. Both span the width between the side margins.
    p.HeaderRect = {ml, mh, paperW - mr, mt};
    p.FooterRect = {ml, paperH - mb, paperW - mr, paperH - mf};
    ADoc.AddPage(p);
  };
  // One page more than there is room for tells whether the cap left printed pages out.
  const size_t room = static_cast<size_t>(std::max(0, kMaxPages - ADoc.Count()));
  const TWorkbook* book = ADoc.Workbook();
  std::vector<TPrintBandPage> pages = PrintedBandPages(*ASheet, book ? &book->StyleSheet() : nullptr, colBands,
                                                       rowBands, ADrawings, ps.PageOrder() == poOverThenDown, room + 1);
  // Getting room + 1 pages back proves that more were due; the extra one is cut off again before
  // the pages are added.
  if (pages.size() > room) {
    pages.resize(room);
    ADoc.SetPagesLeftOut();
  }
  if (pages.empty()) {
    // Taking front() is valid because CutBands returns at least one band each way.
    addPage(colBands.front(), rowBands.front());
    return;
  }
  for (const TPrintBandPage& page : pages)
    addPage(colBands[static_cast<size_t>(page.ColBand)], rowBands[static_cast<size_t>(page.RowBand)]);
}

// Widens one byte to one UTF-16 unit, which is right for ASCII text only. Sheet names and other
// UTF-8 text need a real conversion.
std::u16string Ascii(const std::string& AText) { return std::u16string(AText.begin(), AText.end()); }

// The clock is read at each call, so the date and time are those of painting the page, not of
// building the document. The form follows the C locale of the process.
std::u16string NowText(bool ADate) {
  const std::time_t t = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof(buf), ADate ? "%x" : "%X", &tmv);
  return Ascii(std::string(buf, n));
}

}  // namespace

// NaN, infinite, zero and negative sizes give 0. The cap at 1.0e7 keeps sums of several margins
// well inside 32 bits. At 96 DPI, 0.7 inches is 67.2 and becomes 67.
int32_t TPrintEngine::InchesToPixels(double AInches, int32_t ADPI) noexcept {
  const double v = AInches * ADPI;
  if (!std::isfinite(v) || v <= 0) return 0;
  return std::max(0, PrintRoundHalfEven(std::min(v, 1.0e7)));
}

// Returns whether the sheet's own paper was used. A null setup counts as unprintable and gets the
// default, 816 x 1056 pixels at 96 DPI. The landscape swap comes last, so it turns the default
// paper as well.
bool TPrintEngine::PaperSizePixels(const TPageSetup* APageSetup, int32_t ADPI, int32_t& AWidth,
                                   int32_t& AHeight) noexcept {
  const bool printable =
      APageSetup && PaperIsPrintable(APageSetup->GetPaperWidthInches(), APageSetup->GetPaperHeightInches());
  AWidth = InchesToPixels(printable ? APageSetup->GetPaperWidthInches() : 8.5, ADPI);
  AHeight = InchesToPixels(printable ? APageSetup->GetPaperHeightInches() : 11.0, ADPI);
  if (APageSetup && APageSetup->Orientation() == poLandscape) std::swap(AWidth, AHeight);
  return printable;
}

bool TPrintEngine::PaperIsPrintable(double AWidthInches, double AHeightInches) noexcept {
  const auto side = [](double AInches) { return AInches >= kMinPaperInches && AInches <= kMaxPaperInches; };
  return side(AWidthInches) && side(AHeightInches);  // NaN fails both comparisons
}

// Adds up the columns one by one, after bringing both ends inside the sheet. A reversed range is
// 0, which lets callers pass an empty stretch. The cost grows with the number of columns, and the
// shrink search above pays it at each step.
int64_t TPrintEngine::SumColumnWidthsPx(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, int32_t ADPI) {
  if (ALast < AFirst) return 0;
  const TGridViewport vp = Measurer(ADPI);
  int64_t sum = 0;
  for (int32_t c = std::max(1, AFirst); c <= std::min(ALast, kMaxCols); ++c) sum += vp.GetColWidth(c, ASheet);
  return sum;
}

// Rows are measured with one span call rather than a loop, as a range can hold a million of them.
int64_t TPrintEngine::SumRowHeightsPx(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, int32_t ADPI) {
  if (ALast < AFirst) return 0;
  const TGridViewport vp = Measurer(ADPI);
  const int32_t first = std::max(1, AFirst), last = std::min(ALast, kMaxRows);
  // The clamping itself can empty the range: rows -5 to 0 become 1 to 0.
  if (last < first) return 0;
  return vp.GetRowSpanHeight(first, last - first + 1, ASheet);
}

// Returns the last column of the band that starts at AFirst. The first column is taken whatever
// its width, so one wider than the page gets a band of its own. With 200 pixels and columns of 64,
// three columns use 192 and the fourth would reach 256, so the band is AFirst to AFirst + 2.
int32_t TPrintEngine::NextColumnBand(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, double AAvail,
                                     int32_t ADPI, const std::vector<int32_t>* ABreaks) {
  // Written as a negation so that NaN also ends here, with a band of one column.
  if (!(AAvail > 0)) return AFirst;
  const TGridViewport vp = Measurer(ADPI);
  const int32_t nb = NextManualBreak(ABreaks, AFirst);
  double used = 0;
  for (int32_t c = AFirst; c <= ALast; ++c) {
    // The break column opens the next band: from column 3 with a break at 5, the band ends at 4 if
    // the page has not filled up before.
    if (c == nb && c > AFirst) return c - 1;
    const double w = vp.GetColWidth(c, ASheet);
    // The first test closes a page that is already full. Without it a column of width 0 after the
    // last fitting one would still join this band instead of starting the next.
    if (c > AFirst && (used >= AAvail - 0.5 || used + w > AAvail + 0.5)) return c - 1;
    used += w;
  }
  return ALast;
}

// The same walk as NextColumnBand, but without its half pixel of tolerance.
int32_t TPrintEngine::NextRowBand(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, double AAvail, int32_t ADPI,
                                  const std::vector<int32_t>* ABreaks) {
  if (!(AAvail > 0)) return AFirst;
  const TGridViewport vp = Measurer(ADPI);
  const int32_t nb = NextManualBreak(ABreaks, AFirst);
  double used = 0;
  for (int32_t r = AFirst; r <= ALast; ++r) {
    if (r == nb && r > AFirst) return r - 1;
    const double h = vp.GetRowHeight(r, ASheet);
    // Rows of 20 pixels on 600 available ones fill the page exactly with 30 rows, and the 31st
    // starts the next band whatever its height.
    if (r > AFirst && (used >= AAvail || used + h > AAvail)) return r - 1;
    used += h;
  }
  return ALast;
}

// Returns a document in all cases; a null or empty workbook gives one without pages. The order
// matters: sheets are paginated first, then pages get their numbers, then the page range is
// applied, and only then are index and total filled in.
std::unique_ptr<TPrintDocument> TPrintEngine::BuildDocument(TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                                            const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                                            int32_t ADPI, const std::u16string& AFileName) {
  auto doc = std::make_unique<TPrintDocument>(AWorkbook, AFileName);
  if (!AWorkbook || AWorkbook->SheetCount() == 0) return doc;
  const int32_t dpi = std::clamp(ADPI, 1, 2400);
  std::vector<int32_t> sheets;
  if (AJob.What == pwEntireWorkbook) {
    for (int32_t i = 0; i < AWorkbook->SheetCount(); ++i) sheets.push_back(i);
  } else {
    // An index beyond the workbook prints its last sheet.
    sheets.push_back(std::clamp(AActiveSheetIndex, 0, AWorkbook->SheetCount() - 1));
  }
  // The first sheet printed decides the starting page number; the count then runs on through the
  // later sheets, whose own first numbers are not used.
  int32_t first = 1;
  bool firstSet = false;
  for (int32_t index : sheets) {
    TWorksheet* sheet = AWorkbook->GetSheet(index);
    if (!sheet) continue;
    const TPageSetup& ps = sheet->PageSetup();
    TCellRange range;
    // The used range reaches as far as the cells and the drawings go.
    const std::vector<TCellRange> drawings = DrawingSpans(AWorkbook, index, sheet, dpi);
    // An empty sheet still gets the range of cell A1, so there is a band to print.
    TCellRange used = TCellRange{1, 1, std::max(1, sheet->UsedMaxCol()), std::max(1, sheet->UsedMaxRow())};
    for (const TCellRange& d : drawings) {
      used.EndCol = std::max(used.EndCol, d.EndCol);
      used.EndRow = std::max(used.EndRow, d.EndRow);
    }
    if (AJob.What == pwSelection) {
      const TCellRange sel = ASelection.Normalize();
      // A selection with a start below 1 counts as no selection and falls back to the print area,
      // then to the used range. IgnorePrintArea is read only in the other branch.
      range = sel.StartCol >= 1 && sel.StartRow >= 1 ? sel : (ps.HasPrintArea() ? ps.PrintArea().Normalize() : used);
    } else {
      range = !AJob.IgnorePrintArea && ps.HasPrintArea() ? ps.PrintArea().Normalize() : used;
    }
    // Selections and print areas may end beyond the sheet; the cut keeps the band loops within
    // real columns and rows.
    range.EndCol = std::min(range.EndCol, kMaxCols);
    range.EndRow = std::min(range.EndRow, kMaxRows);
    if (!firstSet) {
      first = ps.FirstPageNumber() > 0 ? ps.FirstPageNumber() : 1;
      firstSet = true;
    }
    PaginateSheet(*doc, index, sheet, range, dpi, drawings);
  }
  // Numbers are given before the page range is applied, so a kept page shows the number it has in
  // the full print. Starting at 5 with six pages gives 5 to 10; asking for 7 to 8 keeps those
  // numbers, with indexes 0 and 1.
  auto& pages = doc->Pages();
  for (size_t i = 0; i < pages.size(); ++i) pages[i].PageNumber = first + static_cast<int32_t>(i);
  // A page range that ends before the cap lost none of its pages.
  if (doc->PagesLeftOut() && AJob.ToPage >= 1 && !pages.empty() && AJob.ToPage <= pages.back().PageNumber)
    doc->SetPagesLeftOut(false);
  // A bound below 1 is open, so FromPage alone prints to the end and ToPage alone prints from the
  // start.
  if (AJob.FromPage >= 1 || AJob.ToPage >= 1) {
    std::erase_if(pages, [&](const TPrintPageInfo& p) {
      return (AJob.FromPage >= 1 && p.PageNumber < AJob.FromPage) || (AJob.ToPage >= 1 && p.PageNumber > AJob.ToPage);
    });
  }
  // The total counts the pages kept, so &N shows 2 when two pages out of six are printed.
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].PageIndex = static_cast<int32_t>(i);
    pages[i].TotalPages = static_cast<int32_t>(pages.size());
  }
  return doc;
}

// Replaces the two-character codes in one pass: "Page &P of &N" on page 3 of 12 becomes "Page 3 of
// 12". Inserted text is not scanned again, so a sheet name that holds "&P" prints as it is.
std::u16string TPrintEngine::SubstituteHeaderFooter(std::u16string_view AText, int32_t APageNumber, int32_t ATotalPages,
                                                    std::u16string_view ASheetName, std::u16string_view AFileName,
                                                    std::u16string_view AFilePath) {
  std::u16string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t ch = AText[i];
    // An ampersand at the very end has no code after it and is kept as text.
    if (ch != u'&' || i + 1 >= AText.size()) {
      out += ch;
      continue;
    }
    const char16_t code = AText[i + 1];
    switch (code) {
      case u'P':
      case u'p': out += Ascii(std::to_string(APageNumber)); break;
      case u'N':
      case u'n': out += Ascii(std::to_string(ATotalPages)); break;
      case u'D':
      case u'd': out += NowText(true); break;
      case u'T':
      case u't': out += NowText(false); break;
      case u'A':
      case u'a': out += ASheetName; break;
      case u'F':
      case u'f': out += AFileName; break;
      case u'Z':
      case u'z': out += AFilePath; break;
      case u'&': out += u'&'; break;
      // The continue belongs to the for loop and so skips the ++i below; that step is what passes
      // over the letter of a known code.
      default: out += ch; continue;  // not a code: the ampersand stays and the next character is read normally
    }
    ++i;
  }
  return out;
}

namespace {

// Returns -1 for a character that is not a hexadecimal digit, which the caller takes as a
// malformed colour.
int32_t HexDigit(char16_t ACh) {
  if (ACh >= u'0' && ACh <= u'9') return ACh - u'0';
  if (ACh >= u'a' && ACh <= u'f') return ACh - u'a' + 10;
  if (ACh >= u'A' && ACh <= u'F') return ACh - u'A' + 10;
  return -1;
}

// Only the letters A to Z of AText are folded, so AWord must be given in lower case. It matches
// parts of words too: "Semibold" counts as bold.
bool ContainsWordIgnoringCase(std::u16string_view AText, std::u16string_view AWord) {
  if (AWord.size() > AText.size()) return false;
  for (size_t i = 0; i + AWord.size() <= AText.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < AWord.size() && same; ++k) {
      char16_t a = AText[i + k];
      if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
      same = a == AWord[k];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

// Splits a header or footer text into runs of one font each. The last run is always the current
// font: text is added to it, and a font code changes it or a copy of it. "Total &BNet&B &P" on
// page 3 gives "Total ", then "Net" with bold switched, then " 3" with bold switched back.
std::vector<TPrintEngine::THeaderFooterRun> TPrintEngine::HeaderFooterRuns(std::u16string_view AText,
                                                                           int32_t APageNumber, int32_t ATotalPages,
                                                                           std::u16string_view ASheetName,
                                                                           std::u16string_view AFileName,
                                                                           std::u16string_view AFilePath) {
  std::vector<THeaderFooterRun> runs(1);
  // A change of font starts a new run unless the current one is still empty.
  auto style = [&]() -> THeaderFooterRun& {
    if (!runs.back().Text.empty()) {
      // The copy carries the font on but not the line break, because the new run continues the
      // same line. An empty run that already stands for a new line is reused and keeps its mark.
      THeaderFooterRun next = runs.back();
      next.Text.clear();
      next.LineBreak = false;
      runs.push_back(std::move(next));
    }
    return runs.back();
  };
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t ch = AText[i];
    // Dropping the carriage return makes a CR LF pair count as one line break.
    if (ch == u'\r') continue;
    if (ch == u'\n') {
      // A line feed adds a run even when the current one is empty, so that two in a row leave a
      // blank line.
      THeaderFooterRun next = runs.back();
      next.Text.clear();
      next.LineBreak = true;
      runs.push_back(std::move(next));
      continue;
    }
    if (ch != u'&' || i + 1 >= AText.size()) {
      runs.back().Text += ch;
      continue;
    }
    const char16_t code = AText[i + 1];
    if (code == u'"') {
      // &"Family,Style": an unclosed quote takes the rest of the text as the font and prints nothing of it.
      const size_t close = AText.find(u'"', i + 2);
      const std::u16string_view fontCode =
          AText.substr(i + 2, close == std::u16string_view::npos ? std::u16string_view::npos : close - i - 2);
      const size_t comma = fontCode.find(u',');
      const std::u16string_view family = fontCode.substr(0, comma);
      const std::u16string_view styleName = comma == std::u16string_view::npos ? u"" : fontCode.substr(comma + 1);
      THeaderFooterRun& run = style();
      // A family of "-" means the current one, so &"-,Bold" changes the style and keeps the font.
      if (!family.empty() && family != u"-") run.FontName = std::u16string(family);
      // Without a comma bold and italic stay as they were. With one both are set from the style
      // name, so "Regular" clears both.
      if (comma != std::u16string_view::npos) {
        run.Bold = ContainsWordIgnoringCase(styleName, u"bold") || ContainsWordIgnoringCase(styleName, u"black") ||
                   ContainsWordIgnoringCase(styleName, u"heavy");
        run.Italic = ContainsWordIgnoringCase(styleName, u"italic") || ContainsWordIgnoringCase(styleName, u"oblique");
      }
      // The loop's own ++i then steps past the closing quote, or past the end of the text if there
      // was none.
      i = close == std::u16string_view::npos ? AText.size() : close;
      continue;
    }
    if (code >= u'0' && code <= u'9') {
      size_t end = i + 1;
      int32_t size = 0;
      // Reads at most three digits: "&1234" sets size 123 and prints the 4. A size of 0 or above
      // 409 is read over without effect.
      while (end < AText.size() && AText[end] >= u'0' && AText[end] <= u'9' && end < i + 4)
        size = size * 10 + (AText[end++] - u'0');
      if (size >= 1 && size <= 409) style().Size = static_cast<float>(size);
      i = end - 1;
      continue;
    }
    switch (code) {
      case u'B':
      // The assignment is right whichever side is evaluated first, since a run that style() adds
      // copies the flag it is about to flip.
      case u'b': style().Bold = !runs.back().Bold; break;
      case u'I':
      case u'i': style().Italic = !runs.back().Italic; break;
      case u'U':
      // Both underline codes share one flag, so one of them can switch off what the other switched
      // on.
      case u'u':
      case u'E':
      case u'e': style().Underline = !runs.back().Underline; break;
      case u'S':
      case u's': style().Strike = !runs.back().Strike; break;
      // These codes are taken out of the text and have no effect on the run.
      case u'X':
      case u'x':
      case u'Y':
      case u'y':
      case u'G':
      case u'g': break;
      case u'K':
      case u'k': {
        // &KRRGGBB; the theme form &KTTSNNN (a theme colour and its tint) prints black.
        uint32_t rgb = 0;
        // The code needs eight characters, the two of &K and six digits; a shorter rest is treated
        // like a bad digit and gives black.
        bool hex = i + 8 <= AText.size();
        for (size_t k = 0; hex && k < 6; ++k) {
          const int32_t d = HexDigit(AText[i + 2 + k]);
          if (d < 0) hex = false;
          rgb = rgb << 4 | static_cast<uint32_t>(std::max(0, d));
        }
        THeaderFooterRun& run = style();
        // The canvas colour has red in the low byte, so red and blue trade places: FF8000 becomes
        // 0x0080FF.
        run.Color = hex ? ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) : 0;
        // All eight characters are passed over even when they were no valid colour, so none of
        // them is printed. The 1 is given back because the loop adds it.
        i = std::min(AText.size(), i + 8) - 1;
        continue;
      }
      default: {
        // Text codes and &&: the plain substitution of these two characters.
        runs.back().Text +=
            SubstituteHeaderFooter(AText.substr(i, 2), APageNumber, ATotalPages, ASheetName, AFileName, AFilePath);
        break;
      }
    }
    ++i;
  }
  // Empty runs are left by codes at the end of the text or before a line feed. Those that start a
  // line stay, as they hold the height of a blank line; a text without output gives no runs at
  // all.
  std::erase_if(runs, [](const THeaderFooterRun& ARun) { return ARun.Text.empty() && !ARun.LineBreak; });
  return runs;
}

namespace {

// One section of a header or footer (0 left, 1 centre, 2 right) laid out in ARect: its lines as
// a block centred from top to bottom, each line's runs side by side on one baseline.
void PaintHeaderFooterSection(IGridCanvas* ACanvas, const std::vector<TPrintEngine::THeaderFooterRun>& ARuns,
                              int32_t AAlign, const TPrintRect& ARect, float AClipRight, float AClipBottom) {
  // A line is the half-open stretch First to End of the runs. Its ascent and descent are the
  // largest among them, so a line with mixed sizes has room for the tallest text.
  struct TLine {
    size_t First = 0, End = 0;
    float Width = 0, Ascent = 0, Descent = 0;
  };
  std::vector<TLine> lines;
  std::vector<float> widths(ARuns.size(), 0);
  for (size_t r = 0; r < ARuns.size(); ++r) {
    // The first run opens a line even without a line break mark.
    if (lines.empty() || ARuns[r].LineBreak) lines.push_back({r, r, 0, 0, 0});
    TLine& line = lines.back();
    const TPrintEngine::THeaderFooterRun& run = ARuns[r];
    float ascent = 0, descent = 0;
    // Empty runs are measured as well, since a blank line takes its height from their font.
    ACanvas->TextMetrics(run.FontName, run.Size, run.Bold, ascent, descent);
    widths[r] = run.Text.empty() ? 0 : ACanvas->TextWidth(run.Text, run.FontName, run.Size, run.Bold);
    line.End = r + 1;
    line.Width += widths[r];
    line.Ascent = std::max(line.Ascent, ascent);
    line.Descent = std::max(line.Descent, descent);
  }
  float blockHeight = 0;
  for (const TLine& line : lines) blockHeight += line.Ascent + line.Descent;
  // In a rectangle from 50 to 100 a block 30 high starts at 60. A block taller than the rectangle
  // sticks out equally at both ends: 60 high runs from 45 to 105.
  float y = (static_cast<float>(ARect.Top) + static_cast<float>(ARect.Bottom) - blockHeight) / 2;
  for (const TLine& line : lines) {
    const float left = static_cast<float>(ARect.Left), right = static_cast<float>(ARect.Right);
    // The line is placed by its full width, so runs of different fonts are aligned together and
    // not one by one.
    float x = AAlign == 1 ? (left + right - line.Width) / 2 : AAlign == 2 ? right - line.Width : left;
    const float baseline = y + line.Ascent;
    for (size_t r = line.First; r < line.End; ++r) {
      const TPrintEngine::THeaderFooterRun& run = ARuns[r];
      if (!run.Text.empty()) {
        ACanvas->DrawTextBaseline(run.Text, x, baseline, run.Color, run.FontName, run.Size, run.Bold, run.Italic, 0, 0,
                                  AClipRight, AClipBottom, false);
        // The stroke grows with the font, 2 for size 28, and does not get thinner than 0.5, so
        // that it stays visible on small text.
        const float thickness = std::max(0.5f, run.Size / 14.0f);
        if (run.Underline)
          ACanvas->DrawLine(x, baseline + 2 * thickness, x + widths[r], baseline + 2 * thickness, run.Color, thickness);
        if (run.Strike)
          ACanvas->DrawLine(x, baseline - run.Size / 4.0f, x + widths[r], baseline - run.Size / 4.0f, run.Color,
                            thickness);
      }
      x += widths[r];
    }
    y += line.Ascent + line.Descent;
  }
}

// One content pass: the cells ARange painted into the part of the content rectangle that starts
// at (AX, AY) and is AW x AH pixels, clipped to it.
void PaintPass(TWorkbook* AWorkbook, const TPrintPageInfo& APage, IGridCanvas* ACanvas, int32_t ADPI,
               const TCellRange& ARange, float AX, float AY, float AW, float AH, bool AGridlines, bool AHeadings) {
  // Titles or headings can leave no room for a pass; a pass without area or cells is skipped.
  if (AW <= 0 || AH <= 0 || ARange.EndCol < ARange.StartCol || ARange.EndRow < ARange.StartRow) return;
  TGridController ctl(AWorkbook);
  // The sheet comes from the workbook's active index, and the frozen panes cleared below are not
  // restored here. The caller must therefore hold a TSheetStateGuard for the sheet around each
  // pass.
  ctl.SyncToActiveSheet();
  TWorksheet* sheet = ctl.ActiveSheet();
  if (!sheet) return;
  sheet->SetFrozenRows(0);
  sheet->SetFrozenCols(0);
  TGridViewport& vp = ctl.Viewport();
  // ADPI is the plain DPI here, because the zoom carries the scale; passing the result of EffDpi
  // would apply the scale twice.
  vp.FDPI = std::max(1, ADPI);
  vp.FZoom = APage.ScalePercent;
  vp.FHeaderWidth = AHeadings ? static_cast<float>(kHeadingW) : 0.0f;
  vp.FHeaderHeight = AHeadings ? static_cast<float>(kHeadingH) : 0.0f;
  vp.FColHeaderTop = 0;
  vp.FScrollX = 0;
  vp.FScrollY = 0;
  ctl.SetClientSize(AW, AH);
  // The scroll positions bring the first column and row of the range to the edge of the cells.
  // They are worked out after zoom, heading sizes and client size are set, as they are positions
  // in that layout.
  vp.FScrollX = vp.ScrollXForLeftCol(ARange.StartCol, sheet);
  vp.FScrollY = vp.ScrollYForTopRow(ARange.StartRow, sheet);
  // The renderer draws from (0, 0); the offset canvas moves this to the pass's place on the page.
  TOffsetGridCanvas offset(ACanvas, AX, AY);
  offset.PushClip(0, 0, AW, AH);
  try {
    TGridRenderer::RenderSheetContent(&ctl, &offset, TGridRect{0, 0, AW, AH}, AGridlines, AHeadings, ARange);
  } catch (...) {
    // The clip has to come off the caller's canvas also when painting throws, or it would cut what
    // is drawn on it later.
    offset.PopClip();
    throw;
  }
  offset.PopClip();
}

}  // namespace

// Paints one page, and does nothing for a null argument, an index out of range or a sheet that is
// gone. ADPI should be the DPI the document was built with, since the rectangles in the page
// record are pixels at that DPI; AScale adapts the result to another canvas size.
void TPrintEngine::RenderPage(const TPrintDocument* ADoc, int32_t APageIndex, IGridCanvas* ACanvas, int32_t ADPI,
                              float AScale) {
  if (!ADoc || !ACanvas || APageIndex < 0 || APageIndex >= ADoc->Count() || !ADoc->Workbook()) return;
  const TPrintPageInfo& p = ADoc->GetPage(APageIndex);
  TWorkbook* wb = ADoc->Workbook();
  TWorksheet* sheet = wb->GetSheet(p.SheetIndex);
  if (!sheet) return;
  const TPageSetup& ps = sheet->PageSetup();
  std::unique_ptr<TScaleGridCanvas> scaled;
  IGridCanvas* c = ACanvas;
  // A scale of 1, or one that is not positive, paints straight on the given canvas without a
  // wrapper.
  if (AScale > 0 && std::fabs(AScale - 1.0f) > 0.001f) {
    scaled = std::make_unique<TScaleGridCanvas>(ACanvas, AScale);
    c = scaled.get();
  }
  c->FillRect(0, 0, static_cast<float>(p.PaperWidthPx), static_cast<float>(p.PaperHeightPx), 0xFFFFFF);
  const std::u16string& full = ADoc->FileName();
  // Either slash may separate folders: "/docs/a.xlsx" gives the name "a.xlsx" and the path
  // "/docs/", with the slash kept. A plain name has an empty path.
  const size_t slash = full.find_last_of(u"/\\");
  const std::u16string fileName = slash == std::u16string::npos ? full : full.substr(slash + 1);
  const std::u16string filePath = slash == std::u16string::npos ? std::u16string() : full.substr(0, slash + 1);
  auto paintSection = [&](const THeaderFooterSection& ASection, const TPrintRect& ARect) {
    const std::u16string* texts[3] = {&ASection.Left, &ASection.Center, &ASection.Right};
    for (int32_t i = 0; i < 3; ++i) {
      const std::vector<THeaderFooterRun> runs =
          HeaderFooterRuns(*texts[i], p.PageNumber, p.TotalPages, p.SheetName, fileName, filePath);
      if (runs.empty()) continue;
      PaintHeaderFooterSection(c, runs, i, ARect, static_cast<float>(p.PaperWidthPx),
                               static_cast<float>(p.PaperHeightPx));
    }
  };
  // Judged by the pages left in the document, so with a page range the first page kept of a sheet
  // counts as its first.
  const bool firstOfSheet = APageIndex == 0 || ADoc->GetPage(APageIndex - 1).SheetIndex != p.SheetIndex;
  paintSection(ps.PageHeader(firstOfSheet, p.PageNumber), p.HeaderRect);
  {
    // The block ends the guard's life once the cells are painted, so the passes share one saved
    // state.
    const TSheetStateGuard guard(wb, p.SheetIndex);
    const int32_t eff = EffDpi(ADPI, p.ScalePercent);
    // A page record without a band of its own falls back to its full cell range.
    const TCellRange band = p.BandRange.StartCol >= 1 ? p.BandRange : p.CellRange;
    // Title rows and columns that come before the band are painted as passes of their own.
    TCellRange titleRows{0, 0, -1, -1}, titleCols{0, 0, -1, -1};
    // Titles are cut off just before the band, so no row is painted twice: titles 1 to 3 with a
    // band from row 3 leave rows 1 to 2. When there is nothing before the band, the end stays at
    // -1 and marks the titles as absent.
    if (ps.HasTitleRows() && ps.TitleRows().StartRow < band.StartRow)
      titleRows = {0, ps.TitleRows().StartRow, 0, std::min(ps.TitleRows().EndRow, band.StartRow - 1)};
    if (ps.HasTitleCols() && ps.TitleCols().StartCol < band.StartCol)
      titleCols = {ps.TitleCols().StartCol, 0, std::min(ps.TitleCols().EndCol, band.StartCol - 1), 0};
    const bool hasRows = titleRows.EndRow >= titleRows.StartRow;
    const bool hasCols = titleCols.EndCol >= titleCols.StartCol;
    const float contentW = static_cast<float>(p.ContentRect.Right - p.ContentRect.Left);
    const float contentH = static_cast<float>(p.ContentRect.Bottom - p.ContentRect.Top);
    const bool headings = ps.PrintHeadings();
    const float hw = headings ? static_cast<float>(kHeadingW) : 0.0f;
    const float hh = headings ? static_cast<float>(kHeadingH) : 0.0f;
    // Measured at the effective DPI, as in the pagination, so the titles take up just the room
    // that was kept free for them.
    const float titleW =
        hasCols ? static_cast<float>(SumColumnWidthsPx(sheet, titleCols.StartCol, titleCols.EndCol, eff)) : 0.0f;
    const float titleH =
        hasRows ? static_cast<float>(SumRowHeightsPx(sheet, titleRows.StartRow, titleRows.EndRow, eff)) : 0.0f;
    const float x0 = static_cast<float>(p.ContentRect.Left);
    const float y0 = static_cast<float>(p.ContentRect.Top);
    const bool grid = ps.PrintGridlines();
    if (!hasRows && !hasCols) {
      PaintPass(wb, p, c, ADPI, band, x0, y0, contentW, contentH, grid, headings);
    } else {
      // Headings, when printed, go with the band only.
      const float bx = x0 + titleW, by = y0 + titleH;
      // The corner where title rows and title columns cross is a pass of its own, because it
      // scrolls along with neither the band's columns nor its rows.
      if (hasRows && hasCols)
        PaintPass(wb, p, c, ADPI,
                  TCellRange{titleCols.StartCol, titleRows.StartRow, titleCols.EndCol, titleRows.EndRow}, x0 + hw,
                  y0 + hh, titleW, titleH, grid, false);
      if (hasRows)
        PaintPass(wb, p, c, ADPI, TCellRange{band.StartCol, titleRows.StartRow, band.EndCol, titleRows.EndRow}, bx + hw,
                  y0 + hh, contentW - titleW - hw, titleH, grid, false);
      if (hasCols)
        PaintPass(wb, p, c, ADPI, TCellRange{titleCols.StartCol, band.StartRow, titleCols.EndCol, band.EndRow}, x0 + hw,
                  by + hh, titleW, contentH - titleH - hh, grid, false);
      if (headings) {
        PaintPass(wb, p, c, ADPI, band, bx, by, contentW - titleW, contentH - titleH, grid, true);
      } else {
        PaintPass(wb, p, c, ADPI, band, bx, by, contentW - titleW, contentH - titleH, grid, false);
      }
    }
  }
  // The footer gets the same first-page flag and page number as the header, so both pick their
  // variant by the same rule.
  paintSection(ps.PageFooter(firstOfSheet, p.PageNumber), p.FooterRect);
}

}  // namespace Quadrivon
