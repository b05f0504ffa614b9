/*
 * Builds a small bar of font controls and turns each click or choice into a font change on the
 * linked editor. The controls are created late, once the bar has a parent; ShowAbove builds, lays
 * out and places them, then fills them through SyncFromEditor. Most handlers take the font at the
 * caret, change one field and apply it with a mask naming that field, so the other attributes of
 * the text stay as they are. FUpdating separates values written by the sync from choices made by
 * the user.
 */
#include "Quadrivon.RichMiniBar.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.InplaceRichEdit.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon::Vcl {

using namespace ::Vcl;
using ::Vcl::TMouseButton;
using ::Vcl::TPoint;
using ::Vcl::TRect;
using ::Vcl::TShiftState;

namespace {

// Swaps red and blue, since TColor keeps red in the low byte, and drops alpha: 0xFF112233 becomes
// 0x00332211.
TColor MiniBarArgbToColor(uint32_t AArgb) noexcept {
  return ((AArgb >> 16) & 0xFF) | (AArgb & 0xFF00) | ((AArgb & 0xFF) << 16);
}
// The reverse swap with alpha forced to 0xFF: 0x00332211 becomes 0xFF112233.
uint32_t ColorToOpaqueArgb(TColor AColor) noexcept {
  return 0xFF000000u | ((AColor & 0xFF) << 16) | (AColor & 0xFF00) | ((AColor >> 16) & 0xFF);
}

const char16_t* const FontNames[] = {u"Calibri", u"Arial",   u"Times New Roman", u"Perpetua",
                                     u"Georgia", u"Cambria", u"Segoe UI"};

}  // namespace

// Creates no child controls yet. The size here is unscaled and lasts until LayoutControls computes
// the real one.
TQuadrivonRichMiniBar::TQuadrivonRichMiniBar(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = ControlStyle | csOpaque | csAcceptsControls;
  TabStop = false;
  Color = FBgColor;
  SetBounds(0, 0, 268, 72);
  SetVisible(false);
}

// Scales a length given for 96 DPI; lower densities count as 96. S(22) is 33 at 144 DPI.
int32_t TQuadrivonRichMiniBar::S(int32_t AValue) const noexcept {
  return MulDiv(AValue, std::max(96, CurrentPPI()), 96);
}

// FHost doubles as the "already built" flag. Without a parent nothing is built and the control
// pointers stay null, so callers test for that.
void TQuadrivonRichMiniBar::EnsureUI() {
  if (FHost || !Parent()) return;
  BuildUI();
  LayoutControls();
}

void TQuadrivonRichMiniBar::BuildUI() {
  FHost = new TPanel(this);
  FHost->SetParent(this);
  FHost->BevelOuter = bvNone;
  FHost->Color = FBgColor;
  FHost->TabStop = false;
  auto combo = [this](std::initializer_list<std::u16string> AItems) {
    auto* box = new TComboBox(this);
    box->SetParent(FHost);
    box->TabStop = false;
    box->Color = 0xFFFFFF;
    box->Items.assign(AItems.begin(), AItems.end());
    return box;
  };
  FFontCombo = combo({});
  for (const char16_t* name : FontNames) FFontCombo->Items.emplace_back(name);
  FSizeCombo = combo({});
  for (int32_t size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72})
    FSizeCombo->Items.push_back(IntToText(size));
  FFontCombo->OnChange = [this](TComponent*) { FontChanged(); };
  FSizeCombo->OnChange = [this](TComponent*) { SizeChanged(); };
  auto button = [this](const char16_t* ACaption, int32_t AGroup) {
    auto* b = new TSpeedButton(this);
    b->SetParent(FHost);
    b->Caption = ACaption;
    b->Flat = true;
    b->GroupIndex = AGroup;
    b->AllowAllUp = AGroup != 0;
    return b;
  };
  FBoldBtn = button(u"B", 1);
  FBoldBtn->Canvas().Font.Style = fsBold;
  FItalicBtn = button(u"I", 2);
  FItalicBtn->Canvas().Font.Style = fsItalic;
  FUnderlineBtn = button(u"U", 3);
  FUnderlineBtn->Canvas().Font.Style = fsUnderline;
  FColorBtn = button(u"A", 0);
  FGrowBtn = button(u"A^", 0);
  FShrinkBtn = button(u"Av", 0);
  FFillBtn = button(u"ab", 0);
  FBoldBtn->OnClick = [this](TComponent*) { StyleClicked(rfmBold); };
  FItalicBtn->OnClick = [this](TComponent*) { StyleClicked(rfmItalic); };
  FUnderlineBtn->OnClick = [this](TComponent*) { StyleClicked(rfmUnderline); };
  FColorBtn->OnClick = [this](TComponent*) { ColorClicked(); };
  FGrowBtn->OnClick = [this](TComponent*) { GrowClicked(1.0f); };
  FShrinkBtn->OnClick = [this](TComponent*) { GrowClicked(-1.0f); };
  FFillBtn->OnClick = [this](TComponent*) { FillClicked(); };
  auto strip = [this](TColor AColor) {
    auto* p = new TPanel(this);
    p->SetParent(FHost);
    p->BevelOuter = bvNone;
    p->Color = AColor;
    return p;
  };
  FColorBar = strip(0x000000FF);
  FFillBar = strip(FFillColor);
}

