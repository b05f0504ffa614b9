/*
 * Lets a user edit one piece of formatted text in place, either over a grid cell or as a one-line
 * formula bar. Keys, mouse and clipboard change the document in FDoc; NotifyChanged then rebuilds
 * FLayout from it, repaints and tells the host, while caret moves go through
 * NotifySelectionChanged. The measuring callbacks and the canvas both take their fonts from
 * Resolve, so layout and drawing work from the same pixel size. FLayoutDirty marks a layout that
 * is out of date, and EnsureLayout must run before positions are read from it. FFormulaBarChrome
 * overrides fonts, pads, wrapping and alignment.
 */
#include "Quadrivon.InplaceRichEdit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Frontend.EditorKeys.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.RichText.Shaper.Uniscribe.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon::Vcl {

using namespace ::Vcl;
using ::Vcl::TMouseButton;
using ::Vcl::TPoint;
using ::Vcl::TRect;
using ::Vcl::TShiftState;

namespace {

constexpr TColor WindowColor = 0xFFFFFF;

bool IsLowSurrogate(char16_t C) noexcept { return C >= 0xDC00 && C <= 0xDFFF; }
bool IsHighSurrogate(char16_t C) noexcept { return C >= 0xD800 && C <= 0xDBFF; }

// TColor keeps red in the low byte, so red and blue change places and the alpha is dropped:
// 0xFFFF8000 becomes 0x0080FF.
TColor ArgbToColor(uint32_t AArgb) noexcept {
  return ((AArgb >> 16) & 0xFF) | (AArgb & 0xFF00) | ((AArgb & 0xFF) << 16);
}

// Float to int for pixel work, held to ±1,000,000 first.
int32_t Trunc(double AValue) noexcept {
  // std::clamp lets a NaN through, and casting one to an integer is undefined. Infinities also end
  // up as 0 here, not at the limit.
  if (!std::isfinite(AValue)) return 0;
  return static_cast<int32_t>(std::clamp(AValue, -1e6, 1e6));
}
int32_t Round(double AValue) noexcept {
  if (!std::isfinite(AValue)) return 0;
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int32_t>(std::nearbyint(std::clamp(AValue, -1e6, 1e6)));
}
int32_t Ceil(double AValue) noexcept {
  if (!std::isfinite(AValue)) return 0;
  return static_cast<int32_t>(std::ceil(std::clamp(AValue, -1e6, 1e6)));
}

// A number as the user would type it: "." decimals with "," thousands.
bool ReadsAsNumber(std::u16string_view AText) {
  const std::u16string_view t = TrimBlanks(AText);
  if (t.empty() || t.front() == u'=') return false;
  double value = 0;
  if (TryParseDouble(t, value)) return true;
  // A second try without the commas: "1,234.5" is parsed as "1234.5". The size comparison below
  // skips this try when there was no comma to remove, since the same text has already failed.
  std::u16string plain;
  for (char16_t c : t)
    if (c != u',') plain += c;
  return plain.size() != t.size() && TryParseDouble(plain, value);
}

}  // namespace

TQuadrivonInplaceRichEdit::TQuadrivonInplaceRichEdit(TComponent* AOwner)
    : TCustomControl(AOwner), FDoc(std::make_unique<TRichTextDocument>()) {
  // The layout works on the document through a plain pointer, so FDoc has to exist first and must
  // stay the same object for as long as the layout is used.
  FLayout = std::make_unique<TRichTextLayout>(FDoc.get());
  FUniscribe = std::make_shared<TUniscribeRichTextShaper>();
  FLayout->SetMeasure([this](std::u16string_view T, std::u16string_view N, float S, bool B, bool I) {
    return MeasureText(T, N, S, B, I);
  });
  FLayout->SetPrefixMeasure(
      [this](std::u16string_view T, std::u16string_view N, float S, bool B, bool I, std::vector<float>& AWidths) {
        // Em is in pixels but the platform call takes points at 96 dpi, so 24 pixels go in as 24 *
        // 72 / 96 = 18 points. The other measuring methods convert in the same way.
        const TResolvedFont f = Resolve(N, S, B, I);
        std::vector<double> widths;
        Platform::TextPrefixAdvancesPx(Utf16ToUtf8(f.Name), f.Em * 72.0 / 96.0, f.Bold, 96, T, widths);
        AWidths.assign(widths.begin(), widths.end());
      });
  FLayout->SetLineHeightMeasure(
      [this](std::u16string_view N, float S, bool B, bool I) { return MeasureLineHeight(N, S, B, I); });
  FLayout->SetAscentMeasure(
      [this](std::u16string_view N, float S, bool B, bool I) { return MeasureAscent(N, S, B, I); });
  // The layout and PaintShaped share this one shaper, so a single SetDpi reaches both the
  // measuring and the drawing.
  FLayout->SetShaper(FUniscribe);
  // Paint fills the whole client area itself, which is what csOpaque promises; csCaptureMouse
  // keeps a drag selection going when the pointer leaves the control.
  ControlStyle = (ControlStyle & ~csAcceptsControls) | csOpaque | csCaptureMouse;
  SetBounds(0, 0, 80, 20);
  // The editor stays hidden until BeginEdit shows it.
  SetVisible(false);
  TabStop = true;
  Cursor = crIBeam;
  Color = WindowColor;
  FDefaultFont.Name = u"Calibri";
  FCaretTimer = new TTimer(this);
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetInterval(500);
  FCaretTimer->OnTimer = [this](TComponent*) { CaretTimerTick(); };
}

TQuadrivonInplaceRichEdit::~TQuadrivonInplaceRichEdit() {
  // The caret timer is owned by this component and its handler captures this, so it is destroyed
  // while the document and layout are still alive.
  DestroyComponents();
  FLayout->SetShaper(nullptr);
}

// Brings the layout up to date before handing it out. The reference does not follow later edits by
// itself, so callers should ask again after a change and not rely on positions read earlier.
TRichTextLayout& TQuadrivonInplaceRichEdit::Layout() {
  EnsureLayout();
  return *FLayout;
}

bool TQuadrivonInplaceRichEdit::CaretTimerRunning() const { return FCaretTimer->Enabled(); }

// ---------------------------------------------------------------- configuration

