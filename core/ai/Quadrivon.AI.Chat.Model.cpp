/*
 * Keeps the list behind a chat panel and fills the theme presets. Every change to the list goes
 * the same way: the item gets the next version number, where one was touched, and then OnChanged
 * fires on the calling thread. A tool call first adds a running card, and its result later finds
 * that card by searching from the end. The presets share one helper that writes all theme fields.
 */
#include "Quadrivon.AI.Chat.Model.hpp"

#include <algorithm>
#include <stdexcept>

namespace Quadrivon {

namespace {

// Red goes into the lowest byte: Rgb(255, 64, 64) gives 0x004040FF.
constexpr uint32_t Rgb(uint32_t R, uint32_t G, uint32_t B) { return R | (G << 8) | (B << 16); }

bool StartsWithCi(std::u16string_view AText, std::u16string_view APrefix) { return StartsWithAscii(AText, APrefix); }

struct TPreset {
  uint32_t Colors[10];
};

// Colours are matched to fields by position alone, so a preset must list its ten values in the
// order of this table. Colours and fonts are all overwritten, so nothing of an earlier preset
// remains.
void Apply(TQuadrivonAIChatTheme& ATheme, const TPreset& APreset) {
  uint32_t* fields[] = {&ATheme.Background,     &ATheme.RoleYou,   &ATheme.RoleAgent, &ATheme.RoleTool,
                        &ATheme.RoleSystem,     &ATheme.RoleError, &ATheme.Body,      &ATheme.Code,
                        &ATheme.CardBackground, &ATheme.CardBorder};
  for (int i = 0; i < 10; ++i) *fields[i] = APreset.Colors[i];
  ATheme.UiFontName = u"Segoe UI";
  ATheme.UiFontSize = 9;
  ATheme.CodeFontName = u"Consolas";
  ATheme.CodeFontSize = 8;
}

}  // namespace

// ---- transcript ----

void TQuadrivonAIChatTranscript::Changed() {
  if (OnChanged) OnChanged(this);
}

// Frees the items, so pointers handed out earlier become invalid. The version counter runs on, so
// a later item never repeats the version of a removed one.
void TQuadrivonAIChatTranscript::Clear() {
  FItems.clear();
  Changed();
}

// The list holds owning pointers, so the returned address stays valid while the list grows, until
// the item itself is removed.
TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::Items(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FItems[static_cast<std::size_t>(AIndex)].get();
}

// The item is in the list before OnChanged fires, so a handler can already read it. The handler
// must leave the list as it is, because the returned pointer is taken from its end afterwards.
TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::Add(TQuadrivonAIChatItemKind AKind, std::u16string_view AText) {
  auto item = std::make_unique<TQuadrivonAIChatItem>();
  item->Kind = AKind;
  item->Text = std::u16string(AText);
  Touch(item.get());
  FItems.push_back(std::move(item));
  Changed();
  return FItems.back().get();
}

TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::AddSystem(std::u16string_view AText) { return Add(cikSystem, AText); }
TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::AddUser(std::u16string_view AText) { return Add(cikUser, AText); }
TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::AddAssistant(std::u16string_view AText) {
  return Add(cikAssistant, AText);
}
TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::AddError(std::u16string_view AText) { return Add(cikError, AText); }

TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::SetStatus(std::u16string_view AText, int32_t APercent,
                                                            bool AIndeterminate) {
  TQuadrivonAIChatItem* item = nullptr;
  // Only the last item is reused. Once a tool card follows a status, the next call appends a new
  // status item and leaves the old one in place.
  if (!FItems.empty() && FItems.back()->Kind == cikStatus) {
    item = FItems.back().get();
  } else {
    FItems.push_back(std::make_unique<TQuadrivonAIChatItem>());
    item = FItems.back().get();
    item->Kind = cikStatus;
  }
  item->Text = std::u16string(AText);
  // 130 is stored as 100 and -5 as 0.
  item->ProgressPercent = std::clamp<int32_t>(APercent, 0, 100);
  item->ProgressIndeterminate = AIndeterminate;
  Touch(item);
  Changed();
  return item;
}

void TQuadrivonAIChatTranscript::ClearStatus() {
  if (FItems.empty() || FItems.back()->Kind != cikStatus) return;
  FItems.pop_back();
  Changed();
}

TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::AddToolStart(const TQuadrivonAIToolCall& ACall) {
  auto item = std::make_unique<TQuadrivonAIChatItem>();
  item->Kind = cikTool;
  item->ToolName = ACall.Name;
  item->ToolCallId = ACall.Id;
  item->ArgumentsJson = ACall.ArgumentsJson;
  item->ToolState = ctsRunning;
  item->Expanded = false;
  Touch(item.get());
  FItems.push_back(std::move(item));
  Changed();
  return FItems.back().get();
}

TQuadrivonAIChatItem* TQuadrivonAIChatTranscript::FindRunningTool(std::u16string_view ACallId,
                                                                  std::u16string_view AName) const {
  // Searches from the newest item back, so of two running cards with the same name the later one
  // is found. When an id is given, the name is not compared at all.
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    TQuadrivonAIChatItem* item = it->get();
    if (item->Kind != cikTool || item->ToolState != ctsRunning) continue;
    if (!ACallId.empty() ? SameTextAscii(item->ToolCallId, ACallId) : SameTextAscii(item->ToolName, AName)) return item;
  }
  return nullptr;
}

