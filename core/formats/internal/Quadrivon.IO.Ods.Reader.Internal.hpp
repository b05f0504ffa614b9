#pragma once
// The records and helpers the pieces of the ODS reader share (not part of its interface):
// Quadrivon.IO.Ods.Reader.cpp holds a load's frame, the settings and the package;
// .Reader.Content.cpp the content part's tables, rows and cells, read on the loading thread or on
// helpers; .Reader.Ranges.cpp conditional formats, validations, names and database ranges.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Ods.Drawings.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Conditions.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Ods.Styles.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::OdsReaderDetail {

// Copies that repeats add beyond the first (cells of repeated runs and rows together). A real
// document repeats a few identical rows; a hostile one asks for the whole sheet.
constexpr int64_t RepeatCellBudget = 2'000'000;
// Formulas copied by a repeat count, far fewer than plain values: each copy is parsed, kept as a
// tree and joins the dependency graph.
constexpr int64_t RepeatFormulaBudget = 100'000;
// The two budgets a load starts with: the above, unless a test lowered them.
int64_t RepeatCellBudgetNow() noexcept;
int64_t RepeatFormulaBudgetNow() noexcept;
// A run that carries only formatting is stored only when it is at most this long.
constexpr int64_t FormatRunLimit = 1024;
// After a stretch that was not plain rows, the rows read one by one before cutting again: twice as
// many after each such stretch in a row, so that a table of rich cells is not cut again and again.
constexpr int32_t SerialRowsAfterFallback = 1024;
constexpr int32_t MaxSerialRowsAfterFallback = 1 << 20;
// The loading thread only appends what the helpers read of plain rows, so the helpers and the
// thread inflating the part set the pace: as many helpers as cores are left beside those two.
constexpr unsigned MaxRowHelpers = 6;

// ---- helpers of every piece ----

// A formula as ODS writes it ("of:=SUM([.A1:.B2])") in our notation.
std::u16string FormulaFromOds(std::u16string_view AFormula, const TOdsExternalBookIndex& AExternal = {});
// The addresses of a blank-separated list ("'My Sheet'.A1:.B2 Other.C3"); blanks inside quoted
// sheet names do not separate. At most AMax of them.
std::vector<std::u16string_view> SplitAddressList(std::u16string_view AList, size_t AMax);

struct TTextPiece {
  std::u16string Text;
  bool HasSpans = false;
};
// The paragraphs of a cell joined by line feeds; whether any paragraph has a styled span.
TTextPiece CellText(TXmlNode ACell);

// ---- one load ----

struct TOdsStyleKnowledge {
  struct TStyle {
    int32_t Index = 0;
    bool Boolean = false;
  };
  struct TDerived {
    int32_t From = 0;
    std::u16string Code;
    int32_t Index = 0;
  };
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view AName) const noexcept { return std::hash<std::string_view>()(AName); }
  };
  std::unordered_map<std::string, TStyle, THash, std::equal_to<>> Styles;
  // 0-based column -> default cell style name; shared by the snapshots until the columns change.
  std::shared_ptr<const std::vector<std::string>> ColumnDefaultStyles;
  std::vector<TDerived> Derived;  // styles with a default number format
  uint64_t Generation = 0;

  const TStyle* Find(std::string_view AName) const {
    const auto it = Styles.find(AName);
    return it == Styles.end() ? nullptr : &it->second;
  }
  const TDerived* FindDerived(int32_t AFrom, std::u16string_view ACode) const noexcept {
    for (const TDerived& d : Derived)
      if (d.From == AFrom && d.Code == ACode) return &d;
    return nullptr;
  }
};

// A merge a helper read from a block of plain rows, the block's first row taken as row 1.
struct TOdsBlockMerge {
  int32_t Col = 0;
  int64_t Row = 0;
  int64_t SpanCols = 1, SpanRows = 1;
};

// A cell's number worked out ahead (on a helper), under the date system it was worked out for.
struct TOdsReadyNumber {
  TDateSystem DateSystem = ds1900;
  bool Read = false;
  double Number = 0;
};

struct TPendingCell {
  int32_t Col = 0;
  int64_t Count = 1;  // copies along the row
  TCellValue Value;
  int32_t Style = 0;
  int32_t Full = -1;  // index of the whole cell (formula, rich text) in the row's list
  bool HasValue = false;
};

// What a cell element says besides its value.
struct TCellPlacement {
  int64_t Repeat = 1;
  int64_t SpanCols = 1;
  int64_t SpanRows = 1;
  // The area an array formula's results fill, from its cell.
  int64_t MatrixCols = 1;
  int64_t MatrixRows = 1;
  bool Matrix = false;  // the cell gives the area (one of a single cell too)
  std::string_view Validation;
};