void TQuadrivonInplaceRichEdit::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  Color = ATheme->EditorBackground();
  FEditorTextColor = ATheme->EditorText();
  FSelectionColor = ATheme->EditorSelection();
  FCaretColor = ATheme->EditorCaret();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetScaleDpi(int32_t ADpi) {
  // The formula bar does not scale with the dpi: the chrome settings are applied again with the
  // stored height, which puts the scale back to 96.
  if (FFormulaBarChrome) return ApplyFormulaBarChrome(FChromeFontHeight);
  ADpi = std::max(72, ADpi);
  if (ADpi == FScaleDpi) return;
  FScaleDpi = ADpi;
  FUniscribe->SetDpi(ADpi);
  // Pads are kept in pixels, so they are worked out again from the stored alignment and font
  // before the layout takes its width from them.
  UpdatePads(FAlignInfo, FPadFont);
  RebuildLayout();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetAlignment(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont) {
  // Stored in formula bar mode too, although the fields the layout uses are then left alone,
  // because SetScaleDpi needs both values to recompute the pads.
  FAlignInfo = AAlign;
  FPadFont = AFont;
  if (!FFormulaBarChrome) {
    FHAlign = AAlign.Horizontal;
    FVAlign = AAlign.Vertical;
    FReadingOrder = AAlign.ReadingOrder;
    FWrap = AAlign.WrapText;
    UpdatePads(AAlign, AFont);
  }
  RebuildLayout();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetWrap(bool AWrap) {
  FWrap = AWrap && !FFormulaBarChrome;
  RebuildLayout();
  Invalidate();
}

// Switches the editor to formula bar mode: one line, left aligned, left to right, centred
// vertically. No method here clears the flag again. A height below 1 keeps the height set earlier,
// or falls back to 12 pixels if there is none, so SetScaleDpi can call this again with the stored
// value.
void TQuadrivonInplaceRichEdit::ApplyFormulaBarChrome(int32_t AFontHeightPx) {
  FFormulaBarChrome = true;
  FWrap = false;
  FHAlign = haLeft;
  FVAlign = vaCenter;
  FReadingOrder = roLTR;
  if (AFontHeightPx >= 1) FChromeFontHeight = std::min(AFontHeightPx, 4096);
  else if (FChromeFontHeight < 1) FChromeFontHeight = 12;
  FScaleDpi = 96;
  FUniscribe->SetDpi(96);
  // Fixed pads; UpdatePads returns early in this mode and so cannot overwrite them.
  FPadL = FPadR = 4;
  FPadT = FPadB = 0;
  FLayout->SetUniformFont(true);
  FLayout->SetRTL(false);
  RebuildLayout();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetCellFont(std::u16string_view AName, float ASizePoints, bool ABold, bool AItalic,
                                            uint32_t AColor) {
  TCellFontInfo font;
  font.Name = AName.empty() ? u"Calibri" : std::u16string(AName);
  // Sizes outside 1 to 409 points, NaN included, fall back to 11.
  font.Size = std::isfinite(ASizePoints) && ASizePoints >= 1.0f && ASizePoints <= 409.0f ? ASizePoints : 11.0f;
  font.Bold = ABold;
  font.Italic = AItalic;
  // The alpha is forced to opaque and only the low 24 bits of the caller's colour are used.
  font.Color = TColorRef::FromARGB(0xFF000000u | (AColor & 0xFFFFFF));
  SetDefaultFont(font);
}

void TQuadrivonInplaceRichEdit::SetDefaultFont(const TCellFontInfo& AFont) {
  // FDefaultFont is the editor's own copy, which BeginEditPlain and ClearDocument use for the next
  // content; the document holds the one that the current layout reads.
  FDefaultFont = AFont;
  FDoc->SetDefaultFont(AFont);
  RebuildLayout();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetBackground(TColor AColor) noexcept {
  Color = AColor;
  Invalidate();
}

void TQuadrivonInplaceRichEdit::ApplyFont(const TCellFontInfo& AFont, int32_t AMask) {
  FDoc->ApplyFont(AFont, AMask);
  NotifyChanged();
}

void TQuadrivonInplaceRichEdit::GrowFont(float ADelta) {
  if (!std::isfinite(ADelta)) return;
  FDoc->GrowFont(ADelta);
  NotifyChanged();
}

// Takes the state at the caret and flips it. The mask limits the change to bold, so in a selection
// with mixed fonts the names, sizes and colours stay as they are. The other two toggles work the
// same way.
void TQuadrivonInplaceRichEdit::ToggleBold() {
  TCellFontInfo f = FontAtCaret();
  f.Bold = !f.Bold;
  ApplyFont(f, rfmBold);
}

void TQuadrivonInplaceRichEdit::ToggleItalic() {
  TCellFontInfo f = FontAtCaret();
  f.Italic = !f.Italic;
  ApplyFont(f, rfmItalic);
}

void TQuadrivonInplaceRichEdit::ToggleUnderline() {
  TCellFontInfo f = FontAtCaret();
  // Whatever underline style is present is switched off; only text without one gets the single
  // underline.
  f.Underline = f.Underline == usNone ? usSingle : usNone;
  ApplyFont(f, rfmUnderline);
}

// ---------------------------------------------------------------- fonts and measuring

float TQuadrivonInplaceRichEdit::ChromeSizePts() const noexcept {
  return std::max(1.0f, static_cast<float>(FChromeFontHeight) * 72.0f / static_cast<float>(std::max(96, FScaleDpi)));
}

// Fills the gaps in a font from the document default, and from fixed values if that is empty too.
// In formula bar mode name and size come from the default whatever the run says, and the size is
// then replaced by the one that fits the chrome height.
TCellFontInfo TQuadrivonInplaceRichEdit::DisplayFont(const TCellFontInfo& AFont) const {
  const TCellFontInfo& def = FDoc->DefaultFont();
  TCellFontInfo f = AFont;
  if (FFormulaBarChrome) {
    f.Name = def.Name;
    f.Size = def.Size;
  }
  if (f.Name.empty()) f.Name = def.Name.empty() ? u"Segoe UI" : def.Name;
  // Written as a negated test so that a NaN size is replaced as well as zero and negative ones.
  if (!(f.Size > 0)) f.Size = def.Size > 0 ? def.Size : 9.0f;
  if (FFormulaBarChrome && FChromeFontHeight >= 1) f.Size = ChromeSizePts();
  return f;
}

// The one place where a font becomes a pixel height. Measuring and ApplyFontToCanvas both go
// through it; if either bypassed it, text would be drawn at another size than the layout reserved,
// and caret and selection would drift from the glyphs.
TQuadrivonInplaceRichEdit::TResolvedFont TQuadrivonInplaceRichEdit::Resolve(std::u16string_view AName, float ASize,
                                                                            bool ABold, bool AItalic) const {
  TCellFontInfo f;
  f.Name = std::u16string(AName);
  f.Size = ASize;
  f.Bold = ABold;
  f.Italic = AItalic;
  // In the formula bar a bold or italic run is measured and drawn with the style of the default
  // font, in line with the uniform font set on the layout.
  if (FFormulaBarChrome) {
    const TCellFontInfo& def = FDoc->DefaultFont();
    f.Bold = def.Bold;
    f.Italic = def.Italic;
  }
  f = DisplayFont(f);
  TResolvedFont r;
  r.Name = f.Name;
  r.Size = f.Size;
  r.Bold = f.Bold;
  r.Italic = f.Italic;
  // The chrome height is already in pixels and is used as it is. Otherwise points are rounded to
  // whole ones and scaled: 12 points at 144 dpi give 12 * 144 / 72 = 24 pixels. Scales below 96
  // dpi count as 96.
  if (FFormulaBarChrome && FChromeFontHeight >= 1) r.Em = FChromeFontHeight;
  else r.Em = std::clamp(MulDiv(std::max(1, Round(std::min(f.Size, 4096.0f))), std::max(96, FScaleDpi), 72), 1, 4096);
  return r;
}

void TQuadrivonInplaceRichEdit::ApplyFontToCanvas(const TCellFontInfo& AFont, TCanvas& ACanvas) const {
  const TResolvedFont f = Resolve(AFont.Name, AFont.Size, AFont.Bold, AFont.Italic);
  ACanvas.Font.Name = f.Name;
  // A negative Height asks for the character height; a positive one would include the internal
  // leading and make the text smaller than it was measured.
  ACanvas.Font.Height = -f.Em;
  // Underline and colour are read from AFont, since Resolve carries only what affects the pixel
  // size and face.
  ACanvas.Font.Style =
      (f.Bold ? fsBold : 0) | (f.Italic ? fsItalic : 0) | (AFont.Underline != usNone ? fsUnderline : 0);
  ACanvas.Font.Color = ArgbToColor(AFont.Color.ARGB);
}

float TQuadrivonInplaceRichEdit::MeasureText(std::u16string_view AText, std::u16string_view AName, float ASize,
                                             bool ABold, bool AItalic) const {
  if (AText.empty()) return 0.0f;
  const TResolvedFont f = Resolve(AName, ASize, ABold, AItalic);
  return static_cast<float>(Platform::TextAdvancePx(Utf16ToUtf8(f.Name), f.Em * 72.0 / 96.0, f.Bold, 96, AText));
}

float TQuadrivonInplaceRichEdit::MeasureLineHeight(std::u16string_view AName, float ASize, bool ABold,
                                                   bool AItalic) const {
  const TResolvedFont f = Resolve(AName, ASize, ABold, AItalic);
  Platform::TFontMetricsPx m;
  // Ascent and descent are rounded one by one, so the height is the sum of two whole pixel values:
  // 11.4 and 3.4 give 11 + 3 = 14, where rounding the sum would give 15. ContentOriginY rounds in
  // the same way.
  if (Platform::FontMetricsPx(Utf16ToUtf8(f.Name), f.Em * 72.0 / 96.0, f.Bold, 96, m))
    return std::max(1.0f, static_cast<float>(std::round(m.Ascent) + std::round(m.Descent)));
  return static_cast<float>(f.Em);
}

float TQuadrivonInplaceRichEdit::MeasureAscent(std::u16string_view AName, float ASize, bool ABold, bool AItalic) const {
  const TResolvedFont f = Resolve(AName, ASize, ABold, AItalic);
  Platform::TFontMetricsPx m;
  if (Platform::FontMetricsPx(Utf16ToUtf8(f.Name), f.Em * 72.0 / 96.0, f.Bold, 96, m))
    return static_cast<float>(std::round(m.Ascent));
  // Without metrics the baseline is put at four fifths of the em, 16 pixels down for a 20 pixel
  // font.
  return 0.8f * static_cast<float>(f.Em);
}

// Turns cell padding, margin and indent into pixel pads. The order of the steps sets the
// precedence: padding first, then a margin or, failing that, an indent replaces it on its side.
// One scaled pixel is taken off each result, so the plain side pad is 3 - 1 = 2 pixels at 96 dpi
// and 6 - 2 = 4 at 192.
void TQuadrivonInplaceRichEdit::UpdatePads(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont) {
  if (FFormulaBarChrome) return;
  const int32_t d = std::max(96, FScaleDpi);
  const int32_t one = MulDiv(1, d, 96), base = MulDiv(3, d, 96);
  // Centimetres to pixels, capped at 1000 cm: 1 cm at 96 dpi is 37.8, rounded to 38. As padding
  // that gives 3 + 38 - 1 = 40 pixels, as a margin 38 - 1 = 37.
  auto cm = [d](double AValue) { return std::isfinite(AValue) ? Round(std::min(AValue, 1000.0) / 2.54 * d) : 0; };
  FPadL = FPadR = std::max(0, base - one);
  FPadT = FPadB = std::max(0, MulDiv(1, d, 96) - one);
  if (AAlign.PaddingLeftCm > 0) FPadL = std::max(0, base + cm(AAlign.PaddingLeftCm) - one);
  if (AAlign.PaddingRightCm > 0) FPadR = std::max(0, base + cm(AAlign.PaddingRightCm) - one);
  const THorizontalAlignment eff = EffectiveHAlign();
  auto indentWidth = [&] {
    const int32_t indent = std::clamp(AAlign.Indent, 0, 250);
    // One indent step is as wide as a "0" in the cell font, and at least one pixel so that an
    // indent still shows if measuring yields nothing.
    const float zero = std::max(1.0f, MeasureText(u"0", AFont.Name, AFont.Size, AFont.Bold, AFont.Italic));
    return Round(indent * zero);
  };
  if (AAlign.MarginLeftCm > 0) FPadL = std::max(0, cm(AAlign.MarginLeftCm) - one);
  else if (AAlign.Indent >= 1 && eff == haLeft) FPadL = std::max(0, base + indentWidth() - one);
  if (AAlign.MarginRightCm > 0) FPadR = std::max(0, cm(AAlign.MarginRightCm) - one);
  else if (AAlign.Indent >= 1 && eff == haRight) FPadR = std::max(0, base + indentWidth() - one);
}

// An explicit left, centre or right setting wins. Otherwise the text decides: a number goes right,
// but only in emEdit, so digits typed in emEnter do not jump to the other side; other text follows
// its reading order. The answer can therefore change with each edit.
THorizontalAlignment TQuadrivonInplaceRichEdit::EffectiveHAlign() const {
  if (FHAlign == haLeft || FHAlign == haCenter || FHAlign == haRight) return FHAlign;
  const std::u16string text = FDoc->GetPlainText();
  if (FEditMode == emEdit && ReadsAsNumber(text)) return haRight;
  return ResolveReadingOrder(text, FReadingOrder) == roRTL ? haRight : haLeft;
}

// ---------------------------------------------------------------- layout

void TQuadrivonInplaceRichEdit::ContentArea(float& AWidth, float& AHeight) const {
  AWidth = static_cast<float>(std::max(4, ClientWidth() - FPadL - FPadR));
  AHeight = static_cast<float>(std::max(4, ClientHeight() - FPadT - FPadB));
}

// Lays the document out again for the current size, wrapping, direction and fonts. Wrap width and
// direction have to be set before Rebuild, which uses them, and the caret can be scrolled into
// view only after it.
void TQuadrivonInplaceRichEdit::RebuildLayout() {
  float w = 0, h = 0;
  ContentArea(w, h);
  FLayout->SetWrap(FWrap && !FFormulaBarChrome, w);
  const std::u16string text = FDoc->GetPlainText();
  const bool formula = !text.empty() && text.front() == u'=';
  // Formulas are laid out left to right whatever the cell's reading order says. PaintShaped
  // repeats this condition and has to stay in step with it.
  FLayout->SetRTL(!FFormulaBarChrome && !formula && ResolveReadingOrder(text, FReadingOrder) == roRTL);
  // This must be a copy: the document's own default font is overwritten below, and a reference
  // would then restore the temporary size.
  const TCellFontInfo saved = FDoc->DefaultFont();
  // Puts the document's default font back on the way out, even when the layout throws, so the size
  // borrowed for the formula bar never stays in the document.
  struct TRestore {
    TRichTextDocument& Doc;
    const TCellFontInfo& Font;
    bool Active;
    ~TRestore() {
      if (Active) Doc.SetDefaultFont(Font);
    }
  } restore{*FDoc, saved, FFormulaBarChrome && FChromeFontHeight > 0};
  if (restore.Active) {
    TCellFontInfo f = saved;
    f.Size = ChromeSizePts();
    FDoc->SetDefaultFont(f);
  }
  FLayout->Rebuild();
  FLayout->EnsureCaretVisible(w, h);
  FLayoutDirty = false;
}

void TQuadrivonInplaceRichEdit::EnsureLayout() {
  if (FLayoutDirty) RebuildLayout();
}

// Only marks the layout. A burst of size changes then costs one rebuild, made when a position is
// next needed.
void TQuadrivonInplaceRichEdit::Resize() {
  TCustomControl::Resize();
  FLayoutDirty = true;
}

// For a host that has changed the editor's bounds: drops the old scroll offset, which belonged to
// the former size, and lays out at once without waiting for the next paint.
void TQuadrivonInplaceRichEdit::ReflowAfterHostResize() {
  FLayout->ResetScroll();
  RebuildLayout();
  Invalidate();
}

// To be called after an edit to the text or its formatting. OnChanged comes last, so a handler
// that asks for the content size or origin already gets the new layout.
void TQuadrivonInplaceRichEdit::NotifyChanged() {
  FLayoutDirty = true;
  RebuildLayout();
  Invalidate();
  if (!FSuppressChanged && OnChanged) OnChanged(this);
}

// To be called after the caret or selection has moved. It scrolls the caret into view and switches
// it on, so that a moving caret is not lost in the dark half of its blink.
void TQuadrivonInplaceRichEdit::NotifySelectionChanged() {
  EnsureLayout();
  float w = 0, h = 0;
  ContentArea(w, h);
  FLayout->EnsureCaretVisible(w, h);
  FCaretVisible = true;
  Invalidate();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

// ---------------------------------------------------------------- content

void TQuadrivonInplaceRichEdit::BeginEdit(const TRichTextRuns& ARuns, std::u16string_view APlain,
                                          const TCellFontInfo& ADefaultFont, TGridEditMode AMode, bool ASelectAll) {
  FEditMode = AMode;
  FLayout->ResetScroll();
  // Half of a surrogate pair left from the last session must not join the first character typed in
  // this one.
  FPendingHigh = 0;
  FDefaultFont = ADefaultFont;
  if (RichTextToPlain(ARuns).empty()) FDoc->LoadPlain(APlain, ADefaultFont);
  else FDoc->LoadFromRuns(ARuns, ADefaultFont);
  if (ASelectAll) FDoc->SelectAll();
  else if (AMode == emEdit) FDoc->MoveEnd(false);
  FLayoutDirty = true;
  RebuildLayout();
  FCaretVisible = true;
  // Off and on again restarts the interval, so the caret stays lit for a full 500 ms first.
  // DoEnter does the same.
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetEnabled(true);
  SetVisible(true);
  Invalidate();
}

void TQuadrivonInplaceRichEdit::BeginEditPlain(std::u16string_view AText, bool ASelectAll, TGridEditMode AMode) {
  BeginEdit({}, AText, FDefaultFont, AMode, ASelectAll);
}

// Shows content without starting a session: unlike BeginEdit it puts the caret at the start and
// neither shows the control nor touches the timer.
void TQuadrivonInplaceRichEdit::LoadContent(const TRichTextRuns& ARuns, std::u16string_view APlain,
                                            const TCellFontInfo& ADefaultFont) {
  FEditMode = emEdit;
  FLayout->ResetScroll();
  FDefaultFont = ADefaultFont;
  if (RichTextToPlain(ARuns).empty()) FDoc->LoadPlain(APlain, ADefaultFont);
  else FDoc->LoadFromRuns(ARuns, ADefaultFont);
  FDoc->MoveHome(false);
  FLayoutDirty = true;
  RebuildLayout();
  FCaretVisible = true;
  Invalidate();
}

void TQuadrivonInplaceRichEdit::ClearDocument() {
  FDoc->LoadPlain(u"", FDefaultFont);
  FEditMode = emEdit;
  FCaretTimer->SetEnabled(false);
  FCaretVisible = false;
  FSelecting = false;
  FPendingHigh = 0;
  FLayout->ResetScroll();
  // The layout still describes the old text at this point; the flag has the next reader rebuild
  // it.
  FLayoutDirty = true;
}

// Takes over text from the host without reporting it back through OnChanged. Equal text returns at
// once, which leaves caret, selection and run formatting untouched.
void TQuadrivonInplaceRichEdit::SetPlainTextQuiet(std::u16string_view AText) {
  if (FDoc->GetPlainText() == AText) return;
  const bool was = FSuppressChanged;
  FSuppressChanged = true;
  FDoc->BeginSilentUpdate();
  // Ends the silent update and restores the former flag on each way out. The old value is put back
  // rather than false, so a call made while events are already suppressed does not switch them on
  // early.
  struct TRestore {
    TQuadrivonInplaceRichEdit& E;
    bool Was;
    ~TRestore() {
      E.FDoc->EndSilentUpdate();
      E.FSuppressChanged = Was;
    }
  } restore{*this, was};
  FDoc->SetPlainText(AText);
  FLayoutDirty = true;
  RebuildLayout();
  Invalidate();
}

// The first run with text decides, as leading empty runs add nothing to the plain text. This
// avoids joining all the runs just to look at one character.
bool TQuadrivonInplaceRichEdit::IsFormulaEdit() const {
  const TRichTextRuns& runs = FDoc->Runs();
  for (const TRichTextRun& run : runs)
    if (!run.Text.empty()) return run.Text.front() == u'=';
  return false;
}

void TQuadrivonInplaceRichEdit::SetSelection(int32_t AStart, int32_t ALength) {
  FDoc->SetSelection(AStart, std::max(0, ALength));
  NotifySelectionChanged();
}

void TQuadrivonInplaceRichEdit::ReplaceTextAt(int32_t AStart, int32_t ALength, std::u16string_view AText) {
  const int32_t n = FDoc->GetTextLength();
  // Start and length are cut to the text: with 10 characters, start 8 and length 5 replace the
  // last 2. A result over the cell limit is refused whole and leaves the document as it was.
  const int32_t start = std::clamp(AStart, 0, n);
  const int32_t len = std::clamp(ALength, 0, n - start);
  if (static_cast<size_t>(n - len) + AText.size() > TGridController::MaxCellTextLength) return;
  FDoc->ReplaceRange(start, len, AText);
  NotifyChanged();
}

void TQuadrivonInplaceRichEdit::InsertText(std::u16string_view AText) {
  if (ReadOnly || AText.empty()) return;
  // The selection is about to be replaced, so it does not count towards the limit. Text that does
  // not fit is refused as a whole, never cut short.
  const size_t kept = static_cast<size_t>(FDoc->GetTextLength() - FDoc->GetSelLength());
  if (kept + AText.size() > TGridController::MaxCellTextLength) return;
  FDoc->InsertText(AText);
  NotifyChanged();
}

bool TQuadrivonInplaceRichEdit::TryUndo() {
  if (!FDoc->Undo()) return false;
  NotifyChanged();
  return true;
}

bool TQuadrivonInplaceRichEdit::TryRedo() {
  if (!FDoc->Redo()) return false;
  NotifyChanged();
  return true;
}

// ---------------------------------------------------------------- metrics

float TQuadrivonInplaceRichEdit::ContentWidth() {
  const std::u16string text = FDoc->GetPlainText();
  const TCellFontInfo& def = FDoc->DefaultFont();
  TCellFontInfo font = DisplayFont(def);
  const TRichTextRuns& runs = FDoc->Runs();
  if (!FFormulaBarChrome && !runs.empty()) font = runs.front().Font;
  std::u16string name = !font.Name.empty() ? font.Name : !def.Name.empty() ? def.Name : u"Calibri";
  float size = font.Size > 0 ? font.Size : def.Size > 0 ? def.Size : 11.0f;
  if (FFormulaBarChrome && FChromeFontHeight > 0) size = ChromeSizePts();
  float width = 0;
  bool measured = false;
  if (!text.empty()) {
    TRichTextShaperFont sf;
    sf.Name = name;
    sf.Size = size;
    sf.Bold = font.Bold;
    sf.Italic = font.Italic;
    sf.BaseRTL = ResolveReadingOrder(text, FReadingOrder) == roRTL;
    std::vector<TRichTextCluster> clusters;
    if (FUniscribe->Shape(text, sf, clusters) && !clusters.empty()) {
      // The furthest right edge is the width. Clusters are kept in text order or visual order
      // depending on the shaper, so the last one in the list need not be the rightmost.
      for (const TRichTextCluster& c : clusters) width = std::max(width, c.VisualXEnd);
      measured = true;
    }
  }
  if (!measured) {
    bool anyRun = false;
    for (const TRichTextRun& run : runs) {
      if (run.Text.empty()) continue;
      anyRun = true;
      // A run without a name or size is measured with the document default, the same order of
      // fallbacks as above.
      const std::u16string& rn = !run.Font.Name.empty() ? run.Font.Name : !def.Name.empty() ? def.Name : name;
      const float rs = run.Font.Size > 0 ? run.Font.Size : def.Size > 0 ? def.Size : 11.0f;
      width += MeasureText(run.Text, rn, rs, run.Font.Bold, run.Font.Italic);
    }
    if (!anyRun && !text.empty()) width = MeasureText(text, name, size, def.Bold, def.Italic);
  }
  return width + static_cast<float>(FPadL + FPadR);
}

float TQuadrivonInplaceRichEdit::ContentHeight() {
  RebuildLayout();
  float h = FLayout->TotalHeight() + static_cast<float>(FPadT + FPadB);
  // Wrapped or multi-line text gets some slack below: a tenth of the tallest line but at least 4
  // pixels. A tallest line of 18 adds 4, one of 60 adds 6.
  if (FWrap || FLayout->LineCount() >= 2) {
    float largest = 0;
    for (const TRichTextLineInfo& line : FLayout->Lines()) largest = std::max(largest, line.Height);
    h += std::max(4.0f, largest * 0.1f);
  }
  return h;
}

int32_t TQuadrivonInplaceRichEdit::DefaultTextHeight() {
  const TCellFontInfo f = DisplayFont(FDoc->DefaultFont());
  return std::max(1, Round(MeasureLineHeight(f.Name, f.Size, f.Bold, f.Italic)));
}

// Height used to fit the formula bar text: the default font's line height, or the first laid out
// line if that is taller.
int32_t TQuadrivonInplaceRichEdit::SelectionGlyphHeight() {
  int32_t g = DefaultTextHeight();
  EnsureLayout();
  if (FLayout->LineCount() > 0) g = std::max(g, std::max(1, Round(FLayout->Lines().front().Height)));
  return g;
}

int32_t TQuadrivonInplaceRichEdit::MeasuredLineHeight() {
  if (FFormulaBarChrome) return SelectionGlyphHeight();
  TCellFontInfo f = FDoc->DefaultFont();
  if (f.Name.empty()) f.Name = u"Segoe UI";
  if (!(f.Size > 0)) f.Size = 9.0f;
  return std::max(1, Ceil(MeasureLineHeight(f.Name, f.Size, f.Bold, f.Italic)));
}

// Left edge of the text before scrolling. With a client width of 200, pads of 2 and text 100 wide,
// centring gives 2 + 96 / 2 = 50 and right alignment 200 - 100 - 2 = 98. Text too wide for the box
// starts at the left pad, so its beginning is not pushed out of view.
float TQuadrivonInplaceRichEdit::ContentOriginX() {
  EnsureLayout();
  const int32_t w = Ceil(FLayout->TotalWidth());
  const int32_t cw = ClientWidth();
  switch (EffectiveHAlign()) {
    case haCenter: return static_cast<float>(std::max(FPadL, FPadL + (cw - FPadL - FPadR - w) / 2));
    case haRight: return static_cast<float>(std::max(FPadL, cw - w - FPadR));
    default: return static_cast<float>(FPadL);
  }
}

float TQuadrivonInplaceRichEdit::ContentOriginY() {
  EnsureLayout();
  const int32_t ch = ClientHeight();
  if (FFormulaBarChrome) {
    const TCellFontInfo f = DisplayFont(FDoc->DefaultFont());
    const TResolvedFont r = Resolve(f.Name, f.Size, f.Bold, f.Italic);
    Platform::TFontMetricsPx m;
    int32_t y = 0;
    if (Platform::FontMetricsPx(Utf16ToUtf8(r.Name), r.Em * 72.0 / 96.0, r.Bold, 96, m))
      y = (ch - std::max(1, Round(m.Ascent) + Round(m.Descent))) / 2;
    else y = (ch - std::max(1, r.Em)) / 2;
    const int32_t g = SelectionGlyphHeight();
    // If the selection bar would stick out below, the text moves up: in a client height of 24, 16
    // pixel text starts at 4, but a bar of 22 moves it to 2.
    if (y + g > ch) y = std::max(0, ch - g);
    return static_cast<float>(std::max(-4, y));
  }
  const int32_t h = std::max(Ceil(FLayout->TotalHeight()), 1);
  const int32_t a = ch - FPadT - FPadB;
  switch (FVAlign) {
    // Text taller than the space stays at the top pad, as a negative offset would hide its first
    // line.
    case vaCenter: return static_cast<float>(FPadT + std::max(0, (a - h) / 2));
    case vaBottom: return static_cast<float>(std::max(FPadT, ch - FPadB - h));
    default: return static_cast<float>(FPadT);
  }
}

// ---------------------------------------------------------------- keys

uint32_t TQuadrivonInplaceRichEdit::GetDialogCode(uint16_t) {
  // Without these flags a dialog would use Tab, Enter and the arrows to move between controls, and
  // KeyDown would not see them.
  return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
}

// Leaves the editor by key. Key and shift state are stored and the timer is stopped before the
// host is called, so a handler finds them settled. OnNavigate takes precedence; OnCommit is the
// fallback and hears only of Return and Tab.
void TQuadrivonInplaceRichEdit::EndEdit(uint16_t AKey, bool AShift) {
  FNavKey = AKey;
  FNavShift = AShift;
  FCaretTimer->SetEnabled(false);
  if (OnNavigate) OnNavigate(this, AKey, AShift);
  else if (OnCommit && (AKey == VK_RETURN || AKey == VK_TAB)) OnCommit(this);
}

// Tells whether arrow keys have somewhere to go inside the text. It rebuilds first because the
// line count has to match the present text and width.
bool TQuadrivonInplaceRichEdit::AllowsInCellNavigation() {
  RebuildLayout();
  return FWrap || FLayout->LineCount() >= 2;
}

// Handles commands first, then arrows, Home and End, then the deleting keys. Setting AKey to 0
// marks the key as used; keys left alone keep their value. The copy in key is needed because
// several branches clear AKey and still have to know what was pressed.
void TQuadrivonInplaceRichEdit::KeyDown(uint16_t& AKey, TShiftState AShift) {
  const bool shift = (AShift & ssShift) != 0, ctrl = (AShift & ssCtrl) != 0, alt = (AShift & ssAlt) != 0;
  FCaretVisible = true;
  const uint16_t key = AKey;
  auto consume = [&] { AKey = 0; };
  const Frontend::TEditorKeyCommand command =
      Frontend::EditorKeyCommand(key, (shift ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0));
  // A command that is not permitted in the present mode is swallowed, not passed on.
  if (!Frontend::EditorKeyAllowed(command, ReadOnly, AllowRichFormatting)) return consume();
  switch (command) {
    case Frontend::ekcBold: ToggleBold(); return consume();
    case Frontend::ekcItalic: ToggleItalic(); return consume();
    case Frontend::ekcUnderline: ToggleUnderline(); return consume();
    case Frontend::ekcSelectAll:
      FDoc->SelectAll();
      NotifySelectionChanged();
      return consume();
    case Frontend::ekcUndo: TryUndo(); return consume();
    case Frontend::ekcRedo: TryRedo(); return consume();
    case Frontend::ekcCopy: CopyRichToClipboard(); return consume();
    case Frontend::ekcCut: CutRichToClipboard(); return consume();
    case Frontend::ekcPaste: PasteRichFromClipboard(); return consume();
    case Frontend::ekcCancel:
      FCaretTimer->SetEnabled(false);
      consume();
      if (OnCancel) OnCancel(this);
      return;
    case Frontend::ekcLineBreak:
    case Frontend::ekcNavigate:
      // The formula handler is asked before the key is cleared, so that it can see it and take
      // over, for instance Return or Tab.
      if (OnFormulaKey && OnFormulaKey(this, AKey, AShift)) return;
      consume();
      if (command == Frontend::ekcNavigate) return EndEdit(key, shift);
      // A line break replaces the selection and takes one character, so it has to fit the limit
      // like typed text.
      if (static_cast<size_t>(FDoc->GetTextLength() - FDoc->GetSelLength()) + 1 > TGridController::MaxCellTextLength)
        return;
      FDoc->InsertLineBreak();
      NotifyChanged();
      return;
    default: break;
  }
  // The four arrow codes are consecutive: left, up, right, down.
  if (key >= VK_LEFT && key <= VK_DOWN) {
    if (OnFormulaKey && OnFormulaKey(this, AKey, AShift)) return;
    // The handler gets AKey by reference and may clear it while returning false; that counts as
    // handled too.
    if (AKey == 0) return;
    // In emEnter a plain arrow leaves the cell, unless the text wraps or has several lines. With
    // Shift or Ctrl it always moves the caret.
    if (FEditMode == emEnter && !shift && !ctrl && !AllowsInCellNavigation()) {
      consume();
      EndEdit(key, false);
      return;
    }
    EnsureLayout();
    const int32_t caret = FDoc->Caret();
    if (key == VK_LEFT || key == VK_RIGHT) {
      const int32_t dir = key == VK_RIGHT ? 1 : -1;
      int32_t delta = dir;
      if (ctrl) delta = (dir > 0 ? FLayout->MoveWordRight(caret) : FLayout->MoveWordLeft(caret)) - caret;
      else if (FLayout->UsesShaper()) delta = FLayout->MoveLogically(caret, dir) - caret;
      else {
        // Never stop between the halves of a pair.
        const std::u16string text = FDoc->GetPlainText();
        const int32_t n = static_cast<int32_t>(text.size());
        // Take "a", a surrogate pair and "b" with the caret at 1. Right gives 2, which is between
        // the halves, so it becomes 3 and the delta is 2; Left from 3 comes back to 1 in the same
        // way.
        int32_t to = std::clamp(caret + dir, 0, n);
        if (to > 0 && to < n && IsLowSurrogate(text[static_cast<size_t>(to)]) &&
            IsHighSurrogate(text[static_cast<size_t>(to - 1)]))
          to += dir;
        delta = to - caret;
      }
      FDoc->MoveCaret(delta, shift);
    } else {
      const int32_t to = FLayout->MoveVertically(caret, key == VK_UP ? -1 : 1);
      if (shift) {
        // Shift with Up or Down keeps the anchor and moves the caret a line.
        const int32_t anchor = FDoc->GetSelLength() > 0 ? FDoc->SelAnchor() : caret;
        FDragAnchor = anchor;
        // MoveCaret works relative to the caret, so the selection is first collapsed onto the
        // anchor. With anchor 10 and target 25 the caret then moves by 15 and the selection runs
        // from 10 to 25.
        FDoc->SetSelection(anchor, 0);
        FDoc->MoveCaret(to - anchor, true);
      } else {
        FDoc->SetSelection(to, 0);
      }
    }
    NotifySelectionChanged();
    return consume();
  }
  if (key == VK_HOME || key == VK_END) {
    key == VK_HOME ? FDoc->MoveHome(shift) : FDoc->MoveEnd(shift);
    NotifySelectionChanged();
    return consume();
  }
  if (key == VK_BACK || key == VK_DELETE) {
    if (FDoc->GetSelLength() == 0 && !(ctrl && key == VK_BACK)) {
      // A surrogate pair goes as a whole.
      const std::u16string text = FDoc->GetPlainText();
      const int32_t c = FDoc->Caret(), n = static_cast<int32_t>(text.size());
      // Index of the pair's first half: two before the caret for Backspace, at the caret for
      // Delete. A caret at 1 gives -1, which the range test below rejects. Selecting both halves
      // makes the ordinary delete call remove them together.
      const int32_t from = key == VK_BACK ? c - 2 : c;
      if (from >= 0 && from + 1 < n && IsHighSurrogate(text[static_cast<size_t>(from)]) &&
          IsLowSurrogate(text[static_cast<size_t>(from + 1)]))
        FDoc->SetSelection(from, 2);
    }
    if (key == VK_BACK) ctrl ? FDoc->DeleteWordBack() : FDoc->Backspace();
    else FDoc->DeleteForward();
    NotifyChanged();
    return consume();
  }
}

void TQuadrivonInplaceRichEdit::KeyPress(char16_t& AKey) {
  // Control characters come as keys; a lone surrogate half is kept only as part of a pair.
  if (AKey < 0x20 || AKey == 0x7F) return;
  const char16_t c = AKey;
  // Printable characters are used up even when the editor is read-only.
  AKey = 0;
  if (ReadOnly) return;
  if (IsHighSurrogate(c)) {
    // The first half waits here, and InsertText receives both at once, so the length limit accepts
    // or refuses the pair as a whole. Any other character typed in between discards it.
    FPendingHigh = c;
    return;
  }
  if (IsLowSurrogate(c)) {
    if (!FPendingHigh) return;
    const char16_t pair[2] = {FPendingHigh, c};
    FPendingHigh = 0;
    InsertText(std::u16string_view(pair, 2));
    return;
  }
  FPendingHigh = 0;
  InsertText(std::u16string_view(&c, 1));
}

// ---------------------------------------------------------------- clipboard

void TQuadrivonInplaceRichEdit::CopyRichToClipboard() {
  // Without a selection the whole document is copied. Empty text returns before the clipboard is
  // touched, so its former content survives.
  const TRichTextRuns runs = FDoc->GetSelLength() > 0 ? FDoc->ExportSelectionRuns() : FDoc->ExportRuns();
  const std::u16string plain = RichTextToPlain(runs);
  if (plain.empty()) return;
  TQuadrivonClipboard::CopyHtmlFragment(plain, RichTextToHtml(runs));
}

void TQuadrivonInplaceRichEdit::CutRichToClipboard() {
  if (ReadOnly || FDoc->GetSelLength() == 0) return;
  // The copy has to come first, as it reads the selection that is deleted next.
  CopyRichToClipboard();
  FDoc->DeleteSelection();
  NotifyChanged();
}

void TQuadrivonInplaceRichEdit::PasteRichFromClipboard() {
  if (ReadOnly) return;
  std::u16string text;
  if (!Platform::Clipboard().TryGetText(text) || text.empty()) return;
  // Line breaks become line feeds; other control characters but Tab are dropped.
  std::u16string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      // In a CR LF pair the CR is skipped and the LF that follows is kept, so the pair gives one
      // break; a lone CR is turned into one. "a", CR LF, "b", CR, "c" ends up as three lines.
      if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
      clean += u'\n';
    } else if (text[i] >= 0x20 || text[i] == u'\n' || text[i] == u'\t') {
      clean += text[i];
    }
  }
  InsertText(clean);
}

// ---------------------------------------------------------------- mouse and focus

void TQuadrivonInplaceRichEdit::SelectWordAt(int32_t AIndex) {
  int32_t s = 0, e = 0;
  if (FDoc->GetTextLength() == 0 || !FLayout->WordBoundsAt(AIndex, s, e)) return;
  FDoc->SetSelection(s, e - s);
  FDragAnchor = s;
}

void TQuadrivonInplaceRichEdit::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != ::Vcl::mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  EnsureLayout();
  // Mouse positions are taken relative to the content origin, which moves with alignment and text
  // width, so the layout has to be current first.
  const float x = static_cast<float>(AX) - ContentOriginX(), y = static_cast<float>(AY) - ContentOriginY();
  if (AShift & ssDouble) {
    const int32_t i = FLayout->HitTestChar(x, y);
    FDragAnchor = i;
    SelectWordAt(i);
    // Mouse moves that follow a double-click must not shrink the word selection to a dragged
    // range.
    FSelecting = false;
  } else {
    const int32_t i = FLayout->HitTest(x, y);
    FDragAnchor = i;
    FDoc->SetSelection(i, 0);
    FSelecting = true;
  }
  NotifySelectionChanged();
}

void TQuadrivonInplaceRichEdit::MouseMove(TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseMove(AShift, AX, AY);
  if (!FSelecting) return;
  EnsureLayout();
  const int32_t i =
      FLayout->HitTest(static_cast<float>(AX) - ContentOriginX(), static_cast<float>(AY) - ContentOriginY());
  // The document takes a start and a length, so a drag to the left is turned round: anchor 8 and
  // pointer at 3 select 5 characters from 3.
  const int32_t a = std::min(FDragAnchor, i), b = std::max(FDragAnchor, i);
  FDoc->SetSelection(a, b - a);
  NotifySelectionChanged();
}

void TQuadrivonInplaceRichEdit::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseUp(AButton, AShift, AX, AY);
  FSelecting = false;
}

void TQuadrivonInplaceRichEdit::CaretTimerTick() {
  // An editor without the focus shows no caret and needs no ticks until it gets the focus back.
  // (The caret shows steady when the focus comes back without an enter.)
  if (!Focused()) {
    FCaretVisible = true;
    return FCaretTimer->SetEnabled(false);
  }
  FCaretVisible = !FCaretVisible;
  Invalidate();
}

void TQuadrivonInplaceRichEdit::DoEnter() {
  TCustomControl::DoEnter();
  FCaretVisible = true;
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetEnabled(true);
  Invalidate();
}

void TQuadrivonInplaceRichEdit::DoExit() {
  FCaretTimer->SetEnabled(false);
  FCaretVisible = false;
  // Losing the focus in mid-drag ends the drag, as the button may be released elsewhere.
  FSelecting = false;
  TCustomControl::DoExit();
  Invalidate();
}

// ---------------------------------------------------------------- painting

TColor TQuadrivonInplaceRichEdit::RunColor(const TCellFontInfo& AFont) const {
  const uint32_t argb = AFont.Color.IsThemeColor() ? 0xFF000000u : AFont.Color.ARGB;
  const uint32_t sum = ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF);
  return sum > 600 ? FEditorTextColor : ArgbToColor(argb);
}

