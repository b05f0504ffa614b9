#pragma once
// The FireMonkey ground types over platform/ui: points, rectangles and affine matrices in float
// logical units, alpha colours, shift states and virtual keys, components with owners (and the
// property-bag streaming they are read with), the object tree of TFmxObject, and TTimer.
//
// Units: every coordinate is a logical unit (a pixel at 96 per inch); a form turns them into the
// window's device pixels by its scale. Colours are TAlphaColor, 0xAARRGGBB. Matrices act on row
// vectors (p' = p · M), so A * B applies A first, as FireMonkey composes them.
// Everything runs on the main thread.

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Fmx {

using TAlphaColor = uint32_t;

namespace TAlphaColors {
inline constexpr TAlphaColor Null = 0x00000000;
inline constexpr TAlphaColor Alpha = 0xFF000000;
inline constexpr TAlphaColor Black = 0xFF000000;
inline constexpr TAlphaColor White = 0xFFFFFFFF;
inline constexpr TAlphaColor Red = 0xFFFF0000;
inline constexpr TAlphaColor Lime = 0xFF00FF00;
inline constexpr TAlphaColor Blue = 0xFF0000FF;
inline constexpr TAlphaColor Gray = 0xFF808080;
inline constexpr TAlphaColor Silver = 0xFFC0C0C0;
inline constexpr TAlphaColor Yellow = 0xFFFFFF00;
inline constexpr TAlphaColor Deepskyblue = 0xFF00BFFF;
inline constexpr TAlphaColor Whitesmoke = 0xFFF5F5F5;
inline constexpr TAlphaColor Lightgray = 0xFFD3D3D3;
}  // namespace TAlphaColors

// The named alpha colours ("Aliceblue" ... "Yellowgreen", and "Null"), matched without regard to
// case; the name of a value is its first name in the table.
bool IdentToAlphaColor(std::u16string_view AIdent, TAlphaColor& AColor);
bool AlphaColorToIdent(TAlphaColor AColor, std::u16string& AIdent);

struct TPointF {
  float X = 0, Y = 0;
  friend bool operator==(const TPointF&, const TPointF&) = default;
};

struct TSizeF {
  float Width = 0, Height = 0;
};

struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  TRectF() = default;
  TRectF(float ALeft, float ATop, float ARight, float ABottom)
      : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom) {}
  float Width() const noexcept { return Right - Left; }
  float Height() const noexcept { return Bottom - Top; }
  bool IsEmpty() const noexcept { return !(Right > Left) || !(Bottom > Top); }
  bool Contains(TPointF P) const noexcept { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  TPointF TopLeft() const noexcept { return {Left, Top}; }
  TPointF CenterPoint() const noexcept { return {(Left + Right) / 2, (Top + Bottom) / 2}; }
  void Offset(float ADx, float ADy) noexcept {
    Left += ADx;
    Right += ADx;
    Top += ADy;
    Bottom += ADy;
  }
  void Inflate(float ADx, float ADy) noexcept {
    Left -= ADx;
    Right += ADx;
    Top -= ADy;
    Bottom += ADy;
  }
  friend bool operator==(const TRectF&, const TRectF&) = default;
};

// The common part of two rectangles; empty (all zero) when they do not meet.
TRectF IntersectRectF(const TRectF& A, const TRectF& B);

struct TMatrix {
  float m11 = 1, m12 = 0, m13 = 0;
  float m21 = 0, m22 = 1, m23 = 0;
  float m31 = 0, m32 = 0, m33 = 1;

  static TMatrix Identity() { return {}; }
  static TMatrix CreateTranslation(float ADx, float ADy);
  static TMatrix CreateScaling(float ASx, float ASy);
  // AAngle in radians; positive turns clockwise on the y-down canvas.
  static TMatrix CreateRotation(float AAngle);
  TPointF Transform(TPointF APoint) const noexcept;
  // Whether the inverse exists (a determinant of 0 has none: AInverse is the identity then).
  bool Inverse(TMatrix& AInverse) const noexcept;
  friend TMatrix operator*(const TMatrix& A, const TMatrix& B);
  friend bool operator==(const TMatrix&, const TMatrix&) = default;
};