// An array formula's area on a sheet, its formula in the first cell.
struct TArrayArea {
  TWorksheet* Sheet = nullptr;
  TCellRange Area;
};
// Areas kept per load; a document with more keeps only its formulas beyond them.
constexpr size_t MaxArrayAreas = 65536;
constexpr size_t MaxNamedFormulaAreas = 1u << 20;
// Cells of all array areas of a load whose results become spills.
constexpr int64_t ArrayAreaCellBudget = 4'000'000;

struct TValidationBinding {
  int32_t Sheet = 0;
  TCellRange Range;
};

// Reads content.xml with a pull scanner as it inflates. Everything but the rows is small: the
// style containers before the body, the children of each table other than its rows (columns,
// conditional formats, shapes), and what follows the tables (validations, names, database
// ranges) are each taken whole and parsed as a small document. Rows are read event by event and
// their cells stored at once; a cell with more than plain paragraphs (rich text, comments, links,
// drawings, references to decode) is taken whole and read as a small document of its own. So
// neither the text nor a document of it is ever held whole.
using TOdsContentRead = std::function<size_t(char* ABuffer, size_t ASize)>;

// What a cell element's attributes say about its value (views into the element's text). Only
// the values given are written: a large sheet has millions of cells, and clearing every field for
// every cell costs more than reading the few attributes a cell has.
struct TCellAttributes {
  enum TKey : uint8_t {
    caValueType,
    caValue,
    caDateValue,
    caTimeValue,
    caBooleanValue,
    caStringValue,
    caFormula,
    caStyleName,
    caCalcType,
    caCount
  };
  void Put(TKey AKey, std::string_view AValue) noexcept {
    FData[AKey] = AValue.data();
    FSize[AKey] = AValue.size();
    FSet |= 1u << AKey;
  }
  bool Has(TKey AKey) const noexcept { return ((FSet >> AKey) & 1u) != 0; }
  std::string_view Get(TKey AKey) const noexcept {
    return Has(AKey) ? std::string_view(FData[AKey], FSize[AKey]) : std::string_view();
  }

 private:
  uint32_t FSet = 0;
  const char* FData[caCount];
  size_t FSize[caCount];
};

// The running state of one row element.
struct TRowRead {
  int32_t Row = 0;
  int64_t RowsInSheet = 0;
  int64_t RowsPastSheet = 0;  // the copies of a repeated row that fall past the sheet's last row
  int32_t Col = 1;
  bool HasValues = false;
  double HeightCm = 0;
  double AutoHeightCm = 0;  // the height the row's contents gave it, where it has none of its own
  bool Hidden = false;
  bool FilterHidden = false;  // hidden by a filter ("filter" rather than "collapse")
  bool PageBreak = false;  // a manual page break before the row
  int32_t CellStyleIndex = 0;  // the format of the row's empty cells; 0 when it has none
};

struct TOdsRowBlock;

class TOdsLoad {
 public:
  // AHelpers: threads that scan the rows of a large table ahead (none: one pass).
  // AMessages (may be null) receives one line per table whose rows past the sheet's last one held
  // values.
  TOdsLoad(TWorkbook& AWorkbook, TOdsStyleRegistry& AStyles, TOdsPartSource AParts, unsigned AHelpers,
           std::vector<std::string>* AMessages = nullptr)
      : FBook(AWorkbook), FStyles(AStyles), FParts(std::move(AParts)), FRowHelpers(AHelpers), FMessages(AMessages) {}

  void ReadContent(const TOdsContentRead& ARead);

 private:
  // The open elements above the rows.
  enum TOpenKind { okDocument, okBody, okSpreadsheet, okTable, okRowGroup, okRowContainer, okOther };
  struct TOpen {
    TOpenKind Kind;
    bool Folded = false;     // a row group shown folded
    int32_t HeaderFrom = 0;  // header rows (the rows printed on every page): the first one's number
  };

  void FlushTablePart();
  // Rows past the sheet's last one that held values: counted while the table is read, told once
  // it ends.
  void DropRowsPastSheet(int64_t ARows);
  void ReportRowsPastSheet();
  void BeginSpreadsheet();
  void ReadCalculationSettings(TXmlNode ASettings);
  void BeginTable(TXmlNode ATable);
  void ReadTableProtection(TXmlNode ATable, TWorksheet& ASheet);
  void ReadFilterConditions(TXmlNode ARange, const TCellRange& ATarget, TSheetAutoFilter& AFilter);
  void ReadTablePart(TXmlNode APart, int32_t ALevel);
  void FinishSpreadsheet(TXmlNode ATail);
  // The values inside each array formula's area become the results it spilled there.
  void SettleArrayAreas();
  void KeepLargeLegacyBlock(TWorksheet& ASheet, const TCellRange& AArea);
  void DropResetSheets();

