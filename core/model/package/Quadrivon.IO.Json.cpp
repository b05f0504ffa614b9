/*
 * Writes a JSON document piece by piece through a byte buffer into a stream, and reads one back as
 * a pull parser over a chunk of the input. The writer's calls share FBuf and FNeedComma, so a
 * comma comes from the previous call and not from the caller. On the reading side BeginObject or
 * BeginArray is followed by NextMember or NextElement until it returns false, with one value read
 * or skipped after each true. ParseValue builds a whole TJson tree instead, and the conversions
 * below turn its nodes into typed values or defaults. Bad input raises EQdvFormatError.
 */
#include "Quadrivon.IO.Json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// Characters a JSON string can carry without an escape, for the ASCII range.
constexpr bool IsPlainAscii(char16_t C) noexcept { return C >= 0x20 && C < 0x80 && C != u'"' && C != u'\\'; }

[[noreturn]] void MemberError(std::string_view AKey, const char* AKind) {
  throw EQdvFormatError("Member \"" + std::string(AKey) + "\" must be " + AKind);
}

[[noreturn]] void RangeError(std::string_view AKey) {
  throw EQdvFormatError("Member \"" + std::string(AKey) + "\" is out of range");
}

// A member that is absent or null reads as its default.
const TJson* Scalar(const TJson* AValue) noexcept { return AValue && !AValue->is_null() ? AValue : nullptr; }

// Num writes infinities and NaN as this string, so the numeric conversions take it for the default
// instead of refusing it as text.
bool IsNonFiniteMarker(const TJson& AValue) {
  return AValue.is_string() && AValue.get_ref<const std::string&>() == "#NUM!";
}

// Accepts each numeric form ReadNumber can produce and throws rather than clamps. AMax must not be
// negative, because it is cast to unsigned for the comparison below.
int64_t IntInRange(const TJson& AValue, std::string_view AKey, int64_t AMin, int64_t AMax) {
  int64_t v = 0;
  // is_number_integer is also true for unsigned values, so those have to be ruled out before the
  // signed read.
  if (AValue.is_number_integer() && !AValue.is_number_unsigned()) {
    v = AValue.get<int64_t>();
  } else if (AValue.is_number_unsigned()) {
    const uint64_t u = AValue.get<uint64_t>();
    if (u > static_cast<uint64_t>(AMax)) RangeError(AKey);
    v = static_cast<int64_t>(u);
  } else if (AValue.is_number_float()) {
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. The range test must come
    // before the cast, since casting a double that does not fit is undefined, and its negated form
    // also turns NaN away.
    const double d = std::trunc(AValue.get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) RangeError(AKey);
    v = static_cast<int64_t>(d);
  } else {
    MemberError(AKey, "a number");
  }
  if (v < AMin || v > AMax) RangeError(AKey);
  return v;
}

