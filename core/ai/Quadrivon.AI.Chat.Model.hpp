#pragma once
// What a chat panel shows, free of any toolkit: the transcript (user and assistant texts,
// system notes, errors, one live status line, tool-call cards going from running to done,
// denied or failed) and the chat theme's colours and fonts with four presets.
// Used on the main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.AI.Types.hpp"

namespace Quadrivon {

enum TQuadrivonAIChatItemKind : uint8_t {
  cikSystem = 0,
  cikUser = 1,
  cikAssistant = 2,
  cikTool = 3,
  cikError = 4,
  cikStatus = 5
};
enum TQuadrivonAIChatToolState : uint8_t { ctsRunning = 0, ctsDone = 1, ctsDenied = 2, ctsFailed = 3 };

// Plain fields; the transcript owns its items.
class TQuadrivonAIChatItem {
 public:
  TQuadrivonAIChatItemKind Kind = cikSystem;
  std::u16string Text;
  std::u16string ToolName;
  std::u16string ToolCallId;
  std::u16string ArgumentsJson;
  std::u16string ResultText;
  TQuadrivonAIChatToolState ToolState = ctsRunning;
  bool Expanded = false;  // stored for the panel only
  int32_t ProgressPercent = 0;
  bool ProgressIndeterminate = false;
  // Raised by the transcript on every change it makes to the item, so that a panel re-measures
  // only the items that changed; whoever edits the fields directly calls ItemChanged.
  uint64_t Version = 0;
};

using TQuadrivonAIChatTranscriptChangeEvent = TNotifyEvent;

// At most one status item is live, and only as the last item; a status item that is no
// longer last stays as an ordinary entry. Every change fires OnChanged.
class TQuadrivonAIChatTranscript : public TObject {
 public:
  TQuadrivonAIChatTranscriptChangeEvent OnChanged;

  void Clear();
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Raises std::out_of_range for an index outside the list.
  TQuadrivonAIChatItem* Items(int32_t AIndex) const;

  TQuadrivonAIChatItem* AddSystem(std::u16string_view AText);
  TQuadrivonAIChatItem* AddUser(std::u16string_view AText);
  TQuadrivonAIChatItem* AddAssistant(std::u16string_view AText);
  TQuadrivonAIChatItem* AddError(std::u16string_view AText);
  // Updates the live status item or appends one; the percentage is clamped to 0..100.
  TQuadrivonAIChatItem* SetStatus(std::u16string_view AText, int32_t APercent, bool AIndeterminate);
  // Removes the status item only while it is last (no event otherwise).
  void ClearStatus();
  TQuadrivonAIChatItem* AddToolStart(const TQuadrivonAIToolCall& ACall);
  // The newest running tool item: by call id when ACallId is not empty, else by tool name
  // (both without regard to case). Null when none matches.
  TQuadrivonAIChatItem* FindRunningTool(std::u16string_view ACallId, std::u16string_view AName) const;
  // Completes the matching running card, or a new one: denied for "Error: tool rejected...",
  // failed for any other "Error:...", done otherwise.
  void CompleteTool(const TQuadrivonAIToolCall& ACall, std::u16string_view AResult);
  // After the item's fields were changed directly (a streamed piece appended to its text): a new
  // version, and OnChanged.
  void ItemChanged(TQuadrivonAIChatItem* AItem);

 private:
  std::vector<std::unique_ptr<TQuadrivonAIChatItem>> FItems;

  uint64_t FNextVersion = 0;

  TQuadrivonAIChatItem* Add(TQuadrivonAIChatItemKind AKind, std::u16string_view AText);
  void Touch(TQuadrivonAIChatItem* AItem) noexcept { AItem->Version = ++FNextVersion; }
  void Changed();
};

// Colours are 0x00BBGGRR, font sizes in points.
class TQuadrivonAIChatTheme {
 public:
  uint32_t Background = 0;
  uint32_t RoleYou = 0;
  uint32_t RoleAgent = 0;
  uint32_t RoleTool = 0;
  uint32_t RoleSystem = 0;
  uint32_t RoleError = 0;
  uint32_t Body = 0;
  uint32_t Code = 0;
  uint32_t CardBackground = 0;
  uint32_t CardBorder = 0;
  std::u16string UiFontName;
  float UiFontSize = 0;
  std::u16string CodeFontName;
  float CodeFontSize = 0;

  TQuadrivonAIChatTheme() { ApplyExcelLight(); }
  void ApplyExcelLight();
  void ApplyExcelDark();
  void ApplyExcelDarkGray();
  void ApplyQuadrivonBrand();
};

}  // namespace Quadrivon
