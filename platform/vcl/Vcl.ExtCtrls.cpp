/*
 * Implements three controls that draw themselves on Canvas(). In the radio group, ItemRect is the
 * one source of item geometry for both painting and mouse hits, while keys and mouse change the
 * choice through SetItemIndex, which repaints and raises OnClick. The paint box prepares the font
 * and leaves drawing to its handler. The image control passes each successful load through
 * PictureChanged, and DestRect then decides where Paint puts the picture.
 */
#include "Vcl.ExtCtrls.hpp"

#include <algorithm>

namespace Vcl {

namespace {

// Draws a one-pixel frame inside ARect as four filled strips. Right and Bottom are exclusive,
// hence the - 1. The canvas brush keeps AColor afterwards, so callers must set their own colour
// again.
void FramePart(TCanvas& ACanvas, const TRect& ARect, TColor AColor) {
  ACanvas.Brush.Style = bsSolid;
  ACanvas.Brush.Color = AColor;
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Right, ARect.Top + 1});
  ACanvas.FillRect({ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom});
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Left + 1, ARect.Bottom});
  ACanvas.FillRect({ARect.Right - 1, ARect.Top, ARect.Right, ARect.Bottom});
}

}  // namespace

// --- TRadioGroup ---

TRadioGroup::TRadioGroup(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 185, 105);
}

void TRadioGroup::SetItems(std::vector<std::u16string> AItems) {
  FItems = std::move(AItems);
  // A choice past the new end is cleared without raising OnClick.
  if (FItemIndex >= static_cast<int32_t>(FItems.size())) FItemIndex = -1;
  Invalidate();
}

void TRadioGroup::SetItemIndex(int32_t AIndex) {
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(FItems.size()) || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  Invalidate();
  // Raised last, so the handler already reads the new ItemIndex. Changes made from code raise it
  // as well.
  if (OnClick) OnClick(this);
}

// Also assigns the canvas font, because the top margin depends on the text height. A caller that
// is painting must set its font colour again after this call.
TRect TRadioGroup::ItemRect(int32_t AIndex) {
  const int32_t count = static_cast<int32_t>(FItems.size());
  if (AIndex < 0 || AIndex >= count) return {};
  Canvas().Font = EffectiveFont();
  Canvas().Font.PixelsPerInch = CurrentPPI();
  const int32_t top = Canvas().TextHeight(u"Mg") + 2;
  const int32_t columns = std::clamp(Columns, 1, std::max(1, count));
  // Rounds up, so the last column may be short: 5 items in 2 columns give 3 rows, and item 3 lands
  // in column 1, row 0.
  const int32_t rows = (count + columns - 1) / columns;
  const int32_t column = AIndex / rows, row = AIndex % rows;
  const int32_t width = std::max(1, (Width() - 8) / columns);
  const int32_t height = std::max(1, (Height() - top - 4) / std::max(1, rows));
  return {4 + column * width, top + row * height, 4 + (column + 1) * width, top + (row + 1) * height};
}

// Claims the arrow keys for KeyDown; otherwise dialog navigation would use them to move the focus.
uint32_t TRadioGroup::GetDialogCode(uint16_t) { return DLGC_WANTARROWS; }

void TRadioGroup::KeyDown(uint16_t& AKey, TShiftState) {
  const int32_t count = static_cast<int32_t>(FItems.size());
  if (count == 0) return;
  // With nothing chosen (-1), either direction picks item 0. At the ends the index stays the same
  // and SetItemIndex does nothing.
  if (AKey == VK_UP || AKey == VK_LEFT) SetItemIndex(std::max(0, FItemIndex - 1));
  else if (AKey == VK_DOWN || AKey == VK_RIGHT) SetItemIndex(std::min(count - 1, FItemIndex + 1));
  else return;
  // Zero marks the key as handled, even when the choice could not move further.
  AKey = 0;
}

void TRadioGroup::MouseDown(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft || !EnabledInTree()) return;
  SetFocus();
  // The whole cell counts as a hit, so a press on the text works like one on the circle.
  for (int32_t i = 0; i < static_cast<int32_t>(FItems.size()); ++i)
    if (ItemRect(i).Contains({AX, AY})) {
      SetItemIndex(i);
      return;
    }
}