// Puts text of different sizes on one baseline. With a line ascent of 16 and a font ascent of 12
// the text starts 4 pixels below the line's top. The canvas metrics are those of the current font,
// so the font must be set before the call.
int32_t TQuadrivonInplaceRichEdit::TextOutYForLine(int32_t ALine, float AY) {
  if (!FFormulaBarChrome && ALine >= 0 && ALine < FLayout->LineCount()) {
    const TRichTextLineInfo& line = FLayout->Lines()[static_cast<size_t>(ALine)];
    if (line.Ascent > 0) {
      const TTextMetric m = Canvas().TextMetric();
      if (m.Ascent > 0) return Trunc(AY + line.Ascent - static_cast<float>(m.Ascent));
    }
  }
  return Trunc(AY);
}

// Paints a formula in the default font, with a colour for each span. The pen position x is carried
// along by measuring; text between spans moves it forward without being drawn, and p marks how far
// the text has been accounted for.
void TQuadrivonInplaceRichEdit::PaintFormula(int32_t AOx, int32_t AOy) {
  TCanvas& canvas = Canvas();
  const std::u16string text = FDoc->GetPlainText();
  const TCellFontInfo def = DisplayFont(FDoc->DefaultFont());
  ApplyFontToCanvas(def, canvas);
  const uint32_t savedAlign = canvas.TextAlign;
  canvas.TextAlign = TA_LEFT | TA_TOP;
  double x = AOx - FLayout->ScrollX();
  int32_t p = 0;
  int32_t line = 0;
  for (const TFormulaColorSpan& span : TFormulaAssist::ColorSpans(text)) {
    // Spans that are empty or reach outside the text are skipped, as substr and the layout lookups
    // need valid positions.
    if (span.Length <= 0 || span.StartIndex < 0 || span.StartIndex + span.Length > static_cast<int32_t>(text.size()))
      continue;
    // A formula on several lines starts the pen again at the origin of each later line.
    const int32_t spanLine = FLayout->LineOfIndex(span.StartIndex);
    if (spanLine != line) {
      line = spanLine;
      x = AOx - FLayout->ScrollX() + FLayout->XOfIndex(span.StartIndex);
      p = span.StartIndex;
    }
    if (p < span.StartIndex) {
      x += MeasureText(
          std::u16string_view(text).substr(static_cast<size_t>(p), static_cast<size_t>(span.StartIndex - p)), def.Name,
          def.Size, def.Bold, def.Italic);
    }
    const std::u16string_view part =
        std::u16string_view(text).substr(static_cast<size_t>(span.StartIndex), static_cast<size_t>(span.Length));
    p = span.StartIndex + span.Length;
    if (part.empty() || part.front() == u'\n' || part.front() == u'\r') continue;
    canvas.Font.Color = ArgbToColor(TFormulaAssist::ColorForKind(span.Kind, span.RefColorIndex));
    const float y = FLayout->YOfIndex(span.StartIndex) - FLayout->ScrollY() + static_cast<float>(AOy);
    canvas.TextOut(Trunc(x), TextOutYForLine(spanLine, y), part);
    x += MeasureText(part, def.Name, def.Size, def.Bold, def.Italic);
    if (x > ClientWidth() + 4096) break;
  }
  canvas.TextAlign = savedAlign;
}

