#include "Quadrivon.Clipboard.hpp"

#include <algorithm>
#include <cstdio>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.CellBlock.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Vcl.Dialogs.hpp"

namespace Quadrivon::Vcl {

std::vector<TClipCell> TQuadrivonClipboard::FBuffer;
std::vector<TClipCellExtra> TQuadrivonClipboard::FExtras;
std::vector<TCellFormat> TQuadrivonClipboard::FFormats;
int32_t TQuadrivonClipboard::FRows = 0;
int32_t TQuadrivonClipboard::FCols = 0;
bool TQuadrivonClipboard::FHasInternal = false;
std::u16string TQuadrivonClipboard::FLastOsText;
TClipboardRefusal TQuadrivonClipboard::FLastRefusal = crNone;

namespace {

std::u16string Ascii(const char* AText) { return std::u16string(AText, AText + std::char_traits<char>::length(AText)); }

// The cell's CSS for the HTML table: font, size in whole points, weight, slant, colour and a fill.
std::u16string CellStyle(const TCellFormat& AFormat, const TQuadrivonTheme* ATheme) {
  std::u16string style = u"font-family:";
  style += AFormat.Font.Name.empty() ? std::u16string(u"Calibri") : AFormat.Font.Name;
  char size[32];
  std::snprintf(size, sizeof size, ";font-size:%.0fpt;",
                AFormat.Font.Size > 0 && AFormat.Font.Size < 1.0e6f ? static_cast<double>(AFormat.Font.Size) : 11.0);
  style += Ascii(size);
  if (AFormat.Font.Bold) style += u"font-weight:bold;";
  if (AFormat.Font.Italic) style += u"font-style:italic;";
  style += u"color:" + ColorRefToCssHex(AFormat.Font.Color, ATheme) + u";";
  if (AFormat.Fill.PatternType != 0)
    style += u"background-color:" + ColorRefToCssHex(AFormat.Fill.ForegroundColor, ATheme) + u";";
  return style;
}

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

// The display text a copied cell without a side entry stands for: its text, or nothing.
std::u16string_view ImpliedDisplayText(const TCellValue& AValue) noexcept {
  return AValue.Kind == cvkText ? AValue.Text.View() : std::u16string_view();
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
  if (ARows * ACols > TQuadrivonClipboard::MaxPasteCells) return crTooLarge;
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

}  // namespace

bool TQuadrivonClipboard::Refuse(TClipboardRefusal AReason) {
  FLastRefusal = AReason;
  if (AReason == crProtected) ::Vcl::MessageDlg(ProtectedMessage, ::Vcl::mtWarning, ::Vcl::MsgButtons({::Vcl::mbOK}));
  return false;
}

void TQuadrivonClipboard::ClearInternal() {
  FHasInternal = false;
  FRows = FCols = 0;
  FBuffer = {};
  FExtras = {};
  FFormats = {};
  FLastOsText.clear();
}

void TQuadrivonClipboard::CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment) {
  ClearInternal();
  CopyTextAndHtmlToClipboard(APlainText, AHtmlFragment);
}

std::u16string TQuadrivonClipboard::LastHtml() {
  Platform::TClipboard& clipboard = Platform::Clipboard();
  std::u16string text;
  std::string data;
  if (!FHasInternal || !clipboard.TryGetText(text) || text != FLastOsText ||
      !clipboard.TryGetData(Platform::ClipboardFormatHtml, data))
    return {};
  return Utf8ToUtf16(ExtractHtmlFragment(std::string_view(data)));
}

bool TQuadrivonClipboard::TryGetHtmlFragment(std::u16string& AHtml) { return TryGetHtmlFromClipboard(AHtml); }

void TQuadrivonClipboard::SyncInternalWithOsClipboard() {
  if (!FHasInternal) return;
  Platform::TClipboard& clipboard = Platform::Clipboard();
  std::u16string text;
  const bool hasText = clipboard.TryGetText(text);
  const bool hasPicture =
      clipboard.HasFormat(Platform::ClipboardFormatPng) || clipboard.HasFormat(Platform::ClipboardFormatDib);
  if (hasPicture && !hasText) {
    ClearInternal();
    return;
  }
  if (hasText && text != FLastOsText) ClearInternal();
}

bool TQuadrivonClipboard::CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                        const TQuadrivonStyleSheet* AStyleSheet) {
  FLastRefusal = crNone;
  if (!AWorkbook || !ASheet || !ASelection) return Refuse(crNothingToDo);
  const TCellRange block =
      TGridSelection::ClampToUsed(ASelection->GetRange(), ASheet->UsedMaxCol(), ASheet->UsedMaxRow()).Normalize();
  const int64_t rows = static_cast<int64_t>(block.EndRow) - block.StartRow + 1;
  const int64_t cols = static_cast<int64_t>(block.EndCol) - block.StartCol + 1;
  if (rows <= 0 || cols <= 0) return Refuse(crNothingToDo);
  if (rows * cols > MaxPasteCells) return Refuse(crTooLarge);
  const TQuadrivonTheme* theme = &AWorkbook->Theme();
  const size_t cellCount = static_cast<size_t>(rows * cols);
  std::vector<TClipCell> buffer(cellCount);
  std::vector<TClipCellExtra> extras;
  std::vector<TCellFormat> formats;
  std::vector<std::u16string> styles;  // the CSS of each format, made once
  const auto formatIndex = [&](const TCellFormat& AFormat) {
    // Neighbours nearly always share a format: look at the last few before adding one.
    const size_t from = formats.size() > 16 ? formats.size() - 16 : 0;
    for (size_t i = formats.size(); i-- > from;)
      if (formats[i] == AFormat) return static_cast<uint32_t>(i);
    formats.push_back(AFormat);
    styles.push_back(HtmlEscapeAttribute(CellStyle(AFormat, theme)));
    return static_cast<uint32_t>(formats.size() - 1);
  };
  // The HTML goes straight into the clipboard's block as UTF-8; a cell's escaped content passes
  // through one reused buffer.
  std::u16string plain, content;
  plain.reserve(cellCount * 8);
  THtmlClipboardWriter html(cellCount * 96);
  html.AppendAscii("<table>");
  const TCellStore& store = ASheet->Cells();
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) plain += u"\r\n";
    html.AppendAscii("<tr>");
    for (int32_t c = 0; c < cols; ++c) {
      const TCellAddress address = TCellAddress::Create(block.StartCol + c, block.StartRow + r);
      TClipCell& clip = buffer[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
      // The stored entry is read in place; a full cell record is never built.
      const TCellStore::TSideRecord* side = nullptr;
      if (TCellStore::TEntryPtr entry = store.Find(address.Packed())) {
        clip.Value = entry->Value();
        side = entry->Side();
      }
      clip.FormatIndex = formatIndex(ASheet->ResolveFormat(address, AStyleSheet));
      std::u16string display = ASheet->GetDisplayText(address, AStyleSheet);
      if (c > 0) plain += u'\t';
      if (clip.Value.Kind == cvkFormula)
        plain += clip.Value.Formula.View();
      else
        plain += display;
      html.AppendAscii("<td style=\"");
      html.Append(styles[clip.FormatIndex]);
      html.AppendAscii("\">");
      if (!side || side->RichText().empty()) {
        content.clear();
        AppendHtmlEscaped(content, display);
        html.Append(content);
      } else {
        html.Append(RichTextToHtml(side->RichText(), theme));
      }
      html.AppendAscii("</td>");
      const TCellValueKind kind = clip.Value.Kind;
      const bool valueKnown = kind == cvkNumber || kind == cvkBoolean ||
                              (kind == cvkFormula && side && side->HasCachedValue &&
                               (side->CachedValue.Kind == cvkNumber || side->CachedValue.Kind == cvkBoolean));
      const bool displayNeeded = !valueKnown && display != ImpliedDisplayText(clip.Value);
      const bool sideNeeded =
          side && (side->HasCachedValue || !(side->CachedValue == TCellValue()) || !side->RichText().empty());
      if (displayNeeded || sideNeeded) {
        TClipCellExtra& extra = extras.emplace_back();
        if (side) {
          extra.CachedValue = side->CachedValue;
          extra.HasCachedValue = side->HasCachedValue;
          extra.RichText = side->RichText();
        }
        if (!valueKnown) extra.DisplayText = std::move(display);
        clip.Extra = static_cast<uint32_t>(extras.size());
      }
    }
    html.AppendAscii("</tr>");
  }
  html.AppendAscii("</table>");
  FFormats = std::move(formats);
  FBuffer = std::move(buffer);
  FExtras = std::move(extras);
  FRows = static_cast<int32_t>(rows);
  FCols = static_cast<int32_t>(cols);
  FHasInternal = true;
  CopyTextAndHtmlDataToClipboard(plain, html.Finish(true));
  FLastOsText = std::move(plain);
  return true;
}