void TQuadrivonAIChatTranscript::CompleteTool(const TQuadrivonAIToolCall& ACall, std::u16string_view AResult) {
  TQuadrivonAIChatItem* item = FindRunningTool(ACall.Id, ACall.Name);
  // A result without a running card still gets one. OnChanged then fires twice, first for the
  // running card and then for the completed one.
  if (!item) item = AddToolStart(ACall);
  item->ResultText = std::u16string(AResult);
  // The longer prefix must be tested first, because "Error:" also matches a rejected call and
  // would mark it as failed.
  if (StartsWithCi(AResult, u"Error: tool rejected")) item->ToolState = ctsDenied;
  else if (StartsWithCi(AResult, u"Error:")) item->ToolState = ctsFailed;
  else item->ToolState = ctsDone;
  Touch(item);
  Changed();
}

// Null is ignored without an event. Whether the item belongs to this transcript is not checked, so
// the caller must pass a pointer that is still in the list.
void TQuadrivonAIChatTranscript::ItemChanged(TQuadrivonAIChatItem* AItem) {
  if (!AItem) return;
  Touch(AItem);
  Changed();
}

// ---- theme ----

void TQuadrivonAIChatTheme::ApplyExcelLight() {
  // The first value is the background and the last the card border; Rgb(250, 248, 247) is stored
  // as 0x00F7F8FA.
  Apply(*this, {{Rgb(250, 248, 247), Rgb(40, 121, 184), Rgb(40, 143, 61), Rgb(102, 102, 102), Rgb(120, 120, 120),
                 Rgb(200, 40, 40), Rgb(34, 34, 34), Rgb(64, 58, 51), Rgb(255, 255, 255), Rgb(224, 218, 213)}});
}

void TQuadrivonAIChatTheme::ApplyExcelDark() {
  Apply(*this, {{Rgb(26, 26, 26), Rgb(80, 128, 208), Rgb(64, 192, 160), Rgb(144, 144, 144), Rgb(160, 160, 160),
                 Rgb(255, 64, 64), Rgb(208, 208, 208), Rgb(192, 192, 192), Rgb(42, 42, 42), Rgb(64, 64, 64)}});
}

void TQuadrivonAIChatTheme::ApplyExcelDarkGray() {
  Apply(*this, {{Rgb(68, 68, 68), Rgb(160, 192, 208), Rgb(144, 200, 160), Rgb(176, 176, 176), Rgb(192, 192, 192),
                 Rgb(255, 96, 96), Rgb(240, 240, 240), Rgb(232, 232, 232), Rgb(80, 80, 80), Rgb(104, 104, 104)}});
}

void TQuadrivonAIChatTheme::ApplyQuadrivonBrand() {
  Apply(*this, {{Rgb(244, 242, 240), Rgb(136, 120, 120), Rgb(104, 96, 96), Rgb(128, 128, 128), Rgb(152, 152, 152),
                 Rgb(192, 64, 64), Rgb(56, 56, 56), Rgb(80, 72, 72), Rgb(250, 250, 250), Rgb(200, 200, 200)}});
}

}  // namespace Quadrivon