// Maps a byte to its 6-bit value, or to -1 outside the alphabet. The table is filled once, on the
// first call, and the static array outlives the lambda that fills it.
const int8_t* Base64Decoding() {
  static const auto table = [] {
    static int8_t t[256];
    std::memset(t, -1, sizeof(t));
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

// ======================= writer =======================

TJsonWriter::TJsonWriter(std::ostream& AStream) : FStream(AStream) { FBuf.reserve(FlushAt + 256); }

// The stream is tested even when the buffer is empty, so a failure left by an earlier write is
// still reported here.
void TJsonWriter::Flush() {
  if (!FBuf.empty()) FStream.write(FBuf.data(), static_cast<std::streamsize>(FBuf.size()));
  FBuf.clear();
  if (!FStream) throw EInOutError("Cannot write the native workbook document: the stream failed");
}

// Neither looks at nor changes FNeedComma: the caller answers for the separators around the raw
// bytes.
void TJsonWriter::Raw(std::string_view ABytes) {
  Reserve(ABytes.size());
  FBuf.append(ABytes);
}

// Clearing FNeedComma keeps a comma from appearing before the first member or element.
void TJsonWriter::Open(char ABracket) {
  Reserve(2);
  Separate();
  FBuf.push_back(ABracket);
  FNeedComma = false;
}

// A closed container counts as a finished value, so whatever follows it at the outer level needs a
// comma. This also holds for an empty one.
void TJsonWriter::Close(char ABracket) {
  Reserve(1);
  FBuf.push_back(ABracket);
  FNeedComma = true;
}

void TJsonWriter::BeginObject() { Open('{'); }
void TJsonWriter::EndObject() { Close('}'); }
void TJsonWriter::BeginArray() { Open('['); }
void TJsonWriter::EndArray() { Close(']'); }

// The key is copied without escapes, so it must hold no quote, backslash or control character; use
// the UTF-16 overload for free text. The 4 extra bytes are the comma, two quotes and the colon.
// FNeedComma is cleared so that the value follows the colon directly.
void TJsonWriter::Key(std::string_view AKey) {
  Reserve(AKey.size() + 4);
  Separate();
  FBuf.push_back('"');
  FBuf.append(AKey);
  FBuf.append("\":", 2);
  FNeedComma = false;
}

void TJsonWriter::Key(std::u16string_view AKey) {
  Separate();
  Escaped(AKey);
  Reserve(1);
  FBuf.push_back(':');
  FNeedComma = false;
}

void TJsonWriter::Str(std::u16string_view AText) {
  Separate();
  Escaped(AText);
  FNeedComma = true;
}

void TJsonWriter::StrAscii(std::string_view AText) {
  Reserve(AText.size() + 3);
  Separate();
  FBuf.push_back('"');
  for (const char c : AText) {
    if (IsPlainAscii(static_cast<unsigned char>(c))) {
      FBuf.push_back(c);
    } else {
      // Base64 lines are the usual case: CR LF.
      Reserve(8);
      if (c == '\r') FBuf.append("\\r");
      else if (c == '\n') FBuf.append("\\n");
      else if (c == '"' || c == '\\') FBuf.push_back('\\'), FBuf.push_back(c);
      else FBuf.append("\\u00"), FBuf.push_back(HexDigits[(c >> 4) & 15]), FBuf.push_back(HexDigits[c & 15]);
    }
  }
  FBuf.push_back('"');
  FNeedComma = true;
}

// UTF-16 to UTF-8 with the JSON escapes; a lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
void TJsonWriter::Escaped(std::u16string_view AText) {
  Reserve(2);
  FBuf.push_back('"');
  std::size_t i = 0;
  const std::size_t n = AText.size();
  while (i < n) {
    // Plain characters are gathered into a run and narrowed in one go; only the character that
    // ends a run goes through the escape cases below.
    std::size_t run = i;
    while (run < n && IsPlainAscii(AText[run])) ++run;
    if (run > i) {
      Reserve(run - i);
      for (std::size_t k = i; k < run; ++k) FBuf.push_back(static_cast<char>(AText[k]));
      i = run;
      continue;
    }
    Reserve(8);
    const char16_t c = AText[i++];
    if (c == u'"' || c == u'\\') {
      FBuf.push_back('\\');
      FBuf.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      static const char* const named[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
      if (c >= 8 && c <= 13 && named[c - 8]) {
        FBuf.append(named[c - 8]);
      } else {
        FBuf.append("\\u00");
        FBuf.push_back(HexDigits[c >> 4]);
        FBuf.push_back(HexDigits[c & 15]);
      }
    } else if (c >= 0xD800 && c <= 0xDBFF && i < n && AText[i] >= 0xDC00 && AText[i] <= 0xDFFF) {
      // Joins the two halves: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low
      // half is used up here, so it is not met again as a lone surrogate.
      AppendUtf8(FBuf, 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(AText[i]) - 0xDC00u));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(FBuf, 0xFFFD);
    } else {
      AppendUtf8(FBuf, c);
    }
  }
  Reserve(1);
  FBuf.push_back('"');
}

// 24 bytes cover the comma and the longest value, 20 characters for the smallest int64_t.
void TJsonWriter::Int(int64_t AValue) {
  Reserve(24);
  Separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), AValue);
  FBuf.append(buf, r.ptr);
  FNeedComma = true;
}

void TJsonWriter::UInt(uint64_t AValue) {
  Reserve(24);
  Separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), AValue);
  FBuf.append(buf, r.ptr);
  FNeedComma = true;
}

