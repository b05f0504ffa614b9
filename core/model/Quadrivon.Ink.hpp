#pragma once
// Handwritten ink: the subset of InkML (W3C Ink Markup Language) that ink drawings store in their
// InkMl bytes (one brush, the X resolution, the channel count and the top-level traces), read
// into a TInkData. The painter that fits the strokes into a drawing's rectangle is
// Quadrivon.Ink.Paint (core/grid).
//
// Units: trace units in TInkData (Resolution of them per centimetre), centimetres for the tip;
// colours 0x00BBGGRR. Nothing here raises for bad
// input: bytes that are not well-formed XML parse to no strokes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace Quadrivon {

struct TInkPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TInkPoint&, const TInkPoint&) = default;
};

struct TInkStroke {
  std::vector<TInkPoint> Points;
};

struct TInkBrush {
  double WidthCm = 0.053;  // tip size
  double HeightCm = 0.001;
  uint32_t Color = 0;
  double Resolution = 1000;  // trace units per centimetre
  bool Highlighter = false;  // painted with the multiply blend
  bool TipRectangle = false;
  bool Pencil = false;  // painted a little transparent
};

struct TInkData {
  std::vector<TInkStroke> Strokes;  // only strokes of two or more points, in document order
  TInkBrush Brush;

  // At least one stroke has two or more points.
  bool HasStrokes() const noexcept;
};

// One number of a trace with the prefix before it ('!' explicit, '\'' first difference, '"' second
// difference, 0 none).
struct TInkTraceToken {
  char16_t Prefix = 0;
  int64_t Value = 0;
  friend bool operator==(const TInkTraceToken&, const TInkTraceToken&) = default;
};

// AData is reset to the defaults and filled; the result is AData.HasStrokes(). Empty bytes and
// bytes that are not one well-formed XML document give false (and no strokes).
bool ParseInkMl(std::span<const uint8_t> ABytes, TInkData& AData);

// The parsed ink of a drawing's bytes, remembered so that painting and hit testing do not parse
// the same bytes again. Entries are keyed by content (length and a 64-bit hash, confirmed by
// comparing the bytes), so a drawing whose bytes change is parsed afresh and drawings with equal
// bytes share one entry. Safe to use from several threads; the least recently used entry goes
// when the cache is full.
class TInkCache {
 public:
  explicit TInkCache(size_t ACapacity = 64);
  // Never null; holds no strokes when the bytes have none.
  std::shared_ptr<const TInkData> Get(std::span<const uint8_t> ABytes);
  size_t Count() const;
  void Clear();
  // The cache that the drawing painter uses.
  static TInkCache& Shared();

 private:
  struct TEntry {
    uint64_t Hash = 0;
    std::vector<uint8_t> Bytes;
    std::shared_ptr<const TInkData> Data;
    uint64_t LastUse = 0;
  };
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;
  size_t FCapacity;
  uint64_t FClock = 0;
};

// TInkCache::Shared().Get(ABytes).
std::shared_ptr<const TInkData> CachedInkData(std::span<const uint8_t> ABytes);

// "#RRGGBB" or "RRGGBB" as a canvas colour; any other length gives 0, a bad hex pair counts as 0.
uint32_t ParseInkColor(std::u16string_view AText);
// Every run of digits is a token ("1.5" is two); other characters are skipped. A value too large
// for 64 bits reads as 0.
std::vector<TInkTraceToken> TokenizeInkTrace(std::u16string_view AText);
// The (channel 0, channel 1) points of a trace of AChannelCount channels per point; a trailing
// incomplete point is dropped. Nothing for fewer than two channels.
std::vector<TInkPoint> DecodeTraceChannels(std::u16string_view AText, int32_t AChannelCount);

}  // namespace Quadrivon
