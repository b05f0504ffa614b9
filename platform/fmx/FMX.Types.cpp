/*
 * Converts alpha colours to and from their names, computes with rectangles and affine matrices,
 * and implements owned components and the timer. The colour functions scan one table from the top,
 * so its order decides which name a shared value gets. Components form a tree: the constructor
 * enrols the object with its owner, and the destructor first deletes what the object owns and then
 * leaves the owner's list. A timer is such a component; its setters go through Restart, which
 * replaces the backend timer, and a shared flag tells a late callback that the timer is gone.
 */
#include "FMX.Types.hpp"

#include <algorithm>
#include <numbers>

#include "FMX.Streaming.hpp"
#include "Quadrivon.Platform.Ui.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {

struct TNamedColor {
  const char16_t* Name;
  TAlphaColor Color;
};

// The named alpha colours: the web colour names, a few legacy names, Alpha and Null.
constexpr TNamedColor NamedColors[] = {
    {u"Alpha", 0xFF000000},
    {u"Aliceblue", 0xFFF0F8FF},
    {u"Antiquewhite", 0xFFFAEBD7},
    {u"Aqua", 0xFF00FFFF},
    {u"Aquamarine", 0xFF7FFFD4},
    {u"Azure", 0xFFF0FFFF},
    {u"Beige", 0xFFF5F5DC},
    {u"Bisque", 0xFFFFE4C4},
    {u"Black", 0xFF000000},
    {u"Blanchedalmond", 0xFFFFEBCD},
    {u"Blue", 0xFF0000FF},
    {u"Blueviolet", 0xFF8A2BE2},
    {u"Brown", 0xFFA52A2A},
    {u"Burlywood", 0xFFDEB887},
    {u"Cadetblue", 0xFF5F9EA0},
    {u"Chartreuse", 0xFF7FFF00},
    {u"Chocolate", 0xFFD2691E},
    {u"Coral", 0xFFFF7F50},
    {u"Cornflowerblue", 0xFF6495ED},
    {u"Cornsilk", 0xFFFFF8DC},
    {u"Crimson", 0xFFDC143C},
    {u"Cyan", 0xFF00FFFF},
    {u"Darkblue", 0xFF00008B},
    {u"Darkcyan", 0xFF008B8B},
    {u"Darkgoldenrod", 0xFFB8860B},
    {u"Darkgray", 0xFFA9A9A9},
    {u"Darkgreen", 0xFF006400},
    {u"Darkgrey", 0xFFA9A9A9},
    {u"Darkkhaki", 0xFFBDB76B},
    {u"Darkmagenta", 0xFF8B008B},
    {u"Darkolivegreen", 0xFF556B2F},
    {u"Darkorange", 0xFFFF8C00},
    {u"Darkorchid", 0xFF9932CC},
    {u"Darkred", 0xFF8B0000},
    {u"Darksalmon", 0xFFE9967A},
    {u"Darkseagreen", 0xFF8FBC8F},
    {u"Darkslateblue", 0xFF483D8B},
    {u"Darkslategray", 0xFF2F4F4F},
    {u"Darkslategrey", 0xFF2F4F4F},
    {u"Darkturquoise", 0xFF00CED1},
    {u"Darkviolet", 0xFF9400D3},
    {u"Deeppink", 0xFFFF1493},
    {u"Deepskyblue", 0xFF00BFFF},
    {u"Dimgray", 0xFF696969},
    {u"Dimgrey", 0xFF696969},
    {u"Dodgerblue", 0xFF1E90FF},
    {u"Firebrick", 0xFFB22222},
    {u"Floralwhite", 0xFFFFFAF0},
    {u"Forestgreen", 0xFF228B22},
    {u"Fuchsia", 0xFFFF00FF},
    {u"Gainsboro", 0xFFDCDCDC},
    {u"Ghostwhite", 0xFFF8F8FF},
    {u"Gold", 0xFFFFD700},
    {u"Goldenrod", 0xFFDAA520},
    {u"Gray", 0xFF808080},
    {u"Green", 0xFF008000},
    {u"Greenyellow", 0xFFADFF2F},
    {u"Grey", 0xFF808080},
    {u"Honeydew", 0xFFF0FFF0},
    {u"Hotpink", 0xFFFF69B4},
    {u"Indianred", 0xFFCD5C5C},
    {u"Indigo", 0xFF4B0082},
    {u"Ivory", 0xFFFFFFF0},
    {u"Khaki", 0xFFF0E68C},
    {u"Lavender", 0xFFE6E6FA},
    {u"Lavenderblush", 0xFFFFF0F5},
    {u"Lawngreen", 0xFF7CFC00},
    {u"Lemonchiffon", 0xFFFFFACD},
    {u"Lightblue", 0xFFADD8E6},
    {u"Lightcoral", 0xFFF08080},
    {u"Lightcyan", 0xFFE0FFFF},
    {u"Lightgoldenrodyellow", 0xFFFAFAD2},
    {u"Lightgray", 0xFFD3D3D3},
    {u"Lightgreen", 0xFF90EE90},
    {u"Lightgrey", 0xFFD3D3D3},
    {u"Lightpink", 0xFFFFB6C1},
    {u"Lightsalmon", 0xFFFFA07A},
    {u"Lightseagreen", 0xFF20B2AA},
    {u"Lightskyblue", 0xFF87CEFA},
    {u"Lightslategray", 0xFF778899},
    {u"Lightslategrey", 0xFF778899},
    {u"Lightsteelblue", 0xFFB0C4DE},
    {u"Lightyellow", 0xFFFFFFE0},
    {u"LtGray", 0xFFC0C0C0},
    {u"MedGray", 0xFFA0A0A0},
    {u"DkGray", 0xFF808080},
    {u"MoneyGreen", 0xFFC0DCC0},
    {u"LegacySkyBlue", 0xFFF0CAA6},
    {u"Cream", 0xFFF0FBFF},
    {u"Lime", 0xFF00FF00},
    {u"Limegreen", 0xFF32CD32},
    {u"Linen", 0xFFFAF0E6},
    {u"Magenta", 0xFFFF00FF},
    {u"Maroon", 0xFF800000},
    {u"Mediumaquamarine", 0xFF66CDAA},
    {u"Mediumblue", 0xFF0000CD},
    {u"Mediumorchid", 0xFFBA55D3},
    {u"Mediumpurple", 0xFF9370DB},
    {u"Mediumseagreen", 0xFF3CB371},
    {u"Mediumslateblue", 0xFF7B68EE},
    {u"Mediumspringgreen", 0xFF00FA9A},
    {u"Mediumturquoise", 0xFF48D1CC},
    {u"Mediumvioletred", 0xFFC71585},
    {u"Midnightblue", 0xFF191970},
    {u"Mintcream", 0xFFF5FFFA},
    {u"Mistyrose", 0xFFFFE4E1},
    {u"Moccasin", 0xFFFFE4B5},
    {u"Navajowhite", 0xFFFFDEAD},
    {u"Navy", 0xFF000080},
    {u"Oldlace", 0xFFFDF5E6},
    {u"Olive", 0xFF808000},
    {u"Olivedrab", 0xFF6B8E23},
    {u"Orange", 0xFFFFA500},
    {u"Orangered", 0xFFFF4500},
    {u"Orchid", 0xFFDA70D6},
    {u"Palegoldenrod", 0xFFEEE8AA},
    {u"Palegreen", 0xFF98FB98},
    {u"Paleturquoise", 0xFFAFEEEE},
    {u"Palevioletred", 0xFFDB7093},
    {u"Papayawhip", 0xFFFFEFD5},
    {u"Peachpuff", 0xFFFFDAB9},
    {u"Peru", 0xFFCD853F},
    {u"Pink", 0xFFFFC0CB},
    {u"Plum", 0xFFDDA0DD},
    {u"Powderblue", 0xFFB0E0E6},
    {u"Purple", 0xFF800080},
    {u"Red", 0xFFFF0000},
    {u"Rosybrown", 0xFFBC8F8F},
    {u"Royalblue", 0xFF4169E1},
    {u"Saddlebrown", 0xFF8B4513},
    {u"Salmon", 0xFFFA8072},
    {u"Sandybrown", 0xFFF4A460},
    {u"Seagreen", 0xFF2E8B57},
    {u"Seashell", 0xFFFFF5EE},
    {u"Sienna", 0xFFA0522D},
    {u"Silver", 0xFFC0C0C0},
    {u"Skyblue", 0xFF87CEEB},
    {u"Slateblue", 0xFF6A5ACD},
    {u"Slategray", 0xFF708090},
    {u"Slategrey", 0xFF708090},
    {u"Snow", 0xFFFFFAFA},
    {u"Springgreen", 0xFF00FF7F},
    {u"Steelblue", 0xFF4682B4},
    {u"Tan", 0xFFD2B48C},
    {u"Teal", 0xFF008080},
    {u"Thistle", 0xFFD8BFD8},
    {u"Tomato", 0xFFFF6347},
    {u"Turquoise", 0xFF40E0D0},
    {u"Violet", 0xFFEE82EE},
    {u"Wheat", 0xFFF5DEB3},
    {u"White", 0xFFFFFFFF},
    {u"Whitesmoke", 0xFFF5F5F5},
    {u"Yellow", 0xFFFFFF00},
    {u"Yellowgreen", 0xFF9ACD32},
    {u"Null", 0x00000000},
};

