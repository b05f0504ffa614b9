#pragma once
// Text helpers every module uses: UTF-8 <-> UTF-16 conversion, the shared immutable text
// of cell values, ASCII case folding and trimming, and locale-independent number parsing
// and printing (never the C locale).

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon {

// ---- UTF conversion. Invalid input (lone surrogates, malformed UTF-8) gives U+FFFD. ----
std::string Utf16ToUtf8(std::u16string_view AText);
// Appends the UTF-8 form of AText, as Utf16ToUtf8 gives it; runs of ASCII are copied in one step.
void AppendUtf16AsUtf8(std::string& AOut, std::u16string_view AText);
// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& AOut, char32_t ACode);
std::u16string Utf8ToUtf16(std::string_view AText);
// Widens ASCII (or Latin-1) bytes one to one; for literals and numbers printed as char.
std::u16string Widen(std::string_view AText);
// Narrows text known to be ASCII; other code units become '?'.
std::string NarrowAscii(std::u16string_view AText);

// ---- Shared immutable text. ----
// Copying shares the characters (one atomic increment); the empty text holds no allocation.
// Used where values are copied often: cell values and their texts.
class TSharedText {
 public:
  TSharedText() noexcept = default;
  TSharedText(std::u16string_view AText);  // NOLINT: implicit by design
  TSharedText(const std::u16string& AText) : TSharedText(std::u16string_view(AText)) {}
  TSharedText(const char16_t* AText) : TSharedText(std::u16string_view(AText)) {}
  // A followed by B, built in place (no text in between).
  static TSharedText Joined(std::u16string_view A, std::u16string_view B);
  TSharedText(const TSharedText& AOther) noexcept : FRep(AOther.FRep) {
    if (FRep) FRep->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  TSharedText(TSharedText&& AOther) noexcept : FRep(AOther.FRep) { AOther.FRep = nullptr; }
  TSharedText& operator=(const TSharedText& AOther) noexcept {
    if (AOther.FRep) AOther.FRep->Refs.fetch_add(1, std::memory_order_relaxed);
    if (FRep) Release();
    FRep = AOther.FRep;
    return *this;
  }
  TSharedText& operator=(TSharedText&& AOther) noexcept {
    if (this != &AOther) {
      if (FRep) Release();
      FRep = AOther.FRep;
      AOther.FRep = nullptr;
    }
    return *this;
  }
  ~TSharedText() {
    if (FRep) Release();  // inline test: most values destroyed hold no text
  }

  std::u16string_view View() const noexcept {
    return FRep ? std::u16string_view(FRep->Data(), FRep->Length) : std::u16string_view();
  }
  // The shared characters' identity as a plain pointer, for loaders that pass many texts between
  // threads in bulk; the text must stay alive meanwhile. FromHandle gives that text (one more
  // reference), and reading the pointer alone lets a loop prefetch texts it is about to copy.
  const void* Handle() const noexcept { return FRep; }
  static TSharedText FromHandle(const void* AHandle) noexcept {
    TSharedText text;
    text.FRep = static_cast<Rep*>(const_cast<void*>(AHandle));
    if (text.FRep) text.FRep->Refs.fetch_add(1, std::memory_order_relaxed);
    return text;
  }
  // For loaders that tally the references they take on helper threads and count them at once:
  // AdoptHandle gives the text without counting a reference (the caller counted it already or
  // will through AddReferences before the text can be released).
  static TSharedText AdoptHandle(const void* AHandle) noexcept {
    TSharedText text;
    text.FRep = static_cast<Rep*>(const_cast<void*>(AHandle));
    return text;
  }
  static void AddReferences(const void* AHandle, uint32_t ACount) noexcept {
    if (AHandle && ACount)
      static_cast<Rep*>(const_cast<void*>(AHandle))->Refs.fetch_add(ACount, std::memory_order_relaxed);
  }
  operator std::u16string_view() const noexcept { return View(); }  // NOLINT
  std::u16string Str() const { return std::u16string(View()); }
  bool empty() const noexcept { return FRep == nullptr; }
  std::size_t size() const noexcept { return FRep ? FRep->Length : 0; }
  std::size_t length() const noexcept { return size(); }
  const char16_t* data() const noexcept { return FRep ? FRep->Data() : u""; }
  char16_t operator[](std::size_t AIndex) const noexcept { return FRep->Data()[AIndex]; }
  auto begin() const noexcept { return View().begin(); }
  auto end() const noexcept { return View().end(); }

  friend bool operator==(const TSharedText& A, const TSharedText& B) noexcept {
    return A.FRep == B.FRep || A.View() == B.View();
  }
  friend bool operator==(const TSharedText& A, std::u16string_view B) noexcept { return A.View() == B; }
  friend bool operator==(const TSharedText& A, const char16_t* B) noexcept {
    return A.View() == std::u16string_view(B);
  }
  friend bool operator==(const TSharedText& A, const std::u16string& B) noexcept {
    return A.View() == std::u16string_view(B);
  }
  friend std::strong_ordering operator<=>(const TSharedText& A, const TSharedText& B) noexcept {
    return A.View() <=> B.View();
  }

 private:
  struct Rep {
    std::atomic<uint32_t> Refs;
    uint32_t Length;
    char16_t* Data() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  };
  void Release() noexcept;
  Rep* FRep = nullptr;
};

std::u16string operator+(const TSharedText& A, std::u16string_view B);
std::u16string operator+(std::u16string_view A, const TSharedText& B);

// ---- ASCII case and trimming (names and keywords fold only A to Z). ----
inline char16_t AsciiUpper(char16_t C) noexcept { return (C >= u'a' && C <= u'z') ? char16_t(C - 32) : C; }
inline bool IsAsciiDigit(char16_t C) noexcept { return C >= u'0' && C <= u'9'; }
inline bool IsAsciiLetter(char16_t C) noexcept { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
inline char16_t AsciiLower(char16_t C) noexcept { return (C >= u'A' && C <= u'Z') ? char16_t(C + 32) : C; }
std::u16string AsciiUpperCase(std::u16string_view AText);
std::u16string AsciiLowerCase(std::u16string_view AText);
bool SameTextAscii(std::u16string_view A, std::u16string_view B) noexcept;
bool StartsWithAscii(std::u16string_view AText, std::u16string_view APrefix) noexcept;  // ignoring case
// Removes blanks and control characters (code units up to U+0020) at both ends.
// The lines of a text, broken at CR LF, LF and CR (an empty text is one empty line).
std::vector<std::u16string> SplitTextLines(std::u16string_view AText);
std::u16string_view TrimBlanks(std::u16string_view AText) noexcept;

// ---- Numbers, independent of the C locale. ----
// Parses the whole text as a decimal number with '.' as separator (optional sign, digits,
// fraction, exponent). Leading/trailing blanks are not allowed. Out-of-range gives false.
bool TryParseDouble(std::u16string_view AText, double& AValue) noexcept;
bool TryParseDouble(std::string_view AText, double& AValue) noexcept;
bool TryParseInt64(std::u16string_view AText, int64_t& AValue) noexcept;
bool TryParseInt32(std::u16string_view AText, int32_t& AValue) noexcept;
// The shortest text that reads back to the same double ("0.1", "4111111111111111", "1e+300").
std::string DoubleToShortest(double AValue);
std::u16string IntToText(int64_t AValue);
// A count for messages, its digits grouped by three with commas ("17,179,869,184").
std::string GroupedDigits(uint64_t AValue);

}  // namespace Quadrivon
