/*
 * Paints a small bar and turns presses and list picks into font changes on the linked editor. An
 * action reads the caret's font, alters one field and hands it to ApplyFont with a number for that
 * field, or calls one of the editor's own toggles and then rereads the font. SyncFromEditor is the
 * way back: it copies the caret's font into the two lists and the colour strip. FUpdating
 * separates the two directions, so that filling a list is not taken for a pick. The fill colour
 * stays in the bar and goes out through an event.
 */
#include "Quadrivon.RichMiniBar.Fmx.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TBrushKind;
using ::Fmx::TRectF;

namespace {

// Opaque ARGB values in the order ColorClick walks them. The last one wraps to the first, and a
// press on the initial red gives blue.
constexpr uint32_t FontColors[] = {0xFFFF0000, 0xFF0000FF, 0xFF008000, 0xFF000000,
                                   0xFFFFA500, 0xFF800080, 0xFFC41E3A, 0xFFD4AF37};
// The last entry has alpha 0, so its strip adds nothing over the white button. The next press
// wraps to the first yellow.
constexpr uint32_t FillColors[] = {0xFFFFFF00, 0xFFFFFF99, 0xFF90EE90, 0xFFADD8E6, 0x00000000};

// The places of the buttons (left, top, width, height) and their captions, in the bar.
struct TPlace {
  float X, Y, W, H;
  const char16_t* Caption;
};
constexpr TPlace FontPlace{6, 6, 140, 26, u""}, SizePlace{150, 6, 60, 26, u""};
// The order must match the actions array in MouseDown, which is indexed by the same position. The
// colour and fill strips in Paint have fixed coordinates inside the fourth and seventh places, so
// moving those buttons means moving the strips as well.
constexpr TPlace Buttons[] = {{6, 40, 26, 22, u"B"},   {34, 40, 26, 22, u"I"},   {62, 40, 26, 22, u"U"},
                              {92, 40, 32, 22, u"A"},  {128, 40, 32, 22, u"A^"}, {162, 40, 32, 22, u"Av"},
                              {198, 40, 36, 22, u"ab"}};

// A colour that is not in the list, such as one taken from existing text, restarts the cycle at
// the first entry.
template <size_t N>
uint32_t NextIn(const uint32_t (&AList)[N], uint32_t ACurrent) {
  for (size_t i = 0; i < N; ++i)
    if (AList[i] == ACurrent) return AList[(i + 1) % N];
  return AList[0];
}

// The right and bottom edges are outside: a place at x 6 with width 26 takes 6 up to, but not
// including, 32.
bool Inside(const TPlace& APlace, float AX, float AY) {
  return AX >= APlace.X && AX < APlace.X + APlace.W && AY >= APlace.Y && AY < APlace.Y + APlace.H;
}

}  // namespace

TFmxQuadrivonRichMiniBar::TFmxQuadrivonRichMiniBar(::Fmx::TComponent* AOwner)
    : TControl(AOwner), FFontCombo(new ::Fmx::TComboBox(this)), FSizeCombo(new ::Fmx::TComboBox(this)) {
  HitTest = true;
  SetVisible(false);
  // The height is the top of the button row, its height and a margin of 8, 70 in all.
  SetSize(268, 40 + 22 + 8);
  const auto place = [this](::Fmx::TComboBox* ACombo, const TPlace& APlace) {
    ACombo->SetParent(this);
    ACombo->SetBounds(APlace.X, APlace.Y, APlace.W, APlace.H);
    ApplyFmxCellFont(&ACombo->Font, u"Segoe UI", 12, false, false);
  };
  place(FFontCombo, FontPlace);
  place(FSizeCombo, SizePlace);
  FFontCombo->Items = {u"Calibri", u"Arial", u"Times New Roman", u"Perpetua", u"Georgia", u"Cambria"};
  FSizeCombo->Items = {u"8", u"10", u"11", u"12", u"14", u"18", u"24", u"36", u"72"};
  FFontCombo->DropDownCount = static_cast<int32_t>(FFontCombo->Items.size());
  FSizeCombo->DropDownCount = static_cast<int32_t>(FSizeCombo->Items.size());
  FFontCombo->OnChange = [this](::Fmx::TObject*) { FontChange(FFontCombo->ItemIndex()); };
  FSizeCombo->OnChange = [this](::Fmx::TObject*) { SizeChange(FSizeCombo->ItemIndex()); };
}

// Restores the previous flag rather than clearing it, so a call made while FUpdating is already
// set does not end that state early. While it is set, FontChange and SizeChange return at once.
void TFmxQuadrivonRichMiniBar::ShowIndex(::Fmx::TComboBox* ACombo, int32_t AIndex) {
  const bool was = FUpdating;
  FUpdating = true;
  ACombo->SetItemIndex(AIndex);
  FUpdating = was;
}