// Paints runs in their own fonts, gathering characters that share a line into one TextOut call. A
// chunk ends at a line break, at a wrapped line, at the end of a run or where x steps backwards.
// The index k counts through all runs, line breaks included, because the layout is asked by
// document position.
void TQuadrivonInplaceRichEdit::PaintRuns(int32_t AOx, int32_t AOy) {
  TCanvas& canvas = Canvas();
  const float sx = FLayout->ScrollX(), sy = FLayout->ScrollY();
  const int32_t clientH = ClientHeight(), clientW = ClientWidth();
  int32_t k = 0;
  for (const TRichTextRun& run : FDoc->Runs()) {
    ApplyFontToCanvas(run.Font, canvas);
    canvas.Font.Color = RunColor(run.Font);
    int32_t first = -1;
    std::u16string chunk;
    auto flush = [&] {
      if (first >= 0 && !chunk.empty()) {
        const float y = FLayout->YOfIndex(first) - sy + static_cast<float>(AOy);
        const int32_t x = Trunc(FLayout->XOfIndex(first) - sx) + AOx;
        if (y < clientH && y > -4096 && x < clientW)
          canvas.TextOut(x, TextOutYForLine(FLayout->LineOfIndex(first), y), chunk);
      }
      first = -1;
      chunk.clear();
    };
    for (char16_t c : run.Text) {
      if (c == u'\n' || c == u'\r') {
        flush();
      } else if (first < 0) {
        first = k;
        chunk.assign(1, c);
      } else if (FLayout->LineOfIndex(first) == FLayout->LineOfIndex(k) &&
                 FLayout->XOfIndex(first) <= FLayout->XOfIndex(k) + 0.5f) {
        chunk += c;
      } else {
        flush();
        first = k;
        chunk.assign(1, c);
      }
      ++k;
    }
    flush();
  }
}

