// The chat transcript view: card layout with a per-card cache, painting of the visible cards,
// scrolling, the hit map, selection and copying.

#include "Quadrivon.AI.Chat.View.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.ScrollBar.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Menus.hpp"

namespace Quadrivon::Vcl {

using ::Vcl::TCanvas;
using ::Vcl::TColor;
using ::Vcl::TRect;

namespace {

// A card background of this value counts as not set; RebuildBubbleColors then mixes the light tool
// bubble from a fixed grey.
constexpr TColor clNoColor = 0x1FFFFFFF;

// Red sits in the lowest byte and blue in the third, so Rgb(255, 0, 0) is 0x0000FF.
TColor Rgb(int32_t R, int32_t G, int32_t B) { return static_cast<TColor>(R | (G << 8) | (B << 16)); }
int32_t RedOf(TColor C) { return static_cast<int32_t>(C & 0xFF); }
int32_t GreenOf(TColor C) { return static_cast<int32_t>((C >> 8) & 0xFF); }
int32_t BlueOf(TColor C) { return static_cast<int32_t>((C >> 16) & 0xFF); }

// Characters after which a long piece prefers to break (they suit the JSON of tool arguments).
bool IsBreakChar(char16_t C) {
  switch (C) {
    case u'\t':
    case u' ':
    case u'"':
    case u',':
    case u'-':
    case u'.':
    case u'/':
    case u':':
    case u';':
    case u'\\':
    case u'[':
    case u']':
    case u'{':
    case u'}': return true;
    default: return false;
  }
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }

// N moved off the middle of a surrogate pair (never to 0).
std::size_t WholeChars(std::u16string_view S, std::size_t N) {
  // If the cut would fall after the first half of a pair, it moves back by one. At N = 1 it moves
  // forward to 2 instead, so that a caller removing this many characters still makes progress.
  if (N == 0 || N >= S.size() || !IsHighSurrogate(S[N - 1])) return N;
  return N > 1 ? N - 1 : N + 1;
}

void AppendBreak(std::u16string& APlain) {
  // Repeated calls leave a single break, so empty Markdown lines do not show up as empty lines in
  // the copied text.
  if (APlain.empty() || APlain.back() != u'\n') APlain += u"\r\n";
}

// A card's text, cut at the view's limit with a closing line that says how much was left out.
std::u16string_view Capped(std::u16string_view AText, std::u16string& AStore) {
  // The result points either into AText or into AStore, so both have to live as long as it is
  // used.
  if (AText.size() <= TQuadrivonAIChatView::MaxCardChars) return AText;
  const std::size_t keep = WholeChars(AText, TQuadrivonAIChatView::MaxCardChars);
  AStore.assign(AText.substr(0, keep));
  AStore += u"\r\n... (" + IntToText(static_cast<int64_t>(AText.size() - keep)) + u" more characters not shown)";
  return AStore;
}

}  // namespace

TColor QuadrivonAIBlendColor(TColor A, TColor B, int32_t APercent) noexcept {
  const int32_t p = std::clamp(APercent, 0, 100);
  // 0 gives A and 100 gives B. From 250 towards 0 at 14 percent the result is 250 - 35 = 215.
  auto mix = [p](int32_t a, int32_t b) { return a + ((b - a) * p) / 100; };
  return Rgb(mix(RedOf(A), RedOf(B)), mix(GreenOf(A), GreenOf(B)), mix(BlueOf(A), BlueOf(B)));
}

// ---- lifecycle ----

TQuadrivonAIChatView::TQuadrivonAIChatView(::Vcl::TComponent* AOwner) : TCustomControl(AOwner) {
  // The control is declared opaque because Paint fills the whole client area itself.
  ControlStyle |= ::Vcl::csCaptureMouse | ::Vcl::csOpaque | ::Vcl::csDoubleClicks;
  TabStop = true;
  Color = 0xFFFFFF;
  SetBounds(0, 0, 320, 400);

  FScrollBar = new TQuadrivonScrollBar(this);
  FScrollBar->SetKind(mskVertical);
  FScrollBar->SetParent(this);
  FScrollBar->SetBounds(320 - ScrollBarWidth, 0, ScrollBarWidth, 400);
  FScrollBar->SetAlign(::Vcl::alRight);
  FScrollBar->OnChange = [this](::Vcl::TComponent*) {
    // Set while UpdateScrollRange adjusts the bar. Without this test its position, rounded to
    // lines, could overwrite the exact pixel position.
    if (FSyncingBar) return;
    // The bar's last line may lie beyond the real end because the line count is rounded up, hence
    // the clamp.
    FScrollPos = std::clamp(FScrollBar->Position() * LineStep, 0, MaxScrollPos());
    Invalidate();
  };

  FPopup = new ::Vcl::TPopupMenu(this);
  FMiCopy = FPopup->Items()->Add(
      u"Copy", [this](::Vcl::TComponent*) { PopupCopyClick(); }, u"Ctrl+C");
  FMiCopyAll = FPopup->Items()->Add(u"Copy all", [this](::Vcl::TComponent*) { CopyAllToClipboard(); });

  const TQuadrivonAIChatTheme theme;
  // Colours and fonts are set before the first transcript arrives, since laying out cards needs
  // both.
  ApplyTheme(&theme);
  SetTranscript(std::make_shared<TQuadrivonAIChatTranscript>());
}

TQuadrivonAIChatView::~TQuadrivonAIChatView() {
  // The transcript is shared and may live on, while its handler captures this view.
  Unhook();
  // The children go while the view's members still exist, because the scroll bar and menu handlers
  // capture this.
  DestroyComponents();
}

void TQuadrivonAIChatView::Hook() {
  if (FTranscript) FTranscript->OnChanged = [this](TObject*) { TranscriptChanged(); };
}

void TQuadrivonAIChatView::Unhook() {
  if (FTranscript) FTranscript->OnChanged = nullptr;
}

void TQuadrivonAIChatView::SetTranscript(std::shared_ptr<TQuadrivonAIChatTranscript> ATranscript) {
  if (ATranscript == FTranscript) return;
  // Has to come before the assignment, as it works on the transcript still held in FTranscript.
  Unhook();
  FTranscript = std::move(ATranscript);
  Hook();
  // The cached cards hold raw pointers to items of the former transcript.
  FCards.clear();
  FSelecting = false;
  Relayout(true);
  Invalidate();
}

// ---- theme and colours ----

void TQuadrivonAIChatView::ApplyTheme(const TQuadrivonAIChatTheme* ATheme) {
  if (!ATheme) return;
  Color = ATheme->Background;
  FRoleYou = ATheme->RoleYou;
  FRoleAgent = ATheme->RoleAgent;
  FRoleTool = ATheme->RoleTool;
  FRoleSystem = ATheme->RoleSystem;
  FRoleError = ATheme->RoleError;
  FBody = ATheme->Body;
  FCode = ATheme->Code;
  FCardBg = ATheme->CardBackground;
  FCardBorder = ATheme->CardBorder;
  // Empty names and sizes of 0 or less keep the present setting. Other sizes are rounded and held
  // to a minimum: an interface size of 6.4 becomes 6 and then 8.
  if (!ATheme->UiFontName.empty()) FUiFontName = ATheme->UiFontName;
  if (ATheme->UiFontSize > 0) FUiFontSize = std::max(8, static_cast<int32_t>(std::lround(ATheme->UiFontSize)));
  if (!ATheme->CodeFontName.empty()) FCodeFontName = ATheme->CodeFontName;
  if (ATheme->CodeFontSize > 0) FCodeFontSize = std::max(7, static_cast<int32_t>(std::lround(ATheme->CodeFontSize)));
  // 0 means not measured yet; LineHeight would otherwise go on returning heights of the former
  // fonts.
  std::fill(std::begin(FLineHeights), std::end(FLineHeights), 0);
  RebuildBubbleColors();
  // Forced, because CardCurrent does not compare fonts or colours, and the pieces store their
  // widths and colours from the last layout.
  Relayout(true);
  Invalidate();
}

void TQuadrivonAIChatView::RebuildBubbleColors() {
  const TColor base = Color & 0xFFFFFF;
  // The sum of the three channels runs from 0 to 765, and 380 is about the middle. A white
  // background (765) takes the light branch with its fixed near-white bases; one of 30, 30, 30
  // (90) takes the dark branch, which mixes from the background itself.
  if (RedOf(base) + GreenOf(base) + BlueOf(base) >= 380) {
    const TColor light = Rgb(250, 250, 250);
    FUserBubble = QuadrivonAIBlendColor(light, FRoleYou, 14);
    FAgentBubble = QuadrivonAIBlendColor(light, FRoleAgent, 12);
    FSystemBubble = Rgb(243, 243, 243);
    FErrorBubble = QuadrivonAIBlendColor(light, FRoleError, 12);
    FToolBubble = FCardBg != clNoColor ? QuadrivonAIBlendColor(FCardBg, FRoleTool, 8)
                                       : QuadrivonAIBlendColor(Rgb(245, 247, 247), FRoleTool, 10);
  } else {
    FUserBubble = QuadrivonAIBlendColor(base, FRoleYou, 28);
    FAgentBubble = QuadrivonAIBlendColor(base, FRoleAgent, 26);
    FSystemBubble = QuadrivonAIBlendColor(base, Rgb(192, 192, 192), 18);
    FErrorBubble = QuadrivonAIBlendColor(base, FRoleError, 30);
    FToolBubble = QuadrivonAIBlendColor(base, FRoleTool, 22);
  }
}

TColor TQuadrivonAIChatView::BubbleColorFor(const TQuadrivonAIChatItem& AItem) const noexcept {
  switch (AItem.Kind) {
    case cikUser: return FUserBubble;
    case cikAssistant: return FAgentBubble;
    case cikTool: return FToolBubble;
    case cikError: return FErrorBubble;
    // The agent bubble moved a little further towards the agent colour, so that a status card
    // stands out from an answer.
    case cikStatus: return QuadrivonAIBlendColor(FAgentBubble, FRoleAgent, 18);
    default: return FSystemBubble;
  }
}

TColor TQuadrivonAIChatView::AccentFor(const TQuadrivonAIChatItem& AItem) const noexcept {
  switch (AItem.Kind) {
    case cikUser: return FRoleYou;
    case cikAssistant:
    case cikStatus: return FRoleAgent;
    case cikTool: return FRoleTool;
    case cikError: return FRoleError;
    default: return FRoleSystem;
  }
}

std::u16string TQuadrivonAIChatView::HeaderText(const TQuadrivonAIChatItem& AItem) const {
  switch (AItem.Kind) {
    case cikUser: return u"You";
    case cikAssistant: return u"Assistant";
    case cikError: return u"Error";
    case cikStatus: return u"Working - " + IntToText(std::clamp(AItem.ProgressPercent, 0, 100)) + u"%";
    case cikTool: {
      const char16_t* state = AItem.ToolState == ctsRunning  ? u"running..."
                              : AItem.ToolState == ctsDenied ? u"denied"
                              : AItem.ToolState == ctsFailed ? u"failed"
                                                             : u"done";
      return u"Tool - " + AItem.ToolName + u" - " + state;
    }
    default: return u"System";
  }
}

// The body of an expanded tool card: the arguments as inline code, then the result; without a
// result the arguments alone, as Markdown.
std::u16string TQuadrivonAIChatView::BodyText(const TQuadrivonAIChatItem& AItem) const {
  if (AItem.Kind != cikTool) return AItem.Text;
  if (AItem.ResultText.empty()) return AItem.ArgumentsJson;
  return u"`" + AItem.ArgumentsJson + u"`\r\n" + AItem.ResultText;
}

// ---- fonts and measuring ----

void TQuadrivonAIChatView::ApplyRunFont(TCanvas& ACanvas, uint8_t AStyle, TColor AColor) {
  ::Vcl::TFont& font = ACanvas.Font;
  // All the attributes are set each time, so nothing is left over from the run handled before.
  font.Name = FUiFontName;
  font.SetSize(FUiFontSize);
  font.Style = 0;
  font.Color = AColor;
  switch (AStyle) {
    case mdsBold: font.Style = ::Vcl::fsBold; break;
    case mdsItalic: font.Style = ::Vcl::fsItalic; break;
    case mdsCode:
      font.Name = FCodeFontName;
      font.SetSize(FCodeFontSize);
      // Code keeps its own colour whatever AColor says; LayoutMarkdown records the same choice in
      // the piece.
      font.Color = FCode;
      break;
    case mdsHeading:
      font.Style = ::Vcl::fsBold;
      // One size above the body text but at least 10, so with a body size of 8 a heading gets 10
      // and not 9.
      font.SetSize(std::max(FUiFontSize + 1, 10));
      break;
    case PieceHeader:
      font.Style = ::Vcl::fsBold;
      font.SetSize(std::max(8, FUiFontSize));
      break;
    default: break;
  }
}

// The line height of a style ("Ag" + 1); for the header font the bare text height.
int32_t TQuadrivonAIChatView::LineHeight(uint8_t AStyle) {
  // Slot 5 belongs to the header font; styles above 4 share slot 4, which keeps the index inside
  // the array.
  const int32_t slot = AStyle == PieceHeader ? 5 : std::min<int32_t>(AStyle, 4);
  if (FLineHeights[slot] == 0) {
    TCanvas& c = Canvas();
    // The caller's font is put back afterwards: LayoutMarkdown selects a run's font, asks for the
    // line height and then goes on measuring with that font.
    const ::Vcl::TFont saved = c.Font;
    ApplyRunFont(c, AStyle, 0);
    FLineHeights[slot] = std::max(1, c.TextHeight(u"Ag") + (slot == 5 ? 0 : 1));
    c.Font = saved;
  }
  return FLineHeights[slot];
}

int32_t TQuadrivonAIChatView::HeaderHeight() { return LineHeight(PieceHeader); }

// The longest prefix of AText not wider than AMaxWidth, preferring to end at a break character
// at least half-way in; 1 when even the first character is wider. A character is taken to be at
// least a pixel wide, so no prefix longer than AMaxWidth is measured.
std::size_t TQuadrivonAIChatView::FitPrefix(TCanvas& ACanvas, std::u16string_view AText, int32_t AMaxWidth) {
  if (AText.empty() || AMaxWidth < 1) return 0;
  const std::size_t limit = std::min<std::size_t>(AText.size(), static_cast<std::size_t>(AMaxWidth));
  if (limit == AText.size() && ACanvas.TextWidth(AText) <= AMaxWidth) return AText.size();
  const std::size_t first = WholeChars(AText, 1);
  // One character that is too wide is returned all the same, as 1 unit or as 2 for a surrogate
  // pair.
  if (ACanvas.TextWidth(AText.substr(0, first)) > AMaxWidth) return first;
  std::size_t lo = first, hi = std::max(first, limit);
  // The prefix of length lo is known to fit, and hi bounds the answer. The middle is rounded up so
  // that lo = mid always advances: for 4 and 5 it is 5, where rounding down would give 4 again and
  // never end.
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (ACanvas.TextWidth(AText.substr(0, mid)) > AMaxWidth) hi = mid - 1;
    else lo = mid;
  }
  std::size_t n = lo;
  if (n < AText.size() && n > 1) {
    // Walks back to just after a break character. With n = 20, a break after 12 characters is
    // used, while one after 6 is below half and the piece is cut at 20.
    std::size_t i = n;
    while (i > 1 && !IsBreakChar(AText[i - 1])) --i;
    if (i > 1 && i >= n / 2) n = i;
  }
  return WholeChars(AText, n);
}