void TQuadrivonRichMiniBar::LayoutControls() {
  if (!FFontCombo || !FHost) return;
  const int32_t pad = S(6), one = S(1), row = S(22), gap = S(4), bh = S(22);
  // A negative height sets the em height rather than the line height: -11 at 96 DPI, -22 at 192.
  const int32_t fontHeight = -MulDiv(11, std::max(96, CurrentPPI()), 96);
  for (TControl* c : std::initializer_list<TControl*>{FFontCombo, FSizeCombo, FBoldBtn, FItalicBtn, FUnderlineBtn,
                                                      FColorBtn, FGrowBtn, FShrinkBtn, FFillBtn})
    c->Canvas().Font.Height = fontHeight;
  FHost->Color = FBgColor;
  FHost->SetBounds(one, one, std::max(4, Width() - 2 * one), std::max(4, Height() - 2 * one));
  FFontCombo->SetBounds(pad, pad, S(140), row);
  FSizeCombo->SetBounds(pad + S(140) + gap, pad, S(56), row);
  // The combo box may end up taller than the row it was given, so the second row starts below
  // whichever is larger.
  const int32_t y2 = pad + std::max(FFontCombo->Height(), row) + S(8);
  FBoldBtn->SetBounds(pad, y2, S(26), bh);
  FItalicBtn->SetBounds(pad + S(28), y2, S(26), bh);
  FUnderlineBtn->SetBounds(pad + S(56), y2, S(26), bh);
  FColorBtn->SetBounds(pad + S(86), y2, S(32), bh);
  FGrowBtn->SetBounds(pad + S(122), y2, S(32), bh);
  FShrinkBtn->SetBounds(pad + S(156), y2, S(32), bh);
  FFillBtn->SetBounds(pad + S(192), y2, S(36), bh);
  // The strips cover the bottom of their buttons: 18 + 4 reaches the button height of 22.
  FColorBar->SetBounds(pad + S(90), y2 + S(18), S(24), S(4));
  FFillBar->SetBounds(pad + S(196), y2 + S(18), S(28), S(4));
  // With combos of 22 at 96 DPI, y2 is 6 + 22 + 8 = 36 and the height 36 + 22 + 6 + 2 = 66.
  const int32_t w = S(268), h = y2 + bh + pad + 2 * one;
  if (w != Width() || h != Height()) SetBounds(Left(), Top(), w, h);
  // Set again because the first call used the bar's size from before the resize.
  FHost->SetBounds(one, one, std::max(4, Width() - 2 * one), std::max(4, y2 + bh + pad));
}

void TQuadrivonRichMiniBar::RefreshLayout() { LayoutControls(); }

void TQuadrivonRichMiniBar::ChangeScale(int32_t AM, int32_t AD) {
  TCustomControl::ChangeScale(AM, AD);
  // Laying out afresh from the 96 DPI numbers replaces the inherited scaling of the children, so
  // rounding does not build up over repeated changes.
  if (FFontCombo) LayoutControls();
}

void TQuadrivonRichMiniBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FBgColor = ATheme->MiniBarBackground();
  FBorderColor = ATheme->MiniBarBorder();
  Color = FBgColor;
  if (FHost) FHost->Color = FBgColor;
  Invalidate();
}

void TQuadrivonRichMiniBar::Paint() {
  TCanvas& canvas = Canvas();
  const TRect r = ClientRect();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = FBgColor;
  canvas.FillRect(r);
  // With a clear brush, Rectangle draws only the outline and keeps the background just filled.
  canvas.Brush.Style = bsClear;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = 1;
  canvas.Pen.Color = FBorderColor;
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  canvas.Pen.Color = FBgColor;
  canvas.Rectangle(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  canvas.Brush.Style = bsSolid;
}

void TQuadrivonRichMiniBar::ShowAbove(const TRect& R) {
  if (!Parent()) return;
  EnsureUI();
  // EnsureUI lays out only when it builds, so this picks up a later change of scale. It must
  // precede the placing, which needs the final height.
  LayoutControls();
  int32_t y = R.Top - Height() - S(4);
  // With R.Top at 50 and a height of 66, y would be 50 - 66 - 4 = -20, so the bar goes below.
  if (y < 0) y = R.Bottom + S(4);
  SetBounds(R.Left, y, Width(), Height());
  FHost->Color = FBgColor;
  SetVisible(true);
  SyncFromEditor();
  Invalidate();
}

// A value missing from the list is put in front first, so an unlisted font or a size such as 13
// can still be shown; later calls find it there.
void TQuadrivonRichMiniBar::SetComboText(TComboBox* ACombo, std::u16string_view AText) {
  const auto it = std::find(ACombo->Items.begin(), ACombo->Items.end(), AText);
  if (it == ACombo->Items.end()) ACombo->Items.insert(ACombo->Items.begin(), std::u16string(AText));
  ACombo->SetText(AText);
}

void TQuadrivonRichMiniBar::SyncFromEditor() {
  if (!FEditor || !FEditor->Visible() || !Parent()) return;
  EnsureUI();
  if (!FFontCombo) return;
  // Setting the combo texts can raise OnChange; FontChanged and SizeChanged return at once while
  // this is set. The guard clears it on every way out, exceptions included.
  FUpdating = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FUpdating};
  const TCellFontInfo f = FEditor->FontAtCaret();
  SetComboText(FFontCombo, f.Name.empty() ? std::u16string(u"Calibri") : f.Name);
  // Clamped before the cast so that it fits an integer. The shown size is whole and at least 1:
  // 10.5 shows as 10, since nearbyint by default rounds halves to even, and 0.3 shows as 1.
  const double size = std::isfinite(f.Size) ? std::clamp<double>(f.Size, 0.0, 4096.0) : 1.0;
  SetComboText(FSizeCombo, IntToText(std::max<int64_t>(1, static_cast<int64_t>(std::nearbyint(size)))));
  FBoldBtn->SetDown(f.Bold);
  FItalicBtn->SetDown(f.Italic);
  FUnderlineBtn->SetDown(f.Underline != usNone);
  FColorBar->Color = MiniBarArgbToColor(f.Color.ARGB);
  FColorBar->Invalidate();
  // The fill comes from the bar's own field, not the editor, so a colour given to SetFillColor
  // shows after the next sync.
  FFillBar->Color = FFillColor;
  FFillBar->Invalidate();
}