void TFmxQuadrivonRichMiniBar::ShowAbove(const TRectF& AEditorLocalRect) {
  float y = AEditorLocalRect.Top - Height() - 4;
  // With the bar's height of 70, an editor top of 100 gives y = 26. A top of 50 gives -24, so the
  // bar goes below the editor instead.
  if (y < 0) y = AEditorLocalRect.Bottom + 4;
  SetPosition({AEditorLocalRect.Left, y});
  SetVisible(true);
  BringToFront();
  SyncFromEditor();
}

void TFmxQuadrivonRichMiniBar::SyncFromEditor() {
  if (!FEditor || !FEditor->Visible()) return;
  FUpdating = true;
  // Clears the flag however the method is left, an exception included. A flag left set would make
  // both lists ignore every later pick.
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FUpdating};
  const TCellFontInfo font = FEditor->FontAtCaret();
  std::vector<std::u16string>& families = FFontCombo->Items;
  const auto found = std::find(families.begin(), families.end(), font.Name);
  // A family missing from the list is added and stays there, so the caret's font can be shown as
  // selected. The push may move the vector's storage, which is why the index is searched for again
  // below instead of using the earlier iterator.
  if (found == families.end()) families.push_back(font.Name);
  FFontCombo->DropDownCount = static_cast<int32_t>(families.size());
  FFontCombo->SetItemIndex(
      static_cast<int32_t>(std::find(families.begin(), families.end(), font.Name) - families.begin()));
  // The entry that reads as the size rounded (halves to even); none leaves the list as it was.
  const double size = std::nearbyint(std::clamp(static_cast<double>(font.Size), 0.0, 1.0e6));
  const std::u16string sizeText = IntToText(static_cast<int64_t>(size));
  for (size_t i = 0; i < FSizeCombo->Items.size(); ++i)
    if (FSizeCombo->Items[i] == sizeText) FSizeCombo->SetItemIndex(static_cast<int32_t>(i));
  // Alpha is forced to opaque because the FontColors entries are opaque, and NextIn compares whole
  // values.
  FColorBar = font.Color.ARGB | 0xFF000000u;
  FFillBar = FillColor;
  Repaint();
}

void TFmxQuadrivonRichMiniBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FBackground = ColorRefToARGB(ATheme->MiniBarBackground(), 0xFF);
  FBorder = ColorRefToARGB(ATheme->MiniBarBorder(), 0xFF);
  Repaint();
}

void TFmxQuadrivonRichMiniBar::Refocus() {
  if (FEditor) FEditor->SetFocus();
}

// Ignores an index outside the list, -1 for no selection included, and calls that arrive while the
// bar itself is setting the list. Starting from the caret's font keeps the other fields at their
// present values.
void TFmxQuadrivonRichMiniBar::FontChange(int32_t AItemIndex) {
  if (!FEditor || FUpdating || AItemIndex < 0 || AItemIndex >= static_cast<int32_t>(FontItems().size())) return;
  // Needed when the action is called directly rather than by a pick; the list then shows the same
  // entry without applying it twice.
  ShowIndex(FFontCombo, AItemIndex);
  TCellFontInfo font = FEditor->FontAtCaret();
  font.Name = FontItems()[static_cast<size_t>(AItemIndex)];
  FEditor->ApplyFont(font, 1);
  Refocus();
}

void TFmxQuadrivonRichMiniBar::SizeChange(int32_t AItemIndex) {
  if (!FEditor || FUpdating || AItemIndex < 0 || AItemIndex >= static_cast<int32_t>(SizeItems().size())) return;
  ShowIndex(FSizeCombo, AItemIndex);
  int32_t n = 0;
  // Reads the entry as a whole number: "36" gives 3, then 36. Any other character yields 0, which
  // skips the change below but still returns the focus. Testing n before it is multiplied keeps it
  // at 1000009 or less, so it cannot overflow.
  for (char16_t c : SizeItems()[static_cast<size_t>(AItemIndex)]) {
    if (c < u'0' || c > u'9' || n > 100000) {
      n = 0;
      break;
    }
    n = n * 10 + (c - u'0');
  }
  if (n > 0) {
    TCellFontInfo font = FEditor->FontAtCaret();
    font.Size = static_cast<float>(n);
    FEditor->ApplyFont(font, 2);
  }
  Refocus();
}

void TFmxQuadrivonRichMiniBar::BoldClick() {
  if (!FEditor) return;
  FEditor->ToggleBold();
  // Must follow the toggle, since it reads the font as the editor has it afterwards.
  SyncFromEditor();
  Refocus();
}