void TQuadrivonAIChatView::Emit(TCard& ACard, std::u16string_view AText, int32_t AX, int32_t AY, int32_t AWidth,
                                int32_t AHeight, uint8_t AStyle, TColor AColor) {
  if (AText.empty()) return;
  TPiece piece;
  piece.Text.assign(AText);
  // X counts from the left edge of the view, as the callers include Pad, while Y counts from the
  // top of the card. DrawCard therefore adds the card's top to Y but uses X as it is.
  piece.X = AX;
  piece.Y = AY;
  piece.Width = std::max(1, AWidth);
  piece.Height = std::max(1, AHeight);
  piece.Style = AStyle;
  piece.Color = AColor;
  // Taken before the text is appended: the offset from 0 within the card's plain text, to which
  // EnsureText adds the card's start.
  piece.CharStart = static_cast<int32_t>(ACard.Plain.size());
  ACard.Plain += AText;
  ACard.Pieces.push_back(std::move(piece));
}

// Lays out Markdown text between AX and ARight from AY (card coordinates), recording pieces and
// plain text; returns the height (at least 14). Every round places at least one character, so
// the loop ends at any width.
int32_t TQuadrivonAIChatView::LayoutMarkdown(TCard& ACard, std::u16string_view AText, int32_t AX, int32_t AY,
                                             int32_t ARight, TColor AColor) {
  TCanvas& c = Canvas();
  const std::vector<TQuadrivonMDLine> lines = QuadrivonAIParseMarkdown(AText);
  int32_t y = AY;
  bool gap = false;
  for (const TQuadrivonMDLine& line : lines) {
    int32_t lh = LineHeight(mdsNormal);
    // Empty lines take no height of their own. Any number of them in a row makes one gap of 6
    // pixels before the next line with content, and none at the end of the card.
    if (line.Runs.empty() && !line.IsBullet) {
      gap = true;
      AppendBreak(ACard.Plain);
      continue;
    }
    if (gap) {
      y += 6;
      gap = false;
    }
    int32_t indent = 0, x = AX;
    if (line.IsBullet) {
      indent = 14;
      ApplyRunFont(c, mdsNormal, AColor);
      Emit(ACard, u"-", AX, y, c.TextWidth(u"-"), lh, mdsNormal, AColor);
      // The text of a bullet starts 14 pixels in, and its wrapped lines return to the same indent.
      x = AX + 14;
    }
    for (const TQuadrivonMDRun& run : line.Runs) {
      ApplyRunFont(c, run.Style, AColor);
      lh = std::max(lh, LineHeight(run.Style));
      const TColor color = run.Style == mdsCode ? FCode : AColor;
      std::u16string_view s = run.Text;
      while (!s.empty()) {
        const int32_t avail = ARight - x;
        const bool lineStart = x <= AX + indent;
        // Less than 4 pixels left is not worth filling. At the start of a line this must not
        // apply, since a new line would offer no more room and the loop would not end.
        if (avail < 4 && !lineStart) {
          y += lh;
          x = AX + indent;
          continue;
        }
        // With the assumed minimum of a pixel per character, a text with more characters than
        // pixels cannot fit, so a long text is not measured as a whole just to find that out.
        if (static_cast<int64_t>(s.size()) <= std::max(avail, 0)) {
          const int32_t w = c.TextWidth(s);
          if (w <= avail) {
            Emit(ACard, s, x, y, w, lh, run.Style, color);
            x += w;
            break;
          }
        }
        // FitPrefix returns 0 when there is no width at all; at least one character is taken so
        // that the text gets shorter.
        const std::size_t n = std::max<std::size_t>(1, FitPrefix(c, s, avail));
        std::u16string_view piece = s.substr(0, n);
        const int32_t pw = c.TextWidth(piece);
        // A piece that is too wide for the rest of a line is tried again on the next one. At the
        // start of a line it is placed although it sticks out.
        if (!lineStart && pw > avail) {
          y += lh;
          x = AX + indent;
          continue;
        }
        // The space at a wrap is neither drawn nor counted in the width. A piece that is only a
        // space is kept, as Emit ignores empty text.
        const bool trailing = piece.size() > 1 && piece.back() == u' ';
        if (trailing) piece.remove_suffix(1);
        const int32_t w = trailing ? c.TextWidth(piece) : pw;
        Emit(ACard, piece, x, y, w, lh, run.Style, color);
        s.remove_prefix(n);
        std::size_t spaces = 0;
        while (spaces < s.size() && s[spaces] == u' ') ++spaces;
        s.remove_prefix(spaces);
        // Puts one space back into the plain text for those dropped at the wrap. "hello world"
        // wrapped after "hello " is drawn as two pieces but copied as "hello world", without a
        // line break.
        if (!s.empty() && (trailing || spaces > 0)) ACard.Plain += u' ';
        if (!s.empty()) {
          y += lh;
          x = AX + indent;
        } else {
          x += w;
        }
      }
    }
    // lh is the tallest style met so far in this Markdown line, so a following line clears the
    // larger text.
    y += lh;
    AppendBreak(ACard.Plain);
  }
  return std::max(14, y - AY);
}

