#pragma once
// TQuadrivonAIChatView: the control in which the user reads the conversation with the assistant.
// A custom-painted stack of rounded cards, one per transcript item (an accent stripe, a bold
// header naming the speaker or the tool and its state, the text in the chat panels' small
// Markdown; a status card also shows a progress bar), scrolled with a TQuadrivonScrollBar, the
// wheel and the keys. The user selects text with the mouse (a double click takes a whole card),
// copies with Ctrl+C, Ctrl+A or the context menu, and opens or closes a tool card by clicking its
// marker at the right.
//
// Layout. Each card is laid out once per item version and width: the layout records every placed
// piece of text (the hit map, relative to the card) and the card's plain text, and painting
// replays it for the visible cards only, so a change re-measures just the cards that changed and
// a streamed token costs one card. The layout always ends: at any width at least one character is
// placed on a line, and a card shows at most MaxCardChars characters of its text.
//
// The transcript is shared: the view creates one of its own, and an application may hand it
// another; the view never frees a transcript someone else still holds, and unhooks its change
// event from every transcript it lets go. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.AI.Chat.Markdown.hpp"
#include "Quadrivon.AI.Chat.Model.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.Graphics.hpp"

namespace Vcl {
class TPopupMenu;
class TMenuItem;
}  // namespace Vcl

namespace Quadrivon::Vcl {

class TQuadrivonScrollBar;

// One placed piece of text: a header line or a wrapped piece of a run.
struct TQuadrivonAIChatHit {
  int32_t ItemIndex = 0;
  std::u16string Text;    // as placed, never empty
  int32_t ContentY = 0;   // top in content coordinates (client Y = ContentY - scroll position)
  int32_t Left = 0;       // client X
  int32_t Width = 1;      // in the font it was placed with, at least 1
  int32_t Height = 1;     // its line height, at least 1
  int32_t CharStart = 1;  // 1-based position of its first character in the plain text
};

// Blends A toward B by APercent (0..100) channel by channel, truncating toward zero.
::Vcl::TColor QuadrivonAIBlendColor(::Vcl::TColor A, ::Vcl::TColor B, int32_t APercent) noexcept;

class TQuadrivonAIChatView : public ::Vcl::TCustomControl {
 public:
  // Characters of one card's text that are laid out; the rest is summarised in a closing line.
  static constexpr std::size_t MaxCardChars = 65536;
  static constexpr int32_t Pad = 10;
  static constexpr int32_t ScrollBarWidth = 14;
  // Pixels of one line step (arrow keys, the scroll bar's arrows and its units).
  static constexpr int32_t LineStep = 24;
  // The selection highlight.
  static constexpr ::Vcl::TColor SelectionColor = 0xFFD6B4;  // RGB(180,214,255)

  explicit TQuadrivonAIChatView(::Vcl::TComponent* AOwner);
  ~TQuadrivonAIChatView() override;

  // Colours and fonts of the theme; null is ignored, an empty font name or a size of 0 keeps the
  // current one.
  void ApplyTheme(const TQuadrivonAIChatTheme* ATheme);
  void ScrollToEnd();
  void CopyAllToClipboard();

  TQuadrivonAIChatTranscript* Transcript() const noexcept { return FTranscript.get(); }
  const std::shared_ptr<TQuadrivonAIChatTranscript>& SharedTranscript() const noexcept { return FTranscript; }
  // Another transcript (null: none). The previous one is unhooked; it lives on as long as someone
  // else holds it.
  void SetTranscript(std::shared_ptr<TQuadrivonAIChatTranscript> ATranscript);

  // ---- geometry, for the application and tests ----
  int32_t ScrollPos() const noexcept { return FScrollPos; }
  int32_t ContentHeight() const noexcept { return FContentHeight; }
  int32_t MaxScrollPos() const noexcept;
  void SetScrollPosClamped(int32_t APos);
  int32_t ItemCount() const noexcept { return static_cast<int32_t>(FCards.size()); }
  int32_t ItemHeight(int32_t AIndex) const;
  // Client Y of a card's top; -1 past the cards.
  int32_t ItemTop(int32_t AIndex) const;
  int32_t HitTestItem(int32_t AY) const;
  // The width the cards are laid out for: the client width without the scroll bar.
  int32_t ViewWidth() const noexcept;
  TQuadrivonScrollBar* ScrollBar() const noexcept { return FScrollBar; }
  ::Vcl::TPopupMenu* PopupMenu() const noexcept { return FPopup; }
  // The height of the header font's "Ag": a collapsed tool card is this + 20 high.
  int32_t HeaderHeight();
  // How many cards were laid out since the view was made, and how many the last paint drew.
  int64_t LayoutCount() const noexcept { return FLayoutCount; }
  int32_t PaintedCards() const noexcept { return FPaintedCards; }

  // ---- text, selection, copying ----
  const std::u16string& PlainText();
  const std::vector<TQuadrivonAIChatHit>& Hits();
  std::u16string GetCardText(int32_t AIndex);
  int32_t HitTestChar(int32_t AX, int32_t AY);
  int32_t SelLo() const noexcept { return std::min(FSelAnchor, FSelCaret); }
  int32_t SelHi() const noexcept { return std::max(FSelAnchor, FSelCaret); }
  bool HasSelection() const noexcept { return SelLo() < SelHi(); }
  bool Selecting() const noexcept { return FSelecting; }
  void ClearSelection();
  void SelectAll();
  void SelectCard(int32_t AIndex);
  std::u16string GetSelectedText();
  void CopySelectionToClipboard();
  void CopyCardAt(int32_t AY);
  // CR LF, lone CR and LF all become CR LF; trailing line breaks are dropped.
  static std::u16string ClipboardText(std::u16string_view AText);

