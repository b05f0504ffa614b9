/*
 * Converts text between UTF-16, UTF-8 and ASCII, stores shared strings, and parses and prints
 * numbers. The Unicode converters do not fail: malformed input becomes U+FFFD and reading goes on.
 * The number parsers are strict, accept only a text that is a number to its last character, and
 * write their output only on success. Wide texts are first narrowed into a stack buffer and then
 * share the parsing of narrow ones.
 */
#include "Quadrivon.Strings.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace Quadrivon {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& AOut, char32_t ACode) {
  if (ACode < 0x10000) {
    AOut.push_back(static_cast<char16_t>(ACode));
  } else {
    // U+1F600 leaves 0xF600 here: the upper ten bits 0x3D give 0xD83D and the lower ten 0x200 give
    // 0xDE00. The code must not exceed 0x10FFFF, which Utf8ToUtf16 checks before calling.
    ACode -= 0x10000;
    AOut.push_back(static_cast<char16_t>(0xD800 + (ACode >> 10)));
    AOut.push_back(static_cast<char16_t>(0xDC00 + (ACode & 0x3FF)));
  }
}
}  // namespace

// Picks the shortest form by range and puts six bits in each trailing byte: U+20AC becomes E2 82
// AC. Nothing is validated, so surrogates must be replaced beforehand, as AppendUtf16AsUtf8 does.
void AppendUtf8(std::string& AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut.push_back(static_cast<char>(ACode));
  } else if (ACode < 0x800) {
    AOut.push_back(static_cast<char>(0xC0 | (ACode >> 6)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  } else if (ACode < 0x10000) {
    AOut.push_back(static_cast<char>(0xE0 | (ACode >> 12)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  } else {
    AOut.push_back(static_cast<char>(0xF0 | (ACode >> 18)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 12) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  }
}

void AppendUtf16AsUtf8(std::string& AOut, std::u16string_view AText) {
  const std::size_t n = AText.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t ascii = i;
    while (ascii < n && AText[ascii] < 0x80) ++ascii;
    // A stretch of ASCII is copied with a single resize instead of a call per character. The end
    // test after it matters, since the code below reads AText[i].
    if (ascii > i) {
      const std::size_t from = AOut.size();
      AOut.resize(from + (ascii - i));
      char* out = AOut.data() + from;
      for (std::size_t k = i; k < ascii; ++k) *out++ = static_cast<char>(AText[k]);
      i = ascii;
      if (i == n) break;
    }
    char32_t c = AText[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < n && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
        // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step skips the low half. A high half without a partner is replaced alone, and the
        // unit after it is read afresh.
        c = 0x10000 + ((c - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(AOut, c);
    ++i;
  }
}

std::string Utf16ToUtf8(std::u16string_view AText) {
  std::string out;
  out.reserve(AText.size());
  AppendUtf16AsUtf8(out, AText);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view AText) {
  std::u16string out;
  // Enough for any input: each unit written uses up at least one byte, and a four-byte sequence
  // gives two units.
  out.reserve(AText.size());
  const auto* s = reinterpret_cast<const unsigned char*>(AText.data());
  const std::size_t n = AText.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t code;
    char32_t minimum;
    // Lead bytes C0 and C1 are left out because they could only start an overlong form. For longer
    // sequences the minimum catches these after decoding.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      code = b & 0x1F;
      minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      code = b & 0x0F;
      minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      code = b & 0x07;
      minimum = 0x10000;
    } else {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    // Stops at the first byte that is not a continuation, without consuming it. E2 82 followed by
    // "A" thus gives one replacement and then the "A".
    while (got < extra && j < n && (s[j] & 0xC0) == 0x80) {
      code = (code << 6) | (s[j] & 0x3F);
      ++j;
      ++got;
    }
    if (got < extra || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      // One replacement per maximal ill-formed subsequence.
      out.push_back(static_cast<char16_t>(kReplacement));
      i = (got < extra) ? j : i + 1 + extra;
      continue;
    }
    AppendUtf16(out, code);
    i = j;
  }
  return out;
}

// Each byte becomes the unit of the same value, with no UTF-8 decoding. The unsigned cast keeps
// 0xE9 at 0x00E9 instead of extending its sign.
std::u16string Widen(std::string_view AText) {
  std::u16string out(AText.size(), u'\0');
  for (std::size_t i = 0; i < AText.size(); ++i) out[i] = static_cast<unsigned char>(AText[i]);
  return out;
}

// Keeps the length: each unit outside ASCII becomes one question mark, so a surrogate pair gives
// two.
std::string NarrowAscii(std::u16string_view AText) {
  std::string out(AText.size(), '\0');
  for (std::size_t i = 0; i < AText.size(); ++i) out[i] = AText[i] < 0x80 ? static_cast<char>(AText[i]) : '?';
  return out;
}

// ---- TSharedText ----

TSharedText::TSharedText(std::u16string_view AText) {
  if (AText.empty()) return;
  // Header and characters share one block, and the count starts at 1 for this holder.
  void* mem = ::operator new(sizeof(Rep) + AText.size() * sizeof(char16_t));
  FRep = new (mem) Rep{{1}, static_cast<uint32_t>(AText.size())};
  std::memcpy(FRep->Data(), AText.data(), AText.size() * sizeof(char16_t));
}

// Builds the joined text in one allocation, without a temporary string.
TSharedText TSharedText::Joined(std::u16string_view A, std::u16string_view B) {
  TSharedText text;
  if (A.size() + B.size() == 0) return text;
  void* mem = ::operator new(sizeof(Rep) + (A.size() + B.size()) * sizeof(char16_t));
  text.FRep = new (mem) Rep{{1}, static_cast<uint32_t>(A.size() + B.size())};
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!A.empty()) std::memcpy(text.FRep->Data(), A.data(), A.size() * sizeof(char16_t));
  if (!B.empty()) std::memcpy(text.FRep->Data() + A.size(), B.data(), B.size() * sizeof(char16_t));
  return text;
}

void TSharedText::Release() noexcept {
  // Whoever drops the count from 1 frees the block. Acquire-release order makes the other holders'
  // earlier accesses complete before that. The destructor is called by hand because the memory
  // came from the raw operator new.
  if (FRep && FRep->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    FRep->~Rep();
    ::operator delete(FRep);
  }
  // Makes a second release harmless.
  FRep = nullptr;
}

std::u16string operator+(const TSharedText& A, std::u16string_view B) {
  std::u16string out(A.View());
  out += B;
  return out;
}

std::u16string operator+(std::u16string_view A, const TSharedText& B) {
  std::u16string out(A);
  out += B.View();
  return out;
}

// ---- ASCII helpers ----

std::u16string AsciiUpperCase(std::u16string_view AText) {
  std::u16string out(AText);
  for (auto& c : out) c = AsciiUpper(c);
  return out;
}

std::u16string AsciiLowerCase(std::u16string_view AText) {
  std::u16string out(AText);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

bool SameTextAscii(std::u16string_view A, std::u16string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
  return true;
}

bool StartsWithAscii(std::u16string_view AText, std::u16string_view APrefix) noexcept {
  // The length test guards the substr comparison; an empty prefix matches any text.
  return AText.size() >= APrefix.size() && SameTextAscii(AText.substr(0, APrefix.size()), APrefix);
}

std::vector<std::u16string> SplitTextLines(std::u16string_view AText) {
  // Starts with one line, so an empty text gives one empty line, and a break at the end adds
  // another. CR LF counts as a single break: "a", CR LF, "b", CR gives "a", "b" and "".
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\r' || AText[i] == u'\n') {
      if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += AText[i];
    }
  }
  return lines;
}

// Drops every unit up to U+0020, control characters included, but not a no-break space. The result
// is a view into the same text, so it lives no longer than that.
std::u16string_view TrimBlanks(std::u16string_view AText) noexcept {
  std::size_t b = 0, e = AText.size();
  while (b < e && AText[b] <= u' ') ++b;
  while (e > b && AText[e - 1] <= u' ') --e;
  return AText.substr(b, e - b);
}

// ---- Numbers ----

namespace {

// pdUnsure is not a failure; it hands the text on to from_chars.
enum TPlainDecimal : uint8_t { pdRead, pdNotANumber, pdUnsure };

// Most numbers in files are plain decimals ("-123.45"). With digits worth at most 2^53 and at
// most 22 decimals both operands of one division are exact, so its result is the correctly
// rounded value that from_chars would give, at a fraction of the cost. Texts that from_chars
// cannot read either ("2026-07-27", "north") are told apart without it; exponents, "inf", "nan"
// and long digit strings are left to it.
TPlainDecimal TryParsePlainDecimal(const char* AFirst, const char* ALast, double& AValue) noexcept {
  // Powers of ten up to 1e22 are exact in a double. The limit on decimals also keeps the index
  // inside the table.
  static constexpr double Pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool negative = AFirst != ALast && *AFirst == '-';
  if (negative) ++AFirst;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  bool point = false;
  for (const char* p = AFirst; p != ALast; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      // Nineteen digits always fit in 64 bits, so the accumulation cannot overflow. Leading zeros
      // count too and can send a small number the slow way.
      if (++count > 19) return pdUnsure;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      // Adds 1 for each digit after the point: "-123.45" collects 12345 with 2 decimals, and the
      // division gives 123.45 before the sign is put back.
      decimals += point;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c == 'e' || c == 'E' || (p == AFirst && (c == 'i' || c == 'I' || c == 'n' || c == 'N'))) {
      return pdUnsure;
    } else {
      return pdNotANumber;
    }
  }
  // Catches a lone sign or point.
  if (count == 0) return pdNotANumber;
  if (digits > (uint64_t(1) << 53) || decimals > 22) return pdUnsure;
  const double v = static_cast<double>(digits) / Pow10[decimals];
  AValue = negative ? -v : v;
  return pdRead;
}

}  // namespace

bool TryParseDouble(std::string_view AText, double& AValue) noexcept {
  if (AText.empty()) return false;
  const char* first = AText.data();
  const char* last = first + AText.size();
  // from_chars takes no leading plus, so it is stepped over here. A second sign must be refused
  // now, or "+-5" would read as -5.
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-' || *first == '+') return false;
  }
  if (const TPlainDecimal plain = TryParsePlainDecimal(first, last, AValue); plain != pdUnsure) return plain == pdRead;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // Refuses values out of range, such as "1e999", and anything left over after the number.
  if (ec != std::errc() || ptr != last) return false;
  AValue = v;
  return true;
}

bool TryParseDouble(std::u16string_view AText, double& AValue) noexcept {
  char buf[400];
  // Too long a text is refused, not cut, since a cut one could read as a different number.
  if (AText.empty() || AText.size() >= sizeof(buf)) return false;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    char16_t c = AText[i];
    // Needed before narrowing: U+0131 would otherwise lose its high byte and pass as the digit
    // "1".
    if (c >= 0x80) return false;
    buf[i] = static_cast<char>(c);
  }
  return TryParseDouble(std::string_view(buf, AText.size()), AValue);
}