void TQuadrivonRichMiniBar::FocusEditor() {
  if (FEditor && FEditor->Visible() && FEditor->CanFocus()) FEditor->SetFocus();
}

// Lets a size command act on the whole text when nothing is selected. Callers must have checked
// FEditor.
void TQuadrivonRichMiniBar::SelectAllWhenEmpty() {
  if (FEditor->SelLength() == 0) FEditor->Document().SelectAll();
}

void TQuadrivonRichMiniBar::FontChanged() {
  if (FUpdating || !FEditor) return;
  TCellFontInfo f = FEditor->FontAtCaret();
  f.Name = FFontCombo->Text();
  FEditor->ApplyFont(f, rfmName);
  FocusEditor();
}

void TQuadrivonRichMiniBar::SizeChanged() {
  if (FUpdating || !FEditor) return;
  int32_t size = 0;
  // Unreadable text counts as 0 and, like zero or negative sizes, leaves the font alone; the focus
  // still returns to the editor.
  if (!TryParseInt32(TrimBlanks(FSizeCombo->Text()), size)) size = 0;
  if (size > 0) {
    TCellFontInfo f = FEditor->FontAtCaret();
    // Larger entries are capped, so 500 becomes 409.
    f.Size = static_cast<float>(std::min(size, 409));
    SelectAllWhenEmpty();
    FEditor->ApplyFont(f, rfmSize);
  }
  FocusEditor();
}

void TQuadrivonRichMiniBar::StyleClicked(int32_t AMask) {
  if (!FEditor) return;
  TCellFontInfo f = FEditor->FontAtCaret();
  // The button has already toggled when OnClick runs, so Down is the wanted new state. Underline
  // can only be set to single or none here.
  if (AMask == rfmBold) f.Bold = FBoldBtn->Down();
  if (AMask == rfmItalic) f.Italic = FItalicBtn->Down();
  if (AMask == rfmUnderline) f.Underline = FUnderlineBtn->Down() ? usSingle : usNone;
  FEditor->ApplyFont(f, AMask);
  SyncFromEditor();
  FocusEditor();
}

void TQuadrivonRichMiniBar::ColorClicked() {
  if (!FEditor) return;
  // Opens on the strip's colour, which the last sync took from the caret.
  FColorDialog.Color = FColorBar ? FColorBar->Color : 0;
  if (FColorDialog.Execute()) {
    if (FColorBar) {
      FColorBar->Color = FColorDialog.Color;
      FColorBar->Invalidate();
    }
    TCellFontInfo f = FEditor->FontAtCaret();
    f.Color = TColorRef::FromARGB(ColorToOpaqueArgb(FColorDialog.Color));
    FEditor->ApplyFont(f, rfmColor);
  }
  FocusEditor();
}

void TQuadrivonRichMiniBar::GrowClicked(float ADelta) {
  if (!FEditor) return;
  SelectAllWhenEmpty();
  FEditor->GrowFont(ADelta);
  SyncFromEditor();
  FocusEditor();
}

void TQuadrivonRichMiniBar::FillClicked() {
  if (!FEditor) return;
  FFillDialog.Color = FFillColor;
  if (FFillDialog.Execute()) {
    // Stored before OnFillColor fires, so a handler that reads FillColor gets the new colour.
    FFillColor = FFillDialog.Color;
    if (FFillBar) {
      FFillBar->Color = FFillColor;
      FFillBar->Invalidate();
    }
    FEditor->SetBackground(FFillColor);
    if (OnFillColor) OnFillColor(this);
  }
  FocusEditor();
}

}  // namespace Quadrivon::Vcl
