#pragma once
// How one worksheet is printed (orientation, paper, scaling, margins, header and footer, print
// area, print titles, manual page breaks, print options), the settings of one print job, the
// paper-size codes of spreadsheet files, and the defined-name texts in which files keep the
// print area and the print titles.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TPageOrientation : uint8_t { poPortrait = 0, poLandscape = 1 };

enum TPaperSize : uint8_t {
  psLetter = 0,
  psLetterSmall = 1,
  psTabloid = 2,
  psLedger = 3,
  psLegal = 4,
  psStatement = 5,
  psExecutive = 6,
  psA3 = 7,
  psA4 = 8,
  psA4Small = 9,
  psA5 = 10,
  psB4 = 11,
  psB5 = 12,
  psFolio = 13,
  psQuarto = 14,
  psCustom = 15
};

enum TPageOrder : uint8_t { poDownThenOver = 0, poOverThenDown = 1 };
enum TPrintCommentsMode : uint8_t { pcmNone = 0, pcmAtEnd = 1, pcmAsDisplayed = 2 };
enum TPrintErrorsMode : uint8_t { pemDisplayed = 0, pemBlank = 1, pemDash = 2, pemNA = 3 };
enum TPrintWhat : uint8_t { pwSelection = 0, pwActiveSheets = 1, pwEntireWorkbook = 2 };

// Header or footer texts, kept as given; the print engine reads their codes.
struct THeaderFooterSection {
  std::u16string Left;
  std::u16string Center;
  std::u16string Right;

  static THeaderFooterSection Empty() { return {}; }
  friend bool operator==(const THeaderFooterSection&, const THeaderFooterSection&) = default;
};

struct TPrintJobSettings {
  TPrintWhat What = pwActiveSheets;
  bool IgnorePrintArea = false;
  int32_t FromPage = 0;  // 0 or below: no limit
  int32_t ToPage = 0;
  int32_t Copies = 1;
  bool Collate = true;

  static TPrintJobSettings Default() noexcept { return {}; }
  friend bool operator==(const TPrintJobSettings&, const TPrintJobSettings&) = default;
};

// The portrait size of a paper in inches and true; 8.5 x 11 and false for psCustom or any
// value outside the table.
bool PaperSizeDimensionsInches(TPaperSize APaper, double& AWidth, double& AHeight) noexcept;
// The spreadsheet paper-size code, 1 to 15; 0 for psCustom.
int32_t PaperSizeToOOXML(TPaperSize APaper) noexcept;
// Codes outside 1 to 15 give psCustom.
TPaperSize PaperSizeFromOOXML(int32_t ACode) noexcept;

class TPageSetup : public TObject {
 public:
  // Copies every field and both break lists; a null source or the object itself is ignored.
  void Assign(const TPageSetup* ASource);

  TPageOrientation Orientation() const noexcept { return FOrientation; }
  void SetOrientation(TPageOrientation AValue) noexcept { FOrientation = AValue; }
  TPaperSize PaperSize() const noexcept { return FPaperSize; }
  // Any paper but psCustom also takes its width and height from the paper table.
  void SetPaperSize(TPaperSize AValue) noexcept;
  // The spreadsheet paper code that a file gave or that SetPaperSize set (PaperSizeToOOXML); 0
  // when neither did, and a save then names no paper. A code without a paper of its own here (a
  // printer's size, 256 and up) stands beside psCustom.
  int32_t PaperCode() const noexcept { return FPaperCode; }
  void SetPaperCode(int32_t AValue) noexcept { FPaperCode = AValue > 0 ? AValue : 0; }
  // The table's size for a known paper, the stored size for psCustom. Orientation does not swap them.
  double GetPaperWidthInches() const noexcept;
  double GetPaperHeightInches() const noexcept;
  double PaperWidthInches() const noexcept { return GetPaperWidthInches(); }
  double PaperHeightInches() const noexcept { return GetPaperHeightInches(); }
  void SetPaperWidthInches(double AValue) noexcept { FPaperWidthInches = AValue; }
  void SetPaperHeightInches(double AValue) noexcept { FPaperHeightInches = AValue; }