bool TQuadrivonAIChatView::CardCurrent(const TCard& ACard, const TQuadrivonAIChatItem& AItem,
                                       int32_t AWidth) const noexcept {
  // The fields are compared besides the version because some change without it being touched here:
  // MouseDown flips Expanded directly and relies on this test to get the card laid out again. Text
  // is compared by length only, so an edit of equal length needs a new version.
  return ACard.Item == &AItem && ACard.Version == AItem.Version && ACard.Width == AWidth &&
         ACard.TextSize == AItem.Text.size() && ACard.ArgumentsSize == AItem.ArgumentsJson.size() &&
         ACard.ResultSize == AItem.ResultText.size() && ACard.Kind == AItem.Kind && ACard.State == AItem.ToolState &&
         ACard.Expanded == AItem.Expanded && ACard.Indeterminate == AItem.ProgressIndeterminate &&
         ACard.Percent == AItem.ProgressPercent;
}

void TQuadrivonAIChatView::LayoutCard(TCard& ACard, const TQuadrivonAIChatItem& AItem, int32_t AWidth) {
  ++FLayoutCount;
  // These fields are the key that CardCurrent compares; a new field that affects the layout has to
  // be added in both places.
  ACard.Item = &AItem;
  ACard.Version = AItem.Version;
  ACard.Width = AWidth;
  ACard.TextSize = AItem.Text.size();
  ACard.ArgumentsSize = AItem.ArgumentsJson.size();
  ACard.ResultSize = AItem.ResultText.size();
  ACard.Kind = AItem.Kind;
  ACard.State = AItem.ToolState;
  ACard.Expanded = AItem.Expanded;
  ACard.Indeterminate = AItem.ProgressIndeterminate;
  ACard.Percent = AItem.ProgressPercent;
  ACard.Pieces.clear();
  ACard.Plain.clear();

  TCanvas& c = Canvas();
  const ::Vcl::TFont saved = c.Font;
  const TColor accent = AccentFor(AItem);
  const std::u16string header = HeaderText(AItem);
  ApplyRunFont(c, PieceHeader, accent);
  const int32_t th = HeaderHeight();
  Emit(ACard, header, Pad + 12, 8, c.TextWidth(header), th, PieceHeader, accent);
  AppendBreak(ACard.Plain);
  // With a header height of 16 the body starts at 30. A body of 20 then ends at 50 and the card is
  // 16 + 16 + 20 + 8 = 60 high, or 78 for a status card, whose bar DrawCard puts between 60 and
  // 70.
  const int32_t hh = th + 14, right = AWidth - Pad - 10;
  // Holds the shortened text while LayoutMarkdown reads it. The pieces copy what they need, so it
  // can go afterwards.
  std::u16string store;
  if (AItem.Kind == cikTool && !AItem.Expanded) {
    ACard.Height = th + 20;
  } else {
    const std::u16string body = BodyText(AItem);
    const TColor color = AItem.Kind == cikError ? FRoleError : FBody;
    const int32_t bh = LayoutMarkdown(ACard, Capped(body, store), Pad + 12, hh, right, color);
    ACard.Height = th + 16 + bh + (AItem.Kind == cikStatus ? 26 : 8);
  }
  AppendBreak(ACard.Plain);
  c.Font = saved;
}