bool TQuadrivonClipboard::PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                           TQuadrivonPasteMode AMode) {
  FLastRefusal = crNone;
  if (!AWorkbook || !ASheet || !ASelection) return Refuse(crNothingToDo);
  const int32_t sheetIndex = AWorkbook->IndexOfSheet(ASheet);
  if (sheetIndex < 0) return Refuse(crNothingToDo);
  const TQuadrivonStyleSheet* styles = &AWorkbook->StyleSheet();
  const int32_t col0 = ASelection->ActiveCol(), row0 = ASelection->ActiveRow();
  const TCellStore& store = ASheet->Cells();
  auto command = std::make_shared<TCellBlockEditCommand>(AWorkbook, sheetIndex, Description(AMode));
  TCell old, cell;  // reused for every cell
  const auto target = [&](int64_t ARow, int64_t ACol, const TCell*& AOld) {
    const TCellAddress address =
        TCellAddress::Create(static_cast<int32_t>(col0 + ACol), static_cast<int32_t>(row0 + ARow));
    TCellStore::TEntryPtr entry = store.Find(address.Packed());
    AOld = entry ? &(old = store.ToCell(*entry)) : nullptr;
    return address;
  };
  // The new cell starts as a copy of the target.
  const auto add = [&](int64_t ARow, int64_t ACol, auto&& AChange) {
    const TCell* oldCell = nullptr;
    const TCellAddress address = target(ARow, ACol, oldCell);
    cell = oldCell ? *oldCell : TCell::CreateEmpty();
    AChange(cell);
    command->Add(address, oldCell, cell);
  };
  // A new cell of a value alone (a paste of plain text).
  const auto addValue = [&](int64_t ARow, int64_t ACol, const TCellValue& AValue) {
    const TCell* oldCell = nullptr;
    const TCellAddress address = target(ARow, ACol, oldCell);
    command->AddValue(address, oldCell, AValue);
  };
  const auto execute = [&]() {
    if (command->Count() == 0) return Refuse(crNothingToDo);
    if (TouchesLockedCell(*ASheet, styles, command->Addresses())) return Refuse(crProtected);
    AWorkbook->UndoManager().ExecuteCommand(command);
    AWorkbook->MarkModified();
    return true;
  };

  // 1. The internal copy.
  SyncInternalWithOsClipboard();
  if (HasInternalClip()) {
    if (const TClipboardRefusal refusal = CheckBlock(col0, row0, FRows, FCols); refusal != crNone)
      return Refuse(refusal);
    command->Reserve(static_cast<size_t>(FRows) * static_cast<size_t>(FCols));
    for (int32_t i = 0; i < FRows; ++i)
      for (int32_t j = 0; j < FCols; ++j) {
        const TClipCell& clip = FBuffer[static_cast<size_t>(i) * static_cast<size_t>(FCols) + static_cast<size_t>(j)];
        const TCellFormat& format = FFormats[clip.FormatIndex];
        static const TClipCellExtra none;
        const TClipCellExtra& extra = clip.Extra != 0 ? FExtras[clip.Extra - 1] : none;
        add(i, j, [&](TCell& ACell) {
          switch (AMode) {
            case pmAll:
              ACell.Value = clip.Value;
              ACell.RichText = extra.RichText;
              ACell.FormatOverride = format;
              ACell.HasFormatOverride = true;
              break;
            case pmValues:
              if (clip.Value.Kind == cvkNumber || clip.Value.Kind == cvkBoolean)
                ACell.Value = clip.Value;
              else if (clip.Value.Kind == cvkFormula && extra.HasCachedValue &&
                       (extra.CachedValue.Kind == cvkNumber || extra.CachedValue.Kind == cvkBoolean))
                ACell.Value = extra.CachedValue;  // a Boolean result stays a Boolean
              else
                ACell.Value = NumberOrText(clip.Extra != 0 ? std::u16string_view(extra.DisplayText)
                                                           : ImpliedDisplayText(clip.Value));
              ACell.RichText.clear();
              break;
            case pmFormulas:
              ACell.Value = clip.Value;
              ACell.RichText = extra.RichText;
              break;
            case pmFormats:
              ACell.FormatOverride = format;
              ACell.HasFormatOverride = true;
              break;
          }
        });
      }
    return execute();
  }

  // 2. HTML.
  std::u16string html;
  THtmlPastedRows rows;
  if (TryGetHtmlFromClipboard(html) && TryParseHtmlClipboard(html, rows) && !rows.empty()) {
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.size());
    if (const TClipboardRefusal refusal =
            CheckBlock(col0, row0, static_cast<int64_t>(rows.size()), static_cast<int64_t>(width));
        refusal != crNone)
      return Refuse(refusal);
    for (size_t i = 0; i < rows.size(); ++i)
      for (size_t j = 0; j < rows[i].size(); ++j) {
        const THtmlPastedCell& pasted = rows[i][j];
        add(static_cast<int64_t>(i), static_cast<int64_t>(j), [&](TCell& ACell) {
          const auto applyStyle = [&] {
            if (pasted.Style.empty()) return;
            TCellFormat format = TCellFormat::Default();
            ApplyCssToFormat(pasted.Style, format);
            ACell.FormatOverride = format;
            ACell.HasFormatOverride = true;
          };
          double number = 0;
          switch (AMode) {
            case pmValues:
              ACell.Value = NumberOrText(pasted.Text);
              ACell.RichText.clear();
              break;
            case pmAll:
            case pmFormulas:
              ACell.RichText.clear();
              if (TryPasteNumber(pasted.Text, number)) {
                ACell.Value = TCellValue::FromNumber(number);
              } else if (!pasted.Text.empty() && pasted.Text.front() == u'=') {
                ACell.Value = TCellValue::FromFormula(pasted.Text);
              } else {
                ACell.Value = TCellValue::FromText(pasted.Text);
                if (pasted.HasRichText) ACell.RichText = pasted.Runs;
              }
              applyStyle();
              break;
            case pmFormats: applyStyle(); break;
          }
        });
      }
    if (command->Count() > 0) return execute();
  }

  // 3. A picture (paste all only); formats stop here.
  if (AMode == pmFormats) return Refuse(crNothingToDo);
  if (AMode == pmAll && TryPasteClipboardImage(AWorkbook, ASheet, col0, row0)) {
    ClearInternal();
    return true;
  }

  // 4. Text: lines at CR LF or LF (an empty last line ignored, an empty line elsewhere leaves its
  // row as it is), pieces at tabs.
  std::u16string text;
  if (!Platform::Clipboard().TryGetText(text) || text.empty()) return Refuse(crNothingToDo);
  std::vector<std::u16string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  int64_t width = 0, cells = 0;
  for (std::u16string_view line : lines) {
    if (line.empty()) continue;
    const int64_t pieces = std::count(line.begin(), line.end(), u'\t') + 1;
    width = std::max(width, pieces);
    cells += pieces;
  }
  if (const TClipboardRefusal refusal = CheckBlock(col0, row0, static_cast<int64_t>(lines.size()), width);
      refusal != crNone)
    return Refuse(refusal);
  if (cells > MaxPasteCells) return Refuse(crTooLarge);
  command->Reserve(static_cast<size_t>(cells));
  TSharedTextPool texts;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    size_t j = 0;
    for (size_t start = 0; start <= lines[i].size(); ++j) {
      size_t end = lines[i].find(u'\t', start);
      if (end == std::u16string_view::npos) end = lines[i].size();
      const std::u16string_view piece = lines[i].substr(start, end - start);
      double number = 0;
      if (TryPasteNumber(piece, number))
        addValue(static_cast<int64_t>(i), static_cast<int64_t>(j), TCellValue::FromNumber(number));
      else if (AMode == pmValues || piece.empty() || piece.front() != u'=')
        addValue(static_cast<int64_t>(i), static_cast<int64_t>(j), texts.Text(piece));
      else
        addValue(static_cast<int64_t>(i), static_cast<int64_t>(j), TCellValue::FromFormula(piece));
      start = end + 1;
    }
  }
  return execute();
}

