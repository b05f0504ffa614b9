/*
 * Moves cells, text, HTML and pictures between a workbook and the system clipboard, and keeps a
 * process-wide block of the last copied cells beside it. CopySelection has the shared front end
 * build the block and its text forms, writes the clipboard, then marks what it wrote.
 * PasteToSelection goes the other way: it hands the shared paste code a TSource, which is asked
 * for the block, HTML, a picture or text as needed. The static fields are the shared state, and
 * ClearInternal resets the block, its flag, its text and its mark together.
 */
#include "Quadrivon.Clipboard.Fmx.hpp"

#include <span>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Platform.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"

namespace Quadrivon::Fmx {

Frontend::TClipBlock TQuadrivonClipboard::FClip;
bool TQuadrivonClipboard::FHasInternal = false;
// Serves LastPlainText(); whether the block is still current is decided by FClipMark, not by
// comparing this text.
std::u16string TQuadrivonClipboard::FLastOsText;
Platform::TClipboard::TCopyMark TQuadrivonClipboard::FClipMark;
TClipboardRefusal TQuadrivonClipboard::FLastRefusal = Frontend::crNone;
TCellRange TQuadrivonClipboard::FLastPasted;

namespace {

// What the platform's clipboard service holds: a string, a bitmap or nothing.
::Fmx::TValue OsValue() {
  std::shared_ptr<::Fmx::IFMXClipboardService> service;
  ::Fmx::TPlatformServices* services = ::Fmx::TPlatformServices::Current();
  if (!services || !services->SupportsPlatformService(service)) return {};
  return service->GetClipboard();
}

// The clipboard's picture, a bitmap that is not empty, as PNG bytes with its size in pixels.
bool TryGetOsPicture(Frontend::TPastedPicture& APicture) {
  const std::shared_ptr<::Fmx::TBitmap> bitmap = OsValue().AsBitmap();
  if (!bitmap || bitmap->IsEmpty() || bitmap->Width() <= 0 || bitmap->Height() <= 0) return false;
  APicture.Width = bitmap->Width();
  APicture.Height = bitmap->Height();
  APicture.Png = bitmap->SaveToPngBytes();
  // An encoding that yields no bytes counts as no picture, although the sizes are already filled
  // in by then.
  return !APicture.Png.empty();
}

}  // namespace

class TQuadrivonClipboard::TSource final : public Frontend::TPasteSource {
 public:
  const Frontend::TClipBlock* InternalClip() override {
    // A stale block is dropped before the pointer is handed out. The pointer refers to the static
    // FClip, so ClearInternal must not run while the paste is still reading it.
    SyncInternalWithOsClipboard();
    return HasInternalClip() ? &FClip : nullptr;
  }
  bool TryGetHtml(std::u16string& AHtml) override { return TryGetHtmlFromClipboard(AHtml); }
  bool TryGetPicture(Frontend::TPastedPicture& APicture) override { return TryGetOsPicture(APicture); }
  bool TryGetText(std::u16string& AText) override {
    AText = GetClipboardText();
    return !AText.empty();
  }
};

void TQuadrivonClipboard::ClearInternal() {
  FHasInternal = false;
  FClip = {};
  FLastOsText.clear();
  FClipMark = {};
}

void TQuadrivonClipboard::SyncInternalWithOsClipboard() {
  if (FHasInternal && !Platform::Clipboard().Holds(FClipMark)) ClearInternal();
}

std::u16string TQuadrivonClipboard::GetClipboardText() { return OsValue().AsString(); }

void TQuadrivonClipboard::CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment) {
  // The explicit clear matters when the fragment's plain text equals that of the copied cells: the
  // mark could still hold, and the old cells would be pasted instead of the fragment.
  ClearInternal();
  CopyTextAndHtmlToClipboard(APlainText, AHtmlFragment);
}

bool TQuadrivonClipboard::TryGetHtmlFragment(std::u16string& AHtml) {
  AHtml.clear();
  return TryGetHtmlFromClipboard(AHtml);
}

bool TQuadrivonClipboard::CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                        const TQuadrivonStyleSheet* AStyleSheet) {
  // Set ahead of the argument test, so a call with a missing argument also leaves a reason behind.
  FLastRefusal = Frontend::crNothingToDo;
  if (!AWorkbook || !ASheet || !ASelection) return false;
  Frontend::TClipboardCopy copy;
  FLastRefusal = Frontend::BuildClipboardCopy(*AWorkbook, *ASheet, *ASelection, AStyleSheet, copy);
  if (FLastRefusal != Frontend::crNone) return false;
  // The earlier block is replaced only once the new one has been built, so a refused copy leaves
  // both it and the clipboard as they were.
  FClip = std::move(copy.Block);
  FHasInternal = true;
  CopyTextAndHtmlDataToClipboard(copy.Plain, std::move(copy.HtmlData));
  // The mark is taken after the write; taken earlier it would describe the previous content, and
  // the next paste would drop the new block.
  FClipMark = Platform::Clipboard().MarkContent();
  FLastOsText = std::move(copy.Plain);
  return true;
}

bool TQuadrivonClipboard::PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                                           TQuadrivonPasteMode AMode, const Frontend::TPastePermissions& APermissions) {
  // Reset first, so that after a refusal LastPastedRange() does not answer with the range of an
  // earlier paste.
  FLastPasted = {};
  TSource source;
  const Frontend::TPasteResult result =
      Frontend::PasteToSelection(AWorkbook, ASheet, ASelection, AMode, source, APermissions);
  FLastRefusal = result.Refusal;
  if (result.Refusal != Frontend::crNone) {
    // A refusal whose notice has no text stays silent and is seen through LastRefusal() alone.
    if (const Frontend::TPasteRefusalNotice notice = Frontend::PasteRefusalNotice(result.Refusal); !notice.Text.empty())
      ::Fmx::TDialogServiceSync::MessageDialog(notice.Text, notice.Error ? ::Fmx::mtError : ::Fmx::mtWarning,
                                               ::Fmx::mbOKOnly, ::Fmx::mbOK);
    return false;
  }
  FLastPasted = result.Range;
  // A pasted picture ends the life of the internal block, while pasted cells leave it in place to
  // be pasted again.
  if (result.PictureAdded) ClearInternal();
  return true;
}

bool TQuadrivonClipboard::TryPasteOsImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ATargetCol,
                                          int32_t ATargetRow) {
  if (!AWorkbook || !ASheet) return false;
  Frontend::TPastedPicture picture;
  return TryGetOsPicture(picture) && Frontend::AddPastedPicture(AWorkbook, ASheet, ATargetCol, ATargetRow, picture);
}

}  // namespace Quadrivon::Fmx