// to_chars without a precision gives the shortest text that reads back as the same double. A whole
// number carries no decimal point, so 5.0 is written as 5 and comes back from ReadNumber as an
// integer; ToNum accepts both forms.
void TJsonWriter::Num(double AValue) {
  if (!std::isfinite(AValue)) {
    StrAscii("#NUM!");
    return;
  }
  Reserve(32);
  Separate();
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof(buf), AValue);
  FBuf.append(buf, r.ptr);
  FNeedComma = true;
}

void TJsonWriter::Bool(bool AValue) {
  Reserve(6);
  Separate();
  FBuf.append(AValue ? "true" : "false");
  FNeedComma = true;
}

// ======================= reader =======================

namespace {

// The usual size of the read chunk; Refill goes beyond it only when the unread tail and the
// requested bytes together need more.
constexpr std::size_t JsonChunkBytes = std::size_t(1) << 20;

// UTF-16 text (after its byte-order mark) to UTF-8; unpaired surrogates and an odd length raise.
std::string Utf16BytesToUtf8(std::string_view ABytes, bool ABigEndian) {
  if (ABytes.size() % 2 != 0) throw EQdvFormatError("Invalid native workbook document: truncated UTF-16 text");
  std::u16string text(ABytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<uint8_t>(ABytes[2 * i]);
    const auto b1 = static_cast<uint8_t>(ABytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(ABigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Stepping over the low half of a valid pair means that any surrogate reaching the next branch
    // is unpaired.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    else if (c >= 0xD800 && c <= 0xDFFF) throw EQdvFormatError("Invalid native workbook document: invalid UTF-16 text");
  }
  return Utf16ToUtf8(text);
}

// Reads from the stream's buffer directly, starting after the bytes the cursor has already taken,
// which the caller passes in as the prefix.
std::string ReadRest(std::istream& AStream, std::string APrefix) {
  char buf[1 << 16];
  for (std::streamsize n; (n = AStream.rdbuf()->sgetn(buf, sizeof(buf))) > 0;)
    APrefix.append(buf, static_cast<std::size_t>(n));
  return APrefix;
}

}  // namespace

// Three bytes are requested because the longest mark tested is that long; a shorter document just
// yields a shorter head. UTF-8 is then read in chunks, while UTF-16 is converted whole and the
// stream dropped. Error positions in that case count bytes of the converted text.
TJsonCursor::TJsonCursor(std::istream& AStream) : FBegin(nullptr), FPos(nullptr), FEnd(nullptr), FStream(&AStream) {
  FChunk.reserve(JsonChunkBytes);
  FBegin = FPos = FEnd = FChunk.data();
  Ensure(3);
  const std::string_view head(FPos, static_cast<std::size_t>(FEnd - FPos));
  if (head.substr(0, 3) == "\xEF\xBB\xBF") {
    FPos += 3;
  } else if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    const bool bigEndian = head[0] == '\xFE';
    FChunk = Utf16BytesToUtf8(ReadRest(AStream, std::string(head.substr(2))), bigEndian);
    FStream = nullptr;
    FBegin = FPos = FChunk.data();
    FEnd = FBegin + FChunk.size();
  }
}

// Makes at least ABytes readable from FPos, or returns false when the input ends first; the tail
// is still readable then. The chunk's contents move, so a pointer or view into it taken before a
// call that may refill must not be used afterwards.
bool TJsonCursor::Refill(std::size_t ABytes) {
  if (!FStream) return false;
  // Keep the unread tail, then top the chunk up from the stream.
  const std::size_t kept = static_cast<std::size_t>(FEnd - FPos);
  // Bytes before FPos are about to be dropped; counting them keeps the positions reported by Fail
  // relative to the start of the input.
  FConsumed += static_cast<std::size_t>(FPos - FBegin);
  std::memmove(FChunk.data(), FPos, kept);
  FChunk.resize(std::max(JsonChunkBytes, kept + ABytes));
  std::size_t have = kept;
  while (have < FChunk.size()) {
    const std::streamsize n =
        FStream->rdbuf()->sgetn(FChunk.data() + have, static_cast<std::streamsize>(FChunk.size() - have));
    if (n <= 0) {
      // Marks the end of the input, so later calls return at once instead of asking the stream
      // again.
      FStream = nullptr;
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  FBegin = FPos = FChunk.data();
  // FEnd and not the chunk's size bounds the valid bytes, because the last fill may leave the
  // chunk partly unused.
  FEnd = FBegin + have;
  return have >= ABytes;
}

void TJsonCursor::Fail(std::string_view AWhat) const {
  throw EQdvFormatError("Invalid native workbook document: " + std::string(AWhat) + " at byte " +
                        std::to_string(FConsumed + static_cast<std::size_t>(FPos - FBegin)));
}

void TJsonCursor::SkipWhite() {
  for (;;) {
    while (FPos < FEnd && (*FPos == ' ' || *FPos == '\n' || *FPos == '\r' || *FPos == '\t')) ++FPos;
    if (FPos < FEnd || !Ensure(1)) return;
  }
}

// Skips white space but leaves the character itself unread. '\0' stands for the end of the input,
// though a NUL byte in the text looks the same.
char TJsonCursor::Peek() {
  SkipWhite();
  return FPos < FEnd ? *FPos : '\0';
}

// FFirst holds one flag per open container, true until its first member or element is reached.
// Limiting its size also limits how deep ParseValue and SkipValue recurse.
void TJsonCursor::Enter() {
  if (FFirst.size() >= static_cast<std::size_t>(MaxDepth)) Fail("nesting too deep");
  FFirst.push_back(true);
}

void TJsonCursor::BeginObject() {
  if (Peek() != '{') Fail("expected an object");
  ++FPos;
  Enter();
}

void TJsonCursor::BeginArray() {
  if (Peek() != '[') Fail("expected an array");
  ++FPos;
  Enter();
}

// Leaves the cursor just after the colon, so the caller must read or skip the value before calling
// again. On false the closing brace has been consumed and the object left.
bool TJsonCursor::NextMember(std::string& AKey) {
  char c = Peek();
  if (c == '}') {
    ++FPos;
    FFirst.pop_back();
    return false;
  }
  if (!FFirst.back()) {
    if (c != ',') Fail("expected ',' or '}'");
    ++FPos;
    c = Peek();
  }
  FFirst.back() = false;
  // Also catches a trailing comma: in {"a":1,} the character after the comma is the brace.
  if (c != '"') Fail("expected a member name");
  AKey.clear();
  ReadString(AKey);
  if (Peek() != ':') Fail("expected ':'");
  ++FPos;
  return true;
}

bool TJsonCursor::NextElement() {
  char c = Peek();
  if (c == ']') {
    ++FPos;
    FFirst.pop_back();
    return false;
  }
  if (!FFirst.back()) {
    if (c != ',') Fail("expected ',' or ']'");
    ++FPos;
    c = Peek();
    // Refuses a trailing comma such as [1,], which would otherwise start an element with no value.
    if (c == ']') Fail("expected a value");
  }
  FFirst.back() = false;
  return true;
}

void TJsonCursor::ExpectEnd() {
  // The position is compared as well, because a NUL byte in the text also makes Peek return '\0'.
  if (Peek() != '\0' || FPos != FEnd) Fail("unexpected text after the document");
}

// When the next value is not a string, only white space is consumed and AOut is untouched, so the
// caller can still read the value another way.
bool TJsonCursor::TryReadString(std::string& AOut) {
  if (Peek() != '"') return false;
  AOut.clear();
  ReadString(AOut);
  return true;
}

TJson TJsonCursor::ParseValue() {
  switch (Peek()) {
    case '{': {
      BeginObject();
      TJson obj = TJson::object();
      std::string key;
      while (NextMember(key)) {
        TJson value = ParseValue();
        // emplace leaves an existing member in place and reports it, which is how a repeated name
        // is detected.
        if (!obj.emplace(key, std::move(value)).second) Fail("duplicate member name \"" + key + "\"");
      }
      return obj;
    }
    case '[': {
      BeginArray();
      TJson arr = TJson::array();
      while (NextElement()) arr.push_back(ParseValue());
      return arr;
    }
    case '"': {
      std::string s;
      ReadString(s);
      return TJson(std::move(s));
    }
    case 't': ReadLiteral("true"); return TJson(true);
    case 'f': ReadLiteral("false"); return TJson(false);
    case 'n': ReadLiteral("null"); return TJson(nullptr);
    case '\0': Fail("unexpected end of the document");
    default: return ReadNumber();
  }
}

void TJsonCursor::SkipValue() {
  // Containers are walked so that they are validated as well; scalars go through their readers.
  const char c = Peek();
  if (c == '{') {
    BeginObject();
    std::string key;
    while (NextMember(key)) SkipValue();
  } else if (c == '[') {
    BeginArray();
    while (NextElement()) SkipValue();
  } else {
    ParseValue();
  }
}

void TJsonCursor::ReadLiteral(std::string_view AWord) {
  // Only the word itself is matched; in "truex" the x stays unread and fails as a missing
  // separator or as text after the document.
  if (!Ensure(AWord.size()) || std::string_view(FPos, AWord.size()) != AWord) Fail("invalid literal");
  FPos += AWord.size();
}

TJson TJsonCursor::ReadNumber() {
  // The token is copied out, so that it may run across a refill of the chunk.
  std::string token;
  const auto digits = [&] {
    while (Ensure(1) && *FPos >= '0' && *FPos <= '9') token.push_back(*FPos++);
  };
  // Yields '\0' at the end of the input, which fails the comparisons below without a separate
  // test.
  const auto next = [&]() -> char { return Ensure(1) ? *FPos : '\0'; };
  if (next() == '-') token.push_back(*FPos++);
  const char first = next();
  if (first < '0' || first > '9') Fail("invalid value");
  // A leading zero ends the integer part, so 012 reads as 0 and the following 1 is refused by the
  // caller's next step.
  if (first == '0') token.push_back(*FPos++);
  else digits();
  bool integral = true;
  if (next() == '.') {
    integral = false;
    token.push_back(*FPos++);
    if (next() < '0' || next() > '9') Fail("invalid number");
    digits();
  }
  bool negativeExponent = false;
  if (next() == 'e' || next() == 'E') {
    integral = false;
    token.push_back(*FPos++);
    if (next() == '+' || next() == '-') {
      negativeExponent = *FPos == '-';
      token.push_back(*FPos++);
    }
    if (next() < '0' || next() > '9') Fail("invalid number");
    digits();
  }
  if (token.size() > 4096) Fail("number too long");
  const char* start = token.data();
  const char* p = start + token.size();
  // "-0" stays a double so that its sign survives.
  if (integral && token != "-0") {
    // Integers take the first type that holds them: up to 9223372036854775807 int64_t, above that
    // uint64_t, and from 18446744073709551616 on, or below the int64_t minimum, a double.
    int64_t i = 0;
    if (std::from_chars(start, p, i).ec == std::errc()) return TJson(i);
    uint64_t u = 0;
    if (*start != '-' && std::from_chars(start, p, u).ec == std::errc()) return TJson(u);
  }
  double d = 0;
  const auto r = std::from_chars(start, p, d);
  // from_chars gives the same error for both ends of the range, so the sign of the exponent
  // decides: 1e400 fails, 1e-400 reads as 0 and -1e-400 as -0.
  if (r.ec == std::errc::result_out_of_range) {
    if (!negativeExponent) Fail("number out of range");
    d = *start == '-' ? -0.0 : 0.0;  // below the smallest double: zero
  } else if (r.ec != std::errc() || r.ptr != p) {
    Fail("invalid number");
  }
  return TJson(d);
}

unsigned TJsonCursor::ReadHex4() {
  if (!Ensure(4)) Fail("invalid escape");
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigitValue(static_cast<unsigned char>(*FPos++));
    if (digit < 0) Fail("invalid escape");
    v = (v << 4) | unsigned(digit);
  }
  return v;
}

// One multi-byte UTF-8 sequence, checked for overlong forms, surrogates and the Unicode range.
void TJsonCursor::ReadUtf8Sequence(std::string& AOut) {
  const auto b0 = static_cast<uint8_t>(*FPos);
  int len = 0;
  uint32_t code = 0;
  // The lead byte gives the length and the top bits of the code. C0 and C1 could only begin
  // overlong forms, and F5 and above would pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, code = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, code = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, code = b0 & 0x07;
  else Fail("invalid UTF-8");
  // All bytes of the sequence must be in the chunk before they are indexed, since a sequence may
  // straddle two fills.
  if (!Ensure(static_cast<std::size_t>(len))) Fail("invalid UTF-8");
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(FPos[i]);
    if ((b & 0xC0) != 0x80) Fail("invalid UTF-8");
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. The code serves only
    // the check below; the original bytes are what gets appended.
    code = (code << 6) | (b & 0x3F);
  }
  if ((len == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (len == 4 && (code < 0x10000 || code > 0x10FFFF)))
    Fail("invalid UTF-8");
  AOut.append(FPos, static_cast<std::size_t>(len));
  FPos += len;
}

// Must be called with FPos on the opening quote. It appends to AOut, so callers clear it first.
void TJsonCursor::ReadString(std::string& AOut) {
  ++FPos;  // the opening quote
  for (;;) {
    // Finds the stretch that needs no decoding and copies it at once. The copy is made before
    // Ensure can move the chunk, so a string may span any number of fills.
    const char* run = FPos;
    while (run < FEnd) {
      const auto b = static_cast<uint8_t>(*run);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++run;
    }
    AOut.append(FPos, run);
    FPos = run;
    // Tested on every pass before the next byte is looked at, so a string that is returned never
    // exceeds the limit.
    if (AOut.size() > FMaxStringBytes) Fail("string too long");
    if (FPos >= FEnd) {
      if (!Ensure(1)) Fail("unterminated string");
      continue;
    }
    const auto b = static_cast<uint8_t>(*FPos);
    if (b == '"') {
      ++FPos;
      return;
    }
    if (b < 0x20) Fail("control character in a string");
    if (b >= 0x80) {
      ReadUtf8Sequence(AOut);
      continue;
    }
    ++FPos;
    if (!Ensure(1)) Fail("unterminated string");
    const char e = *FPos++;
    switch (e) {
      case '"': AOut.push_back('"'); break;
      case '\\': AOut.push_back('\\'); break;
      case '/': AOut.push_back('/'); break;
      case 'b': AOut.push_back('\b'); break;
      case 'f': AOut.push_back('\f'); break;
      case 'n': AOut.push_back('\n'); break;
      case 'r': AOut.push_back('\r'); break;
      case 't': AOut.push_back('\t'); break;
      case 'u': {
        uint32_t code = ReadHex4();
        if (code >= 0xDC00 && code <= 0xDFFF) Fail("lone surrogate escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (!Ensure(6) || FPos[0] != '\\' || FPos[1] != 'u') Fail("lone surrogate escape");
          FPos += 2;
          const uint32_t low = ReadHex4();
          if (low < 0xDC00 || low > 0xDFFF) Fail("lone surrogate escape");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(AOut, code);
        break;
      }
      default: Fail("invalid escape");
    }
  }
}

// ======================= lookups and conversions =======================

const TJson* Member(const TJson* AObject, std::string_view AKey) noexcept {
  // Accepts null and non-objects, so lookups can be nested without testing each level.
  if (!AObject || !AObject->is_object()) return nullptr;
  const auto it = AObject->find(AKey);
  return it == AObject->end() ? nullptr : &*it;
}

const TJson* AsJsonObject(const TJson* AValue) noexcept { return AValue && AValue->is_object() ? AValue : nullptr; }
const TJson* AsJsonArray(const TJson* AValue) noexcept { return AValue && AValue->is_array() ? AValue : nullptr; }

// Gives strings and numbers a common text form; null, booleans and containers return false and
// leave AText unchanged.
bool ValueText(const TJson& AValue, std::string& AText) {
  char buf[32];
  if (AValue.is_string()) {
    AText = AValue.get_ref<const std::string&>();
  } else if (AValue.is_number_unsigned()) {
    AText.assign(buf, std::to_chars(buf, buf + sizeof(buf), AValue.get<uint64_t>()).ptr);
  } else if (AValue.is_number_integer()) {
    AText.assign(buf, std::to_chars(buf, buf + sizeof(buf), AValue.get<int64_t>()).ptr);
  } else if (AValue.is_number_float()) {
    AText = DoubleToShortest(AValue.get<double>());
  } else {
    return false;
  }
  return true;
}

// The To functions share one rule: an absent or null member gives the default, while a value of
// the wrong kind throws with the member's name.
bool ToBool(const TJson* AValue, std::string_view AKey, bool ADefault) {
  const TJson* v = Scalar(AValue);
  if (!v) return ADefault;
  if (!v->is_boolean()) MemberError(AKey, "true or false");
  return v->get<bool>();
}

int32_t ToInt(const TJson* AValue, std::string_view AKey, int32_t ADefault) {
  const TJson* v = Scalar(AValue);
  if (!v || IsNonFiniteMarker(*v)) return ADefault;
  return static_cast<int32_t>(
      IntInRange(*v, AKey, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t ToInt64(const TJson* AValue, std::string_view AKey, int64_t ADefault) {
  const TJson* v = Scalar(AValue);
  if (!v || IsNonFiniteMarker(*v)) return ADefault;
  return IntInRange(*v, AKey, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

double ToNum(const TJson* AValue, std::string_view AKey, double ADefault) {
  const TJson* v = Scalar(AValue);
  if (!v || IsNonFiniteMarker(*v)) return ADefault;
  if (!v->is_number()) MemberError(AKey, "a number");
  return v->get<double>();
}

std::u16string ToStr(const TJson* AValue, std::string_view AKey, std::u16string_view ADefault) {
  const TJson* v = Scalar(AValue);
  if (!v) return std::u16string(ADefault);
  if (!v->is_string()) MemberError(AKey, "a string");
  return Utf8ToUtf16(v->get_ref<const std::string&>());
}

// The value must already be known to be a string, as get_ref throws for other kinds.
std::u16string JsonStringToText(const TJson& AValue) { return Utf8ToUtf16(AValue.get_ref<const std::string&>()); }

// Takes a number or its decimal text, so 255 and "255" give the same colour. Unlike the To
// functions it does not throw: empty text, a sign or trailing characters lead to the default.
uint32_t ColorFromValue(const TJson* AValue, uint32_t ADefault) {
  std::string text;
  if (!AValue || !ValueText(*AValue, text)) return ADefault;
  uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return ADefault;
  return static_cast<uint32_t>(v);
}

// Numeric text is accepted as well, and whatever is not a finite number gives the default.
double NumberFromValue(const TJson& AValue, double ADefault) {
  std::string text;
  double v = 0;
  if (!ValueText(AValue, text) || !TryParseDouble(std::string_view(text), v) || !std::isfinite(v)) return ADefault;
  return v;
}

// ======================= Base64 =======================

std::string BytesToBase64(const TBytes& ABytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes gives four characters: 60 bytes make 80, plus 2 for one
  // line break.
  const std::size_t chars = (ABytes.size() + 2) / 3 * 4;
  out.reserve(chars + chars / 76 * 2);
  std::size_t lineLen = 0;
  const auto put = [&](char c) {
    // The break is written only when another character follows, so the text never ends in one.
    if (lineLen == 76) {
      out.append("\r\n");
      lineLen = 0;
    }
    out.push_back(c);
    ++lineLen;
  };
  // Missing bytes of the last group count as zero and their characters become padding: the single
  // byte 0x4D gives TQ==.
  for (std::size_t i = 0; i < ABytes.size(); i += 3) {
    const uint32_t b0 = ABytes[i];
    const uint32_t b1 = i + 1 < ABytes.size() ? ABytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < ABytes.size() ? ABytes[i + 2] : 0;
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    put(alphabet[(v >> 18) & 63]);
    put(alphabet[(v >> 12) & 63]);
    put(i + 1 < ABytes.size() ? alphabet[(v >> 6) & 63] : '=');
    put(i + 2 < ABytes.size() ? alphabet[v & 63] : '=');
  }
  return out;
}

// Line breaks are skipped anywhere; other characters outside the alphabet, spaces included, throw,
// and so does data after padding. Missing padding is accepted.
TBytes Base64ToBytes(std::string_view AText) {
  const int8_t* table = Base64Decoding();
  TBytes out;
  out.reserve(AText.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  std::size_t pads = 0;
  for (const char ch : AText) {
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '=') {
      ++pads;
      continue;
    }
    const int8_t v = table[static_cast<uint8_t>(ch)];
    if (v < 0 || pads > 0) throw EQdvFormatError("Invalid Base64 data in the native workbook document");
    // Old bits may run off the top of acc, since only the lowest bits are still wanted. For TQ, 19
    // and 16 make 1232 with 12 bits; shifting right by 4 gives 77, which is 0x4D, and 4 bits
    // remain.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Full groups leave 0 bits, and groups of two or three characters leave 4 or 2. Six left over
  // means a lone last character, which cannot form a byte.
  if (pads > 2 || bits >= 6) throw EQdvFormatError("Invalid Base64 data in the native workbook document");
  return out;
}

}  // namespace Quadrivon