namespace {

// The clipboard's picture as PNG bytes with its size in pixels: a PNG as it is (read only for its
// size), else a bitmap converted to PNG. False when neither is there or readable.
bool TryGetClipboardPng(std::string& APng, int32_t& AWidth, int32_t& AHeight) {
  Platform::TClipboard& clipboard = Platform::Clipboard();
  if (clipboard.TryGetData(Platform::ClipboardFormatPng, APng)) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(APng.data()), APng.size());
    if (PictureSize(bytes, AWidth, AHeight) && static_cast<int64_t>(AWidth) * AHeight <= MaxDecodedPicturePixels)
      return true;
  }
  std::string dib;
  if (!clipboard.TryGetData(Platform::ClipboardFormatDib, dib)) return false;
  const std::string bmp = Platform::BmpFileFromDib(dib);
  cairo_surface_t* surface =
      DecodePictureSurface(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size()));
  if (!surface) return false;
  AWidth = cairo_image_surface_get_width(surface);
  AHeight = cairo_image_surface_get_height(surface);
  APng = EncodePng(surface);
  cairo_surface_destroy(surface);
  return !APng.empty() && AWidth > 0 && AHeight > 0;
}

}  // namespace

bool TryPasteClipboardImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
  if (!AWorkbook || !ASheet) return false;
  std::string data;
  int32_t width = 0, height = 0;
  if (!TryGetClipboardPng(data, width, height)) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  const int32_t sheetIndex = AWorkbook->IndexOfSheet(ASheet);
  if (sheetIndex < 0) return false;
  const int32_t count = ASheet->Drawings().Count();
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkPicture;
  drawing->Name = u"Picture " + IntToText(count + 1);
  drawing->ZOrder = count;
  drawing->SetImage(TBytes(bytes.begin(), bytes.end()), u"image/png");
  drawing->Anchor.Kind = dakOneCell;
  drawing->Anchor.FromCol = std::clamp(ACol, 1, MaxColumns);
  drawing->Anchor.FromRow = std::clamp(ARow, 1, MaxRows);
  drawing->Anchor.ExtCxEmu = PixelsToEmu(static_cast<float>(width), 96);
  drawing->Anchor.ExtCyEmu = PixelsToEmu(static_cast<float>(height), 96);
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TDrawingAddCommand>(AWorkbook, sheetIndex, std::move(drawing)));
  AWorkbook->MarkModified();
  return true;
}

}  // namespace Quadrivon::Vcl
