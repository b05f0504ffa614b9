#pragma once
// The shapes and the picture control: TShape (a fill brush and a stroke brush), TRectangle with
// per-corner rounding and chosen sides, TEllipse and TCircle, TLine, and TImage. Changing a
// brush through Fill() or Stroke() repaints the shape.

#include "FMX.Controls.hpp"

namespace Fmx {

class TShape : public TControl {
 public:
  explicit TShape(TComponent* AOwner);
  // Non-const access repaints: the change made through it shows at the next paint.
  TBrush& Fill() {
    Repaint();
    return FFill;
  }
  TStrokeBrush& Stroke() {
    Repaint();
    return FStroke;
  }
  const TBrush& Fill() const noexcept { return FFill; }
  const TStrokeBrush& Stroke() const noexcept { return FStroke; }

 protected:
  // The rectangle a shape draws in: the local rectangle less half the stroke, so that the
  // stroke stays inside the control.
  TRectF ShapeRect() const;
  TBrush FFill{TBrushKind::Solid, TAlphaColors::White};
  TStrokeBrush FStroke{TBrushKind::Solid, TAlphaColors::Black};
};

class TRectangle : public TShape {
 public:
  explicit TRectangle(TComponent* AOwner) : TShape(AOwner) {}
  float XRadius() const noexcept { return FXRadius; }
  float YRadius() const noexcept { return FYRadius; }
  void SetXRadius(float ARadius);
  void SetYRadius(float ARadius);
  TCorners Corners() const noexcept { return FCorners; }
  void SetCorners(TCorners ACorners);
  TCornerType CornerType() const noexcept { return FCornerType; }
  void SetCornerType(TCornerType AType);
  TSides Sides() const noexcept { return FSides; }
  void SetSides(TSides ASides);

 protected:
  void Paint() override;

 private:
  float FXRadius = 0, FYRadius = 0;
  TCorners FCorners = AllCorners;
  TCornerType FCornerType = TCornerType::Round;
  TSides FSides = AllSides;
};

class TEllipse : public TShape {
 public:
  explicit TEllipse(TComponent* AOwner) : TShape(AOwner) {}

 protected:
  void Paint() override;
};

// The largest circle centred in the control.
class TCircle : public TEllipse {
 public:
  explicit TCircle(TComponent* AOwner) : TEllipse(AOwner) {}

 protected:
  void Paint() override;
};

enum class TLineType : uint8_t { Diagonal, Top, Left, Bottom, Right };

class TLine : public TShape {
 public:
  explicit TLine(TComponent* AOwner) : TShape(AOwner) {}
  TLineType LineType = TLineType::Diagonal;

 protected:
  void Paint() override;
};

enum class TImageWrapMode : uint8_t { Original, Fit, Stretch, Tile, Center, Place };

class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  // Non-const access repaints, as with the shapes' brushes.
  TBitmap& Bitmap() {
    Repaint();
    return FBitmap;
  }
  const TBitmap& Bitmap() const noexcept { return FBitmap; }
  TImageWrapMode WrapMode() const noexcept { return FWrapMode; }
  void SetWrapMode(TImageWrapMode AMode);
  // Where the bitmap is drawn in the control's coordinates for the wrap mode (Tile: the first tile).
  TRectF PictureRect() const;

 protected:
  void Paint() override;

 private:
  TBitmap FBitmap;
  TImageWrapMode FWrapMode = TImageWrapMode::Fit;
};

}  // namespace Fmx
