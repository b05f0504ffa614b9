#pragma once
// The print engine: a workbook and a print job become a list of pages (which sheet, which cells,
// at what scale, on what paper), and each page is painted on any IGridCanvas with its header,
// footer, print titles and cells. Two canvas wrappers move or scale everything painted through them.
//
// All lengths are whole device pixels at the job's resolution unless said otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

struct TPrintRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

struct TPrintPageInfo {
  int32_t SheetIndex = 0;
  std::u16string SheetName;
  TCellRange CellRange;  // from the first title row/column to the band's end
  TCellRange BandRange;  // the band itself, without the titles
  int32_t ScalePercent = 100;
  int32_t PageIndex = 0;
  int32_t PageNumber = 0;
  int32_t TotalPages = 0;
  int32_t PaperWidthPx = 0;
  int32_t PaperHeightPx = 0;
  TPrintRect ContentRect;
  TPrintRect HeaderRect;
  TPrintRect FooterRect;
};

class TPrintDocument {
 public:
  TPrintDocument(TWorkbook* AWorkbook, std::u16string AFileName)
      : FWorkbook(AWorkbook), FFileName(std::move(AFileName)) {}
  void Clear() {
    FPages.clear();
    FPagesLeftOut = false;
    FMessages.clear();
  }
  void AddPage(const TPrintPageInfo& APage) { FPages.push_back(APage); }
  const TPrintPageInfo& GetPage(int32_t AIndex) const { return FPages.at(static_cast<size_t>(AIndex)); }
  TPrintPageInfo& PageRef(int32_t AIndex) { return FPages.at(static_cast<size_t>(AIndex)); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FPages.size()); }
  TWorkbook* Workbook() const noexcept { return FWorkbook; }
  const std::u16string& FileName() const noexcept { return FFileName; }
  std::vector<TPrintPageInfo>& Pages() noexcept { return FPages; }
  // Whether the layout asked for more than TPrintEngine::kMaxPages pages, so that pages the job
  // selects were left out.
  bool PagesLeftOut() const noexcept { return FPagesLeftOut; }
  void SetPagesLeftOut(bool AValue = true) noexcept { FPagesLeftOut = AValue; }
  // What the layout did that the user should be told of (a sheet's paper that no printer or PDF
  // holds, printed on the default paper instead): one message per sheet and cause.
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }
  void AddMessage(std::string AMessage) { FMessages.push_back(std::move(AMessage)); }

 private:
  std::vector<TPrintPageInfo> FPages;
  bool FPagesLeftOut = false;
  std::vector<std::string> FMessages;
  TWorkbook* FWorkbook;
  std::u16string FFileName;
};