// Brings every card up to date (only those whose item or width changed unless AForce), then the
// card positions, the content height, the selection ends and the scroll range.
void TQuadrivonAIChatView::Relayout(bool AForce) {
  const int32_t width = ViewWidth();
  const int32_t count = FTranscript ? FTranscript->Count() : 0;
  // Existing cards stay at their index and are reused if they still match. After an item is added
  // at the end, only its new card has to be laid out.
  FCards.resize(static_cast<std::size_t>(count));
  FTops.resize(static_cast<std::size_t>(count));
  // Summed in 64 bits and cut to the 32-bit range when stored, so a huge transcript cannot
  // overflow the positions.
  int64_t y = Pad, plain = 0;
  for (int32_t i = 0; i < count; ++i) {
    TCard& card = FCards[static_cast<std::size_t>(i)];
    const TQuadrivonAIChatItem& item = *FTranscript->Items(i);
    if (AForce || !CardCurrent(card, item, width)) LayoutCard(card, item, width);
    // The tops never decrease, which the binary searches in HitTestItem and Paint depend on.
    FTops[static_cast<std::size_t>(i)] = static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX));
    y += card.Height + Pad;
    plain += static_cast<int64_t>(card.Plain.size());
  }
  FContentHeight = count ? static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX)) : 0;
  // The joined text and the hit map are built again only when something asks for them, not at each
  // streamed change.
  FTextValid = false;
  // Character positions count from 1, so one more than the length is the position after the last
  // character. The ends are pulled in here because the text may have become shorter.
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(plain + 1, INT32_MAX));
  FSelAnchor = std::min(FSelAnchor, end);
  FSelCaret = std::min(FSelCaret, end);
  if (!count) FSelAnchor = FSelCaret = 0;
  // Needs the new content height, so it comes after it.
  FScrollPos = std::clamp(FScrollPos, 0, MaxScrollPos());
  UpdateScrollRange();
}

