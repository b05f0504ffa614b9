#pragma once
// Between the two halves of the worksheet reader: the cells (Quadrivon.IO.Xlsx.Worksheet.Cells.cpp)
// and the rest of the part (Quadrivon.IO.Xlsx.Worksheet.cpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// One shared-formula group while a worksheet part is read.
struct TSharedFormulaMaster {
  std::u16string Formula;  // as written in the file
  int32_t MasterCol = 0;
  int32_t MasterRow = 0;
};

// The rows and cells of a stretch of plain rows (numbered rows of cells with at most a value),
// parsed apart from the sheet and stored in order later.
// What a row element says of its row.
struct TSheetRowAttributes {
  int32_t Row = 0;
  bool HasHeight = false;
  bool CustomHeight = false;  // set by the user; else the height the row's contents gave it
  double Height = 15.0;
  bool Hidden = false;
  int32_t OutlineLevel = 0;
  bool Collapsed = false;
  int32_t Style = 0;  // the row's format (s with customFormat); 0 for none
};

struct TSheetDataBlock {
  struct TRow {
    TSheetRowAttributes Attributes;
    uint32_t CellEnd = 0;  // the row's cells end here in Cells
  };
  // A shared string is found by its index where the table holds a plain text, and stored by
  // index otherwise (rich, or an index the table does not have). A formula of its own (neither
  // shared nor an array's) is in Others, its text worked out, and with bckFormulaCached its
  // stored result next to it.
  enum TCellKind : uint8_t {
    bckEmpty,
    bckNumber,
    bckSharedText,
    bckSharedString,
    bckOther,
    bckFormula,
    bckFormulaCached
  };
  struct TCell {
    int32_t Col = 0;
    int32_t Row = 0;
    int32_t Style = 0;
    TCellKind Kind = bckEmpty;
    union {
      double Number;
      int32_t Index;     // into the shared strings, or into Others
      const void* Text;  // a plain shared string's TSharedText handle
    };
  };
  std::vector<TRow> Rows;
  std::vector<TCell> Cells;
  std::vector<TCellValue> Others;  // booleans, errors, texts, formulas and their results
  // The cells as store entries, built by the helper too when every cell is a bare value.
  TCellStore::TBatch Batch;
  bool Batched = false;
  int64_t StrayStyles = 0;  // cells whose style the style sheet does not have
  int64_t StrayRowStyles = 0;  // rows likewise
  bool RowFormats = false;  // a row of the block has a format of its own
  void Clear() noexcept;
};

// Reads the rows and cells of "sheetData" from the scanner, which stands on its start event,
// up to and including its end event.
class TSheetDataReader {
 public:
  TSheetDataReader(TWorksheet& ASheet, const TSharedStringTable& AStrings, const TQuadrivonStyleSheet& AStyles)
      : FSheet(ASheet), FStrings(AStrings), FStyles(AStyles) {}
  void Read(TXmlScanner& AScanner);
  // The same, with stretches of plain rows parsed on up to AWorkers helper threads and stored
  // here in document order; from the first stretch that is anything else the rest is read as
  // Read reads it, so every document gives what Read gives.
  void ReadInParallel(TXmlScanner& AScanner, unsigned AWorkers);
  // The package's cell and value metadata (see ReadWorksheetPart); null for none.
  void SetMetadata(const TXlsxCellMetadata* AMetadata) noexcept { FMetadata = AMetadata; }
  // The workbook's names of blocks of cells, for the plain formulas; null for none.
  void SetRangeNames(const TRangeNames* ANames) noexcept {
    FRangeNames = ANames;
    FIntersections.SetRangeNames(ANames);
  }
  // The cells stored so far whose style index the style sheet does not have (they take style 0).
  int64_t StrayStyles() const noexcept { return FStrayStyles; }
  // The rows whose format's index the style sheet does not have (they take no format).
  int64_t StrayRowStyles() const noexcept { return FStrayRowStyles; }
  // Gives the sheet the formats of rows that came after a later row, all at once; after the cells.
  void SettleLateRowFormats();

 private:
  enum TCapture : uint8_t { capNone, capValue, capFormula };

  void StartRow(const TXmlScanner& AScanner);
  TSheetRowAttributes ReadRowAttributes(const TXmlScanner& AScanner, bool& ANumbered);
  void ApplyRow(const TSheetRowAttributes& ARow);
  void StartCell(const TXmlScanner& AScanner);
  void StartCellChild(TXmlScanner& AScanner);
  void FinishCell();
  void StoreCell();
  void RecordCell();
  // Parses AXml, the rows between sheetData's tags, into ABlock; false when it is not plain rows.
  bool ParseBlock(std::string_view AQualifiedName, std::string_view AXml, TSheetDataBlock& ABlock);
  // Builds ABlock's batch of entries, on the helper that parsed it.
  void BatchBlock(TSheetDataBlock& ABlock) const;
  void StoreBlock(TSheetDataBlock& ABlock);
  std::u16string FormulaText();
  bool ApplyValue(std::u16string_view AFormula);
  void ApplyPlainValue();
  void ApplyValueMetadataError(TCellValue& AValue) const;
  void ApplySharedString(int32_t AIndex);
  void ApplyInlineString();
  void ApplyCachedResult();

  TWorksheet& FSheet;
  const TSharedStringTable& FStrings;
  const TQuadrivonStyleSheet& FStyles;
  std::unordered_map<int32_t, TSharedFormulaMaster> FSharedFormulas;
  TCell FCell;
  // The row and cell being read.
  int32_t FRow = 0;
  int32_t FLastCol = 0;
  // Elements counted against what a sheet can hold: the cells of the current row and the rows.
  int32_t FRowCells = 0;
  int64_t FRowElements = 0;
  int32_t FCol = 0;
  int32_t FCellRow = 0;
  std::string FType;  // "t" as written
  bool FHasValue = false;
  bool FHasFormula = false;
  bool FHasInline = false;
  std::string FValue;
  std::string FFormula;
  std::string FFormulaType;  // "t" of "f", lower-cased
  int32_t FSharedIndex = -1;
  bool FDynamicArray = false;  // "cm" on the cell (or its "f") names the dynamic-array mark
  int32_t FCellMetadata = 0;   // "cm" on the cell, counted from 1; 0 for none, -1 for no number
  int32_t FValueMetadata = 0;  // "vm" on the cell, counted from 1; 0 for none
  const TXlsxCellMetadata* FMetadata = nullptr;
  // Areas of the array formulas read so far whose last row is not passed yet. The file stores the
  // results of an array formula in the other cells of its area; they are the formula's spill,
  // recomputed by the evaluator, and must not stand in its way as cell values.
  std::vector<TCellRange> FArrayAreas;
  // Plain formulas in the form that keeps their implicit intersection.
  TIntersectionForms FIntersections;
  const TRangeNames* FRangeNames = nullptr;
  std::string FInline;  // the "is" element as written
  TCapture FCapture = capNone;
  std::string FScratch;
  TSheetDataBlock* FRecordTo = nullptr;  // set while parsing a block of plain rows
  // The sheet has column formats: an empty cell of the default format is then stored one by one
  // (StoreCell), so that it keeps the default format and does not take its column's.
  bool FColumnFormats = false;
  int64_t FStrayStyles = 0;
  int64_t FStrayRowStyles = 0;
  std::vector<TRowFormatRun> FLateRowFormats;  // rows met after a later row's format
};

}  // namespace Quadrivon
