#include "Quadrivon.AI.Client.hpp"

#include <algorithm>

#include "Quadrivon.AI.Consent.hpp"
#include "Quadrivon.AI.HttpSession.hpp"
#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.IO.Json.hpp"

namespace Quadrivon {

namespace {

constexpr std::size_t ErrorQuoteLength = 800;
constexpr int32_t DefaultReplyTokens = 8192;
constexpr int32_t MinReplyTokens = 1024;
constexpr int32_t ReplyMarginTokens = 512;

bool EndsWithCi(std::u16string_view AText, std::u16string_view ASuffix) {
  return AText.size() >= ASuffix.size() && SameTextAscii(AText.substr(AText.size() - ASuffix.size()), ASuffix);
}

std::size_t FindCi(std::u16string_view AText, std::u16string_view APart) {
  return AsciiLowerCase(AText).find(AsciiLowerCase(APart));
}

bool ContainsCi(std::u16string_view AText, std::u16string_view APart) {
  return FindCi(AText, APart) != std::u16string::npos;
}

bool HasControlChar(std::u16string_view AText) {
  return std::any_of(AText.begin(), AText.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

TQuadrivonAIClient::TQuadrivonAIClient(const TQuadrivonAIConfig& AConfig)
    : FConfig(AConfig), FHttp(std::make_unique<TQuadrivonHttpSession>()) {}

TQuadrivonAIClient::~TQuadrivonAIClient() = default;

void TQuadrivonAIClient::UpdateConfig(const TQuadrivonAIConfig& AConfig) { FConfig = AConfig; }

// ---- addresses ----

std::u16string TQuadrivonAIClient::NormalizeBaseUrl(std::u16string_view ABaseUrl) {
  std::u16string_view base = TrimBlanks(ABaseUrl);
  while (!base.empty() && base.back() == u'/') base.remove_suffix(1);
  return std::u16string(base);
}

std::u16string TQuadrivonAIClient::ChatUrl(const TQuadrivonAIConfig& AConfig) {
  const std::u16string base = NormalizeBaseUrl(AConfig.BaseUrl);
  if (AConfig.Provider == aipAnthropic) {
    if (EndsWithCi(base, u"/v1")) return base + u"/messages";
    if (ContainsCi(base, u"/messages")) return base;
    return base + u"/v1/messages";
  }
  if (ContainsCi(base, u"chat/completions")) return base;
  if (EndsWithCi(base, u"/v1")) return base + u"/chat/completions";
  return base + u"/v1/chat/completions";
}

std::u16string TQuadrivonAIClient::ModelsUrl(const TQuadrivonAIConfig& AConfig) {
  const std::u16string base = NormalizeBaseUrl(AConfig.BaseUrl);
  if (base.empty()) throw EQuadrivonAIError("AI base URL is empty");
  switch (AConfig.Provider) {
    case aipOpenAICompatible:
      if (ContainsCi(base, u"/models") && !ContainsCi(base, u"chat/completions")) return base;
      break;
    case aipAnthropic:
      if (ContainsCi(base, u"/models")) return base;
      break;
    default: return base + u"/v1/models";
  }
  if (EndsWithCi(base, u"/v1")) return base + u"/models";
  return base + u"/v1/models";
}

std::u16string TQuadrivonAIClient::ServerRootUrl(const TQuadrivonAIConfig& AConfig) {
  std::u16string root = NormalizeBaseUrl(AConfig.BaseUrl);
  const std::size_t at = FindCi(root, u"/chat/completions");
  if (at != std::u16string::npos) root.resize(at);
  if (EndsWithCi(root, u"/v1")) root.resize(root.size() - 3);
  return root;
}

std::u16string TQuadrivonAIClient::LmStudioModelsUrl(const TQuadrivonAIConfig& AConfig) {
  return ServerRootUrl(AConfig) + u"/api/v1/models";
}

namespace {

// How a reply may echo a key: as it stands, or with any of its characters written as a JSON escape
// (behind any number of backslashes, so that text escaped twice reads too), an HTML character
// reference (numeric or named, its "&" itself written "&amp;" again), or its UTF-8 bytes
// percent-encoded (once or again, "%252F"); and the whole key in Base64. Every form that decodes
// to the key is masked. Each form is read to a bounded depth, so masking takes time linear in
// the reply whatever it holds.

constexpr std::size_t MaxEchoBackslashes = 15;  // text escaped up to four times

// The unit a JSON escape at AAt reads as, with its length; length 0 where none starts. Any run of
// backslashes may stand before the escape's letter.
std::pair<char16_t, std::size_t> EscapedUnitAt(std::u16string_view AText, std::size_t AAt, char16_t AWant,
                                               std::size_t& AEnd) noexcept {
  AEnd = std::u16string_view::npos;
  std::size_t run = 0;
  while (AAt + run < AText.size() && AText[AAt + run] == u'\\' && run < MaxEchoBackslashes) {
    ++run;
    const std::size_t body = AAt + run;
    if (body >= AText.size()) break;
    char16_t read = 0;
    std::size_t length = 1;
    switch (AText[body]) {
      case u'"': read = u'"'; break;
      case u'\\': read = u'\\'; break;
      case u'/': read = u'/'; break;
      case u'\'': read = u'\''; break;
      case u'b': read = u'\b'; break;
      case u'f': read = u'\f'; break;
      case u'n': read = u'\n'; break;
      case u'r': read = u'\r'; break;
      case u't': read = u'\t'; break;
      case u'u': {
        if (body + 5 > AText.size()) continue;
        bool hex = true;
        for (std::size_t k = body + 1; k < body + 5; ++k) {
          const int digit = HexDigitValue(AText[k]);
          if (digit < 0) hex = false;
          else read = static_cast<char16_t>(read * 16 + digit);
        }
        if (!hex) continue;
        length = 5;
        break;
      }
      default: continue;
    }
    if (read == AWant) {
      AEnd = body + length;
      return {read, length};
    }
  }
  return {0, 0};
}

constexpr std::size_t MaxEchoLayers = 4;  // "&amp;" before a reference, "25" after a "%": encoded up to four times

// The named references of HTML that read as one character a key may hold (the names are case
// sensitive); the first few are also read without their ";", as browsers do.
struct TNamedReference {
  std::u16string_view Name;
  char32_t Code;
  bool Legacy = false;
};
constexpr TNamedReference NamedReferences[] = {
    {u"quot", U'"', true},  {u"QUOT", U'"', true},   {u"amp", U'&', true},     {u"AMP", U'&', true},
    {u"lt", U'<', true},    {u"LT", U'<', true},     {u"gt", U'>', true},      {u"GT", U'>', true},
    {u"nbsp", 0xA0, true},  {u"apos", U'\''},        {u"excl", U'!'},          {u"num", U'#'},
    {u"dollar", U'$'},      {u"percnt", U'%'},       {u"lpar", U'('},          {u"rpar", U')'},
    {u"ast", U'*'},         {u"midast", U'*'},       {u"plus", U'+'},          {u"comma", U','},
    {u"period", U'.'},      {u"sol", U'/'},          {u"colon", U':'},         {u"semi", U';'},
    {u"equals", U'='},      {u"quest", U'?'},        {u"commat", U'@'},        {u"lsqb", U'['},
    {u"lbrack", U'['},      {u"bsol", U'\\'},        {u"rsqb", U']'},          {u"rbrack", U']'},
    {u"Hat", U'^'},         {u"lowbar", U'_'},       {u"UnderBar", U'_'},      {u"grave", U'`'},
    {u"DiacriticalGrave", U'`'}, {u"lcub", U'{'},    {u"lbrace", U'{'},        {u"verbar", U'|'},
    {u"vert", U'|'},        {u"VerticalLine", U'|'}, {u"rcub", U'}'},          {u"rbrace", U'}'},
    {u"Tab", U'\t'},        {u"NewLine", U'\n'},
};

// Appends the end of every HTML character reference at AAt that reads as ACode ("&#233;",
// "&#xE9;", "&quot;", "&sol;"), also where its "&" was itself written "&amp;" again and again.
void HtmlReferenceEnds(std::u16string_view AText, std::size_t AAt, char32_t ACode, std::vector<std::size_t>& AEnds) {
  if (AAt >= AText.size() || AText[AAt] != u'&') return;
  std::size_t body = AAt + 1;
  for (std::size_t layer = 0; layer < MaxEchoLayers && body < AText.size(); ++layer) {
    const std::u16string_view rest = AText.substr(body);
    for (const TNamedReference& named : NamedReferences) {
      if (named.Code != ACode || !rest.starts_with(named.Name)) continue;
      const std::size_t end = body + named.Name.size();
      if (end < AText.size() && AText[end] == u';') AEnds.push_back(end + 1);
      else if (named.Legacy) AEnds.push_back(end);
    }
    if (rest[0] == u'#' && rest.size() > 2) {
      std::size_t at = 1;
      const bool hex = rest[at] == u'x' || rest[at] == u'X';
      if (hex) ++at;
      uint64_t value = 0;
      const std::size_t first = at;
      for (; at < rest.size() && at - first < 12; ++at) {
        const int digit = hex ? HexDigitValue(rest[at]) : (rest[at] >= u'0' && rest[at] <= u'9' ? rest[at] - u'0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      }
      if (at > first && value == ACode) AEnds.push_back(body + at + (at < rest.size() && rest[at] == u';' ? 1 : 0));
    }
    if (!rest.starts_with(u"amp;")) break;
    body += 4;
  }
}

// The end of ABytes percent-encoded at AAt (either case of hex; a space also as "+"), each byte
// encoded up to MaxEchoLayers times ("%2F", "%252F", "%25252F"); npos when they are not there.
std::size_t PercentEncodedEnd(std::u16string_view AText, std::size_t AAt, std::string_view ABytes) noexcept {
  if (ABytes == " " && AAt < AText.size() && AText[AAt] == u'+') return AAt + 1;
  std::size_t at = AAt;
  const auto pairAt = [&](std::size_t AFrom) {
    if (AFrom + 2 > AText.size()) return -1;
    const int hi = HexDigitValue(AText[AFrom]), lo = HexDigitValue(AText[AFrom + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
  };
  for (const char byte : ABytes) {
    if (at >= AText.size() || AText[at] != u'%') return std::u16string_view::npos;
    ++at;
    // Behind each "%" written as "%25", the deepest pair that reads as the byte.
    std::size_t end = std::u16string_view::npos;
    for (std::size_t layer = 0; layer < MaxEchoLayers; ++layer) {
      const int value = pairAt(at);
      if (value < 0) break;
      if (value == static_cast<unsigned char>(byte)) end = at + 2;
      if (value != 0x25) break;
      at += 2;
    }
    if (end == std::u16string_view::npos) return end;
    at = end;
  }
  return at;
}

// The named references of HTML for characters that show nothing.
constexpr TNamedReference HiddenReferences[] = {
    {u"shy", 0xAD},
    {u"zwnj", 0x200C},
    {u"zwj", 0x200D},
    {u"lrm", 0x200E},
    {u"rlm", 0x200F},
    {u"ZeroWidthSpace", 0x200B},
    {u"NoBreak", 0x2060},
    {u"af", 0x2061},
    {u"ApplyFunction", 0x2061},
    {u"it", 0x2062},
    {u"InvisibleTimes", 0x2062},
    {u"ic", 0x2063},
    {u"InvisibleComma", 0x2063},
};

// The UTF-16 unit of a JSON escape "\uXXXX" at AAt, behind any run of backslashes; 0 when none.
char16_t JsonEscapedUnit(std::u16string_view AText, std::size_t AAt, std::size_t& AEnd) noexcept {
  std::size_t i = AAt;
  while (i < AText.size() && AText[i] == u'\\' && i - AAt < MaxEchoBackslashes) ++i;
  if (i == AAt || i + 5 > AText.size() || AText[i] != u'u') return 0;
  char16_t unit = 0;
  for (std::size_t k = i + 1; k < i + 5; ++k) {
    const int digit = HexDigitValue(AText[k]);
    if (digit < 0) return 0;
    unit = static_cast<char16_t>(unit * 16 + digit);
  }
  AEnd = i + 5;
  return unit;
}

// The byte a "%XX" at AAt stands for, also behind "%25" written again and again (the deepest
// pair); -1 when none.
int PercentByte(std::u16string_view AText, std::size_t AAt, std::size_t& AEnd) noexcept {
  if (AAt >= AText.size() || AText[AAt] != u'%') return -1;
  int value = -1;
  for (std::size_t at = AAt + 1, layer = 0; layer < MaxEchoLayers && at + 2 <= AText.size(); ++layer, at += 2) {
    const int hi = HexDigitValue(AText[at]), lo = HexDigitValue(AText[at + 1]);
    if (hi < 0 || lo < 0) break;
    value = hi * 16 + lo;
    AEnd = at + 2;
    if (value != 0x25) break;
  }
  return value;
}

// The end of one character that shows nothing written at AAt in any form a key character may
// take (as it stands, a JSON escape, an HTML reference, percent-encoded UTF-8), so that such
// characters slipped between the key's characters do not hide an echo; npos when none is there.
std::size_t HiddenCharacterEnd(std::u16string_view AText, std::size_t AAt) {
  if (AAt >= AText.size()) return std::u16string_view::npos;
  const char16_t c = AText[AAt];
  const auto pairCode = [](char16_t AHigh, char16_t ALow) {
    return static_cast<char32_t>(0x10000 + ((AHigh - 0xD800) << 10) + (ALow - 0xDC00));
  };
  const auto isHigh = [](char16_t AUnit) { return AUnit >= 0xD800 && AUnit <= 0xDBFF; };
  const auto isLow = [](char16_t AUnit) { return AUnit >= 0xDC00 && AUnit <= 0xDFFF; };
  if (isHigh(c) && AAt + 1 < AText.size() && isLow(AText[AAt + 1]))
    return QuadrivonAIShowsNothing(pairCode(c, AText[AAt + 1])) ? AAt + 2 : std::u16string_view::npos;
  if (QuadrivonAIShowsNothing(c)) return AAt + 1;
  if (c == u'\\') {
    std::size_t end = 0;
    const char16_t unit = JsonEscapedUnit(AText, AAt, end);
    if (isHigh(unit)) {
      std::size_t lowEnd = 0;
      const char16_t low = JsonEscapedUnit(AText, end, lowEnd);
      if (isLow(low) && QuadrivonAIShowsNothing(pairCode(unit, low))) return lowEnd;
    } else if (unit != 0 && QuadrivonAIShowsNothing(unit)) {
      return end;
    }
  } else if (c == u'&') {
    std::size_t body = AAt + 1;
    for (std::size_t layer = 0; layer < MaxEchoLayers && AText.substr(body).starts_with(u"amp;"); ++layer) body += 4;
    const std::u16string_view rest = AText.substr(std::min(body, AText.size()));
    for (const TNamedReference& named : HiddenReferences)
      if (rest.starts_with(named.Name) && rest.size() > named.Name.size() && rest[named.Name.size()] == u';')
        return body + named.Name.size() + 1;
    if (rest.size() > 2 && rest[0] == u'#') {
      const bool hex = rest[1] == u'x' || rest[1] == u'X';
      std::size_t at = hex ? 2 : 1;
      const std::size_t first = at;
      uint64_t value = 0;
      for (; at < rest.size() && at - first < 12; ++at) {
        const int digit = hex ? HexDigitValue(rest[at]) : (IsAsciiDigit(rest[at]) ? rest[at] - u'0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      }
      if (at > first && value <= 0x10FFFF && QuadrivonAIShowsNothing(static_cast<char32_t>(value)))
        return body + at + (at < rest.size() && rest[at] == u';' ? 1 : 0);
    }
  } else if (c == u'%') {
    // UTF-8 of two to four bytes, each percent-encoded.
    std::size_t end = 0;
    const int lead = PercentByte(AText, AAt, end);
    const int count = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (count == 0 || lead > 0xF4) return std::u16string_view::npos;
    char32_t code = static_cast<char32_t>(lead & (0xFF >> (count + 1)));
    for (int k = 1; k < count; ++k) {
      const int next = PercentByte(AText, end, end);
      if (next < 0x80 || next > 0xBF) return std::u16string_view::npos;
      code = (code << 6) | static_cast<char32_t>(next & 0x3F);
    }
    if (QuadrivonAIShowsNothing(code)) return end;
  }
  return std::u16string_view::npos;
}

// One code point of the key: its value, its UTF-16 units and its UTF-8 bytes.
struct TKeyPoint {
  char32_t Code = 0;
  std::u16string Units;
  std::string Bytes;
};

// Finds where an echo of the key starts and ends. The places an echo may have reached are
// followed together, so the cost at one place is the key's length times the few forms each
// character has; the buffers are kept from place to place, so no place allocates.
class TKeyEchoFinder {
 public:
  explicit TKeyEchoFinder(std::u16string_view AKey) {
    for (std::size_t i = 0; i < AKey.size();) {
      const bool pair = i + 1 < AKey.size() && AKey[i] >= 0xD800 && AKey[i] <= 0xDBFF && AKey[i + 1] >= 0xDC00 &&
                        AKey[i + 1] <= 0xDFFF;
      const std::size_t n = pair ? 2 : 1;
      TKeyPoint point;
      point.Code = pair ? static_cast<char32_t>(0x10000 + ((AKey[i] - 0xD800) << 10) + (AKey[i + 1] - 0xDC00))
                        : static_cast<char32_t>(AKey[i]);
      point.Units = AKey.substr(i, n);
      point.Bytes = Utf16ToUtf8(point.Units);
      FPoints.push_back(std::move(point));
      i += n;
    }
  }

  // The end of the longest echo of the key that starts at AAt; npos when none does.
  std::size_t EchoEnd(std::u16string_view AText, std::size_t AAt) {
    if (FPoints.empty() || !MayStartEcho(AText, AAt)) return std::u16string_view::npos;
    FReached.assign(1, AAt);
    for (std::size_t p = 0; p < FPoints.size(); ++p) {
      FNext.clear();
      for (const std::size_t at : FReached) PointEchoEnds(AText, at, FPoints[p], FNext);
      // Between two characters of the key, any run of characters that show nothing.
      if (p + 1 < FPoints.size())
        for (std::size_t i = 0; i < FNext.size(); ++i)
          if (const std::size_t end = HiddenCharacterEnd(AText, FNext[i]); end != std::u16string_view::npos)
            FNext.push_back(end);
      std::sort(FNext.begin(), FNext.end());
      FNext.erase(std::unique(FNext.begin(), FNext.end()), FNext.end());
      if (FNext.empty()) return std::u16string_view::npos;
      FReached.swap(FNext);
    }
    return FReached.back();
  }

 private:
  // Appends to AEnds every end of one echo of APoint at AAt.
  void PointEchoEnds(std::u16string_view AText, std::size_t AAt, const TKeyPoint& APoint,
                     std::vector<std::size_t>& AEnds) {
    if (AAt >= AText.size()) return;
    // Each unit plain or escaped (a pair's two halves each as "\\uXXXX").
    FUnitAt.assign(1, AAt);
    for (const char16_t unit : APoint.Units) {
      FUnitNext.clear();
      for (const std::size_t from : FUnitAt) {
        if (from >= AText.size()) continue;
        if (AText[from] == unit) FUnitNext.push_back(from + 1);
        std::size_t end;
        if (AText[from] == u'\\' && EscapedUnitAt(AText, from, unit, end).second > 0) FUnitNext.push_back(end);
      }
      FUnitAt.swap(FUnitNext);
    }
    AEnds.insert(AEnds.end(), FUnitAt.begin(), FUnitAt.end());
    if (AText[AAt] == u'&') HtmlReferenceEnds(AText, AAt, APoint.Code, AEnds);
    if (AText[AAt] == u'%' || AText[AAt] == u'+')
      if (const std::size_t end = PercentEncodedEnd(AText, AAt, APoint.Bytes); end != std::u16string_view::npos)
        AEnds.push_back(end);
  }

  // Whether an echo of the first character may start at AAt: a cheap look at the next few units
  // that rules out nearly every place, so that the places followed together are few.
  bool MayStartEcho(std::u16string_view AText, std::size_t AAt) const noexcept {
    const TKeyPoint& first = FPoints.front();
    const char16_t c = AText[AAt];
    if (c == first.Units[0]) return true;
    if (c == u'\\') {
      std::size_t end;
      return EscapedUnitAt(AText, AAt, first.Units[0], end).second > 0;
    }
    if (c == u'&') {
      // A numeric reference, an "&amp;" in front of one, or a named one for this character.
      const char16_t next = AAt + 1 < AText.size() ? AText[AAt + 1] : u'\0';
      if (next == u'#' || next == u'a') return true;
      for (const TNamedReference& named : NamedReferences)
        if (named.Code == first.Code && named.Name[0] == next) return true;
      return false;
    }
    if (c == u'%') return AAt + 2 < AText.size() && HexDigitValue(AText[AAt + 1]) >= 0 && HexDigitValue(AText[AAt + 2]) >= 0;
    return c == u'+' && first.Bytes == " ";
  }

  std::vector<TKeyPoint> FPoints;
  std::vector<std::size_t> FReached, FNext, FUnitAt, FUnitNext;
};

// The key's Base64 forms (standard and URL alphabet, with and without padding), also where it
// stands inside a longer encoded text at either of the other two byte offsets: then only the
// characters that the key's bytes alone decide.
std::vector<std::u16string> Base64KeyForms(std::u16string_view AKey) {
  const std::string utf8 = Utf16ToUtf8(AKey);
  std::vector<std::u16string> forms;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    TBytes bytes(offset, 0);
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    std::string text = BytesToBase64(bytes);
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    const std::size_t skip = offset == 0 ? 0 : offset + 1;  // characters that mix in the bytes before
    std::string core = text.substr(std::min(skip, text.size()));
    const std::size_t pad = static_cast<std::size_t>(std::count(core.begin(), core.end(), '='));
    std::string bare = core.substr(0, core.size() - pad);
    if (pad > 0 && !bare.empty()) bare.pop_back();  // the last character mixes in the bytes after
    std::vector<std::string> variants{bare};
    if (offset == 0) variants.insert(variants.end(), {core, core.substr(0, core.size() - pad)});
    for (std::string variant : variants) {
      if (variant.size() < 8) continue;
      forms.push_back(Utf8ToUtf16(variant));
      std::replace(variant.begin(), variant.end(), '+', '-');
      std::replace(variant.begin(), variant.end(), '/', '_');
      forms.push_back(Utf8ToUtf16(variant));
    }
  }
  // Longest first, so that a padded form goes whole.
  std::sort(forms.begin(), forms.end(), [](const auto& A, const auto& B) { return A.size() > B.size(); });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

}  // namespace

std::u16string TQuadrivonAIClient::MaskSecret(std::u16string_view AText, std::u16string_view AKey) {
  std::u16string out(AText);
  // The key as given and, when it has blanks around it, without them.
  const std::u16string_view trimmed = TrimBlanks(AKey);
  const std::u16string_view keys[] = {AKey, trimmed.size() == AKey.size() ? std::u16string_view() : trimmed};
  for (const std::u16string_view key : keys) {
    if (key.empty()) continue;
    TKeyEchoFinder finder(key);
    const char16_t first = key.front();
    std::u16string masked;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < out.size();) {
      const char16_t c = out[at];
      const bool mayStart = c == first || c == u'\\' || c == u'&' || c == u'%' || c == u'+';
      const std::size_t end = mayStart ? finder.EchoEnd(out, at) : std::u16string_view::npos;
      if (end != std::u16string_view::npos) {
        if (masked.empty()) masked.reserve(out.size());
        masked.append(out, copied, at - copied);
        masked += u"***";
        at = copied = end;
      } else {
        ++at;
      }
    }
    if (copied > 0) {
      masked.append(out, copied);
      out = std::move(masked);
    }
    for (const std::u16string& form : Base64KeyForms(key)) {
      // Rebuilt in one pass: replacing in place would move the rest of the text at every find.
      std::size_t at = out.find(form);
      if (at == std::u16string::npos) continue;
      std::u16string replaced;
      replaced.reserve(out.size());
      std::size_t copied = 0;
      for (; at != std::u16string::npos; at = out.find(form, copied)) {
        replaced.append(out, copied, at - copied);
        replaced += u"***";
        copied = at + form.size();
      }
      replaced.append(out, copied);
      out = std::move(replaced);
    }
  }
  return out;
}

// A reply never carries the key on: whatever the model echoes is masked before it is shown, kept
// in the history or written into the workbook by a tool.
TQuadrivonAIChatResponse TQuadrivonAIClient::WithoutKey(TQuadrivonAIChatResponse AReply) const {
  if (TrimBlanks(FConfig.ApiKey).empty()) return AReply;
  AReply.Content = MaskSecret(AReply.Content, FConfig.ApiKey);
  AReply.ReasoningContent = MaskSecret(AReply.ReasoningContent, FConfig.ApiKey);
  AReply.RawJson = MaskSecret(AReply.RawJson, FConfig.ApiKey);
  for (TQuadrivonAIToolCall& call : AReply.ToolCalls) {
    call.Name = MaskSecret(call.Name, FConfig.ApiKey);
    call.ArgumentsJson = MaskSecret(call.ArgumentsJson, FConfig.ApiKey);
  }
  return AReply;
}

// ---- token budget ----

int32_t TQuadrivonAIClient::EstimatePromptTokens(const std::vector<TQuadrivonAIMessage>& AMessages,
                                                 const std::vector<TQuadrivonAIToolDef>& ATools) {
  uint64_t chars = 512;
  for (const auto& m : AMessages) chars += m.Content.size() + 64;
  for (const auto& t : ATools) chars += t.Name.size() + t.Description.size() + t.ParametersJsonSchema.size() + 32;
  const uint64_t estimate = std::max<uint64_t>((chars + 2) / 3, 256);
  return estimate > 2147483647u ? 2147483647 : static_cast<int32_t>(estimate);
}

int32_t TQuadrivonAIClient::ResolveMaxTokens(const std::vector<TQuadrivonAIMessage>& AMessages,
                                             const std::vector<TQuadrivonAIToolDef>& ATools) {
  if (FConfig.MaxTokens > 0) return FConfig.MaxTokens;
  const int32_t context = GetModelContextLength(FConfig.Model);
  if (context < 1) return DefaultReplyTokens;
  const int64_t room = int64_t(context) - EstimatePromptTokens(AMessages, ATools) - ReplyMarginTokens;
  return static_cast<int32_t>(std::max<int64_t>(room, MinReplyTokens));
}

// ---- exchanges ----

std::vector<std::pair<std::string, std::string>> TQuadrivonAIClient::AuthHeaders() const {
  const bool keyed = !TrimBlanks(FConfig.ApiKey).empty();
  if (keyed && HasControlChar(FConfig.ApiKey))
    throw EQuadrivonAIError("The AI API key holds a line break or another control character; it was not sent");
  switch (FConfig.Provider) {
    case aipOpenAICompatible:
      if (keyed) return {{"Authorization", "Bearer " + Utf16ToUtf8(FConfig.ApiKey)}};
      return {};
    case aipAnthropic: return {{"x-api-key", Utf16ToUtf8(FConfig.ApiKey)}, {"anthropic-version", "2023-06-01"}};
  }
  return {};
}

void TQuadrivonAIClient::CheckUrlAllowed(const std::string& AUrl) const {
  std::string scheme, host;
  if (!SplitUrlHost(AUrl, scheme, host) || host.empty())
    throw EQuadrivonAIError("AI base URL is not an absolute http or https address");
  if (scheme == "https") return;
  if (scheme != "http") throw EQuadrivonAIError("AI base URL must use https (or http to this computer)");
  if (!TrimBlanks(FConfig.ApiKey).empty()) {
    if (!IsLoopbackHost(host))
      throw EQuadrivonAIError("An API key is sent over plain http only to this computer; use an https address");
    return;
  }
  // A literal public address is refused here; a host name is checked on every address it
  // resolves to, before a connection is opened.
  const bool literalIp =
      host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
  if (literalIp && !IsPrivateNetworkHost(host))
    throw EQuadrivonAIError("Plain http is allowed only to this computer or the local network; use an https address");
}

THttpResponse TQuadrivonAIClient::Perform(const std::u16string& AUrl, const std::string* ABody) {
  THttpRequest request;
  request.Url = Utf16ToUtf8(AUrl);
  auto auth = AuthHeaders();
  CheckUrlAllowed(request.Url);
  request.Post = ABody != nullptr;
  if (ABody) {
    request.Body = *ABody;
    request.Headers.emplace_back("Content-Type", "application/json");
  }
  request.Headers.emplace_back("Accept", "application/json");
  for (auto& header : auth) request.Headers.push_back(std::move(header));
  request.ConnectTimeoutMs = FConfig.TimeoutMs;
  request.ResponseTimeoutMs = FConfig.TimeoutMs;
  request.OverallTimeoutMs = FConfig.DeadlineMs > 0 ? FConfig.DeadlineMs : QuadrivonAIDefaultDeadlineMs;
  request.FollowRedirects = false;
  request.CancelFlag = &FCancel;
  std::string scheme, host;
  SplitUrlHost(request.Url, scheme, host);
  // The assistant's service is the host's own choice, reached through the environment's proxy
  // over https; plain http stays on this computer or the local network, never proxied.
  request.UseProxy = scheme == "https";
  if (scheme == "http") {
    if (!TrimBlanks(FConfig.ApiKey).empty())
      request.AllowAddress = [](const sockaddr* A) { return IsLoopbackAddress(A); };
    else request.AllowAddress = [](const sockaddr* A) { return IsPrivateNetworkAddress(A); };
  }
  try {
    return FHttp->Perform(request);
  } catch (const EQuadrivonHttpError& e) {
    if (e.Kind() == THttpErrorKind::Cancelled) throw EQuadrivonAIError("AI request cancelled");
    throw EQuadrivonHttpError(e.Kind(), Utf16ToUtf8(MaskSecret(Utf8ToUtf16(e.what()), FConfig.ApiKey)));
  }
}

void TQuadrivonAIClient::CheckStatus(const THttpResponse& AResponse) const {
  if (AResponse.Status >= 200 && AResponse.Status <= 299) return;
  std::u16string quote = MaskSecret(Utf8ToUtf16(AResponse.Body), FConfig.ApiKey);
  if (quote.size() > ErrorQuoteLength) quote.resize(ErrorQuoteLength);
  throw EQuadrivonAIError(u"LLM HTTP " + IntToText(AResponse.Status) + u": " + quote);
}

std::string TQuadrivonAIClient::PostJson(const std::u16string& AUrl, const std::string& ABody) {
  if (FCancel.load()) throw EQuadrivonAIError("AI request cancelled");
  THttpResponse response = Perform(AUrl, &ABody);
  if (FCancel.load()) throw EQuadrivonAIError("AI request cancelled");
  CheckStatus(response);
  return std::move(response.Body);
}

std::string TQuadrivonAIClient::GetJson(const std::u16string& AUrl) {
  THttpResponse response = Perform(AUrl, nullptr);
  CheckStatus(response);
  return std::move(response.Body);
}

bool TQuadrivonAIClient::TryGetJson(const std::u16string& AUrl, std::string& ABody) {
  try {
    ABody = GetJson(AUrl);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- operations ----

TQuadrivonAIChatResponse TQuadrivonAIClient::Chat(const std::vector<TQuadrivonAIMessage>& AMessages,
                                                  const std::vector<TQuadrivonAIToolDef>& ATools) {
  if (FCancel.load()) throw EQuadrivonAIError("AI request cancelled");
  if (TrimBlanks(FConfig.Model).empty()) throw EQuadrivonAIError("AI model is empty");
  if (NormalizeBaseUrl(FConfig.BaseUrl).empty()) throw EQuadrivonAIError("AI base URL is empty");
  if (FConfig.Provider == aipAnthropic && TrimBlanks(FConfig.ApiKey).empty())
    throw EQuadrivonAIError("Anthropic requires an API key");
  switch (FConfig.Provider) {
    case aipOpenAICompatible: {
      const std::u16string url = ChatUrl(FConfig);
      const std::string body = BuildOpenAIBody(FConfig, AMessages, ATools, ResolveMaxTokens(AMessages, ATools));
      return WithoutKey(ParseOpenAIResponse(PostJson(url, body)));
    }
    case aipAnthropic: {
      const std::u16string url = ChatUrl(FConfig);
      const std::string body = BuildAnthropicBody(FConfig, AMessages, ATools, ResolveMaxTokens(AMessages, ATools));
      return WithoutKey(ParseAnthropicResponse(PostJson(url, body)));
    }
  }
  throw EQuadrivonAIError("Unknown AI provider");
}

std::vector<std::u16string> TQuadrivonAIClient::ListModels() {
  FCancel.store(false);
  if (FConfig.Provider == aipAnthropic && TrimBlanks(FConfig.ApiKey).empty())
    throw EQuadrivonAIError("Anthropic requires an API key");
  std::vector<std::u16string> ids = ParseModelsList(GetJson(ModelsUrl(FConfig)));
  RefreshModelContextCache();
  return ids;
}

std::vector<TQuadrivonAIModelInfo> TQuadrivonAIClient::ListModelInfos() {
  std::vector<TQuadrivonAIModelInfo> infos;
  for (auto& id : ListModels()) {
    TQuadrivonAIModelInfo info;
    info.ContextLength = GetModelContextLength(id);
    info.Id = std::move(id);
    infos.push_back(std::move(info));
  }
  return infos;
}

int32_t TQuadrivonAIClient::ActiveModelContextLength() { return GetModelContextLength(FConfig.Model); }

void TQuadrivonAIClient::RefreshModelContextCache() {
  const std::u16string modelsUrl = ModelsUrl(FConfig);  // raises for an empty base
  FContextCache.clear();
  std::string body;
  if (TryGetJson(LmStudioModelsUrl(FConfig), body)) ParseLmStudioModelsJson(body, FContextCache);
  if (TryGetJson(modelsUrl, body)) ParseOpenAIModelsContextJson(body, FContextCache);
}

int32_t TQuadrivonAIClient::GetModelContextLength(std::u16string_view AModel) {
  const std::u16string key = AsciiLowerCase(TrimBlanks(AModel));
  if (key.empty()) return 0;
  if (const auto it = FContextCache.find(key); it != FContextCache.end()) return it->second;
  RefreshModelContextCache();
  if (const auto it = FContextCache.find(key); it != FContextCache.end()) return it->second;
  for (const auto& [cached, length] : FContextCache) {
    if (cached == key) return length;
    const bool keyEndsWithCached =
        key.size() >= cached.size() && key.compare(key.size() - cached.size(), cached.size(), cached) == 0;
    const bool cachedEndsWithKey =
        cached.size() >= key.size() && cached.compare(cached.size() - key.size(), key.size(), key) == 0;
    if (keyEndsWithCached || cachedEndsWithKey) return length;
  }
  return 0;
}

}  // namespace Quadrivon
