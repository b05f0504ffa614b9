#include "Quadrivon.Clipboard.hpp"

#include <algorithm>
#include <cstdio>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Dialogs.hpp"

namespace Quadrivon::Vcl {

// The internal copy's records, the refusals and the paste rules.
using namespace Frontend;

TClipBlock TQuadrivonClipboard::FClip;
bool TQuadrivonClipboard::FHasInternal = false;
std::u16string TQuadrivonClipboard::FLastOsText;
TClipboardRefusal TQuadrivonClipboard::FLastRefusal = crNone;
TCellRange TQuadrivonClipboard::FLastPasted;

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

}  // namespace

bool TQuadrivonClipboard::Refuse(TClipboardRefusal AReason) {
  FLastRefusal = AReason;
  if (AReason == crProtected) ::Vcl::MessageDlg(ProtectedMessage, ::Vcl::mtWarning, ::Vcl::MsgButtons({::Vcl::mbOK}));
  return false;
}

void TQuadrivonClipboard::ClearInternal() {
  FHasInternal = false;
  FClip = {};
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
      if (clip.Value.Kind == cvkFormula) plain += clip.Value.Formula.View();
      else plain += display;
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
  FClip.Formats = std::move(formats);
  FClip.Cells = std::move(buffer);
  FClip.Extras = std::move(extras);
  FClip.Rows = static_cast<int32_t>(rows);
  FClip.Cols = static_cast<int32_t>(cols);
  FHasInternal = true;
  CopyTextAndHtmlDataToClipboard(plain, html.Finish(true));
  FLastOsText = std::move(plain);
  return true;
}

namespace {

// The clipboard's picture as PNG bytes with its size in pixels: a PNG as it is (read only for its
// size), else a bitmap converted to PNG. False when neither is there or readable.
bool TryGetClipboardPng(TPastedPicture& APicture) {
  Platform::TClipboard& clipboard = Platform::Clipboard();
  if (clipboard.TryGetData(Platform::ClipboardFormatPng, APicture.Png)) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(APicture.Png.data()), APicture.Png.size());
    if (PictureSize(bytes, APicture.Width, APicture.Height) &&
        static_cast<int64_t>(APicture.Width) * APicture.Height <= MaxDecodedPicturePixels)
      return true;
  }
  std::string dib;
  if (!clipboard.TryGetData(Platform::ClipboardFormatDib, dib)) return false;
  const std::string bmp = Platform::BmpFileFromDib(dib);
  cairo_surface_t* surface =
      DecodePictureSurface(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size()));
  if (!surface) return false;
  APicture.Width = cairo_image_surface_get_width(surface);
  APicture.Height = cairo_image_surface_get_height(surface);
  APicture.Png = EncodePng(surface);
  cairo_surface_destroy(surface);
  return !APicture.Png.empty() && APicture.Width > 0 && APicture.Height > 0;
}

}  // namespace

// The paste rules' view of the clipboard: the internal copy while the clipboard still holds it,
// then HTML, a picture, text.
class TQuadrivonClipboard::TPasteSource final : public Frontend::TPasteSource {
 public:
  const TClipBlock* InternalClip() override {
    SyncInternalWithOsClipboard();
    return HasInternalClip() ? &FClip : nullptr;
  }
  bool TryGetHtml(std::u16string& AHtml) override { return TryGetHtmlFromClipboard(AHtml); }
  bool TryGetPicture(TPastedPicture& APicture) override { return TryGetClipboardPng(APicture); }
  bool TryGetText(std::u16string& AText) override { return Platform::Clipboard().TryGetText(AText); }
};

bool TQuadrivonClipboard::PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                           TQuadrivonPasteMode AMode) {
  FLastRefusal = crNone;
  FLastPasted = {};
  TPasteSource source;
  const TPasteResult result = Frontend::PasteToSelection(AWorkbook, ASheet, ASelection, AMode, source);
  if (result.Refusal != crNone) return Refuse(result.Refusal);
  FLastPasted = result.Range;
  if (result.PictureAdded) ClearInternal();
  return true;
}

bool TryPasteClipboardImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
  if (!AWorkbook || !ASheet) return false;
  TPastedPicture picture;
  return TryGetClipboardPng(picture) && AddPastedPicture(AWorkbook, ASheet, ACol, ARow, picture);
}

}  // namespace Quadrivon::Vcl
