#include "Quadrivon.Frontend.Paste.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Frontend.Copy.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.CellBlock.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.ValidationSources.hpp"

namespace Quadrivon::Frontend {

std::u16string PasteRefusalMessage(TClipboardRefusal AReason) {
  switch (AReason) {
    case crTooLarge: return u"The clipboard holds more than 2,000,000 cells. Nothing was pasted.";
    case crPastEdge: return u"The pasted cells would run past the sheet's last column or row. Nothing was pasted.";
    default: return {};
  }
}

TPasteRefusalNotice PasteRefusalNotice(TClipboardRefusal AReason) {
  switch (AReason) {
    case crProtected: return {ProtectedPasteMessage, false};
    case crArrayPart: return {std::u16string(ArrayPartRefusalMessage), true};
    case crInvalid: return {InvalidPasteMessage, true};
    default: return {PasteRefusalMessage(AReason), false};
  }
}

namespace {

// A number as the plain text and the HTML of a paste give it: '.' is the decimal separator
// whatever the regional settings, blanks around it are allowed.
bool TryPasteNumber(std::u16string_view AText, double& AValue) {
  while (!AText.empty() && (AText.front() == u' ' || AText.front() == u'\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == u' ' || AText.back() == u'\t')) AText.remove_suffix(1);
  return !AText.empty() && TryParseDouble(AText, AValue);
}

TCellValue NumberOrText(std::u16string_view AText) {
  double number = 0;
  return TryPasteNumber(AText, number) ? TCellValue::FromNumber(number) : TCellValue::FromText(AText);
}

// Text values for a paste: a short text that repeats (a column of the same word) is shared rather
// than allocated again for every cell.
class TSharedTextPool {
 public:
  TCellValue Text(std::u16string_view AText) {
    if (AText.size() > MaxPooled) return TCellValue::FromText(AText);
    TCellValue& slot = FSlots[std::hash<std::u16string_view>()(AText) & (Slots - 1)];
    if (slot.Kind != cvkText || slot.Text.View() != AText) slot = TCellValue::FromText(AText);
    return slot;
  }

 private:
  static constexpr size_t Slots = 1024;
  static constexpr size_t MaxPooled = 32;
  std::vector<TCellValue> FSlots = std::vector<TCellValue>(Slots);
};

const char16_t* Description(TQuadrivonPasteMode AMode) {
  switch (AMode) {
    case pmValues: return u"Paste values";
    case pmFormulas: return u"Paste formulas";
    case pmFormats: return u"Paste formats";
    default: return u"Paste";
  }
}

// The checks made before anything is built: the block stays on the sheet and within the size
// limit. ARows and ACols are the block's extent from the active cell.
TClipboardRefusal CheckBlock(int32_t AActiveCol, int32_t AActiveRow, int64_t ARows, int64_t ACols) {
  if (ARows <= 0 || ACols <= 0) return crNothingToDo;
  if (AActiveCol < 1 || AActiveRow < 1 || AActiveCol + ACols - 1 > MaxColumns || AActiveRow + ARows - 1 > MaxRows)
    return crPastEdge;
  if (ARows * ACols > MaxPasteCells) return crTooLarge;
  return crNone;
}

// A protected sheet's locked cells are never written.
bool TouchesLockedCell(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                       const std::vector<TCellAddress>& AAddresses) {
  if (!ASheet.Protected()) return false;
  for (const TCellAddress& address : AAddresses)
    if (ASheet.ResolveFormat(address, AStyles).Locked) return true;
  return false;
}

// The cells of one paste, collected as the target's old and new cells into one block command and
// executed as one undo step. Rows and columns are offsets from the active cell.
class TPasteCollector {
 public:
  TPasteCollector(TWorkbook& AWorkbook, TWorksheet& ASheet, int32_t ASheetIndex, const TGridSelection& ASelection,
                  TQuadrivonPasteMode AMode)
      : Mode(AMode),
        Col0(ASelection.ActiveCol()),
        Row0(ASelection.ActiveRow()),
        FWorkbook(AWorkbook),
        FSheet(ASheet),
        FCommand(std::make_shared<TCellBlockEditCommand>(&AWorkbook, ASheetIndex, Description(AMode))) {}

  // Also notes the block's extent, which is what the paste covers once it has run.
  // A legacy array formula's block is pasted over whole or not at all; a whole one goes first, its
  // formula cleared, so that the pasted cells show whatever fills the block's cells, if anything.
  TClipboardRefusal Check(int64_t ARows, int64_t ACols) {
    const TClipboardRefusal refusal = CheckBlock(Col0, Row0, ARows, ACols);
    if (refusal != crNone) return refusal;
    const TCellRange block =
        TCellRange::Create(Col0, Row0, static_cast<int32_t>(Col0 + ACols - 1), static_cast<int32_t>(Row0 + ARows - 1));
    if (Mode != pmFormats) {
      if (FSheet.RangeCutsArrayFormula(block)) return crArrayPart;
      for (const TCellRange& whole : FSheet.ArrayFormulaBlocks(block))
        Change(whole.StartRow - Row0, whole.StartCol - Col0, [](TCell& ACell) {
          ACell.Value = TCellValue::Empty();
          ACell.RichText.clear();
          ACell.ClearCachedResult();
        });
    }
    FRows = static_cast<int32_t>(ARows);
    FCols = static_cast<int32_t>(ACols);
    return crNone;
  }
  TCellRange Block() const noexcept {
    return FRows > 0 && FCols > 0 ? TCellRange::Create(Col0, Row0, Col0 + FCols - 1, Row0 + FRows - 1) : TCellRange{};
  }
  void Reserve(size_t ACells) { FCommand->Reserve(ACells); }
  size_t Count() const noexcept { return FCommand->Count(); }

  // The new cell starts as a copy of the target.
  template <class TChange>
  void Change(int64_t ARow, int64_t ACol, TChange&& AChange) {
    const TCell* oldCell = nullptr;
    const TCellAddress address = Target(ARow, ACol, oldCell);
    FCell = oldCell ? *oldCell : FSheet.GetCell(address);
    if (Mode != pmFormats) FCell.ArrayArea = TArrayFormulaArea();
    AChange(FCell);
    FCommand->Add(address, oldCell, FCell);
  }
  // A new cell of a value alone (a paste of plain text); a cell not stored before takes its row's or column's style.
  void SetValue(int64_t ARow, int64_t ACol, const TCellValue& AValue) {
    const TCell* oldCell = nullptr;
    const TCellAddress address = Target(ARow, ACol, oldCell);
    FCommand->AddValue(address, oldCell, AValue, oldCell ? 0 : FSheet.InheritedStyle(address.Col, address.Row));
  }

  TClipboardRefusal Execute() {
    if (FCommand->Count() == 0) return crNothingToDo;
    if (TouchesLockedCell(FSheet, &FWorkbook.StyleSheet(), FCommand->Addresses())) return crProtected;
    if (BreaksValidation()) return crInvalid;
    FWorkbook.UndoManager().ExecuteCommand(FCommand);
    FWorkbook.MarkModified();
    return crNone;
  }

  const TQuadrivonPasteMode Mode;
  const int32_t Col0, Row0;

 private:
  TCellAddress Target(int64_t ARow, int64_t ACol, const TCell*& AOld) {
    const TCellAddress address =
        TCellAddress::Create(static_cast<int32_t>(Col0 + ACol), static_cast<int32_t>(Row0 + ARow));
    const TCellStore& store = FSheet.Cells();
    TCellStore::TEntryPtr entry = store.Find(address.Packed());
    AOld = entry ? &(FOld = store.ToCell(*entry)) : nullptr;
    return address;
  }

  // A value pasted where a rule of style Stop refuses it; formulas and blanks are not checked, as
  // a typed formula's result and a cleared cell are not.
  bool BreaksValidation() const {
    if (Mode == pmFormats || FSheet.Validations().Count() == 0) return false;
    const std::vector<TCellAddress>& addresses = FCommand->Addresses();
    TDataValidationRule rule;
    for (size_t i = 0; i < addresses.size(); ++i) {
      if (!FSheet.Validations().FindRuleAt(addresses[i].Col, addresses[i].Row, rule)) continue;
      const TCellValue value = FCommand->NewCell(i).Value;
      if (value.Kind == cvkEmpty || value.Kind == cvkFormula) continue;
      TValidationRefusal refusal;
      if (ValidationRefuses(FWorkbook, FSheet, addresses[i].Col, addresses[i].Row, value.ToDisplayString(), refusal) &&
          refusal.Style == dvesStop)
        return true;
    }
    return false;
  }

  TWorkbook& FWorkbook;
  TWorksheet& FSheet;
  std::shared_ptr<TCellBlockEditCommand> FCommand;
  TCell FOld, FCell;  // reused for every cell
  int32_t FRows = 0, FCols = 0;
};

// A copied formula as it reads ADeltaCol columns and ADeltaRow rows from where it was copied.
TCellValue MovedFormula(const TCellValue& AValue, int32_t ADeltaCol, int32_t ADeltaRow) {
  if (AValue.Kind != cvkFormula || (ADeltaCol == 0 && ADeltaRow == 0) || AValue.Formula.empty()) return AValue;
  return TCellValue::FromFormula(OffsetSharedFormula(AValue.Formula.View(), ADeltaCol, ADeltaRow));
}

// What each mode takes from a cell of the internal copy, pasted ADeltaCol columns and ADeltaRow
// rows from where it was copied.
void ApplyClipCell(TCell& ACell, const TClipBlock& AClip, const TClipCell& AClipCell, TQuadrivonPasteMode AMode,
                   int32_t ADeltaCol, int32_t ADeltaRow) {
  static const TClipCellExtra none;
  const TCellFormat& format = AClip.Formats[AClipCell.FormatIndex];
  const TClipCellExtra& extra = AClipCell.Extra != 0 ? AClip.Extras[AClipCell.Extra - 1] : none;
  const TCellValue& value = AClipCell.Value;
  switch (AMode) {
    case pmAll:
      ACell.Value = MovedFormula(value, ADeltaCol, ADeltaRow);
      ACell.RichText = extra.RichText;
      ACell.FormatOverride = format;
      ACell.HasFormatOverride = true;
      break;
    case pmValues:
      if (value.Kind == cvkNumber || value.Kind == cvkBoolean) ACell.Value = value;
      else if (value.Kind == cvkFormula && extra.HasCachedValue &&
               (extra.CachedValue.Kind == cvkNumber || extra.CachedValue.Kind == cvkBoolean))
        ACell.Value = extra.CachedValue;  // a Boolean result stays a Boolean
      else
        ACell.Value =
            NumberOrText(AClipCell.Extra != 0 ? std::u16string_view(extra.DisplayText) : ImpliedDisplayText(value));
      ACell.RichText.clear();
      break;
    case pmFormulas:
      ACell.Value = MovedFormula(value, ADeltaCol, ADeltaRow);
      ACell.RichText = extra.RichText;
      break;
    case pmFormats:
      ACell.FormatOverride = format;
      ACell.HasFormatOverride = true;
      break;
  }
}

TClipboardRefusal PasteClipBlock(TPasteCollector& APaste, const TClipBlock& AClip) {
  if (const TClipboardRefusal refusal = APaste.Check(AClip.Rows, AClip.Cols); refusal != crNone) return refusal;
  APaste.Reserve(static_cast<size_t>(AClip.Rows) * static_cast<size_t>(AClip.Cols));
  const int32_t dcol = APaste.Col0 - AClip.OriginCol;
  for (int32_t i = 0; i < AClip.Rows; ++i)
    for (int32_t j = 0; j < AClip.Cols; ++j) {
      const int32_t drow = APaste.Row0 + i - AClip.SourceRow(i);
      const TClipCell& clip =
          AClip.Cells[static_cast<size_t>(i) * static_cast<size_t>(AClip.Cols) + static_cast<size_t>(j)];
      APaste.Change(i, j, [&](TCell& ACell) { ApplyClipCell(ACell, AClip, clip, APaste.Mode, dcol, drow); });
    }
  return APaste.Execute();
}

// What each mode takes from a cell of an HTML table: a number, a formula ("=..."), or text with
// its rich runs; the cell's CSS becomes its format.
void ApplyHtmlCell(TCell& ACell, const THtmlPastedCell& APasted, TQuadrivonPasteMode AMode) {
  const auto applyStyle = [&] {
    if (APasted.Style.empty()) return;
    TCellFormat format = TCellFormat::Default();
    ApplyCssToFormat(APasted.Style, format);
    ACell.FormatOverride = format;
    ACell.HasFormatOverride = true;
  };
  double number = 0;
  switch (AMode) {
    case pmValues:
      ACell.Value = NumberOrText(APasted.Text);
      ACell.RichText.clear();
      break;
    case pmAll:
    case pmFormulas:
      ACell.RichText.clear();
      if (TryPasteNumber(APasted.Text, number)) {
        ACell.Value = TCellValue::FromNumber(number);
      } else if (!APasted.Text.empty() && APasted.Text.front() == u'=') {
        ACell.Value = TCellValue::FromFormula(APasted.Text);
      } else {
        ACell.Value = TCellValue::FromText(APasted.Text);
        if (APasted.HasRichText) ACell.RichText = APasted.Runs;
      }
      applyStyle();
      break;
    case pmFormats: applyStyle(); break;
  }
}

// Empty when the clipboard holds no HTML table with cells: the paste goes on to the next source.
std::optional<TClipboardRefusal> PasteHtml(TPasteCollector& APaste, TPasteSource& ASource) {
  std::u16string html;
  THtmlPastedRows rows;
  if (!ASource.TryGetHtml(html) || !TryParseHtmlClipboard(html, rows) || rows.empty()) return std::nullopt;
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  if (const TClipboardRefusal refusal = APaste.Check(static_cast<int64_t>(rows.size()), static_cast<int64_t>(width));
      refusal != crNone)
    return refusal;
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j)
      APaste.Change(static_cast<int64_t>(i), static_cast<int64_t>(j),
                    [&](TCell& ACell) { ApplyHtmlCell(ACell, rows[i][j], APaste.Mode); });
  if (APaste.Count() == 0) return std::nullopt;
  return APaste.Execute();
}

// Plain text cut into lines at CR LF or LF (an empty last line ignored, an empty line elsewhere
// leaves its row as it is), with the widest line's piece count and the count of all pieces.
struct TTextBlock {
  std::vector<std::u16string_view> Lines;
  int64_t Width = 0;
  int64_t Cells = 0;
};

TTextBlock SplitLines(std::u16string_view AText) {
  TTextBlock block;
  for (size_t start = 0; start <= AText.size();) {
    size_t end = AText.find(u'\n', start);
    if (end == std::u16string_view::npos) end = AText.size();
    std::u16string_view line = AText.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    block.Lines.push_back(line);
    start = end + 1;
  }
  if (!block.Lines.empty() && block.Lines.back().empty()) block.Lines.pop_back();
  for (std::u16string_view line : block.Lines) {
    if (line.empty()) continue;
    const int64_t pieces = std::count(line.begin(), line.end(), u'\t') + 1;
    block.Width = std::max(block.Width, pieces);
    block.Cells += pieces;
  }
  return block;
}

// Pieces at tabs: a number, a formula ("=...", not for values), else text.
TClipboardRefusal PasteText(TPasteCollector& APaste, std::u16string_view AText) {
  const TTextBlock block = SplitLines(AText);
  if (const TClipboardRefusal refusal = APaste.Check(static_cast<int64_t>(block.Lines.size()), block.Width);
      refusal != crNone)
    return refusal;
  if (block.Cells > MaxPasteCells) return crTooLarge;
  APaste.Reserve(static_cast<size_t>(block.Cells));
  TSharedTextPool texts;
  for (size_t i = 0; i < block.Lines.size(); ++i) {
    const std::u16string_view line = block.Lines[i];
    if (line.empty()) continue;
    size_t j = 0;
    for (size_t start = 0; start <= line.size(); ++j) {
      size_t end = line.find(u'\t', start);
      if (end == std::u16string_view::npos) end = line.size();
      // A cell takes no longer text than an edit may write: a longer piece is cut, whole
      // characters kept.
      std::u16string_view piece = line.substr(start, end - start);
      if (piece.size() > TGridController::MaxCellTextLength) {
        size_t keep = TGridController::MaxCellTextLength;
        if (piece[keep - 1] >= 0xD800 && piece[keep - 1] <= 0xDBFF) --keep;
        piece = piece.substr(0, keep);
      }
      const int64_t row = static_cast<int64_t>(i), col = static_cast<int64_t>(j);
      double number = 0;
      if (TryPasteNumber(piece, number)) APaste.SetValue(row, col, TCellValue::FromNumber(number));
      else if (APaste.Mode == pmValues || piece.empty() || piece.front() != u'=')
        APaste.SetValue(row, col, texts.Text(piece));
      else APaste.SetValue(row, col, TCellValue::FromFormula(piece));
      start = end + 1;
    }
  }
  return APaste.Execute();
}

}  // namespace

std::u16string_view ImpliedDisplayText(const TCellValue& AValue) noexcept {
  return AValue.Kind == cvkText ? AValue.Text.View() : std::u16string_view();
}

bool PasteModeAllowed(TQuadrivonPasteMode AMode, const TPastePermissions& APermissions) noexcept {
  switch (AMode) {
    case pmFormats: return APermissions.Format;
    case pmAll: return APermissions.Content && APermissions.Format;
    default: return APermissions.Content;
  }
}

TPasteResult PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                              TQuadrivonPasteMode AMode, TPasteSource& ASource, const TPastePermissions& APermissions) {
  if (!PasteModeAllowed(AMode, APermissions)) return {crNotAllowed, false, {}};
  if (!AWorkbook || !ASheet || !ASelection) return {crNothingToDo, false, {}};
  const int32_t sheetIndex = AWorkbook->IndexOfSheet(ASheet);
  if (sheetIndex < 0) return {crNothingToDo, false, {}};
  TPasteCollector paste(*AWorkbook, *ASheet, sheetIndex, *ASelection, AMode);
  const auto cells = [&paste](TClipboardRefusal ARefusal) {
    return TPasteResult{ARefusal, false, ARefusal == crNone ? paste.Block() : TCellRange{}};
  };
  if (const TClipBlock* clip = ASource.InternalClip()) return cells(PasteClipBlock(paste, *clip));
  if (const std::optional<TClipboardRefusal> refusal = PasteHtml(paste, ASource)) return cells(*refusal);
  // A picture is pasted by paste all only; formats stop before plain text.
  if (AMode == pmFormats) return {crNothingToDo, false, {}};
  TPastedPicture picture;
  if (AMode == pmAll && ASource.TryGetPicture(picture) &&
      AddPastedPicture(AWorkbook, ASheet, paste.Col0, paste.Row0, picture))
    return {crNone, true, TCellRange::Create(paste.Col0, paste.Row0, paste.Col0, paste.Row0)};
  std::u16string text;
  if (!ASource.TryGetText(text) || text.empty()) return {crNothingToDo, false, {}};
  return cells(PasteText(paste, text));
}

bool AddPastedPicture(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow,
                      const TPastedPicture& APicture) {
  if (!AWorkbook || !ASheet || !PastedPictureAcceptable(APicture)) return false;
  const int32_t sheetIndex = AWorkbook->IndexOfSheet(ASheet);
  if (sheetIndex < 0) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(APicture.Png.data()), APicture.Png.size());
  const int32_t count = ASheet->Drawings().Count();
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkPicture;
  drawing->Name = u"Picture " + IntToText(count + 1);
  drawing->ZOrder = count;
  drawing->SetImage(TBytes(bytes.begin(), bytes.end()), u"image/png");
  drawing->Anchor.Kind = dakOneCell;
  drawing->Anchor.FromCol = std::clamp(ACol, 1, MaxColumns);
  drawing->Anchor.FromRow = std::clamp(ARow, 1, MaxRows);
  drawing->Anchor.ExtCxEmu = PixelsToEmu(static_cast<float>(APicture.Width), 96);
  drawing->Anchor.ExtCyEmu = PixelsToEmu(static_cast<float>(APicture.Height), 96);
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TDrawingAddCommand>(AWorkbook, sheetIndex, std::move(drawing)));
  AWorkbook->MarkModified();
  return true;
}

}  // namespace Quadrivon::Frontend