// Hands each visible line to the shaper as one string, so that joining and reordering of
// characters can work across the line. Plain TextOut takes over for a line the shaper cannot draw.
void TQuadrivonInplaceRichEdit::PaintShaped(int32_t AOx, int32_t AOy) {
  TCanvas& canvas = Canvas();
  const std::u16string text = FDoc->GetPlainText();
  const TCellFontInfo def = DisplayFont(FDoc->DefaultFont());
  ApplyFontToCanvas(def, canvas);
  canvas.Font.Color = RunColor(FDoc->DefaultFont());
  TRichTextShaperFont sf;
  sf.Name = def.Name.empty() ? u"Calibri" : def.Name;
  sf.Size = FFormulaBarChrome && FChromeFontHeight >= 1 ? ChromeSizePts() : def.Size > 0 ? def.Size : 11.0f;
  sf.Bold = def.Bold;
  sf.Italic = def.Italic;
  // The paragraph direction the layout used.
  const bool formula = !text.empty() && text.front() == u'=';
  sf.BaseRTL = !FFormulaBarChrome && !formula && ResolveReadingOrder(text, FReadingOrder) == roRTL;
  const auto& lines = FLayout->Lines();
  const auto& clusters = FLayout->Clusters();
  // Collects the leftmost cluster of each line. In right-to-left text the first character is not
  // at the left edge, so its position could not serve as the drawing origin.
  std::vector<float> lineX0(lines.size(), std::numeric_limits<float>::max());
  for (const TRichTextCluster& c : clusters)
    if (c.Line >= 0 && static_cast<size_t>(c.Line) < lineX0.size())
      lineX0[static_cast<size_t>(c.Line)] = std::min(lineX0[static_cast<size_t>(c.Line)], c.VisualX);
  const int32_t clientH = ClientHeight();
  for (size_t i = 0; i < lines.size(); ++i) {
    const TRichTextLineInfo& line = lines[i];
    if (line.StartIndex >= line.EndIndex) continue;
    std::u16string_view part = std::u16string_view(text).substr(
        static_cast<size_t>(std::clamp(line.StartIndex, 0, static_cast<int32_t>(text.size()))),
        static_cast<size_t>(std::max(0, std::min(line.EndIndex, static_cast<int32_t>(text.size())) - line.StartIndex)));
    if (!part.empty() && (part.back() == u'\n' || part.back() == u'\r')) part.remove_suffix(1);
    if (part.empty()) continue;
    const float x0 = lineX0[i] == std::numeric_limits<float>::max() ? 0.0f : lineX0[i];
    const float y = line.Top - FLayout->ScrollY() + static_cast<float>(AOy);
    // Lines run from top to bottom, so nothing after the first one below the client area can be
    // visible; lines above it are only skipped.
    if (y >= clientH) break;
    if (y + line.Height < 0) continue;
    const int32_t x = Trunc(x0 - FLayout->ScrollX()) + AOx;
    if (!FUniscribe->Draw(&canvas, x, TextOutYForLine(static_cast<int32_t>(i), y), part, sf))
      canvas.TextOut(x, Trunc(y), part);
  }
}

