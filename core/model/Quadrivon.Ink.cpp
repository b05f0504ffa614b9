/*
 * Turns InkML bytes into strokes and brush settings and remembers the results by content.
 * ParseInkMl loads the XML, reads brush, resolution and channel count from the definitions, and
 * then decodes the top-level traces, because a trace can be split into points only once the
 * channel count is known. TokenizeInkTrace makes tokens of the trace text, and DecodeTraceChannels
 * deals them out to one TInkChannel per channel, whose running state turns differences into
 * absolute values. TInkCache keeps the parsed data behind a mutex and hands out shared pointers to
 * const data, so a caller may hold it after its entry has gone.
 */
#include "Quadrivon.Ink.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Model.Internal.hpp"

namespace Quadrivon {

namespace {

// ---- Reading the document ----

// A number of the document: the first "," stands for the decimal point, whatever the locale.
bool TryReadInkNumber(std::u16string_view AText, double& AValue) {
  std::u16string text(TrimBlanks(AText));
  if (const size_t comma = text.find(u','); comma != text.npos) text[comma] = u'.';
  return TryParseDouble(text, AValue);
}

// The child of that name, else the first match below each child in turn, depth first.
TXmlNode FindDescendantByLocalName(TXmlNode ANode, std::u16string_view AName) {
  if (const TXmlNode child = XlsxFindChild(ANode, AName)) return child;
  return XlsxFindDescendant(ANode, AName);
}

// Looks at direct children only. A null node has no children, so callers may pass the result of a
// failed search. The next sibling is read after AVisit returns, so the visitor must not remove the
// child.
template <class F>
void ForEachChildNamed(TXmlNode ANode, std::string_view ALocalName, F&& AVisit) {
  for (TXmlNode child = ANode.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, ALocalName)) AVisit(child);
}

void ApplyBrushProperty(TXmlNode AProperty, TInkBrush& ABrush) {
  const std::u16string name = AsciiLowerCase(XlsxAttr(AProperty, u"name", u""));
  const std::u16string value = XlsxAttr(AProperty, u"value", u"");
  // A width of 0.5 with units "mm" is stored as 0.5 / 10 = 0.05; any other or missing unit counts
  // as centimetres.
  const double unitsPerCm = SameTextAscii(XlsxAttr(AProperty, u"units", u""), u"mm") ? 10.0 : 1.0;
  if (name == u"width" || name == u"height") {
    double read = 0;
    // A number that cannot be read leaves the size as it was.
    if (TryReadInkNumber(value, read)) (name == u"width" ? ABrush.WidthCm : ABrush.HeightCm) = read / unitsPerCm;
  } else if (name == u"color") {
    ABrush.Color = ParseInkColor(value);
  } else if (name == u"rasterop") {
    ABrush.Highlighter = SameTextAscii(value, u"maskPen");
  } else if (name == u"tip") {
    ABrush.TipRectangle = value == u"rectangle";
  } else if (name == u"inkeffects") {
    ABrush.Pencil = value == u"pencil";
  }
}

void ParseInkBrush(TXmlNode ABrushNode, TInkBrush& ABrush) {
  ForEachChildNamed(ABrushNode, "brushProperty", [&](TXmlNode p) { ApplyBrushProperty(p, ABrush); });
}

// Name and channel must match exactly, case included. Without a readable value for X the default
// resolution stays.
void ParseInkResolution(TXmlNode ADefinitions, TInkBrush& ABrush) {
  const TXmlNode props = FindDescendantByLocalName(ADefinitions, u"channelProperties");
  ForEachChildNamed(props, "channelProperty", [&](TXmlNode p) {
    double read = 0;
    if (XlsxAttr(p, u"name", u"") == u"resolution" && XlsxAttr(p, u"channel", u"") == u"X" &&
        TryReadInkNumber(XlsxAttr(p, u"value", u""), read))
      ABrush.Resolution = read;
  });
}

int32_t InkChannelCount(TXmlNode ADefinitions) {
  int32_t count = 0;
  ForEachChildNamed(FindDescendantByLocalName(ADefinitions, u"traceFormat"), "channel", [&](TXmlNode) {
    if (count < std::numeric_limits<int32_t>::max()) ++count;
  });
  // A missing traceFormat counts 0 channels; the result is raised to 2 because DecodeTraceChannels
  // needs an X and a Y for a point.
  return std::max(2, count);
}

// ---- Trace tokens ----

bool IsTracePrefix(char16_t C) { return C == u'!' || C == u'\'' || C == u'"'; }
// The digit run at AIndex (advanced past it); 0 when it does not fit 64 bits.
int64_t ReadDigitRun(std::u16string_view AText, size_t& AIndex) {
  int64_t value = 0;
  bool overflow = false;
  for (; AIndex < AText.size() && IsAsciiDigit(AText[AIndex]); ++AIndex) {
    // The rest of an overflowing run is still consumed, or its remaining digits would be read as
    // another token.
    if (overflow) continue;
    overflow = __builtin_mul_overflow(value, int64_t{10}, &value) ||
               __builtin_add_overflow(value, int64_t{AText[AIndex] - u'0'}, &value);
  }
  return overflow ? 0 : value;
}

// ---- Decoding channels ----

enum TInkChannelMode : uint8_t { icmExplicit, icmFirstDiff, icmSecondDiff };

// The mode set by a prefix lasts until the next prefix, so a token without one continues in the
// same mode. The tokens 10, '3, 4, "2, 1 give the values 10, 13, 17, 23, 30: the velocity is 3,
// then 4, and the second differences raise it to 6 and 7.
struct TInkChannel {
  TInkChannelMode Mode = icmExplicit;
  double Value = 0;  // double: differences of 64-bit values may leave the 64-bit range
  double Velocity = 0;
  double Acceleration = 0;