  int32_t ScalePercent() const noexcept { return FScalePercent; }
  void SetScalePercent(int32_t AValue) noexcept { FScalePercent = AValue; }
  bool FitToPage() const noexcept { return FFitToPage; }
  void SetFitToPage(bool AValue) noexcept { FFitToPage = AValue; }
  int32_t FitToWidth() const noexcept { return FFitToWidth; }
  void SetFitToWidth(int32_t AValue) noexcept { FFitToWidth = AValue; }
  int32_t FitToHeight() const noexcept { return FFitToHeight; }
  void SetFitToHeight(int32_t AValue) noexcept { FFitToHeight = AValue; }
  int32_t FirstPageNumber() const noexcept { return FFirstPageNumber; }
  void SetFirstPageNumber(int32_t AValue) noexcept { FFirstPageNumber = AValue; }
  bool BlackAndWhite() const noexcept { return FBlackAndWhite; }
  void SetBlackAndWhite(bool AValue) noexcept { FBlackAndWhite = AValue; }
  bool DraftQuality() const noexcept { return FDraftQuality; }
  void SetDraftQuality(bool AValue) noexcept { FDraftQuality = AValue; }

  // Margins in inches.
  double MarginLeft() const noexcept { return FMarginLeft; }
  void SetMarginLeft(double AValue) noexcept { FMarginLeft = AValue; }
  double MarginRight() const noexcept { return FMarginRight; }
  void SetMarginRight(double AValue) noexcept { FMarginRight = AValue; }
  double MarginTop() const noexcept { return FMarginTop; }
  void SetMarginTop(double AValue) noexcept { FMarginTop = AValue; }
  double MarginBottom() const noexcept { return FMarginBottom; }
  void SetMarginBottom(double AValue) noexcept { FMarginBottom = AValue; }
  double MarginHeader() const noexcept { return FMarginHeader; }
  void SetMarginHeader(double AValue) noexcept { FMarginHeader = AValue; }
  double MarginFooter() const noexcept { return FMarginFooter; }
  void SetMarginFooter(double AValue) noexcept { FMarginFooter = AValue; }
  bool CenterHorizontally() const noexcept { return FCenterHorizontally; }
  void SetCenterHorizontally(bool AValue) noexcept { FCenterHorizontally = AValue; }
  bool CenterVertically() const noexcept { return FCenterVertically; }
  void SetCenterVertically(bool AValue) noexcept { FCenterVertically = AValue; }
  const THeaderFooterSection& Header() const noexcept { return FHeader; }
  void SetHeader(const THeaderFooterSection& AValue) { FHeader = AValue; }
  const THeaderFooterSection& Footer() const noexcept { return FFooter; }
  void SetFooter(const THeaderFooterSection& AValue) { FFooter = AValue; }
  // Even pages print EvenHeader and EvenFooter where DifferentOddEven, a sheet's first page
  // FirstHeader and FirstFooter where DifferentFirst; every other page Header and Footer.
  bool DifferentOddEven() const noexcept { return FDifferentOddEven; }
  void SetDifferentOddEven(bool AValue) noexcept { FDifferentOddEven = AValue; }
  bool DifferentFirst() const noexcept { return FDifferentFirst; }
  void SetDifferentFirst(bool AValue) noexcept { FDifferentFirst = AValue; }
  const THeaderFooterSection& EvenHeader() const noexcept { return FEvenHeader; }
  void SetEvenHeader(const THeaderFooterSection& AValue) { FEvenHeader = AValue; }
  const THeaderFooterSection& EvenFooter() const noexcept { return FEvenFooter; }
  void SetEvenFooter(const THeaderFooterSection& AValue) { FEvenFooter = AValue; }
  const THeaderFooterSection& FirstHeader() const noexcept { return FFirstHeader; }
  void SetFirstHeader(const THeaderFooterSection& AValue) { FFirstHeader = AValue; }
  const THeaderFooterSection& FirstFooter() const noexcept { return FFirstFooter; }
  void SetFirstFooter(const THeaderFooterSection& AValue) { FFirstFooter = AValue; }
  // The header or footer a page prints: AFirstPage for the first page of its sheet.
  const THeaderFooterSection& PageHeader(bool AFirstPage, int32_t APageNumber) const noexcept {
    return AFirstPage && FDifferentFirst               ? FFirstHeader
           : FDifferentOddEven && APageNumber % 2 == 0 ? FEvenHeader
                                                       : FHeader;
  }
  const THeaderFooterSection& PageFooter(bool AFirstPage, int32_t APageNumber) const noexcept {
    return AFirstPage && FDifferentFirst               ? FFirstFooter
           : FDifferentOddEven && APageNumber % 2 == 0 ? FEvenFooter
                                                       : FFooter;
  }