// Characters outside A to Z come back unchanged, so accented letters have to match exactly. 'A'
// (65) becomes 'a' (97).
char16_t LowerAscii(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

// The sizes are compared first because std::equal reads as many characters of B as A holds and
// would run past a shorter B.
bool SameTextAscii(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                            [](char16_t X, char16_t Y) { return LowerAscii(X) == LowerAscii(Y); });
}

}  // namespace

// On failure AColor keeps its old value. "claRed" loses its prefix, matches Red and gives
// 0xFFFF0000; the length test leaves a bare "cla" whole, and that matches nothing.
bool IdentToAlphaColor(std::u16string_view AIdent, TAlphaColor& AColor) {
  // Form files may carry the "cla" prefix of the FireMonkey colour constants.
  if (AIdent.size() > 3 && SameTextAscii(AIdent.substr(0, 3), u"cla")) AIdent.remove_prefix(3);
  for (const TNamedColor& named : NamedColors) {
    if (SameTextAscii(AIdent, named.Name)) {
      AColor = named.Color;
      return true;
    }
  }
  return false;
}

bool AlphaColorToIdent(TAlphaColor AColor, std::u16string& AIdent) {
  // Black before Alpha: the same value, and Black is the name people write.
  if (AColor == 0xFF000000) {
    AIdent = u"Black";
    return true;
  }
  // The first entry wins: 0xFF00FFFF comes back as Aqua rather than Cyan, and 0xFFC0C0C0 as LtGray
  // rather than Silver. Moving entries in the table changes the names returned here.
  for (const TNamedColor& named : NamedColors) {
    if (named.Color == AColor) {
      AIdent = named.Name;
      return true;
    }
  }
  return false;
}