  void Apply(const TInkTraceToken& AToken) {
    if (AToken.Prefix == u'!') Mode = icmExplicit;
    else if (AToken.Prefix == u'\'') Mode = icmFirstDiff;
    else if (AToken.Prefix == u'"') Mode = icmSecondDiff;
    const double v = static_cast<double>(AToken.Value);
    if (Mode == icmExplicit) {
      Value = v;
      // An explicit value also clears the motion: a second difference of 2 right after an explicit
      // 10 gives velocity 2 and value 12.
      Velocity = Acceleration = 0;
    } else if (Mode == icmFirstDiff) {
      Velocity = v;
      Value += Velocity;
    } else {
      Acceleration = v;
      Velocity += Acceleration;
      Value += Velocity;
    }
  }
};

uint64_t HashBytes(std::span<const uint8_t> ABytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const uint8_t b : ABytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

}  // namespace

bool TInkData::HasStrokes() const noexcept {
  return std::any_of(Strokes.begin(), Strokes.end(), [](const TInkStroke& s) { return s.Points.size() >= 2; });
}

bool ParseInkMl(std::span<const uint8_t> ABytes, TInkData& AData) {
  // Reset first, so that every early return leaves the defaults and no strokes from an earlier
  // call.
  AData = TInkData{};
  if (ABytes.empty()) return false;
  TXmlDocument doc;
  try {
    doc = LoadXmlDocument(ABytes);
  } catch (const EXmlParseError&) {
    return false;  // not well-formed: no ink, and nothing thrown into the painters
  }
  const TXmlNode root = doc->document_element();
  if (!root) return false;
  int32_t channels = 2;
  if (const TXmlNode defs = XlsxFindChild(root, u"definitions")) {
    // Without a brush element no property is visited and the brush keeps its defaults.
    ParseInkBrush(XlsxFindChild(defs, u"brush"), AData.Brush);
    ParseInkResolution(defs, AData.Brush);
    channels = InkChannelCount(defs);
  }
  ForEachChildNamed(root, "trace", [&](TXmlNode trace) {
    std::vector<TInkPoint> points = DecodeTraceChannels(XlsxNodeText(trace), channels);
    // A trace with fewer than two points is dropped here.
    if (points.size() >= 2) AData.Strokes.push_back(TInkStroke{std::move(points)});
  });
  return AData.HasStrokes();
}

// ---- Cache ----

TInkCache::TInkCache(size_t ACapacity) : FCapacity(std::max<size_t>(1, ACapacity)) {}

// Looks up, parses without the lock, then looks up again before inserting. The second lookup keeps
// two threads that missed on the same bytes from adding two entries.
std::shared_ptr<const TInkData> TInkCache::Get(std::span<const uint8_t> ABytes) {
  const uint64_t hash = HashBytes(ABytes);
  auto same = [&](const TEntry& e) {
    // The hash and the length reject most entries cheaply; the byte comparison settles a
    // collision. Empty input skips memcmp, since its pointers may be null.
    return e.Hash == hash && e.Bytes.size() == ABytes.size() &&
           (ABytes.empty() || std::memcmp(e.Bytes.data(), ABytes.data(), ABytes.size()) == 0);
  };
  {
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = std::find_if(FEntries.begin(), FEntries.end(), same);
    if (it != FEntries.end()) {
      // The clock rises on each hit and each insertion, always under the lock, so no two entries
      // share a LastUse.
      it->LastUse = ++FClock;
      return it->Data;
    }
  }
  // Parsed outside the lock: other threads may use the cache meanwhile.
  auto data = std::make_shared<TInkData>();
  // The result is ignored on purpose: bytes without ink are cached too, as data without strokes,
  // and are not parsed again on each paint.
  ParseInkMl(ABytes, *data);
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = std::find_if(FEntries.begin(), FEntries.end(), same);
  if (it != FEntries.end()) return it->Data;  // another thread parsed the same bytes first
  // The capacity is at least 1, so a full cache has an entry to remove and min_element cannot
  // return the end.
  if (FEntries.size() >= FCapacity) {
    const auto oldest = std::min_element(FEntries.begin(), FEntries.end(),
                                         [](const TEntry& A, const TEntry& B) { return A.LastUse < B.LastUse; });
    FEntries.erase(oldest);
  }
  FEntries.push_back(TEntry{hash, std::vector<uint8_t>(ABytes.begin(), ABytes.end()), data, ++FClock});
  return data;
}

size_t TInkCache::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FEntries.size();
}

