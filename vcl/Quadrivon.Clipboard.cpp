#include "Quadrivon.Clipboard.hpp"

#include <algorithm>
#include <cstdio>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Vcl.Dialogs.hpp"

namespace Quadrivon::Vcl {

std::vector<TClipCell> TQuadrivonClipboard::FBuffer;
std::vector<TCellFormat> TQuadrivonClipboard::FFormats;
int32_t TQuadrivonClipboard::FRows = 0;
int32_t TQuadrivonClipboard::FCols = 0;
bool TQuadrivonClipboard::FHasInternal = false;
std::u16string TQuadrivonClipboard::FLastOsText;
std::u16string TQuadrivonClipboard::FLastHtml;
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

struct TPastePlan {
  std::vector<TCellSnapshot> Old;
  std::vector<TCellSnapshot> New;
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
bool TouchesLockedCell(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, const TPastePlan& APlan) {
  if (!ASheet.Protected()) return false;
  for (const TCellSnapshot& snapshot : APlan.Old)
    if (ASheet.ResolveFormat(snapshot.Address, AStyles).Locked) return true;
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
  FFormats = {};
  FLastOsText.clear();
  FLastHtml.clear();
}

void TQuadrivonClipboard::CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment) {
  ClearInternal();
  CopyTextAndHtmlToClipboard(APlainText, AHtmlFragment);
}

bool TQuadrivonClipboard::TryGetHtmlFragment(std::u16string& AHtml) { return TryGetHtmlFromClipboard(AHtml); }

void TQuadrivonClipboard::SyncInternalWithOsClipboard() {
  if (!FHasInternal) return;
  Platform::TClipboard& clipboard = Platform::Clipboard();
  std::u16string text;
  const bool hasText = clipboard.TryGetText(text);
  if (clipboard.HasFormat(Platform::ClipboardFormatPng) && !hasText) {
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
  std::vector<TClipCell> buffer(static_cast<size_t>(rows * cols));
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
  std::u16string plain, html = u"<table>";
  plain.reserve(static_cast<size_t>(rows * cols) * 8);
  html.reserve(static_cast<size_t>(rows * cols) * 80);
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) plain += u"\r\n";
    html += u"<tr>";
    for (int32_t c = 0; c < cols; ++c) {
      const TCellAddress address = TCellAddress::Create(block.StartCol + c, block.StartRow + r);
      const TCell cell = ASheet->GetCell(address);
      TClipCell& clip = buffer[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
      clip.Value = cell.Value;
      clip.CachedValue = cell.CachedValue;
      clip.HasCachedValue = cell.HasCachedValue;
      clip.FormatIndex = formatIndex(ASheet->ResolveFormat(address, AStyleSheet));
      clip.HasFormat = true;
      clip.RichText = cell.RichText;
      std::u16string display = ASheet->GetDisplayText(address, AStyleSheet);
      if (c > 0) plain += u'\t';
      if (cell.Value.Kind == cvkFormula)
        plain += cell.Value.Formula;
      else
        plain += display;
      html += u"<td style=\"";
      html += styles[clip.FormatIndex];
      html += u"\">";
      html += clip.RichText.empty() ? HtmlEscape(display) : RichTextToHtml(clip.RichText, theme);
      html += u"</td>";
      const bool valueKnown = cell.Value.Kind == cvkNumber || cell.Value.Kind == cvkBoolean ||
                              (cell.Value.Kind == cvkFormula && cell.HasCachedValue &&
                               (cell.CachedValue.Kind == cvkNumber || cell.CachedValue.Kind == cvkBoolean));
      if (!valueKnown) clip.DisplayText = std::move(display);
    }
    html += u"</tr>";
  }
  html += u"</table>";
  FFormats = std::move(formats);
  FBuffer = std::move(buffer);
  FRows = static_cast<int32_t>(rows);
  FCols = static_cast<int32_t>(cols);
  FHasInternal = true;
  FLastOsText = plain;
  FLastHtml = html;
  CopyTextAndHtmlToClipboard(plain, html);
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
  TPastePlan plan;
  const auto reserve = [&](int64_t ACells) {
    plan.Old.reserve(static_cast<size_t>(ACells));
    plan.New.reserve(static_cast<size_t>(ACells));
  };
  // The new cell starts as a copy of the target, or empty with AFresh (a paste of plain text).
  const auto add = [&](int64_t ARow, int64_t ACol, const std::function<void(TCell&)>& AChange, bool AFresh = false) {
    const TCellAddress address =
        TCellAddress::Create(static_cast<int32_t>(col0 + ACol), static_cast<int32_t>(row0 + ARow));
    TCell old = ASheet->GetCell(address);
    TCell cell = AFresh ? TCell::CreateEmpty() : old;
    AChange(cell);
    plan.Old.push_back({address, std::move(old)});
    plan.New.push_back({address, std::move(cell)});
  };
  const auto execute = [&]() {
    if (plan.New.empty()) return Refuse(crNothingToDo);
    if (TouchesLockedCell(*ASheet, styles, plan)) return Refuse(crProtected);
    AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
        AWorkbook, sheetIndex, std::move(plan.Old), std::move(plan.New), Description(AMode)));
    AWorkbook->MarkModified();
    return true;
  };

  // 1. The internal copy.
  SyncInternalWithOsClipboard();
  if (HasInternalClip()) {
    if (const TClipboardRefusal refusal = CheckBlock(col0, row0, FRows, FCols); refusal != crNone)
      return Refuse(refusal);
    reserve(static_cast<int64_t>(FRows) * FCols);
    for (int32_t i = 0; i < FRows; ++i)
      for (int32_t j = 0; j < FCols; ++j) {
        const TClipCell& clip = FBuffer[static_cast<size_t>(i) * static_cast<size_t>(FCols) + static_cast<size_t>(j)];
        const TCellFormat& format = FFormats[clip.FormatIndex];
        add(i, j, [&](TCell& ACell) {
          switch (AMode) {
            case pmAll:
              ACell.Value = clip.Value;
              ACell.RichText = clip.RichText;
              if (clip.HasFormat) {
                ACell.FormatOverride = format;
                ACell.HasFormatOverride = true;
              }
              break;
            case pmValues:
              if (clip.Value.Kind == cvkNumber || clip.Value.Kind == cvkBoolean)
                ACell.Value = clip.Value;
              else if (clip.Value.Kind == cvkFormula && clip.HasCachedValue &&
                       (clip.CachedValue.Kind == cvkNumber || clip.CachedValue.Kind == cvkBoolean))
                ACell.Value = clip.CachedValue;  // a Boolean result stays a Boolean
              else
                ACell.Value = NumberOrText(clip.DisplayText);
              ACell.RichText.clear();
              break;
            case pmFormulas:
              ACell.Value = clip.Value;
              ACell.RichText = clip.RichText;
              break;
            case pmFormats:
              if (clip.HasFormat) {
                ACell.FormatOverride = format;
                ACell.HasFormatOverride = true;
              }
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
    if (!plan.New.empty()) return execute();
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
  reserve(cells);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    size_t j = 0;
    for (size_t start = 0; start <= lines[i].size(); ++j) {
      size_t end = lines[i].find(u'\t', start);
      if (end == std::u16string_view::npos) end = lines[i].size();
      const std::u16string_view piece = lines[i].substr(start, end - start);
      add(static_cast<int64_t>(i), static_cast<int64_t>(j), [&](TCell& ACell) {
        double number = 0;
        if (TryPasteNumber(piece, number))
          ACell.Value = TCellValue::FromNumber(number);
        else if (AMode == pmValues || piece.empty() || piece.front() != u'=')
          ACell.Value = TCellValue::FromText(piece);
        else
          ACell.Value = TCellValue::FromFormula(piece);
      }, true);
      start = end + 1;
    }
  }
  return execute();
}

bool TryPasteClipboardImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
  if (!AWorkbook || !ASheet) return false;
  std::string data;
  if (!Platform::Clipboard().TryGetData(Platform::ClipboardFormatPng, data)) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  int32_t width = 0, height = 0;
  if (!PictureSize(bytes, width, height) || static_cast<int64_t>(width) * height > MaxDecodedPicturePixels)
    return false;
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