  const TCellRange& PrintArea() const noexcept { return FPrintArea; }
  bool HasPrintArea() const noexcept { return FHasPrintArea; }
  // Stored normalized; HasPrintArea only when it starts at column 1 and row 1 or later.
  void SetPrintArea(const TCellRange& ARange) noexcept;
  void ClearPrintArea() noexcept;
  // A print area of several ranges: the ranges (PrintArea is then their bounding range); empty
  // for an area of one range or none. Setting keeps the ranges that start at column 1 and row 1
  // or later; none left clears the area, one left makes a plain area.
  const std::vector<TCellRange>& PrintAreaParts() const noexcept { return FPrintAreaParts; }
  void SetPrintAreaParts(const std::vector<TCellRange>& ARanges);
  // The print area normalized, else A1 to (max(1, AUsedMaxCol), max(1, AUsedMaxRow)).
  TCellRange PrintAreaOrUsed(int32_t AUsedMaxCol, int32_t AUsedMaxRow) const noexcept;

  const TCellRange& TitleRows() const noexcept { return FTitleRows; }
  bool HasTitleRows() const noexcept { return FHasTitleRows; }
  const TCellRange& TitleCols() const noexcept { return FTitleCols; }
  bool HasTitleCols() const noexcept { return FHasTitleCols; }
  // Whole rows (columns); an invalid pair switches the flag off and keeps the stored range.
  void SetTitleRows(int32_t AStartRow, int32_t AEndRow) noexcept;
  void SetTitleCols(int32_t AStartCol, int32_t AEndCol) noexcept;
  void ClearPrintTitles() noexcept;

  bool PrintGridlines() const noexcept { return FPrintGridlines; }
  void SetPrintGridlines(bool AValue) noexcept { FPrintGridlines = AValue; }
  bool PrintHeadings() const noexcept { return FPrintHeadings; }
  void SetPrintHeadings(bool AValue) noexcept { FPrintHeadings = AValue; }
  TPageOrder PageOrder() const noexcept { return FPageOrder; }
  void SetPageOrder(TPageOrder AValue) noexcept { FPageOrder = AValue; }
  TPrintCommentsMode CommentsMode() const noexcept { return FCommentsMode; }
  void SetCommentsMode(TPrintCommentsMode AValue) noexcept { FCommentsMode = AValue; }
  TPrintErrorsMode ErrorsMode() const noexcept { return FErrorsMode; }
  void SetErrorsMode(TPrintErrorsMode AValue) noexcept { FErrorsMode = AValue; }

  // What a file wrote of the page, beyond the values: its margins, page setup, print options and
  // header and footer elements, and an orientation named in its page setup. A save writes these
  // again even where they hold only defaults, and no other of them while it holds only defaults
  // (a reader takes its own defaults for what a file leaves out: its own paper, for one).
  enum TFileGave : uint8_t {
    fgMargins = 1,
    fgPageSetup = 2,
    fgPrintOptions = 4,
    fgHeaderFooter = 8,
    fgOrientation = 16,
    fgFitToWidth = 32,  // the fit sizes named in its page setup
    fgFitToHeight = 64,
    fgPaperCodeZero = 128  // a page setup naming paper code 0: no paper, the printer's own
  };
  bool FileGave(TFileGave AWhat) const noexcept { return (FFileGave & AWhat) != 0; }
  void SetFileGave(TFileGave AWhat) noexcept { FFileGave = static_cast<uint8_t>(FFileGave | AWhat); }

  // Flags the file formats hold and this system does not apply, kept for a save: whether the
  // header and footer align with the page margins and scale with the sheet, and whether the
  // printer's own defaults stand for what the page setup leaves out. All true unless a file said
  // otherwise.
  bool AlignHeaderFooterWithMargins() const noexcept { return FAlignHeaderFooterWithMargins; }
  void SetAlignHeaderFooterWithMargins(bool AValue) noexcept { FAlignHeaderFooterWithMargins = AValue; }
  bool ScaleHeaderFooterWithSheet() const noexcept { return FScaleHeaderFooterWithSheet; }
  void SetScaleHeaderFooterWithSheet(bool AValue) noexcept { FScaleHeaderFooterWithSheet = AValue; }
  bool UsePrinterDefaults() const noexcept { return FUsePrinterDefaults; }
  void SetUsePrinterDefaults(bool AValue) noexcept { FUsePrinterDefaults = AValue; }

  // Manual page breaks: ascending, no duplicates, each at least 2; entry N means row (column)
  // N begins a new page.
  const std::vector<int32_t>& RowBreaks() const noexcept { return FRowBreaks; }
  const std::vector<int32_t>& ColBreaks() const noexcept { return FColBreaks; }
  void AddRowBreak(int32_t ARow);
  void AddColBreak(int32_t ACol);
  void ClearBreaks() noexcept;