// ---- geometry ----

int32_t TQuadrivonAIChatView::ViewWidth() const noexcept {
  return std::max(0, ClientWidth() - (FScrollBar && FScrollBar->Visible() ? FScrollBar->Width() : 0));
}

int32_t TQuadrivonAIChatView::MaxScrollPos() const noexcept { return std::max(0, FContentHeight - ClientHeight()); }

int32_t TQuadrivonAIChatView::ItemHeight(int32_t AIndex) const {
  return AIndex >= 0 && AIndex < ItemCount() ? FCards[static_cast<std::size_t>(AIndex)].Height : 0;
}

int32_t TQuadrivonAIChatView::ItemTop(int32_t AIndex) const {
  if (AIndex < 0) return Pad - FScrollPos;
  if (AIndex >= ItemCount()) return FContentHeight - FScrollPos;
  return FTops[static_cast<std::size_t>(AIndex)] - FScrollPos;
}

int32_t TQuadrivonAIChatView::HitTestItem(int32_t AY) const {
  if (!FTranscript || FCards.empty()) return -1;
  const int32_t cy = AY + FScrollPos;
  // Finds the first card that starts below the point and steps back one. With tops 10 and 70 and a
  // first height of 50, a point at 65 gives card 0, but 65 is not below 60, so it lies in the gap
  // and the result is -1.
  auto it = std::upper_bound(FTops.begin(), FTops.end(), cy);
  if (it == FTops.begin()) return -1;
  const int32_t i = static_cast<int32_t>(it - FTops.begin()) - 1;
  return cy < FTops[static_cast<std::size_t>(i)] + FCards[static_cast<std::size_t>(i)].Height ? i : -1;
}

void TQuadrivonAIChatView::SetScrollPosClamped(int32_t APos) {
  FScrollPos = std::clamp(APos, 0, MaxScrollPos());
  UpdateScrollRange();
  Invalidate();
}

void TQuadrivonAIChatView::ScrollToEnd() {
  // The end is known only once pending changes have been laid out.
  Relayout(false);
  SetScrollPosClamped(MaxScrollPos());
}

void TQuadrivonAIChatView::UpdateScrollRange() {
  if (!FScrollBar) return;
  // The bar counts in lines, so that its arrows step a line and its track a screen; its last
  // position reaches the end.
  const int32_t page = std::max(1, ClientHeight() / LineStep);
  // Rounded up so that a last partial line can be reached. With a step of 20 and 95 pixels to
  // scroll there are 5 lines, and a page of 10 gives a maximum of 14.
  const int32_t lines = (MaxScrollPos() + LineStep - 1) / LineStep;
  FSyncingBar = true;
  FScrollBar->SetMin(0);
  FScrollBar->SetMax(lines + page - 1);
  FScrollBar->SetPageSize(page);
  // At the end the last line is set explicitly, as dividing would round down: 95 / 20 is 4 and not
  // 5.
  FScrollBar->SetPosition(FScrollPos >= MaxScrollPos() ? lines : FScrollPos / LineStep);
  FSyncingBar = false;
}

void TQuadrivonAIChatView::TranscriptChanged() {
  // Has to be read before the layout changes the content height. With a maximum of 500, a position
  // of 470 is within the 32 pixels and follows the new end, while 400 stays where it is.
  const bool atEnd = FScrollPos >= std::max(0, MaxScrollPos() - 32);
  Relayout(false);
  SetScrollPosClamped(atEnd ? MaxScrollPos() : FScrollPos);
}

void TQuadrivonAIChatView::Resize() {
  TCustomControl::Resize();
  // Cards are laid out again only if the width changed; a new height just alters the scroll range.
  Relayout(false);
  Invalidate();
}

// ---- painting ----

void TQuadrivonAIChatView::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Style = ::Vcl::bsSolid;
  c.Brush.Color = Color;
  c.FillRect(ClientRect());
  FPaintedCards = 0;
  if (!FTranscript || FCards.empty()) return;
  // The transcript may have changed without its event having run. DrawCard uses the same index for
  // items and cards, so the counts have to agree first.
  if (FTranscript->Count() != ItemCount()) Relayout(false);
  const int32_t width = ViewWidth(), height = ClientHeight();
  auto it = std::upper_bound(FTops.begin(), FTops.end(), FScrollPos);
  int32_t first = it == FTops.begin() ? 0 : static_cast<int32_t>(it - FTops.begin()) - 1;
  // Lower than first as long as no card has been painted, which keeps DrawSelection from running
  // on an empty range.
  int32_t last = first - 1;
  for (int32_t i = first; i < ItemCount(); ++i) {
    const int32_t top = ItemTop(i);
    const int32_t h = FCards[static_cast<std::size_t>(i)].Height;
    if (top + h < 0) {
      first = i + 1;
      continue;
    }
    if (top >= height) break;
    DrawCard(c, i, TRect{Pad, top, width - Pad, top + h});
    last = i;
    ++FPaintedCards;
  }
  if (HasSelection() && last >= first) DrawSelection(c, first, last);
}

