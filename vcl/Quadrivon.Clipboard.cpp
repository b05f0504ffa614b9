/*
 * Copies selected cells to the system clipboard while keeping the cells themselves in static
 * fields, and pastes from whichever of the two is current. CopySelection lets the shared code
 * build the block and its texts, writes the texts and then marks the clipboard's content; that
 * mark later decides whether the kept block may still be used. PasteToSelection hands the shared
 * rules a TPasteSource, which they ask for the possible contents. Both report failures through
 * Refuse.
 */
#include "Quadrivon.Clipboard.hpp"

#include <algorithm>
#include <cstdio>

#include "Quadrivon.Frontend.Copy.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Dialogs.hpp"

namespace Quadrivon::Vcl {

// The internal copy's records, the refusals and the paste rules.

Frontend::TClipBlock TQuadrivonClipboard::FClip;
bool TQuadrivonClipboard::FHasInternal = false;
std::u16string TQuadrivonClipboard::FLastOsText;
Platform::TClipboard::TCopyMark TQuadrivonClipboard::FClipMark;
TClipboardRefusal TQuadrivonClipboard::FLastRefusal = Frontend::crNone;
TCellRange TQuadrivonClipboard::FLastPasted;

// Records the reason for LastRefusal and shows a message only if the reason has a text. The result
// is false so that callers can return it directly.
bool TQuadrivonClipboard::Refuse(TClipboardRefusal AReason) {
  FLastRefusal = AReason;
  if (const Frontend::TPasteRefusalNotice notice = Frontend::PasteRefusalNotice(AReason); !notice.Text.empty())
    ::Vcl::MessageDlg(notice.Text, notice.Error ? ::Vcl::mtError : ::Vcl::mtWarning, ::Vcl::MsgButtons({::Vcl::mbOK}));
  return false;
}

// Drops the block, its text and its mark together, since they describe one copy. The last refusal
// and the last pasted range stay, as they tell about the last operation and not about the copy.
void TQuadrivonClipboard::ClearInternal() {
  FHasInternal = false;
  FClip = {};
  FLastOsText.clear();
  FClipMark = {};
}

// The cells are dropped before the new content is written: the mark also accepts the same text
// copied again, so cells left here could be pasted in place of a fragment with equal plain text.
void TQuadrivonClipboard::CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment) {
  ClearInternal();
  CopyTextAndHtmlToClipboard(APlainText, AHtmlFragment);
}

std::u16string TQuadrivonClipboard::LastHtml() {
  Platform::TClipboard& clipboard = Platform::Clipboard();
  std::string data;
  // The tests run from cheap to costly, and the data is read only once the mark shows that the
  // clipboard still holds this copy.
  if (!FHasInternal || !clipboard.Holds(FClipMark) ||
      !clipboard.TryGetData(Platform::ClipboardFormatHtml, data))
    return {};
  return Utf8ToUtf16(ExtractHtmlFragment(std::string_view(data)));
}

bool TQuadrivonClipboard::TryGetHtmlFragment(std::u16string& AHtml) { return TryGetHtmlFromClipboard(AHtml); }

void TQuadrivonClipboard::SyncInternalWithOsClipboard() {
  if (FHasInternal && !Platform::Clipboard().Holds(FClipMark)) ClearInternal();
}

bool TQuadrivonClipboard::CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                        const TQuadrivonStyleSheet* AStyleSheet) {
  // Each copy starts without a refusal, so LastRefusal never reports one from an earlier call.
  FLastRefusal = Frontend::crNone;
  if (!AWorkbook || !ASheet || !ASelection) return Refuse(Frontend::crNothingToDo);
  Frontend::TClipboardCopy copy;
  if (const TClipboardRefusal refusal =
          Frontend::BuildClipboardCopy(*AWorkbook, *ASheet, *ASelection, AStyleSheet, copy);
      refusal != Frontend::crNone)
    return Refuse(refusal);
  // Nothing is stored before this point, so a refused copy leaves the previous internal copy and
  // the clipboard as they were.
  FClip = std::move(copy.Block);
  FHasInternal = true;
  CopyTextAndHtmlDataToClipboard(copy.Plain, std::move(copy.HtmlData));
  // The mark must be taken after the texts are written. Taken earlier it would stand for the
  // previous content, and the next paste would throw the fresh block away.
  FClipMark = Platform::Clipboard().MarkContent();
  FLastOsText = std::move(copy.Plain);
  return true;
}

namespace {

// The clipboard's picture as PNG bytes with its size in pixels: a PNG as it is (read only for its
// size), else a bitmap converted to PNG. False when neither is there or readable.
bool TryGetClipboardPng(Frontend::TPastedPicture& APicture) {
  Platform::TClipboard& clipboard = Platform::Clipboard();
  if (clipboard.TryGetData(Platform::ClipboardFormatPng, APicture.Png)) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(APicture.Png.data()), APicture.Png.size());
    // The product is taken in 64 bits because 50000 by 50000 pixels is 2.5 billion, more than a
    // signed 32-bit number holds. A PNG that is unreadable or too large is not the end: the bitmap
    // is tried next.
    if (PictureSize(bytes, APicture.Width, APicture.Height) &&
        static_cast<int64_t>(APicture.Width) * APicture.Height <= MaxDecodedPicturePixels)
      return true;
  }
  std::string dib;
  if (!clipboard.TryGetData(Platform::ClipboardFormatDib, dib)) return false;
  // A clipboard DIB lacks the file header that BMP data starts with, so it is turned into a whole
  // BMP before decoding.
  const std::string bmp = Platform::BmpFileFromDib(dib);
  cairo_surface_t* surface =
      DecodePictureSurface(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size()));
  if (!surface) return false;
  // These replace whatever size a failed PNG attempt left behind. The surface is owned here, so
  // size and PNG are taken before it is destroyed.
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
  const Frontend::TClipBlock* InternalClip() override {
    // Synchronising first drops a block that no longer matches the clipboard. The pointer returned
    // goes to the static block and is good until the next copy or ClearInternal.
    SyncInternalWithOsClipboard();
    return HasInternalClip() ? &FClip : nullptr;
  }
  bool TryGetHtml(std::u16string& AHtml) override { return TryGetHtmlFromClipboard(AHtml); }
  bool TryGetPicture(Frontend::TPastedPicture& APicture) override { return TryGetClipboardPng(APicture); }
  bool TryGetText(std::u16string& AText) override { return Platform::Clipboard().TryGetText(AText); }
};

bool TQuadrivonClipboard::PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                           TQuadrivonPasteMode AMode) {
  FLastRefusal = Frontend::crNone;
  // Emptied before the attempt, so a refused paste cannot leave the range of an earlier one.
  FLastPasted = {};
  TPasteSource source;
  const Frontend::TPasteResult result = Frontend::PasteToSelection(AWorkbook, ASheet, ASelection, AMode, source);
  if (result.Refusal != Frontend::crNone) return Refuse(result.Refusal);
  FLastPasted = result.Range;
  // Once a picture has been pasted the kept cells are dropped, and the next paste goes by the
  // clipboard's own content.
  if (result.PictureAdded) ClearInternal();
  return true;
}

bool TryPasteClipboardImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
  // Unlike PasteToSelection, this function neither records a refusal nor shows a message; the
  // caller learns of a failure only from the result.
  if (!AWorkbook || !ASheet) return false;
  Frontend::TPastedPicture picture;
  return TryGetClipboardPng(picture) && Frontend::AddPastedPicture(AWorkbook, ASheet, ACol, ARow, picture);
}

}  // namespace Quadrivon::Vcl