  int32_t StyleIndexOf(std::string_view AName);
  int32_t StyleIndexOfUncached(std::string_view AName);
  bool IsBooleanStyle(std::string_view AName);
  int32_t StyleWithDefaultFormat(int32_t AIndex, const char16_t* ACode);
  int32_t StyleWithDefaultFormatUncached(int32_t AIndex, const char16_t* ACode);
  void ReadColumn(TXmlNode ACol, TWorksheet& ASheet);
  // Rows as the scanner gives them, the scanner standing on the row's start tag.
  void ReadRow(TXmlScanner& AScanner, TWorksheet& ASheet, int32_t ASheetIndex);
  // The rows from the one whose start event the scanner stands on, scanned in stretches on helpers
  // as long as they are plain; the scanner goes on after the last row taken.
  void ReadRowsInParallel(TXmlScanner& AScanner);
  void StoreRowBlock(const TOdsRowBlock& ABlock);
  // Takes the values a helper read from ABlock (the block's first row as row 1) when they can be
  // stored as they stand, and then sizes the block's rows; false, with nothing stored, otherwise.
  bool StoreBatchedRows(const TOdsRowBlock& ABlock, TCellStore::TBatch& ABatch, std::span<const TOdsBlockMerge> AMerges,
                        int64_t ACopies);
  // The styles known so far, for helpers; a new snapshot once anything was added.
  std::shared_ptr<const TOdsStyleKnowledge> StyleKnowledge();
  bool BeginRow(int64_t ARepeat, std::string_view AStyleName, std::string_view AVisibility, TRowRead& ARow);
  void ReadScannedCell(TXmlScanner& AScanner, TRowRead& ARow, bool ACovered, TWorksheet& ASheet, int32_t ASheetIndex);
  void ReadCellDocument(TRowRead& ARow, bool ACovered, TWorksheet& ASheet, int32_t ASheetIndex);
  // A formula outside an array formula's area means the value of its own row or column where a
  // range stands for one value: it gets "@" where this engine would give several values. AArea:
  // the cells it is stored in.
  void KeepIntersection(TCell& ACell, TWorksheet& ASheet, const TCellRange& AArea);
  // The same for the names of blocks of cells, known only once the tables are read.
  void IntersectRangeNames();
  void PlaceCell(TRowRead& ARow, TPendingCell& APending, bool AKeep, const TCellPlacement& APlace, bool ACovered,
                 TWorksheet& ASheet, int32_t ASheetIndex);
  void FinishRow(const TRowRead& ARow, TWorksheet& ASheet);
  // A cell's value from its attributes; its paragraphs are the scanned ones (AScanned), else ACell's.
  // AReady, when given, is the cell's number worked out ahead.
  bool ReadCell(const TCellAttributes& AAttrs, bool AScanned, TXmlNode ACell, TPendingCell& AOut, int32_t ACol,
                const TOdsReadyNumber* AReady = nullptr);
  const TTextPiece& ScannedCellText();
  struct TCellRead;
  void ReadFormulaCell(TCellRead& ARead, TCell& ACell);
  void ApplyDefaultFormat(const TCellRead& ARead, TCell& ACell);
  // The paragraphs of ACellNode as runs of their fonts.
  void ReadRichText(TXmlNode ACellNode, TCell& ACell);
  void ReadValidations(TXmlNode ASpreadsheet);
  // ASheet: the index of the sheet the names belong to, -1 for the workbook's.
  void ReadNames(TXmlNode AContainer, int ADepth, int32_t ASheet = -1);
  // The number of the workbook's link to the file AIri, made the first time; its sheet ASheet is
  // listed among the link's.
  int32_t ExternalBook(std::u16string_view AIri, std::u16string_view ASheet);
  std::map<std::u16string, std::pair<int32_t, std::vector<std::u16string>>> FExternalBooks;  // IRI -> number, sheets
  void ReadDatabaseRanges(TXmlNode ASpreadsheet);
  void ReadConditions(TXmlNode AContainer, TWorksheet& ASheet);
  void ReadCellExtras(TXmlNode ACell, int32_t ACol, int32_t ARow, TWorksheet& ASheet);