void TFmxQuadrivonRichMiniBar::ItalicClick() {
  if (!FEditor) return;
  FEditor->ToggleItalic();
  SyncFromEditor();
  Refocus();
}

void TFmxQuadrivonRichMiniBar::UnderlineClick() {
  if (!FEditor) return;
  FEditor->ToggleUnderline();
  SyncFromEditor();
  Refocus();
}

void TFmxQuadrivonRichMiniBar::GrowClick() {
  if (!FEditor) return;
  FEditor->GrowFont(1);
  SyncFromEditor();
  Refocus();
}

void TFmxQuadrivonRichMiniBar::ShrinkClick() {
  if (!FEditor) return;
  FEditor->GrowFont(-1);
  SyncFromEditor();
  Refocus();
}

void TFmxQuadrivonRichMiniBar::ColorClick() {
  if (!FEditor) return;
  // The cycle continues from the strip's colour, which the last sync or press set, not from a
  // fresh look at the caret.
  const uint32_t color = NextIn(FontColors, FColorBar | 0xFF000000u);
  TCellFontInfo font = FEditor->FontAtCaret();
  font.Color = TColorRef::FromARGB(color);
  FColorBar = color;
  FEditor->ApplyFont(font, 16);
  Repaint();
  Refocus();
}

void TFmxQuadrivonRichMiniBar::FillClick() {
  if (!FEditor) return;
  // FillColor is stored before the event runs, so a handler can read the new choice from the bar.
  // The editor's text is not touched.
  FillColor = NextIn(FillColors, FillColor);
  FFillBar = FillColor;
  Repaint();
  if (OnFillColor) OnFillColor(this);
  Refocus();
}

void TFmxQuadrivonRichMiniBar::MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != ::Fmx::TMouseButton::mbLeft) return;
  // One action per entry of Buttons, in the same order; a button added to one array needs its
  // partner in the other.
  void (TFmxQuadrivonRichMiniBar::*actions[])() = {
      &TFmxQuadrivonRichMiniBar::BoldClick,      &TFmxQuadrivonRichMiniBar::ItalicClick,
      &TFmxQuadrivonRichMiniBar::UnderlineClick, &TFmxQuadrivonRichMiniBar::ColorClick,
      &TFmxQuadrivonRichMiniBar::GrowClick,      &TFmxQuadrivonRichMiniBar::ShrinkClick,
      &TFmxQuadrivonRichMiniBar::FillClick};
  // The first place that contains the point wins, and a press in a gap between buttons does
  // nothing.
  for (size_t i = 0; i < std::size(Buttons); ++i)
    if (Inside(Buttons[i], AX, AY)) return (this->*actions[i])();
}

void TFmxQuadrivonRichMiniBar::Paint() {
  ::Fmx::TCanvas* canvas = Canvas();
  if (!canvas) return;
  canvas->Fill.Kind = TBrushKind::Solid;
  canvas->Fill.Color = FBackground;
  canvas->FillRect(LocalRect(), 4, 4, ::Fmx::AllCorners, 1);
  canvas->Stroke.Kind = TBrushKind::Solid;
  canvas->Stroke.Color = FBorder;
  canvas->Stroke.Thickness = 1;
  canvas->DrawRect(LocalRect(), 4, 4, ::Fmx::AllCorners, 1);
  ApplyFmxCellFont(&canvas->Font, u"Segoe UI", 12, false, false);
  // Uses the stroke and font set above, and leaves the fill black, so whatever is drawn next has
  // to set its own colour.
  const auto box = [&](const TPlace& APlace, std::u16string_view ACaption) {
    const TRectF r(APlace.X, APlace.Y, APlace.X + APlace.W, APlace.Y + APlace.H);
    canvas->Fill.Color = 0xFFFFFFFF;
    canvas->FillRect(r, 2, 2, ::Fmx::AllCorners, 1);
    canvas->DrawRect(r, 2, 2, ::Fmx::AllCorners, 1);
    canvas->Fill.Color = 0xFF000000;
    canvas->FillText(r, ACaption, false, 1, 0, ::Fmx::TTextAlign::Center, ::Fmx::TTextAlign::Center);
  };
  for (const TPlace& place : Buttons) box(place, place.Caption);
  // The strips come after the boxes, whose white fill would cover them. Each takes the bottom 4
  // units of its button: the colour button spans y 40 to 62 and its strip 58 to 62.
  canvas->Fill.Color = FColorBar;
  canvas->FillRect(TRectF(96, 58, 120, 62), 0, 0, 0, 1);
  canvas->Fill.Color = FFillBar;
  canvas->FillRect(TRectF(202, 58, 230, 62), 0, 0, 0, 1);
}

}  // namespace Quadrivon::Fmx