void TRadioGroup::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Font = EffectiveFont();
  canvas.Font.PixelsPerInch = CurrentPPI();
  canvas.TextAlign = TA_LEFT | TA_TOP;
  const bool enabled = EnabledInTree();
  const TColor textColor = enabled ? canvas.Font.Color : clGrayText;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  const int32_t captionHeight = canvas.TextHeight(u"Mg");
  // The top edge runs through the middle of the caption's height; the caption then erases its own
  // stretch of the line.
  FramePart(canvas, {0, captionHeight / 2, Width(), Height()}, Focused() ? clHighlight : 0xDCDCDC);
  if (!Caption.empty()) {
    canvas.Brush.Color = Color;
    // Clears two pixels on either side of the text, which starts at 8.
    canvas.FillRect({6, 0, 10 + canvas.TextWidth(Caption), captionHeight});
    canvas.Font.Color = textColor;
    canvas.TextOut(8, 0, Caption);
  }
  // The circle is 13 pixels at 96 PPI and scales with it, giving 26 at 192.
  const int32_t dot = MulDiv(13, CurrentPPI(), 96);
  for (int32_t i = 0; i < static_cast<int32_t>(FItems.size()); ++i) {
    const TRect rect = ItemRect(i);
    const int32_t y = rect.Top + (rect.Height() - dot) / 2;
    canvas.Pen.Color = i == FItemIndex && enabled ? clHighlight : 0x333333;
    canvas.Brush.Color = enabled ? clWindow : clBtnFace;
    canvas.Ellipse(rect.Left, y, rect.Left + dot, y + dot);
    if (i == FItemIndex) {
      // The inner dot is filled without an outline. The pen must be solid again before the next
      // item draws its ring.
      canvas.Pen.Style = psClear;
      canvas.Brush.Color = enabled ? clHighlight : clGrayText;
      const int32_t inset = dot / 4;
      canvas.Ellipse(rect.Left + inset, y + inset, rect.Left + dot - inset + 1, y + dot - inset + 1);
      canvas.Pen.Style = psSolid;
    }
    // ItemRect replaced the font above, and the colour with it.
    canvas.Font.Color = textColor;
    canvas.TextOut(rect.Left + dot + 4,
                   rect.Top + (rect.Height() - canvas.TextHeight(FItems[static_cast<size_t>(i)])) / 2,
                   FItems[static_cast<size_t>(i)]);
  }
}

// --- TPaintBox ---

TPaintBox::TPaintBox(TComponent* AOwner) : TControl(AOwner) { SetBounds(0, 0, 105, 105); }

void TPaintBox::Paint() {
  // Gives the handler the control's own font at the current scale before it draws.
  Canvas().Font = EffectiveFont();
  Canvas().Font.PixelsPerInch = CurrentPPI();
  if (OnPaint) OnPaint(this);
}

// --- TImage ---

TImage::TImage(TComponent* AOwner) : TControl(AOwner) { SetBounds(0, 0, 105, 105); }

bool TImage::LoadFromFile(const std::string& APath) {
  if (!FPicture.LoadFromPngFile(APath)) return false;
  PictureChanged();
  return true;
}

bool TImage::LoadFromData(std::string_view AData) {
  if (!FPicture.LoadFromPngData(AData)) return false;
  PictureChanged();
  return true;
}

void TImage::Clear() {
  // The control keeps its bounds here, even with AutoSize.
  FPicture.SetSize(0, 0);
  Invalidate();
}

void TImage::PictureChanged() {
  if (AutoSize && !FPicture.Empty()) SetBounds(Left(), Top(), FPicture.Width(), FPicture.Height());
  Invalidate();
}

TRect TImage::DestRect() const {
  if (FPicture.Empty()) return {};
  int32_t w = FPicture.Width(), h = FPicture.Height();
  // Without Stretch, Proportional only ever shrinks; a picture that fits keeps its size.
  if (Stretch || (Proportional && (w > Width() || h > Height()))) {
    if (Proportional) {
      // The largest size of the picture's shape that fits.
      if (static_cast<int64_t>(Width()) * h <= static_cast<int64_t>(Height()) * w) {
        h = static_cast<int32_t>(static_cast<int64_t>(h) * Width() / std::max(1, w));
        w = Width();
      } else {
        w = static_cast<int32_t>(static_cast<int64_t>(w) * Height() / std::max(1, h));
        h = Height();
      }
    } else {
      w = Width();
      h = Height();
    }
  }
  // A picture larger than the control gets negative offsets, so it is cut evenly on both sides.
  const int32_t x = Center ? (Width() - w) / 2 : 0, y = Center ? (Height() - h) / 2 : 0;
  return {x, y, x + w, y + h};
}

void TImage::Paint() {
  if (FPicture.Empty()) return;
  const TRect dest = DestRect();
  // At its natural size the picture is painted directly, with no scaling. Save and restore keep
  // the changed source out of later drawing.
  if (dest.Width() == FPicture.Width() && dest.Height() == FPicture.Height()) {
    cairo_t* cr = Canvas().Handle();
    cairo_save(cr);
    cairo_set_source_surface(cr, FPicture.Surface(), dest.Left, dest.Top);
    cairo_paint(cr);
    cairo_restore(cr);
  } else {
    Canvas().StretchDraw(dest, FPicture.Surface());
  }
}

}  // namespace Vcl
