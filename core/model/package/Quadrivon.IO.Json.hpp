#pragma once
// The JSON layer of the native workbook format and of the JSON parts of XLSX packages: a writer
// that emits compact JSON token by token into a stream (through one small buffer), a strict pull
// reader over UTF-8 text that can also build DOM subtrees, the member lookups and scalar
// conversions that every section reader shares, and the MIME Base64 of embedded bytes.
//
// The reader accepts exactly RFC 8259 JSON: valid UTF-8 only, no lone surrogate escapes, no
// control characters inside strings, numbers within the range of a double, nesting at most
// MaxDepth deep. Duplicate member names inside a DOM subtree are refused. Every failure raises
// EQdvFormatError.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Quadrivon.IO.Files.hpp"

namespace Quadrivon {

// Ordered, so that members are seen in document order (defined names depend on it).
using TJson = nlohmann::ordered_json;
using TBytes = std::vector<uint8_t>;

// ---- writing ----

class TJsonWriter {
 public:
  explicit TJsonWriter(std::ostream& AStream);
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;

  void Raw(std::string_view ABytes);  // bytes as they are (the byte-order mark)
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view AKey);  // ASCII names of the format
  void Key(std::u16string_view AKey);
  void Str(std::u16string_view AText);
  void StrAscii(std::string_view AText);
  void Int(int64_t AValue);
  void UInt(uint64_t AValue);
  // Shortest round-trip text; NaN and the infinities, which JSON cannot hold, as "#NUM!".
  void Num(double AValue);
  void Bool(bool AValue);

  void MemberStr(std::string_view AKey, std::u16string_view AText) {
    Key(AKey);
    Str(AText);
  }
  void MemberInt(std::string_view AKey, int64_t AValue) {
    Key(AKey);
    Int(AValue);
  }
  void MemberUInt(std::string_view AKey, uint64_t AValue) {
    Key(AKey);
    UInt(AValue);
  }
  void MemberNum(std::string_view AKey, double AValue) {
    Key(AKey);
    Num(AValue);
  }
  void MemberBool(std::string_view AKey, bool AValue) {
    Key(AKey);
    Bool(AValue);
  }

  // Hands the buffered text to the stream; raises EInOutError when the stream has failed.
  void Flush();

 private:
  void Open(char ABracket);
  void Close(char ABracket);
  void Separate() {
    if (FNeedComma) FBuf.push_back(',');
  }
  void Reserve(std::size_t ABytes) {
    if (FBuf.size() + ABytes > FlushAt) Flush();
  }
  void Escaped(std::u16string_view AText);

  static constexpr std::size_t FlushAt = 1 << 16;
  std::ostream& FStream;
  std::string FBuf;
  bool FNeedComma = false;
};

// ---- reading ----

class TJsonCursor {
 public:
  static constexpr int MaxDepth = 100;
  static constexpr std::size_t DefaultMaxStringBytes = std::size_t(256) << 20;

  // Over text in memory, which must outlive the cursor.
  explicit TJsonCursor(std::string_view AText)
      : FBegin(AText.data()), FPos(AText.data()), FEnd(AText.data() + AText.size()) {}
  // Over a stream from its current position, read in chunks so that the document is never held
  // whole. A UTF-8 byte-order mark is skipped; a UTF-16 one (either order) makes the cursor read
  // the rest and convert it to UTF-8 first (unpaired surrogates raise).
  explicit TJsonCursor(std::istream& AStream);
  TJsonCursor(const TJsonCursor&) = delete;
  TJsonCursor& operator=(const TJsonCursor&) = delete;

  // The first character of the next token ('\0' at the end of the text).
  char Peek();
  void BeginObject();
  // False (and the object closed) at its end; else the next member's name, cursor on its value.
  bool NextMember(std::string& AKey);
  void BeginArray();
  bool NextElement();
  TJson ParseValue();
  void SkipValue();
  // When the next token is a string, reads it into AOut (replacing its content) and returns true.
  bool TryReadString(std::string& AOut);
  void ExpectEnd();
  [[noreturn]] void Fail(std::string_view AWhat) const;
  void SetMaxStringBytes(std::size_t AValue) noexcept { FMaxStringBytes = AValue; }

