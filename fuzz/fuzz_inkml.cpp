// libFuzzer target for InkML: any bytes parse to strokes or to none, and the strokes fit, paint
// and hit-test without a crash, a hang or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Ink.Paint.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

// Fonts are looked up through fontconfig, whose caches live for the whole process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::span<const uint8_t> bytes(AData, ASize);
  TInkData ink;
  const bool hasStrokes = ParseInkMl(bytes, ink);
  if (hasStrokes != !ink.Strokes.empty()) __builtin_trap();
  for (const TInkStroke& stroke : ink.Strokes)
    if (stroke.Points.size() < 2) __builtin_trap();
  const TGridRect rect = TGridRect::Create(2, 3, 62, 45);
  TCairoGridCanvas canvas(64, 48);
  PaintInkStrokes(&canvas, ink, rect, 200);
  HitTestInkStrokes(ink, rect, 30, 20);
  const std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(AData), ASize));
  TokenizeInkTrace(text);
  DecodeTraceChannels(text, ASize > 0 ? AData[0] % 8 : 2);
  ParseInkColor(text);
  return 0;
}