  TWorkbook& FBook;
  TOdsStyleRegistry& FStyles;
  std::unordered_map<std::string, int32_t> FStyleIndexes;
  std::map<std::pair<int32_t, std::u16string>, int32_t> FDerivedStyles;
  struct TDerivedAnswer {
    int32_t From = -1;
    const char16_t* Code = nullptr;
    int32_t Index = 0;
  };
  std::array<TDerivedAnswer, 4> FDerivedAnswers;
  size_t FNextDerivedAnswer = 0;
  std::vector<std::string> FColumnDefaultStyles;  // 0-based column -> default cell style name
  // Counts the changes to the styles resolved and the column defaults: helpers read with a
  // snapshot of them taken at the last change.
  uint64_t FStyleGeneration = 0;
  std::shared_ptr<const TOdsStyleKnowledge> FStyleKnowledge;
  std::shared_ptr<const std::vector<std::string>> FColumnDefaultsShared;  // null once they changed
  int32_t FNextCol = 1;
  int32_t FNextRow = 1;
  // Per sheet the runs of rows a filter hides (first and last row), for filters whose criteria
  // the file does not give.
  std::map<TWorksheet*, std::vector<std::pair<int32_t, int32_t>>> FFilterHiddenRows;
  int64_t FRepeatBudget = RepeatCellBudgetNow();
  double FDigitWidth = 0;       // of the workbook's default font, once measured
  double FDigitAdvanceCm = 0;   // the same font's, as column widths count it
  std::string FRowCellStyle;    // the row being read: the style of its cells that name none
  int64_t FFormulaBudget = RepeatFormulaBudgetNow();
  const int64_t FFormulaBudgetGiven = FFormulaBudget;
  std::map<std::string, std::vector<TValidationBinding>> FValidationCells;
  std::vector<TArrayArea> FArrayAreas;
  TIntersectionForms FIntersections;  // plain formulas with their implicit intersection kept
  // Plain formulas that hold a bare name: as read, as kept so far, and where they are stored.
  struct TNamedFormulaArea {
    TWorksheet* Sheet = nullptr;
    TCellRange Area;
    std::u16string Read;
    std::u16string Kept;
  };
  std::vector<TNamedFormulaArea> FNamedFormulaAreas;
  TOdsPartSource FParts;
  unsigned FRowHelpers = 0;
  std::vector<std::string>* FMessages = nullptr;
  int64_t FRowsPastSheet = 0;
  int64_t FFormulaCopiesCut = 0;  // repeated formula cells of the sheet past the formula budget
  int64_t FRepeatCopiesCut = 0;   // repeated cells with values of the sheet past the repeat budget
  double FTableDefaultRowPt = 0;  // the default row height the table's last rows gave
  int32_t FSerialRows = 0;        // rows to read one by one before cutting stretches again
  int32_t FSerialRowsAfterFallback = SerialRowsAfterFallback;
  std::vector<TOdsChartRead> FCharts;
  TOdsGroupsRead FGroups;
  TCell FScratch;
  int32_t FGroupLevel = 0;
  int32_t FColumnGroupLevel = 0;
  std::string FLastStyleName;
  int32_t FLastStyleIndex = 0;
  std::string FLastBooleanName;
  bool FLastBoolean = false;
  std::string FLastRowStyle;
  double FLastRowHeight = 0;
  double FLastAutoRowHeight = 0;
  std::vector<TPendingCell> FPending;
  std::vector<TCell> FFull;
  // The cell being read: its start tag and what followed it as written, its paragraphs, and the
  // document a cell is read from when it is more than plain paragraphs.
  std::string FCellStart;
  std::string FCellBody;
  std::string FCellUtf8;                 // the paragraphs' text as written, one after the other
  std::vector<size_t> FParagraphEnds;    // where each paragraph's text ends in FCellUtf8
  std::string FParagraphName;            // the qualified name of the cell's paragraphs
  std::string_view FScannedText;         // the plain cell's paragraphs: scanned here or on a helper
  std::span<const size_t> FScannedEnds;  // where each paragraph ends in FScannedText
  TTextPiece FCellText;                  // the paragraphs as one text, once asked for
  bool FCellTextReady = false;
  std::u16string FWide;
  pugi::xml_document FCellDoc;

  // The table being read, and its children other than rows not yet read.
  TWorksheet* FSheet = nullptr;
  int32_t FSheetIndex = 0;
  std::string FTablePart;
  int32_t FOldSheets = 0;
  int32_t FAddedSheets = 0;
  // The sheets read so far by their names lower-cased, and the next number to try after a name
  // that was taken ("T (2)", "T (3)"...), so that naming a table or finding the sheet a range
  // names never walks the other sheets.
  std::unordered_map<std::u16string, TWorksheet*> FSheetsByName;
  std::unordered_map<std::u16string, int32_t> FNextNameNumber;
  bool FSpreadsheetOpen = false;
};

}  // namespace Quadrivon::OdsReaderDetail