void TQuadrivonAIChatView::DrawCard(TCanvas& ACanvas, int32_t AIndex, const TRect& R) {
  const TQuadrivonAIChatItem& item = *FTranscript->Items(AIndex);
  const TCard& card = FCards[static_cast<std::size_t>(AIndex)];
  const TColor fill = BubbleColorFor(item), accent = AccentFor(item);
  ACanvas.Brush.Style = ::Vcl::bsSolid;
  ACanvas.Brush.Color = fill;
  ACanvas.Pen.Style = ::Vcl::psSolid;
  ACanvas.Pen.Color = QuadrivonAIBlendColor(fill, FCardBorder, 55);
  ACanvas.RoundRect(R.Left, R.Top, R.Right, R.Bottom, 10, 10);
  ACanvas.Brush.Color = accent;
  ACanvas.Pen.Color = accent;
  ACanvas.RoundRect(R.Left + 1, R.Top + 4, R.Left + 5, R.Bottom - 4, 4, 4);
  // Text is drawn without a background so that the bubble shows through behind it.
  ACanvas.Brush.Style = ::Vcl::bsClear;
  const int32_t height = ClientHeight();
  for (const TPiece& piece : card.Pieces) {
    const int32_t y = R.Top + piece.Y;
    if (y + piece.Height < 0 || y >= height) continue;
    ApplyRunFont(ACanvas, piece.Style, piece.Color);
    ACanvas.TextOut(piece.X, y, piece.Text);
  }
  if (item.Kind == cikTool) {
    ApplyRunFont(ACanvas, PieceHeader, accent);
    // Drawn 20 pixels from the card's right edge; MouseDown accepts clicks from 28 pixels before
    // that edge, so the two have to be changed together.
    ACanvas.TextOut(R.Right - 20, R.Top + 8, item.Expanded ? u"v" : u">");
  } else if (item.Kind == cikStatus) {
    // Lies in the extra height that LayoutCard reserves for status cards.
    const TRect track{R.Left + 12, R.Bottom - 18, R.Right - 12, R.Bottom - 8};
    ACanvas.Brush.Style = ::Vcl::bsSolid;
    ACanvas.Brush.Color = QuadrivonAIBlendColor(fill, FCardBorder, 70);
    ACanvas.Pen.Color = QuadrivonAIBlendColor(fill, FCardBorder, 55);
    ACanvas.RoundRect(track.Left, track.Top, track.Right, track.Bottom, 4, 4);
    const int32_t p = std::clamp(item.ProgressPercent, 0, 100);
    // A track of 300 pixels gives 120 at 40 percent, and a third, 100, when the progress is
    // indeterminate. At 0 percent 2 pixels remain visible.
    const int32_t w = item.ProgressIndeterminate ? std::max(2, track.Width() / 3)
                                                 : std::max(2, static_cast<int32_t>(int64_t{track.Width()} * p / 100));
    const TColor bar = item.ProgressIndeterminate ? QuadrivonAIBlendColor(accent, fill, 35) : accent;
    ACanvas.Brush.Color = bar;
    ACanvas.Pen.Color = bar;
    ACanvas.RoundRect(track.Left, track.Top, track.Left + w, track.Bottom, 4, 4);
  }
  ACanvas.Brush.Style = ::Vcl::bsSolid;
}

// The highlight over the selected part of the visible cards, with their text drawn again in the
// regular interface font.
void TQuadrivonAIChatView::DrawSelection(TCanvas& ACanvas, int32_t AFirst, int32_t ALast) {
  // Fills the character ranges of the cards, which are out of date after a layout.
  EnsureText();
  const int32_t lo = SelLo(), hi = SelHi();
  ACanvas.Pen.Style = ::Vcl::psClear;
  ApplyRunFont(ACanvas, mdsNormal, FBody);
  for (int32_t i = AFirst; i <= ALast; ++i) {
    const int32_t base = FItemCharLo[static_cast<std::size_t>(i)];
    if (base >= hi || FItemCharHi[static_cast<std::size_t>(i)] <= lo) continue;
    const int32_t top = ItemTop(i);
    for (const TPiece& piece : FCards[static_cast<std::size_t>(i)].Pieces) {
      const int32_t c = base + piece.CharStart, n = static_cast<int32_t>(piece.Text.size());
      // Both ranges exclude their end, so a selection that stops exactly where a piece begins does
      // not touch it.
      if (!(c < hi && lo < c + n)) continue;
      const std::u16string_view text = piece.Text;
      // For a piece of 10 characters from position 21 and a selection from 24 to 27, the left edge
      // is the width of the first 3 characters and the right edge that of the first 6.
      const int32_t x1 = c < lo ? piece.X + ACanvas.TextWidth(text.substr(0, lo - c)) : piece.X;
      const int32_t x2 = hi < c + n ? piece.X + ACanvas.TextWidth(text.substr(0, hi - c)) : piece.X + piece.Width;
      const int32_t y = top + piece.Y;
      ACanvas.Brush.Style = ::Vcl::bsSolid;
      ACanvas.Brush.Color = SelectionColor;
      // At least 2 pixels wide, so that a very narrow part can still be seen.
      ACanvas.FillRect(TRect{x1, y, std::max(x1 + 2, x2), y + piece.Height});
      ACanvas.Brush.Style = ::Vcl::bsClear;
      ACanvas.TextOut(piece.X, y, text);
    }
  }
  ACanvas.Brush.Style = ::Vcl::bsSolid;
  ACanvas.Pen.Style = ::Vcl::psSolid;
}

// ---- plain text and hits ----