  // Structural edits of the sheet. The print area and the print titles follow the range rule
  // (a whole-row or whole-column span stays whole; a range wholly deleted is cleared); page
  // breaks follow the index rule (a break in a deleted row or column goes).
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

 private:
  void ShiftAxis(TShiftAxis AAxis, int32_t AStart, int32_t ADelta);
  void MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);

  TPageOrientation FOrientation = poPortrait;
  TPaperSize FPaperSize = psLetter;
  int32_t FPaperCode = 0;
  double FPaperWidthInches = 8.5;
  double FPaperHeightInches = 11.0;
  int32_t FScalePercent = 100;
  bool FFitToPage = false;
  int32_t FFitToWidth = 1;
  int32_t FFitToHeight = 1;
  int32_t FFirstPageNumber = 0;
  bool FBlackAndWhite = false;
  bool FDraftQuality = false;
  double FMarginLeft = 0.7;
  double FMarginRight = 0.7;
  double FMarginTop = 0.75;
  double FMarginBottom = 0.75;
  double FMarginHeader = 0.3;
  double FMarginFooter = 0.3;
  bool FCenterHorizontally = false;
  bool FCenterVertically = false;
  THeaderFooterSection FHeader;
  THeaderFooterSection FFooter;
  bool FDifferentOddEven = false;
  bool FDifferentFirst = false;
  THeaderFooterSection FEvenHeader;
  THeaderFooterSection FEvenFooter;
  THeaderFooterSection FFirstHeader;
  THeaderFooterSection FFirstFooter;
  TCellRange FPrintArea;
  bool FHasPrintArea = false;
  std::vector<TCellRange> FPrintAreaParts;
  TCellRange FTitleRows;
  bool FHasTitleRows = false;
  TCellRange FTitleCols;
  bool FHasTitleCols = false;
  bool FPrintGridlines = false;
  bool FPrintHeadings = false;
  TPageOrder FPageOrder = poDownThenOver;
  TPrintCommentsMode FCommentsMode = pcmNone;
  TPrintErrorsMode FErrorsMode = pemDisplayed;
  uint8_t FFileGave = 0;
  bool FAlignHeaderFooterWithMargins = true;
  bool FScaleHeaderFooterWithSheet = true;
  bool FUsePrinterDefaults = true;
  std::vector<int32_t> FRowBreaks;
  std::vector<int32_t> FColBreaks;
};

// The defined-name texts of the print area ("Sheet1!$B$2:$D$10") and the print titles
// ("Sheet1!$A:$B,Sheet1!$1:$2"). Sheet names are quoted as in formulas whenever a reference
// needs it ('Sales-2024'!..., 'Bob''s'!...).
class TPageSetupNamedRangeHelper {
 public:
  TPageSetupNamedRangeHelper() = delete;

  static std::u16string FormatPrintAreaExpr(std::u16string_view ASheetName, const TCellRange& ARange);
  // The print area of a page setup: every part, comma-separated; empty without a print area.
  static std::u16string FormatPrintAreaExpr(std::u16string_view ASheetName, const TPageSetup& APageSetup);
  static std::u16string FormatPrintTitlesExpr(std::u16string_view ASheetName, bool AHasTitleRows,
                                              const TCellRange& ATitleRows, bool AHasTitleCols,
                                              const TCellRange& ATitleCols);
  // One sheet-qualified reference: cells, whole columns ($A:$C) or whole rows ($1:$3). The sheet
  // name is returned (unquoted) even when the reference part cannot be read.
  static bool TryParseSheetRange(std::u16string_view AExpr, std::u16string& ASheetName, TCellRange& ARange);
  // A text of comma-separated references; parts that cannot be read or that name another sheet
  // (ignoring ASCII case, when ASheetName is not empty) are skipped. The print area becomes the
  // rest (its parts when more than one, PrintArea their bounding range); nothing changes when no
  // part is left.
  static void ApplyPrintAreaExpr(TPageSetup* APageSetup, std::u16string_view ASheetName, std::u16string_view AExpr);
  // Whole-column parts set the title columns, whole-row parts the title rows; others are ignored.
  static void ApplyPrintTitlesExpr(TPageSetup* APageSetup, std::u16string_view ASheetName, std::u16string_view AExpr);
};

}  // namespace Quadrivon