// Takes the inner edge on each side: (0, 0, 10, 10) and (5, 5, 20, 20) give (5, 5, 10, 10).
TRectF IntersectRectF(const TRectF& A, const TRectF& B) {
  TRectF r(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom));
  // Rectangles that only touch count as apart, since their common width or height is 0. Without
  // this test, rectangles that miss each other would yield edges in reversed order.
  if (r.IsEmpty()) return {};
  return r;
}

// --- TMatrix ---

TMatrix TMatrix::CreateTranslation(float ADx, float ADy) {
  TMatrix m;
  // With row vectors the offsets sit in the third row, where Transform adds them.
  m.m31 = ADx;
  m.m32 = ADy;
  return m;
}

TMatrix TMatrix::CreateScaling(float ASx, float ASy) {
  TMatrix m;
  m.m11 = ASx;
  m.m22 = ASy;
  return m;
}

// The sine goes into m12 with a plus sign because points are row vectors: a quarter turn takes (1,
// 0) to (0, 1), which is downwards on the canvas.
TMatrix TMatrix::CreateRotation(float AAngle) {
  TMatrix m;
  const float c = std::cos(AAngle), s = std::sin(AAngle);
  m.m11 = c;
  m.m12 = s;
  m.m21 = -s;
  m.m22 = c;
  return m;
}

// Ignores the third column and does no perspective division, so the matrix has to be affine (0, 0,
// 1 in that column).
TPointF TMatrix::Transform(TPointF APoint) const noexcept {
  return {APoint.X * m11 + APoint.Y * m21 + m31, APoint.X * m12 + APoint.Y * m22 + m32};
}

bool TMatrix::Inverse(TMatrix& AInverse) const noexcept {
  AInverse = {};
  // Worked out in double, so that the products of floats lose no digits before the subtraction.
  const double det = static_cast<double>(m11) * m22 - static_cast<double>(m12) * m21;
  if (det == 0 || !std::isfinite(det)) return false;
  const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
  AInverse.m11 = static_cast<float>(i11);
  AInverse.m12 = static_cast<float>(i12);
  AInverse.m21 = static_cast<float>(i21);
  AInverse.m22 = static_cast<float>(i22);
  // The offset is undone after the linear part, so it is the negated old offset run through the
  // inverse 2 x 2 part.
  AInverse.m31 = static_cast<float>(-(m31 * i11 + m32 * i21));
  AInverse.m32 = static_cast<float>(-(m31 * i12 + m32 * i22));
  return true;
}