// Paints in layers: background, selection, text, caret. Each one covers what came before, so the
// selection has to be down before the text. The layout must be current before the origins are
// taken, as they depend on the text's size.
void TQuadrivonInplaceRichEdit::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  EnsureLayout();
  const int32_t ox = Round(ContentOriginX()), oy = Round(ContentOriginY());
  const float sx = FLayout->ScrollX(), sy = FLayout->ScrollY();
  const int32_t s = FDoc->GetSelStart(), e = s + FDoc->GetSelLength();
  const int32_t h0 = DefaultTextHeight();
  const auto& lines = FLayout->Lines();
  auto lineHeight = [&](int32_t ALine) {
    return ALine >= 0 && ALine < static_cast<int32_t>(lines.size())
               ? std::max(h0, Round(lines[static_cast<size_t>(ALine)].Height))
               : h0;
  };
  // Selection.
  if (e > s) {
    canvas.Brush.Color = FSelectionColor;
    if (!FLayout->UsesShaper() || FLayout->Clusters().empty()) {
      const int32_t clientH = ClientHeight();
      for (int32_t i = s; i < e; ++i) {
        // In right-to-left text the next position lies to the left, hence the minimum and maximum
        // below.
        const float x1 = FLayout->XOfIndex(i), x2 = FLayout->XOfIndex(i + 1);
        const int32_t top = Trunc(FLayout->YOfIndex(i) - sy) + oy;
        if (top >= clientH) break;
        canvas.FillRect({Trunc(std::min(x1, x2) - sx) + ox, top, Trunc(std::max(x1, x2) - sx) + ox,
                         top + lineHeight(FLayout->LineOfIndex(i))});
      }
    } else {
      for (const TRichTextCluster& c : FLayout->Clusters()) {
        // A cluster is highlighted whole as soon as the selection touches any of its characters.
        if (c.CharEnd <= s || c.CharStart >= e) continue;
        const int32_t top = Trunc(c.Top - sy) + oy;
        canvas.FillRect({Trunc(c.VisualX - sx) + ox, top, Trunc(c.VisualXEnd - sx) + ox, top + lineHeight(c.Line)});
      }
    }
  }
  // With a solid brush TextOut would fill the box behind the text and wipe out the selection
  // colour.
  canvas.Brush.Style = bsClear;
  const std::u16string text = FDoc->GetPlainText();
  if (!text.empty() && text.front() == u'=') PaintFormula(ox, oy);
  else if (!FLayout->UsesShaper() || text.empty()) PaintRuns(ox, oy);
  else PaintShaped(ox, oy);
  canvas.Brush.Style = bsSolid;
  // Caret.
  if (FCaretVisible && Focused()) {
    const int32_t x = Trunc(FLayout->CaretX()) + ox;
    const int32_t li = FLayout->LineOfIndex(FDoc->Caret());
    int32_t y = oy, h = 0;
    if (li >= 0 && li < static_cast<int32_t>(lines.size())) {
      y = Trunc(lines[static_cast<size_t>(li)].Top - sy) + oy;
      h = std::max(1, Round(lines[static_cast<size_t>(li)].Height));
    } else {
      const TCellFontInfo f = FontAtCaret();
      h = std::max(1, Round(MeasureLineHeight(f.Name, f.Size, f.Bold, f.Italic)));
    }
    // A single unwrapped line gets a caret that reaches down to the bottom pad: a client height of
    // 24 with the origin at 4 and no pad gives 20 pixels, even if the line is lower.
    if (!FWrap && FLayout->LineCount() < 2) {
      y = oy;
      h = std::max(h, std::max(1, ClientHeight() - oy - FPadB));
    }
    canvas.Pen.Color = FCaretColor;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    canvas.MoveTo(x, y);
    // LineTo leaves out its end point, so the caret is exactly h pixels tall.
    canvas.LineTo(x, y + h);
  }
}

}  // namespace Quadrivon::Vcl