 private:
  // At least ABytes unread bytes in view, refilling from the stream; false at its end.
  bool Ensure(std::size_t ABytes) { return static_cast<std::size_t>(FEnd - FPos) >= ABytes || Refill(ABytes); }
  bool Refill(std::size_t ABytes);
  void Enter();
  void ReadString(std::string& AOut);
  TJson ReadNumber();
  void ReadLiteral(std::string_view AWord);
  void SkipWhite();
  unsigned ReadHex4();
  void ReadUtf8Sequence(std::string& AOut);

  const char* FBegin;
  const char* FPos;
  const char* FEnd;
  std::istream* FStream = nullptr;
  std::string FChunk;         // the stream's bytes in view (or its whole text after UTF-16)
  std::size_t FConsumed = 0;  // bytes of the stream dropped before FBegin, for error offsets
  std::vector<bool> FFirst;   // per open container: no member read yet
  std::size_t FMaxStringBytes = DefaultMaxStringBytes;
};

// ---- member lookups and scalar conversions (absent and null members give the default) ----

// Null when AObject is not an object or has no such member.
const TJson* Member(const TJson* AObject, std::string_view AKey) noexcept;
const TJson* AsJsonObject(const TJson* AValue) noexcept;
const TJson* AsJsonArray(const TJson* AValue) noexcept;
// A string's content or a number's text; false for every other kind.
bool ValueText(const TJson& AValue, std::string& AText);

// The To* functions convert one member value (null for an absent one; AKey names it in errors),
// the Get* functions look the member up first.
bool ToBool(const TJson* AValue, std::string_view AKey, bool ADefault);
// Fractions are truncated toward zero; a value outside the type's range raises.
int32_t ToInt(const TJson* AValue, std::string_view AKey, int32_t ADefault);
int64_t ToInt64(const TJson* AValue, std::string_view AKey, int64_t ADefault);
// The text "#NUM!" (a non-finite number as written) gives the default.
double ToNum(const TJson* AValue, std::string_view AKey, double ADefault);
std::u16string ToStr(const TJson* AValue, std::string_view AKey, std::u16string_view ADefault);

inline bool GetBool(const TJson* AObject, std::string_view AKey, bool ADefault) {
  return ToBool(Member(AObject, AKey), AKey, ADefault);
}
inline int32_t GetInt(const TJson* AObject, std::string_view AKey, int32_t ADefault) {
  return ToInt(Member(AObject, AKey), AKey, ADefault);
}
inline int64_t GetInt64(const TJson* AObject, std::string_view AKey, int64_t ADefault) {
  return ToInt64(Member(AObject, AKey), AKey, ADefault);
}
inline double GetNum(const TJson* AObject, std::string_view AKey, double ADefault) {
  return ToNum(Member(AObject, AKey), AKey, ADefault);
}
inline std::u16string GetStr(const TJson* AObject, std::string_view AKey, std::u16string_view ADefault) {
  return ToStr(Member(AObject, AKey), AKey, ADefault);
}
// An ordinal outside 0 .. ALast gives the default.
template <class TEnum>
TEnum ToEnum(const TJson* AValue, std::string_view AKey, TEnum ADefault, TEnum ALast) {
  const int32_t v = ToInt(AValue, AKey, static_cast<int32_t>(ADefault));
  return v >= 0 && v <= static_cast<int32_t>(ALast) ? static_cast<TEnum>(v) : ADefault;
}
template <class TEnum>
TEnum GetEnum(const TJson* AObject, std::string_view AKey, TEnum ADefault, TEnum ALast) {
  const int32_t v = GetInt(AObject, AKey, static_cast<int32_t>(ADefault));
  return v >= 0 && v <= static_cast<int32_t>(ALast) ? static_cast<TEnum>(v) : ADefault;
}
// A colour taken through its text as an unsigned decimal integer, keeping the low 32 bits;
// ADefault for an absent value or a text that does not parse.
uint32_t ColorFromValue(const TJson* AValue, uint32_t ADefault);
// The text of a value parsed as a decimal number; ADefault when it does not parse.
double NumberFromValue(const TJson& AValue, double ADefault);
std::u16string JsonStringToText(const TJson& AValue);

// ---- Base64, MIME form: lines of 76 characters separated by CR LF, "=" padding ----
std::string BytesToBase64(const TBytes& ABytes);
// Line breaks are skipped; any other character outside the alphabet raises.
TBytes Base64ToBytes(std::string_view AText);

}  // namespace Quadrivon