bool TryParseInt64(std::u16string_view AText, int64_t& AValue) noexcept {
  char buf[32];
  if (AText.empty() || AText.size() >= sizeof(buf)) return false;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    char16_t c = AText[i];
    if (c >= 0x80) return false;
    buf[i] = static_cast<char>(c);
  }
  const char* first = buf;
  const char* last = buf + AText.size();
  if (*first == '+') ++first;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // A number beyond 64 bits is reported as an error by from_chars instead of wrapping round.
  if (ec != std::errc() || ptr != last || first == last) return false;
  AValue = v;
  return true;
}

bool TryParseInt32(std::u16string_view AText, int32_t& AValue) noexcept {
  int64_t v = 0;
  // Reads in 64 bits first, so that 2147483648 is seen as too large and not wrapped to a negative.
  if (!TryParseInt64(AText, v) || v < INT32_MIN || v > INT32_MAX) return false;
  AValue = static_cast<int32_t>(v);
  return true;
}

std::string GroupedDigits(uint64_t AValue) {
  const std::string digits = std::to_string(AValue);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: 1234567 gets one before
    // the 2 and the 5. The test on i keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string DoubleToShortest(double AValue) {
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same double,
  // whatever the locale. The buffer is ample, so the error code can be ignored.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), AValue);
  (void)ec;
  return std::string(buf, ptr);
}

std::u16string IntToText(int64_t AValue) {
  char buf[32];
  // The longest value takes 20 characters with its sign. The output is ASCII, so Widen can copy it
  // byte by byte.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), AValue);
  (void)ec;
  return Widen(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

}  // namespace Quadrivon