  void MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  bool DoMouseWheel(::Vcl::TShiftState AShift, int32_t ADelta, ::Vcl::TPoint AMousePos) override;
  void KeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) override;
  uint32_t GetDialogCode(uint16_t AKey) override;
  void MouseCaptureLost() override;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  // A piece as the layout placed it, relative to its card.
  struct TPiece {
    std::u16string Text;
    int32_t X = 0, Y = 0, Width = 1, Height = 1;
    uint8_t Style = 0;  // TQuadrivonMDStyle, or PieceHeader
    ::Vcl::TColor Color = 0;
    int32_t CharStart = 0;  // 0-based offset in the card's plain text
  };
  static constexpr uint8_t PieceHeader = 200;
  struct TCard {
    // What the layout was made from.
    const TQuadrivonAIChatItem* Item = nullptr;
    uint64_t Version = 0;
    int32_t Width = -1;
    std::size_t TextSize = 0, ArgumentsSize = 0, ResultSize = 0;
    uint8_t Kind = 0, State = 0;
    bool Expanded = false, Indeterminate = false;
    int32_t Percent = 0;
    // The layout.
    int32_t Height = 0;
    std::vector<TPiece> Pieces;
    std::u16string Plain;
  };

  void Relayout(bool AForce);
  bool CardCurrent(const TCard& ACard, const TQuadrivonAIChatItem& AItem, int32_t AWidth) const noexcept;
  void LayoutCard(TCard& ACard, const TQuadrivonAIChatItem& AItem, int32_t AWidth);
  int32_t LayoutMarkdown(TCard& ACard, std::u16string_view AText, int32_t AX, int32_t AY, int32_t ARight,
                         ::Vcl::TColor AColor);
  void Emit(TCard& ACard, std::u16string_view AText, int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight,
            uint8_t AStyle, ::Vcl::TColor AColor);
  void ApplyRunFont(::Vcl::TCanvas& ACanvas, uint8_t AStyle, ::Vcl::TColor AColor);
  int32_t LineHeight(uint8_t AStyle);
  std::size_t FitPrefix(::Vcl::TCanvas& ACanvas, std::u16string_view AText, int32_t AMaxWidth);
  std::u16string HeaderText(const TQuadrivonAIChatItem& AItem) const;
  std::u16string BodyText(const TQuadrivonAIChatItem& AItem) const;
  ::Vcl::TColor BubbleColorFor(const TQuadrivonAIChatItem& AItem) const noexcept;
  ::Vcl::TColor AccentFor(const TQuadrivonAIChatItem& AItem) const noexcept;
  void RebuildBubbleColors();
  void DrawCard(::Vcl::TCanvas& ACanvas, int32_t AIndex, const ::Vcl::TRect& ARect);
  void DrawSelection(::Vcl::TCanvas& ACanvas, int32_t AFirst, int32_t ALast);
  void EnsureText();
  void UpdateScrollRange();
  void TranscriptChanged();
  void Hook();
  void Unhook();
  void PopupCopyClick();
  void SetClipboard(std::u16string_view AText);

  std::shared_ptr<TQuadrivonAIChatTranscript> FTranscript;
  std::vector<TCard> FCards;
  std::vector<int32_t> FTops;  // content Y of each card's top
  int32_t FScrollPos = 0;
  int32_t FContentHeight = 0;
  // The whole plain text and the hit map, assembled from the cards when asked for.
  bool FTextValid = false;
  std::u16string FPlainText;
  std::vector<TQuadrivonAIChatHit> FHits;
  std::vector<int32_t> FItemCharLo, FItemCharHi;
  int32_t FSelAnchor = 0, FSelCaret = 0;
  bool FSelecting = false;

  ::Vcl::TColor FRoleYou = 0, FRoleAgent = 0, FRoleTool = 0, FRoleSystem = 0, FRoleError = 0;
  ::Vcl::TColor FBody = 0, FCode = 0, FCardBg = 0, FCardBorder = 0;
  ::Vcl::TColor FUserBubble = 0, FAgentBubble = 0, FSystemBubble = 0, FErrorBubble = 0, FToolBubble = 0;
  std::u16string FUiFontName = u"Segoe UI";
  int32_t FUiFontSize = 9;
  std::u16string FCodeFontName = u"Consolas";
  int32_t FCodeFontSize = 8;
  int32_t FLineHeights[6] = {0, 0, 0, 0, 0, 0};  // by style, 0 until measured; [5] the header font

  TQuadrivonScrollBar* FScrollBar = nullptr;
  ::Vcl::TPopupMenu* FPopup = nullptr;
  ::Vcl::TMenuItem* FMiCopy = nullptr;
  ::Vcl::TMenuItem* FMiCopyAll = nullptr;
  int64_t FLayoutCount = 0;
  int32_t FPaintedCards = 0;
  bool FSyncingBar = false;
};

}  // namespace Quadrivon::Vcl