void TQuadrivonAIChatView::EnsureText() {
  if (FTextValid) return;
  FPlainText.clear();
  FHits.clear();
  FItemCharLo.assign(FCards.size(), 0);
  FItemCharHi.assign(FCards.size(), 0);
  for (std::size_t i = 0; i < FCards.size(); ++i) {
    const TCard& card = FCards[i];
    // Positions count from 1, and a card's end is the next card's start: with 20 characters in the
    // first card its range is 1 to 21 and the second card starts at 21.
    const int32_t lo = static_cast<int32_t>(FPlainText.size()) + 1;
    FItemCharLo[i] = lo;
    // The vertical position is stored in content coordinates, so the hits remain valid while the
    // view scrolls.
    for (const TPiece& piece : card.Pieces)
      FHits.push_back({static_cast<int32_t>(i), piece.Text, FTops[i] + piece.Y, piece.X, piece.Width, piece.Height,
                       lo + piece.CharStart});
    FPlainText += card.Plain;
    FItemCharHi[i] = static_cast<int32_t>(FPlainText.size()) + 1;
  }
  FTextValid = true;
}

const std::u16string& TQuadrivonAIChatView::PlainText() {
  EnsureText();
  return FPlainText;
}

const std::vector<TQuadrivonAIChatHit>& TQuadrivonAIChatView::Hits() {
  EnsureText();
  return FHits;
}

std::u16string TQuadrivonAIChatView::GetCardText(int32_t AIndex) {
  EnsureText();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FItemCharLo.size())) return {};
  const int32_t lo = FItemCharLo[static_cast<std::size_t>(AIndex)], hi = FItemCharHi[static_cast<std::size_t>(AIndex)];
  // Turns the positions counted from 1 into an offset from 0; the end is exclusive, so the
  // difference is the length.
  return lo < hi ? FPlainText.substr(static_cast<std::size_t>(lo - 1), static_cast<std::size_t>(hi - lo))
                 : std::u16string();
}

int32_t TQuadrivonAIChatView::HitTestChar(int32_t AX, int32_t AY) {
  EnsureText();
  if (FHits.empty()) return 1;
  const int32_t cy = AY + FScrollPos;
  const TQuadrivonAIChatHit* found = nullptr;
  int64_t best = INT64_MAX;
  // A piece on the pointer's row that contains it, with 2 pixels of tolerance, wins at once;
  // otherwise the piece on that row with the nearest side edge is kept.
  for (const TQuadrivonAIChatHit& hit : FHits) {
    if (!(hit.ContentY <= cy && cy < hit.ContentY + hit.Height)) continue;
    if (hit.Left - 2 <= AX && AX <= hit.Left + hit.Width + 2) {
      found = &hit;
      break;
    }
    const int64_t d = std::min(std::abs(int64_t{AX} - hit.Left), std::abs(int64_t{AX} - (hit.Left + hit.Width)));
    if (d < best) {
      best = d;
      found = &hit;
    }
  }
  // No piece lies at this height, for instance between two cards: the one nearest vertically is
  // taken, so a drag through a gap still gives a position.
  if (!found) {
    best = INT64_MAX;
    for (const TQuadrivonAIChatHit& hit : FHits) {
      const int64_t d = hit.ContentY > cy ? int64_t{hit.ContentY} - cy : int64_t{cy} - (hit.ContentY + hit.Height) + 1;
      if (d < best) {
        best = d;
        found = &hit;
      }
    }
  }
  if (!found) return static_cast<int32_t>(FPlainText.size()) + 1;
  const int32_t n = static_cast<int32_t>(found->Text.size());
  if (AX <= found->Left) return found->CharStart;
  if (AX >= found->Left + found->Width) return found->CharStart + n;
  TCanvas& c = Canvas();
  const ::Vcl::TFont saved = c.Font;
  // The same font as DrawSelection measures with, so that the position found and the highlight
  // agree.
  ApplyRunFont(c, mdsNormal, FBody);
  int32_t lo = 0, hi = n;
  const std::u16string_view text = found->Text;
  // Finds how many characters end at or before the pointer. With characters 10 pixels wide and the
  // pointer 37 pixels in, 3 fit and the position is before the fourth.
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (AX < found->Left + c.TextWidth(text.substr(0, static_cast<std::size_t>(mid)))) hi = mid - 1;
    else lo = mid;
  }
  c.Font = saved;
  return found->CharStart + lo;
}

// ---- selection and copying ----

void TQuadrivonAIChatView::ClearSelection() {
  // 0 lies before the first valid position, 1, and stands for no selection.
  FSelAnchor = FSelCaret = 0;
  Invalidate();
}

void TQuadrivonAIChatView::SelectAll() {
  EnsureText();
  FSelAnchor = 1;
  FSelCaret = static_cast<int32_t>(FPlainText.size()) + 1;
  Invalidate();
}

void TQuadrivonAIChatView::SelectCard(int32_t AIndex) {
  EnsureText();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FItemCharLo.size())) return;
  const int32_t lo = FItemCharLo[static_cast<std::size_t>(AIndex)], hi = FItemCharHi[static_cast<std::size_t>(AIndex)];
  if (lo >= hi) return;
  FSelAnchor = lo;
  FSelCaret = hi;
  Invalidate();
}

std::u16string TQuadrivonAIChatView::GetSelectedText() {
  EnsureText();
  if (!HasSelection()) return {};
  // Brought into the range of the present text before it is turned into an offset: 3 to 6 takes 3
  // characters from offset 2.
  const int32_t lo = std::max(1, SelLo());
  const int32_t hi = std::min(SelHi(), static_cast<int32_t>(FPlainText.size()) + 1);
  if (lo >= hi) return {};
  return FPlainText.substr(static_cast<std::size_t>(lo - 1), static_cast<std::size_t>(hi - lo));
}

