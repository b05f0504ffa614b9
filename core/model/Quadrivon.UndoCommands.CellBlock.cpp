/*
 * Holds an edit of many cells as one undo step in compact form. Adding a cell appends its address
 * and its new content to two parallel lists, while old content goes to a sparse list keyed by
 * position. Formats and rarely used members live in side lists that the packed cells point to by
 * number, with 0 for none. Execute and Undo walk the addresses in the order added and share one
 * writing routine, which rebuilds a full cell only when it must.
 */
#include "Quadrivon.UndoCommands.CellBlock.hpp"

#include <algorithm>

namespace Quadrivon {

namespace {

const TCellFormat& DefaultCellFormat() {
  static const TCellFormat format = TCellFormat::Default();
  return format;
}

const TSparklineData& NoSparkline() {
  static const TSparklineData sparkline;
  return sparkline;
}

}  // namespace

TCellBlockEditCommand::TCellBlockEditCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::u16string_view ADesc)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FDesc(ADesc) {}

// Old cells get no reservation, since their number depends on how many addresses already held a
// cell.
void TCellBlockEditCommand::Reserve(std::size_t ACells) {
  FAddresses.reserve(ACells);
  FNew.reserve(ACells);
}

TCellBlockEditCommand::TPacked TCellBlockEditCommand::Pack(const TCell& ACell) {
  TPacked packed{ACell.Value, ACell.StyleIndex, 0, 0};
  // An override that differs from the default is kept even when its flag is off, so unpacking
  // gives back the same members.
  if (ACell.HasFormatOverride || !(ACell.FormatOverride == DefaultCellFormat())) {
    // Neighbours nearly always share a format: look at the last few before adding one.
    const std::size_t from = FFormats.size() > 8 ? FFormats.size() - 8 : 0;
    // The search runs from the newest of at most eight formats, so its cost does not grow with the
    // block. A miss merely stores an equal format again.
    for (std::size_t i = FFormats.size(); i-- > from;)
      if (FFormats[i].HasOverride == ACell.HasFormatOverride && FFormats[i].Override == ACell.FormatOverride) {
        // Numbers start at 1 because 0 means no format; Unpack subtracts the one again.
        packed.Format = static_cast<uint32_t>(i + 1);
        break;
      }
    if (packed.Format == 0) {
      FFormats.push_back({ACell.HasFormatOverride, ACell.FormatOverride});
      packed.Format = static_cast<uint32_t>(FFormats.size());
    }
  }
  // One member that differs from its default is enough to store the whole group.
  if (ACell.HasCachedValue || !(ACell.CachedValue == TCellValue()) || !ACell.RichText.empty() ||
      !(ACell.Sparkline == NoSparkline()) || ACell.ArrayArea.IsSet() || ACell.FileForm != fffChosen) {
    FExtras.push_back(
        {ACell.CachedValue, ACell.HasCachedValue, ACell.RichText, ACell.Sparkline, ACell.ArrayArea, ACell.FileForm});
    packed.Extra = static_cast<uint32_t>(FExtras.size());
  }
  return packed;
}

void TCellBlockEditCommand::Unpack(const TPacked& APacked, TCell& ACell) const {
  ACell.Value = APacked.Value;
  ACell.StyleIndex = APacked.StyleIndex;
  if (APacked.Format != 0) {
    const TFormat& format = FFormats[APacked.Format - 1];
    ACell.HasFormatOverride = format.HasOverride;
    ACell.FormatOverride = format.Override;
  } else {
    // The defaults have to be written out because Write reuses one record, which would otherwise
    // carry over the previous cell's format. The same holds for the extras below.
    ACell.HasFormatOverride = false;
    ACell.FormatOverride = DefaultCellFormat();
  }
  if (APacked.Extra != 0) {
    const TExtra& extra = FExtras[APacked.Extra - 1];
    ACell.CachedValue = extra.CachedValue;
    ACell.HasCachedValue = extra.HasCachedValue;
    ACell.RichText = extra.RichText;
    ACell.Sparkline = extra.Sparkline;
    ACell.ArrayArea = extra.ArrayArea;
    ACell.FileForm = extra.FileForm;
  } else {
    ACell.CachedValue = TCellValue();
    ACell.HasCachedValue = false;
    ACell.RichText.clear();
    ACell.Sparkline = NoSparkline();
    ACell.ArrayArea = TArrayFormulaArea();
    ACell.FileForm = fffChosen;
  }
}

void TCellBlockEditCommand::Add(const TCellAddress& AAddress, const TCell* AOld, const TCell& ANew) {
  // The size is read before the address is appended, so it is this cell's own index. That also
  // keeps FOld sorted, as OldCell and Undo require: if the second of three cells is new, FOld
  // holds 0 and 2.
  if (AOld) FOld.emplace_back(FAddresses.size(), Pack(*AOld));
  FAddresses.push_back(AAddress);
  FNew.push_back(Pack(ANew));
}

void TCellBlockEditCommand::AddValue(const TCellAddress& AAddress, const TCell* AOld, const TCellValue& ANew,
                                     int32_t AStyleIndex) {
  if (AOld) FOld.emplace_back(FAddresses.size(), Pack(*AOld));
  FAddresses.push_back(AAddress);
  FNew.push_back({ANew, AStyleIndex, 0, 0});
}

TCell TCellBlockEditCommand::NewCell(std::size_t I) const {
  TCell cell;
  // An index past the end returns a default cell.
  if (I < FNew.size()) Unpack(FNew[I], cell);
  return cell;
}

TCell TCellBlockEditCommand::OldCell(std::size_t I) const {
  TCell cell;
  // Binary search, relying on the rising indexes in FOld. A position without an old cell returns a
  // default cell.
  const auto found = std::lower_bound(FOld.begin(), FOld.end(), I,
                                      [](const auto& AItem, std::size_t AIndex) { return AItem.first < AIndex; });
  if (found != FOld.end() && found->first == I) Unpack(found->second, cell);
  return cell;
}

// A plain value goes through the sheet's value path, which builds no cell record; anything more
// is unpacked into one reused record.
void TCellBlockEditCommand::Write(TWorksheet& ASheet, const TCellAddress& AAddress, const TPacked& APacked) {
  // Formulas take the full record even when they have no format or extras.
  if (APacked.Format == 0 && APacked.Extra == 0 && APacked.Value.Kind != cvkFormula) {
    ASheet.SetCellValue(AAddress, APacked.Value, APacked.StyleIndex);
    return;
  }
  Unpack(APacked, FScratch);
  ASheet.SetCell(AAddress, FScratch);
}

void TCellBlockEditCommand::Execute() {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  for (std::size_t i = 0; i < FAddresses.size(); ++i) Write(*sheet, FAddresses[i], FNew[i]);
}

void TCellBlockEditCommand::Undo() {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  static const TPacked empty;
  auto old = FOld.begin();
  for (std::size_t i = 0; i < FAddresses.size(); ++i) {
    // FOld is in index order, so one iterator moving along with i finds each old cell without
    // searching.
    if (old != FOld.end() && old->first == i) {
      Write(*sheet, FAddresses[i], old->second);
      ++old;
    } else {
      // There was no cell here before the edit, so an empty value is written.
      Write(*sheet, FAddresses[i], empty);
    }
  }
}

}  // namespace Quadrivon
