/*
 * Turns transcript items into headed text entries in one memo. SetTranscript hooks the change
 * event, and TranscriptChanged then either appends to the memo or falls back to Rebuild. FShown
 * and FLastEntry describe what the memo holds; both paths must keep them in step with its text,
 * because the append test relies on them.
 */
#include "Quadrivon.AI.Chat.View.Fmx.hpp"

namespace Quadrivon::Fmx {

TQuadrivonAIChatViewFmx::TQuadrivonAIChatViewFmx(::Fmx::TComponent* AOwner) : TLayout(AOwner) {
  FMemo = new ::Fmx::TMemo(this);
  FMemo->SetParent(this);
  FMemo->SetAlign(::Fmx::TAlignLayout::Client);
  FMemo->ReadOnly = true;
  FMemo->WordWrap = true;
  FMemo->SetMargins({4, 0, 4, 0});
}

TQuadrivonAIChatViewFmx::~TQuadrivonAIChatViewFmx() {
  // The transcript is not owned but is used here, so it must still exist or have been replaced
  // through SetTranscript before.
  if (FTranscript) FTranscript->OnChanged = nullptr;
}

void TQuadrivonAIChatViewFmx::SetTranscript(TQuadrivonAIChatTranscript* AValue) {
  if (AValue == FTranscript) return;
  if (FTranscript) FTranscript->OnChanged = nullptr;
  FTranscript = AValue;
  if (FTranscript) FTranscript->OnChanged = [this](Quadrivon::TObject*) { TranscriptChanged(); };
  // Also runs for null, which empties the memo.
  Rebuild();
}

std::u16string TQuadrivonAIChatViewFmx::EntryText(const TQuadrivonAIChatItem& AItem) {
  switch (AItem.Kind) {
    case cikUser: return u"You\r\n" + AItem.Text;
    case cikAssistant: return u"Assistant\r\n" + AItem.Text;
    case cikTool: {
      const char16_t* state = AItem.ToolState == ctsRunning  ? u"running"
                              : AItem.ToolState == ctsDenied ? u"denied"
                              : AItem.ToolState == ctsFailed ? u"failed"
                                                             : u"done";
      return u"Tool - " + AItem.ToolName + u" [" + state + u"]\r\n" + AItem.ArgumentsJson + u"\r\n" + AItem.ResultText;
    }
    case cikError: return u"Error\r\n" + AItem.Text;
    case cikStatus: {
      if (AItem.ProgressIndeterminate) return u"Working\u2026\r\n" + AItem.Text;
      const std::string percent = std::to_string(AItem.ProgressPercent);
      return u"Working - " + std::u16string(percent.begin(), percent.end()) + u"%\r\n" + AItem.Text;
    }
    default: return u"System\r\n" + AItem.Text;
  }
}

void TQuadrivonAIChatViewFmx::TranscriptChanged() {
  if (!FMemo || !FTranscript) {
    Rebuild();
    return;
  }
  // Only the last item changed, and only by text added at its end: extend the memo's text.
  const int32_t count = FTranscript->Count();
  // A different count means items came or went, which only Rebuild handles.
  if (count > 0 && static_cast<int32_t>(FShown.size()) == count) {
    bool othersSame = true;
    for (int32_t i = 0; i + 1 < count && othersSame; ++i) {
      const TQuadrivonAIChatItem* item = FTranscript->Items(i);
      othersSame =
          FShown[static_cast<size_t>(i)].Item == item && FShown[static_cast<size_t>(i)].Version == item->Version;
    }
    TShown& last = FShown.back();
    const TQuadrivonAIChatItem* item = FTranscript->Items(count - 1);
    if (othersSame && last.Item == item) {
      if (last.Version == item->Version) return;
      std::u16string entry = EntryText(*item);
      // Appending is right only if the old entry is a prefix of the new one: "Assistant\r\nHel" to
      // "Assistant\r\nHello" adds "lo". A changed heading, such as a tool going from running to
      // done, fails the test. The length test makes sure the memo still ends exactly where the
      // last entry did.
      if (entry.size() >= FLastEntry.size() && entry.compare(0, FLastEntry.size(), FLastEntry) == 0 &&
          FMemo->Text().size() == last.Start + FLastEntry.size()) {
        FMemo->SetText(FMemo->Text() + entry.substr(FLastEntry.size()));
        last.Version = item->Version;
        FLastEntry = std::move(entry);
        return;
      }
    }
  }
  Rebuild();
}

void TQuadrivonAIChatViewFmx::Rebuild() {
  if (!FMemo) return;
  FShown.clear();
  FLastEntry.clear();
  std::u16string text;
  if (FTranscript) {
    for (int32_t i = 0; i < FTranscript->Count(); ++i) {
      const TQuadrivonAIChatItem* item = FTranscript->Items(i);
      if (!text.empty() || i > 0) text += u"\r\n\r\n";
      FLastEntry = EntryText(*item);
      // The start is taken after the separator has been added: if the first entry is "You\r\nHi"
      // with 7 characters, the second one starts at 7 + 4 = 11.
      FShown.push_back({item, item->Version, text.size()});
      text += FLastEntry;
    }
  }
  // SetText leaves the caret, and so the view, at the end of the text.
  FMemo->SetText(text);
}

}  // namespace Quadrivon::Fmx