std::u16string TQuadrivonAIChatView::ClipboardText(std::u16string_view AText) {
  std::u16string lf;
  lf.reserve(AText.size());
  for (std::size_t i = 0; i < AText.size(); ++i) {
    // Both "\r\n" and a lone "\r" become one "\n" first, so the second pass can write "\r\n" for
    // each break without doubling any. Breaks at the end are dropped in between: "a\r\nb\r\n"
    // becomes "a\r\nb".
    if (AText[i] == u'\r') {
      lf += u'\n';
      if (i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
    } else {
      lf += AText[i];
    }
  }
  while (!lf.empty() && lf.back() == u'\n') lf.pop_back();
  std::u16string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (const char16_t ch : lf) {
    if (ch == u'\n') out += u"\r\n";
    else out += ch;
  }
  return out;
}

void TQuadrivonAIChatView::SetClipboard(std::u16string_view AText) {
  Platform::Clipboard().SetText(ClipboardText(AText));
}

void TQuadrivonAIChatView::CopySelectionToClipboard() {
  const std::u16string text = GetSelectedText();
  if (!text.empty()) SetClipboard(text);
}

void TQuadrivonAIChatView::CopyCardAt(int32_t AY) {
  const int32_t index = HitTestItem(AY);
  // Between cards the index is -1, for which GetCardText returns an empty text, and neither
  // selection nor clipboard changes.
  const std::u16string text = GetCardText(index);
  if (text.empty()) return;
  // Selecting the card shows the user what has been copied.
  SelectCard(index);
  SetClipboard(text);
}

void TQuadrivonAIChatView::CopyAllToClipboard() {
  EnsureText();
  if (!FPlainText.empty()) SetClipboard(FPlainText);
}

void TQuadrivonAIChatView::PopupCopyClick() {
  if (HasSelection()) CopySelectionToClipboard();
  else CopyCardAt(ScreenToClient(::Vcl::MouseCursorPos()).Y);
}

// ---- input ----

void TQuadrivonAIChatView::MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseDown(AButton, AShift, AX, AY);
  SetFocus();
  if (AButton == ::Vcl::mbRight) {
    if (::Vcl::TForm* form = ParentForm()) FPopup->Popup(form, ClientToScreen({AX, AY}), this);
    return;
  }
  if (AButton != ::Vcl::mbLeft) return;
  EnsureText();
  const int32_t index = HitTestItem(AY);
  // Tested before the arrow area, so the second click of a double click there selects the card
  // instead of toggling it again.
  if ((AShift & ::Vcl::ssDouble) && index >= 0) {
    SelectCard(index);
    FSelecting = false;
    return;
  }
  if (index >= 0 && FTranscript && FTranscript->Items(index)->Kind == cikTool && AX >= ViewWidth() - Pad - 28) {
    TQuadrivonAIChatItem* item = FTranscript->Items(index);
    item->Expanded = !item->Expanded;
    // The card's text gets longer or shorter, which shifts the positions of what follows, so the
    // old selection would cover other text.
    FSelAnchor = FSelCaret = 0;
    Relayout(false);
    Invalidate();
    return;
  }
  FSelAnchor = FSelCaret = HitTestChar(AX, AY);
  FSelecting = true;
  // With the mouse captured, the drag goes on receiving moves outside the view.
  SetMouseCapture(true);
  Invalidate();
}

void TQuadrivonAIChatView::MouseMove(::Vcl::TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseMove(AShift, AX, AY);
  if (!FSelecting) return;
  FSelCaret = HitTestChar(AX, AY);
  Invalidate();
}

void TQuadrivonAIChatView::MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseUp(AButton, AShift, AX, AY);
  if (!FSelecting || AButton != ::Vcl::mbLeft) return;
  FSelCaret = HitTestChar(AX, AY);
  FSelecting = false;
  SetMouseCapture(false);
  Invalidate();
}

// A drag that is interrupted ends here and keeps what has been selected so far.
void TQuadrivonAIChatView::MouseCaptureLost() { FSelecting = false; }

bool TQuadrivonAIChatView::DoMouseWheel(::Vcl::TShiftState, int32_t ADelta, ::Vcl::TPoint) {
  // A usual wheel notch of 120 scrolls 30 pixels; a positive delta moves towards the start.
  SetScrollPosClamped(FScrollPos - ADelta / 4);
  return true;
}

void TQuadrivonAIChatView::KeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) {
  TCustomControl::KeyDown(AKey, AShift);
  const bool ctrl = (AShift & ::Vcl::ssCtrl) != 0;
  // A page leaves 24 pixels of the former view visible for orientation.
  const int32_t page = std::max(24, ClientHeight() - 24);
  if (ctrl && AKey == u'C') {
    if (HasSelection()) {
      CopySelectionToClipboard();
    } else {
      const ::Vcl::TPoint p = ScreenToClient(::Vcl::MouseCursorPos());
      // Without a selection the pointer decides: inside the view the card at its height is copied,
      // or nothing if it is between cards; outside the view the whole transcript is.
      if (p.X >= 0 && p.Y >= 0 && p.X < ClientWidth() && p.Y < ClientHeight()) CopyCardAt(p.Y);
      else CopyAllToClipboard();
    }
    AKey = 0;
    return;
  }
  if (ctrl && AKey == u'A') {
    SelectAll();
    AKey = 0;
    return;
  }
  switch (AKey) {
    case ::Vcl::VK_UP: SetScrollPosClamped(FScrollPos - 24); break;
    case ::Vcl::VK_DOWN: SetScrollPosClamped(FScrollPos + 24); break;
    case ::Vcl::VK_PRIOR: SetScrollPosClamped(FScrollPos - page); break;
    case ::Vcl::VK_NEXT: SetScrollPosClamped(FScrollPos + page); break;
    case ::Vcl::VK_HOME: SetScrollPosClamped(0); break;
    case ::Vcl::VK_END: SetScrollPosClamped(MaxScrollPos()); break;
    // Other keys are left untouched for whoever handles them next; the handled ones are set to 0
    // below.
    default: return;
  }
  AKey = 0;
}

uint32_t TQuadrivonAIChatView::GetDialogCode(uint16_t AKey) {
  // Without asking for the arrow keys, a form could use them to move the focus and KeyDown would
  // not see them.
  return TCustomControl::GetDialogCode(AKey) | ::Vcl::DLGC_WANTARROWS | ::Vcl::DLGC_WANTCHARS;
}

}  // namespace Quadrivon::Vcl