class TPrintEngine {
 public:
  // A document never holds more pages than this: absurd papers, margins, print titles or scales on
  // a full sheet would otherwise ask for billions of pages.
  static constexpr int32_t kMaxPages = 100000;
  // max(0, round(AInches x ADPI)); a value that is not finite or too large gives 0 or the cap.
  static int32_t InchesToPixels(double AInches, int32_t ADPI) noexcept;
  // The sides a paper may have, in inches: a PDF page holds at most 14,400 units of 1/72 inch, and
  // a page smaller than an inch leaves no room for a cell inside the margins.
  static constexpr double kMinPaperInches = 1.0;
  static constexpr double kMaxPaperInches = 200.0;
  // Whether a paper of these sides can be printed (both finite and within the bounds above).
  static bool PaperIsPrintable(double AWidthInches, double AHeightInches) noexcept;
  // The paper in pixels with the orientation applied, and true. The default paper (8.5 x 11
  // inches, the orientation applied) and false without a page setup or for a paper that
  // PaperIsPrintable refuses.
  static bool PaperSizePixels(const TPageSetup* APageSetup, int32_t ADPI, int32_t& AWidth, int32_t& AHeight) noexcept;
  // The pages of a print job; never null. The caller owns the document. Without a print area a
  // sheet prints its used range, which reaches as far as its cells, drawings and slicers go; a
  // print area or a selection is a bound that drawings do not widen. Pages that would print
  // nothing (no value, fill, border, drawing...) are left out and page numbers count only the
  // pages kept; a sheet with nothing to print keeps its first page. At most kMaxPages pages are
  // made (the first ones in page order); the document tells whether more were left out. A sheet
  // whose paper cannot be printed prints on the default paper, and the document says so once.
  static std::unique_ptr<TPrintDocument> BuildDocument(TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                                       const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                                       int32_t ADPI, const std::u16string& AFileName);
  // Header and footer codes (&P &N &D &T &A &F &Z, either case; && is one ampersand), replaced
  // in one scan from left to right: replacement texts are never read again for codes.
  static std::u16string SubstituteHeaderFooter(std::u16string_view AText, int32_t APageNumber, int32_t ATotalPages,
                                               std::u16string_view ASheetName, std::u16string_view AFileName,
                                               std::u16string_view AFilePath);
  // One piece of a header or footer section in one font: the text codes replaced, the font
  // codes (&"Family,Style" with "-" for the family kept, &nn size in points, &B &I &U &E &S
  // toggles, &KRRGGBB colour) applied to the text after them. &X &Y and &G are left out. A line
  // break ends a run; the run after it has ALineBreak set.
  struct THeaderFooterRun {
    std::u16string Text;
    std::u16string FontName = u"Calibri";
    float Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    uint32_t Color = 0;  // 0x00BBGGRR
    bool LineBreak = false;
  };
  static std::vector<THeaderFooterRun> HeaderFooterRuns(std::u16string_view AText, int32_t APageNumber,
                                                        int32_t ATotalPages, std::u16string_view ASheetName,
                                                        std::u16string_view AFileName, std::u16string_view AFilePath);
  // Paints one page; nothing for a bad index, a missing sheet or a null canvas. The workbook's
  // active sheet and the sheet's frozen panes are restored also when painting throws.
  static void RenderPage(const TPrintDocument* ADoc, int32_t APageIndex, IGridCanvas* ACanvas, int32_t ADPI,
                         float AScale);

  // Band cutting (exposed for tests): the last column (row) of the band that starts at AFirst.
  static int32_t NextColumnBand(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, double AAvail, int32_t ADPI,
                                const std::vector<int32_t>* ABreaks);
  static int32_t NextRowBand(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, double AAvail, int32_t ADPI,
                             const std::vector<int32_t>* ABreaks);
  static int64_t SumColumnWidthsPx(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, int32_t ADPI);
  static int64_t SumRowHeightsPx(const TWorksheet* ASheet, int32_t AFirst, int32_t ALast, int32_t ADPI);
};

// Everything painted through it is moved by (AX, AY).
class TOffsetGridCanvas : public IGridCanvas {
 public:
  TOffsetGridCanvas(IGridCanvas* AInner, float AX, float AY) : FInner(AInner), FOX(AX), FOY(AY) {}
#define QDV_WRAPPER_DECLS
#include "Quadrivon.Grid.CanvasOverrides.inc"
#undef QDV_WRAPPER_DECLS
 private:
  IGridCanvas* FInner;
  float FOX, FOY;
};

// Everything painted through it is scaled by AScale (0 or below: 1); measurements are unchanged.
class TScaleGridCanvas : public IGridCanvas {
 public:
  TScaleGridCanvas(IGridCanvas* AInner, float AScale) : FInner(AInner), FScale(AScale > 0 ? AScale : 1.0f) {}
#define QDV_WRAPPER_DECLS
#include "Quadrivon.Grid.CanvasOverrides.inc"
#undef QDV_WRAPPER_DECLS
 private:
  IGridCanvas* FInner;
  float FScale;
};

// Only text sizes are scaled (pages printed at a scale other than 100 %).
class TFontScaleGridCanvas : public IGridCanvas {
 public:
  TFontScaleGridCanvas(IGridCanvas* AInner, float AScale) : FInner(AInner), FScale(AScale > 0 ? AScale : 1.0f) {}
#define QDV_WRAPPER_DECLS
#include "Quadrivon.Grid.CanvasOverrides.inc"
#undef QDV_WRAPPER_DECLS
 private:
  IGridCanvas* FInner;
  float FScale;
};

}  // namespace Quadrivon
