#include "Quadrivon.Clipboard.Fmx.hpp"

#include <span>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"

namespace Quadrivon::Fmx {

using namespace Frontend;

TClipBlock TQuadrivonClipboard::FClip;
bool TQuadrivonClipboard::FHasInternal = false;
std::u16string TQuadrivonClipboard::FLastOsText;
TClipboardRefusal TQuadrivonClipboard::FLastRefusal = crNone;
TCellRange TQuadrivonClipboard::FLastPasted;

namespace {

// The clipboard's picture as PNG bytes with the size its header declares.
bool TryGetOsPicture(TPastedPicture& APicture) {
  if (!Platform::Clipboard().TryGetData(Platform::ClipboardFormatPng, APicture.Png)) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(APicture.Png.data()), APicture.Png.size());
  return PictureSize(bytes, APicture.Width, APicture.Height) && APicture.Width > 0 && APicture.Height > 0;
}

}  // namespace

class TQuadrivonClipboard::TSource final : public Frontend::TPasteSource {
 public:
  const TClipBlock* InternalClip() override {
    SyncInternalWithOsClipboard();
    return HasInternalClip() ? &FClip : nullptr;
  }
  bool TryGetHtml(std::u16string& AHtml) override { return TryGetHtmlFromClipboard(AHtml); }
  bool TryGetPicture(TPastedPicture& APicture) override { return TryGetOsPicture(APicture); }
  bool TryGetText(std::u16string& AText) override {
    AText = GetClipboardText();
    return !AText.empty();
  }
};

void TQuadrivonClipboard::ClearInternal() {
  FHasInternal = false;
  FClip = {};
  FLastOsText.clear();
}

void TQuadrivonClipboard::SyncInternalWithOsClipboard() {
  if (!FHasInternal) return;
  Platform::TClipboard& clipboard = Platform::Clipboard();
  std::u16string text;
  const bool hasText = clipboard.TryGetText(text);
  // A picture copied since (with no text beside it), or another program's text.
  if (!hasText && clipboard.HasFormat(Platform::ClipboardFormatPng)) {
    ClearInternal();
    return;
  }
  if (text != FLastOsText) ClearInternal();
}

std::u16string TQuadrivonClipboard::GetClipboardText() {
  std::u16string text;
  Platform::Clipboard().TryGetText(text);
  return text;
}

void TQuadrivonClipboard::CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment) {
  ClearInternal();
  CopyTextAndHtmlToClipboard(APlainText, AHtmlFragment);
}

bool TQuadrivonClipboard::TryGetHtmlFragment(std::u16string& AHtml) {
  AHtml.clear();
  return TryGetHtmlFromClipboard(AHtml);
}

bool TQuadrivonClipboard::CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                        const TQuadrivonStyleSheet* AStyleSheet) {
  FLastRefusal = crNothingToDo;
  if (!AWorkbook || !ASheet || !ASelection) return false;
  TClipboardCopy copy;
  FLastRefusal = BuildClipboardCopy(*AWorkbook, *ASheet, *ASelection, AStyleSheet, copy);
  if (FLastRefusal != crNone) return false;
  FClip = std::move(copy.Block);
  FHasInternal = true;
  CopyTextAndHtmlDataToClipboard(copy.Plain, std::move(copy.HtmlData));
  FLastOsText = std::move(copy.Plain);
  return true;
}

bool TQuadrivonClipboard::PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                           TQuadrivonPasteMode AMode, const TPastePermissions& APermissions) {
  FLastPasted = {};
  TSource source;
  const TPasteResult result = Frontend::PasteToSelection(AWorkbook, ASheet, ASelection, AMode, source, APermissions);
  FLastRefusal = result.Refusal;
  if (result.Refusal != crNone) return false;
  FLastPasted = result.Range;
  if (result.PictureAdded) ClearInternal();
  return true;
}

bool TQuadrivonClipboard::TryPasteOsImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ATargetCol,
                                          int32_t ATargetRow) {
  if (!AWorkbook || !ASheet) return false;
  TPastedPicture picture;
  return TryGetOsPicture(picture) && AddPastedPicture(AWorkbook, ASheet, ATargetCol, ATargetRow, picture);
}

}  // namespace Quadrivon::Fmx
