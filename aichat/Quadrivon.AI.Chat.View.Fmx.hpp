#pragma once
// TQuadrivonAIChatViewFmx: the FireMonkey chat transcript view, the transcript as plain text in a
// read-only memo (no cards, colours or Markdown). Each item is an entry: a heading line ("You",
// "Assistant", "Tool - name [state]", "Error", "Working…" or "Working - n%", "System") and its
// text, entries separated by an empty line. Every change of the transcript shows the end of the
// conversation. When only the last item changed (a streamed piece), the memo's text is extended
// instead of rebuilt; entries of unchanged items are kept from the last rebuild.
//
// The view never owns its transcript; it clears the transcript's change event when another one is
// set and when it goes, so a transcript that outlives it never calls into it. UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "FMX.Layouts.hpp"
#include "FMX.Memo.hpp"
#include "Quadrivon.AI.Chat.Model.hpp"

namespace Quadrivon::Fmx {

class TQuadrivonAIChatViewFmx : public ::Fmx::TLayout {
 public:
  explicit TQuadrivonAIChatViewFmx(::Fmx::TComponent* AOwner);
  ~TQuadrivonAIChatViewFmx() override;

  TQuadrivonAIChatTranscript* Transcript() const noexcept { return FTranscript; }
  void SetTranscript(TQuadrivonAIChatTranscript* AValue);
  ::Fmx::TMemo* Memo() const noexcept { return FMemo; }
  // Shows the transcript again from its items.
  void Rebuild();
  // The entry an item contributes (without the separating empty line).
  static std::u16string EntryText(const TQuadrivonAIChatItem& AItem);

 private:
  void TranscriptChanged();
  struct TShown {
    const TQuadrivonAIChatItem* Item = nullptr;
    uint64_t Version = 0;
    size_t Start = 0;  // where the entry begins in the memo's text
  };
  ::Fmx::TMemo* FMemo = nullptr;
  TQuadrivonAIChatTranscript* FTranscript = nullptr;
  std::vector<TShown> FShown;
  std::u16string FLastEntry;
};

}  // namespace Quadrivon::Fmx