void TInkCache::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  // Data already handed out stays valid, because its holders share ownership.
  FEntries.clear();
}

TInkCache& TInkCache::Shared() {
  // Built on the first call, once even when several threads arrive together, with the default
  // capacity.
  static TInkCache cache;
  return cache;
}

std::shared_ptr<const TInkData> CachedInkData(std::span<const uint8_t> ABytes) {
  return TInkCache::Shared().Get(ABytes);
}

// ---- Small readers ----

uint32_t ParseInkColor(std::u16string_view AText) {
  std::u16string_view text = TrimBlanks(AText);
  if (!text.empty() && text.front() == u'#') text.remove_prefix(1);
  if (text.size() != 6) return 0;
  // A pair with a character that is no hexadecimal digit reads as 0.
  uint32_t rgb[3];
  for (size_t i = 0; i < 3; ++i) {
    uint64_t value = 0;
    rgb[i] = TryParseHex(text.substr(2 * i, 2), value) ? static_cast<uint32_t>(value) : 0;
  }
  // Red goes into the lowest byte: "#FF8000" gives 255, 128 and 0, which makes 0x000080FF.
  return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
}

std::vector<TInkTraceToken> TokenizeInkTrace(std::u16string_view AText) {
  std::vector<TInkTraceToken> tokens;
  size_t i = 0;
  const size_t n = AText.size();
  while (i < n) {
    char16_t prefix = 0;
    if (IsTracePrefix(AText[i])) prefix = AText[i++];
    while (i < n && AText[i] <= u' ') ++i;
    // The minus counts only when the digits follow it directly.
    const bool negative = i < n && AText[i] == u'-';
    if (negative) ++i;
    if (i < n && IsAsciiDigit(AText[i])) {
      const int64_t value = ReadDigitRun(AText, i);
      tokens.push_back(TInkTraceToken{prefix, negative ? -value : value});
    } else if (i < n) {
      // After nothing but blanks, a prefix belongs to the next number ("0 0, '10 '0"): it is left
      // for the next round. Any other character is skipped. Either way the scan moves on.
      const bool prefixOfNext = prefix == 0 && !negative && IsTracePrefix(AText[i]);
      if (!prefixOfNext) ++i;
    }
  }
  return tokens;
}

std::vector<TInkPoint> DecodeTraceChannels(std::u16string_view AText, int32_t AChannelCount) {
  std::vector<TInkPoint> points;
  if (AChannelCount < 2) return points;
  const std::vector<TInkTraceToken> tokens = TokenizeInkTrace(AText);
  const size_t c = static_cast<size_t>(AChannelCount);
  if (tokens.size() < c) return points;
  std::vector<TInkChannel> channels(c);
  points.reserve(tokens.size() / c);
  for (size_t at = 0; at + c <= tokens.size(); at += c) {
    // Every channel takes its token, even those beyond the first two that give no coordinate, so
    // the tokens stay aligned. Seven tokens with three channels make two points, and the seventh
    // token is left over.
    for (size_t k = 0; k < c; ++k) channels[k].Apply(tokens[at + k]);
    points.push_back(TInkPoint{channels[0].Value, channels[1].Value});
  }
  return points;
}

}  // namespace Quadrivon
