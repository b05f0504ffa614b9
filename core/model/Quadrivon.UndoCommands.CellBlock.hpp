#pragma once
// TCellBlockEditCommand: one undo step that writes many cells (a paste of a large block), kept
// compactly. A cell is held as its value and style index, plus the places of its own format and
// of its remaining members (cached result, rich text, sparkline) in tables that neighbours with
// the same format share; an old cell that was not stored costs nothing beyond its place in the
// list. So a million plain values cost a few dozen bytes each and no allocation per cell, where
// full snapshots cost a whole cell record twice.
//
// Execute writes the new cells in the order they were added, Undo writes the old ones back in the
// same order: the cells and change events are those of TMultiCellEditCommand with full snapshots.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.UndoCommands.hpp"

namespace Quadrivon {

class TCellBlockEditCommand final : public TSheetUndoCommand {
 public:
  TCellBlockEditCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::u16string_view ADesc);
  void Reserve(std::size_t ACells);
  // Records one cell to write: the cell stored there now (null when none is stored) and the cell
  // to write.
  void Add(const TCellAddress& AAddress, const TCell* AOld, const TCell& ANew);
  // The same for a new cell holding only a value, under the given style.
  void AddValue(const TCellAddress& AAddress, const TCell* AOld, const TCellValue& ANew, int32_t AStyleIndex = 0);

  std::size_t Count() const noexcept { return FAddresses.size(); }
  const std::vector<TCellAddress>& Addresses() const noexcept { return FAddresses; }
  // The cells as recorded, for checks: the I-th new cell, and the old cell at the I-th address.
  TCell NewCell(std::size_t I) const;
  TCell OldCell(std::size_t I) const;

  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return FDesc; }
  void CollectChangedCells(TChangedCells& AChange) const override {
    for (const TCellAddress& address : FAddresses) AChange.Add(FSheetIndex, address);
  }

 private:
  // Format and Extra are 0 for none, else one more than the place in FFormats or FExtras.
  struct TPacked {
    TCellValue Value;
    int32_t StyleIndex = 0;
    uint32_t Format = 0;
    uint32_t Extra = 0;
  };
  struct TFormat {
    bool HasOverride = false;
    TCellFormat Override;
  };
  struct TExtra {
    TCellValue CachedValue;
    bool HasCachedValue = false;
    TRichTextRuns RichText;
    TSparklineData Sparkline;
    TArrayFormulaArea ArrayArea;
    TFormulaFileForm FileForm = fffChosen;
  };

  TPacked Pack(const TCell& ACell);
  void Unpack(const TPacked& APacked, TCell& ACell) const;
  void Write(TWorksheet& ASheet, const TCellAddress& AAddress, const TPacked& APacked);

  std::vector<TCellAddress> FAddresses;
  std::vector<TPacked> FNew;
  // The old cells that were stored, with their place in FAddresses, in increasing order.
  std::vector<std::pair<std::size_t, TPacked>> FOld;
  std::vector<TFormat> FFormats;
  std::vector<TExtra> FExtras;
  std::u16string FDesc;
  TCell FScratch;  // the cell handed to the sheet for a record beyond a plain value
};

}  // namespace Quadrivon