float DegToRad(float ADegrees) noexcept;

// Shift state flags, the bits of platform/ui (ssCommand never comes from this platform).
enum TShiftStateFlag : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
  ssCommand = 128,
};
using TShiftState = uint32_t;

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Virtual-key codes: the numbers of platform/ui's key table.
enum TVirtualKey : uint16_t {
  vkBack = 8,
  vkTab = 9,
  vkReturn = 13,
  vkShift = 16,
  vkControl = 17,
  vkMenu = 18,
  vkEscape = 27,
  vkSpace = 32,
  vkPrior = 33,
  vkNext = 34,
  vkEnd = 35,
  vkHome = 36,
  vkLeft = 37,
  vkUp = 38,
  vkRight = 39,
  vkDown = 40,
  vkInsert = 45,
  vkDelete = 46,
  vk0 = 48,
  vk9 = 57,
  vkA = 65,
  vkB = 66,
  vkC = 67,
  vkI = 73,
  vkU = 85,
  vkV = 86,
  vkX = 88,
  vkY = 89,
  vkZ = 90,
  vkApps = 93,
  vkF1 = 112,
  vkF2 = 113,
  vkF4 = 115,
  vkF12 = 123,
};

enum TCursor : int16_t {
  crDefault = 0,
  crArrow = -2,
  crCross = -3,
  crIBeam = -4,
  crSizeNESW = -6,
  crSizeNS = -7,
  crSizeNWSE = -8,
  crSizeWE = -9,
  crHSplit = -14,
  crVSplit = -15,
  crHandPoint = -21,
  crSizeAll = -22,
};

enum class TAlignLayout : uint8_t {
  None,
  Top,
  Left,
  Right,
  Bottom,
  MostTop,
  MostBottom,
  MostLeft,
  MostRight,
  Client,
  Contents,
  Center,
  VertCenter,
  HorzCenter,
  Horizontal,
  Vertical,
  Scale,
  Fit,
  FitLeft,
  FitRight,
};

enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;

enum class TOrientation : uint8_t { Horizontal, Vertical };

// Horizontal and vertical text alignment: Leading is left (top), Trailing right (bottom); with
// right-to-left text Leading is the right edge.
enum class TTextAlign : uint8_t { Center, Leading, Trailing };
using THorizontalAlignment = TTextAlign;
using TVerticalAlignment = TTextAlign;

enum class TTextTrimming : uint8_t { None, Character, Word };

// Modal results.
enum TModalResult : int32_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrAll = 12,
};

// The root of the class tree, so that events can name any sender.
class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TFiler;

// A component: owned components are destroyed with their owner, newest first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t AIndex) const { return FComponents.at(static_cast<size_t>(AIndex)); }
  // The owned component of that name (case-insensitive), or null.
  TComponent* FindComponent(std::u16string_view AName) const;
  // Hands this component to another owner (null: none).
  void ChangeOwner(TComponent* ANewOwner);
  std::u16string Name;
  intptr_t Tag = 0;
  // Sub-components (parts of a composite control) are never written with their owner.
  bool Stored = true;
  bool Destroying() const noexcept { return FDestroying; }

  // The properties a component reads and writes beyond its published ones (legacy names that are
  // read and never written, values of a form of their own): see FMX.Streaming.hpp.
  virtual void DefineProperties(TFiler& AFiler);

 protected:
  // Derived destructors call this first, so that owned components go while the owner is whole.
  void DestroyComponents();
  bool FDestroying = false;

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;  // owned, in creation order
};

// A timer on the backend's clock (the virtual clock of the headless backend); OnTimer runs on
// the main thread. Enabled at creation with an interval of 1000 ms, as in FireMonkey.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool AEnabled);
  uint32_t Interval() const noexcept { return FInterval; }
  // 0 stops the timer.
  void SetInterval(uint32_t AInterval);
  TNotifyEvent OnTimer;

 private:
  void Restart();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  uint32_t FId = 0;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace Fmx