// The order matters: scaling by 2 times a shift of 10 takes x = 1 to 12, while the shift times the
// scaling takes it to 22.
TMatrix operator*(const TMatrix& A, const TMatrix& B) {
  TMatrix r;
  r.m11 = A.m11 * B.m11 + A.m12 * B.m21 + A.m13 * B.m31;
  r.m12 = A.m11 * B.m12 + A.m12 * B.m22 + A.m13 * B.m32;
  r.m13 = A.m11 * B.m13 + A.m12 * B.m23 + A.m13 * B.m33;
  r.m21 = A.m21 * B.m11 + A.m22 * B.m21 + A.m23 * B.m31;
  r.m22 = A.m21 * B.m12 + A.m22 * B.m22 + A.m23 * B.m32;
  r.m23 = A.m21 * B.m13 + A.m22 * B.m23 + A.m23 * B.m33;
  r.m31 = A.m31 * B.m11 + A.m32 * B.m21 + A.m33 * B.m31;
  r.m32 = A.m31 * B.m12 + A.m32 * B.m22 + A.m33 * B.m32;
  r.m33 = A.m31 * B.m13 + A.m32 * B.m23 + A.m33 * B.m33;
  return r;
}

float DegToRad(float ADegrees) noexcept { return static_cast<float>(ADegrees * std::numbers::pi / 180.0); }

// --- TComponent ---

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  // The owner keeps a plain pointer and deletes it later, so a component with an owner must be
  // created with new.
  if (FOwner) FOwner->FComponents.push_back(this);
}

// A derived destructor may have called DestroyComponents already; the second call then finds an
// empty list.
TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) std::erase(FOwner->FComponents, this);
}

void TComponent::DestroyComponents() {
  FDestroying = true;
  // The list is read afresh on each pass, so a child whose destructor removes a sibling or adds a
  // component does not upset the loop.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    // The child is already off the list; without an owner its destructor does not search for
    // itself here.
    last->FOwner = nullptr;
    delete last;
  }
}

TComponent* TComponent::FindComponent(std::u16string_view AName) const {
  // Components without a name would otherwise match an empty name.
  if (AName.empty()) return nullptr;
  // Looks at directly owned components only; among equal names the one created or handed over
  // first wins.
  for (TComponent* c : FComponents)
    if (SameTextAscii(c->Name, AName)) return c;
  return nullptr;
}

// The component joins the end of the new owner's list and so counts as its newest. With a null
// owner nobody deletes it but the caller. Owning itself is refused, as it would then delete itself
// twice.
void TComponent::ChangeOwner(TComponent* ANewOwner) {
  if (ANewOwner == FOwner || ANewOwner == this) return;
  if (FOwner) std::erase(FOwner->FComponents, this);
  FOwner = ANewOwner;
  if (FOwner) FOwner->FComponents.push_back(this);
}

void TComponent::DefineProperties(TFiler&) {}

// --- TTimer ---

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { Restart(); }

// The flag is cleared before the timer is stopped, so a callback that still arrives sees false and
// does not touch this object.
TTimer::~TTimer() {
  *FAlive = false;
  if (FId) P::UiBackend().StopTimer(FId);
}

void TTimer::SetEnabled(bool AEnabled) {
  if (AEnabled == FEnabled) return;
  FEnabled = AEnabled;
  Restart();
}

void TTimer::SetInterval(uint32_t AInterval) {
  // Setting the same interval again leaves the running timer alone instead of starting it over.
  if (AInterval == FInterval) return;
  FInterval = AInterval;
  Restart();
}

void TTimer::Restart() {
  if (FId) P::UiBackend().StopTimer(FId);
  // 0 stands for no timer running, which keeps the next Restart or the destructor from stopping
  // the same id twice.
  FId = 0;
  if (FEnabled && FInterval > 0)
    FId = P::UiBackend().StartTimer(FInterval, [this, alive = FAlive] {
      // The flag is held by the callback's own shared pointer and is tested first, because reading
      // OnTimer already goes through this. OnTimer is still unset when the constructor starts the
      // timer.
      if (*alive && OnTimer) OnTimer(this);
    });
}

}  // namespace Fmx
