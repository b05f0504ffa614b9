// Reading tool arguments, and the tests of what a call reaches outside the workbook.

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Formula.Builtins.Web.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Turns the JSON text of a tool call into an object, reads typed values out of it, and judges
// which picture sources, formulas and link targets reach outside the workbook. The text is parsed
// once into an object; the readers then look a key up through ArgMember and return the caller's
// default when it is missing or null. A value of the wrong kind ends in Refuse, which raises, so
// no reader swaps a bad value for the default. The tests at the end work on plain text and keep no
// state.
constexpr int32_t MaxArgumentDepth = 64;

// Declared noreturn so that a reader can end with this call and need no return value after it. A
// bad "row" reads: argument "row" must be an integer.
[[noreturn]] void Refuse(std::string_view AKey, const char* AWhat) {
  throw EQuadrivonAIError("argument \"" + std::string(AKey) + "\" must be " + AWhat);
}

// The member of a key when present and not null.
const TQuadrivonAIJson* ArgMember(const TQuadrivonAIJson& AArgs, std::string_view AKey) {
  // The pointer returned leads into AArgs, so it holds only while that object lives and the member
  // is not replaced or removed.
  if (!AArgs.is_object()) return nullptr;
  const auto it = AArgs.find(std::string(AKey));
  if (it == AArgs.end() || it->is_null()) return nullptr;
  return &*it;
}

bool WholeInt32(double AValue, int32_t& AResult) noexcept {
  if (!std::isfinite(AValue) || std::trunc(AValue) != AValue) return false;
  // The range is tested before the cast because converting an out-of-range double to int32_t is
  // undefined. 3.0 gives 3, while 3.5 and 2147483648.0 are refused.
  if (AValue < std::numeric_limits<int32_t>::min() || AValue > std::numeric_limits<int32_t>::max()) return false;
  AResult = static_cast<int32_t>(AValue);
  return true;
}

// The value must already be known to be a string, since get_ref raises on another type. On false
// AResult may still have been written and must not be used.
bool NumberOfString(const TQuadrivonAIJson& AValue, double& AResult) {
  const std::u16string text = Utf8ToUtf16(AValue.get_ref<const std::string&>());
  return TryParseDouble(TrimBlanks(text), AResult) && std::isfinite(AResult);
}

}  // namespace

bool QuadrivonAIParseToolArguments(std::u16string_view AText, std::size_t AMaxChars, TQuadrivonAIJson& AArgs,
                                   std::u16string& AError) {
  // Set first, so a refused call leaves the caller with an empty object and not with old
  // arguments.
  AArgs = TQuadrivonAIJson::object();
  AError.clear();
  // Zero asks for the default limit. The limit counts UTF-16 units, not bytes or whole characters.
  if (AMaxChars == 0) AMaxChars = QuadrivonAIMaxArgumentChars;
  if (AText.size() > AMaxChars) {
    AError = u"Error: arguments too large (more than " + IntToText(static_cast<int64_t>(AMaxChars)) + u" characters)";
    return false;
  }
  // Blank text is a call without arguments and succeeds with the empty object.
  if (TrimBlanks(AText).empty()) return true;
  const std::string utf8 = Utf16ToUtf8(AText);
  // Nesting is tested on the raw text, before the parser builds a tree from it.
  if (!QuadrivonAIJsonNestingWithin(utf8, MaxArgumentDepth)) {
    AError = u"Error: arguments nested too deeply";
    return false;
  }
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  TQuadrivonAIJson parsed = TQuadrivonAIJson::parse(utf8, nullptr, false);
  if (parsed.is_discarded()) {
    AError = u"Error: arguments are not valid JSON";
    return false;
  }
  if (!parsed.is_object()) {
    AError = u"Error: arguments must be a JSON object";
    return false;
  }
  AArgs = std::move(parsed);
  return true;
}

std::u16string QuadrivonAIJsonText(const TQuadrivonAIJson& AValue, std::string_view AKey) {
  if (AValue.is_null()) return {};
  if (AValue.is_string()) return Utf8ToUtf16(AValue.get_ref<const std::string&>());
  if (AValue.is_boolean()) return AValue.get<bool>() ? u"true" : u"false";
  // Unsigned is tested first because is_number_integer is also true for unsigned values; read as
  // int64_t, 18446744073709551615 would come out as -1.
  if (AValue.is_number_unsigned()) return Widen(std::to_string(AValue.get<uint64_t>()));
  if (AValue.is_number_integer()) return IntToText(AValue.get<int64_t>());
  if (AValue.is_number_float()) return Widen(DoubleToShortest(AValue.get<double>()));
  Refuse(AKey, "a string");
}

// The default stands in only for a missing or null key. An empty string that was given stays
// empty, even where the default is "A1".
std::u16string QuadrivonAIArgText(const TQuadrivonAIJson& AArgs, std::string_view AKey, std::u16string_view ADefault) {
  const TQuadrivonAIJson* v = ArgMember(AArgs, AKey);
  return v ? QuadrivonAIJsonText(*v, AKey) : std::u16string(ADefault);
}

int32_t QuadrivonAIArgInteger(const TQuadrivonAIJson& AArgs, std::string_view AKey, int32_t ADefault) {
  const TQuadrivonAIJson* v = ArgMember(AArgs, AKey);
  if (!v) return ADefault;
  int32_t result = 0;
  if (v->is_number_unsigned()) {
    // Compared as uint64_t before narrowing, so a huge value can't wrap into range. A value that
    // fails in any branch falls through to Refuse.
    if (v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return static_cast<int32_t>(v->get<uint64_t>());
  } else if (v->is_number_integer()) {
    const int64_t n = v->get<int64_t>();
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(n);
  } else if (v->is_number_float()) {
    if (WholeInt32(v->get<double>(), result)) return result;
  } else if (v->is_string()) {
    double d = 0;
    if (NumberOfString(*v, d) && WholeInt32(d, result)) return result;
  }
  Refuse(AKey, "an integer");
}

double QuadrivonAIArgNumber(const TQuadrivonAIJson& AArgs, std::string_view AKey, double ADefault) {
  const TQuadrivonAIJson* v = ArgMember(AArgs, AKey);
  if (!v) return ADefault;
  if (v->is_number()) {
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    const double d = v->get<double>();
    if (std::isfinite(d)) return d;
  } else if (v->is_string()) {
    double d = 0;
    if (NumberOfString(*v, d)) return d;
  }
  Refuse(AKey, "a number");
}

// Besides true and false, the numbers 0 and 1 and the words "true" and "false" in any letter case
// are taken. 2 or the string "1" raises.
bool QuadrivonAIArgBoolean(const TQuadrivonAIJson& AArgs, std::string_view AKey, bool ADefault) {
  const TQuadrivonAIJson* v = ArgMember(AArgs, AKey);
  if (!v) return ADefault;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) {
    const double d = v->get<double>();
    if (d == 0) return false;
    if (d == 1) return true;
  } else if (v->is_string()) {
    const std::u16string text = Utf8ToUtf16(v->get_ref<const std::string&>());
    const std::u16string_view word = TrimBlanks(text);
    if (SameTextAscii(word, u"true")) return true;
    if (SameTextAscii(word, u"false")) return false;
  }
  Refuse(AKey, "a boolean");
}

// Unlike the readers, this counts a key whose value is null as present, which tells an explicit
// null from a missing key.
bool QuadrivonAIArgPresent(const TQuadrivonAIJson& AArgs, std::string_view AKey) {
  return AArgs.is_object() && AArgs.contains(std::string(AKey));
}

// Returns nullptr for a missing or null key, so callers must test the pointer before use.
const TQuadrivonAIJson* QuadrivonAIArgArray(const TQuadrivonAIJson& AArgs, std::string_view AKey) {
  const TQuadrivonAIJson* v = ArgMember(AArgs, AKey);
  if (v && !v->is_array()) Refuse(AKey, "an array");
  return v;
}

const TQuadrivonAIJson* QuadrivonAIArgObject(const TQuadrivonAIJson& AArgs, std::string_view AKey) {
  const TQuadrivonAIJson* v = ArgMember(AArgs, AKey);
  if (v && !v->is_object()) Refuse(AKey, "an object");
  return v;
}

std::u16string QuadrivonAIPictureSource(const TQuadrivonAIJson& AArgs, std::u16string& AData) {
  // Lowercased and trimmed because QuadrivonAIPictureOriginOf compares exactly. A named source is
  // returned without checking that it is a known one.
  std::u16string source = AsciiLowerCase(TrimBlanks(QuadrivonAIArgText(AArgs, "source", u"")));
  const std::u16string data = QuadrivonAIArgText(AArgs, "data", u"");
  const std::u16string filePath = QuadrivonAIArgText(AArgs, "file_path", u"");
  const std::u16string url = QuadrivonAIArgText(AArgs, "url", u"");
  const std::u16string base64 = QuadrivonAIArgText(AArgs, "base64", u"");
  AData = !data.empty() ? data : !filePath.empty() ? filePath : !url.empty() ? url : base64;
  if (source.empty()) {
    if (!url.empty()) source = u"url";
    else if (!base64.empty()) source = u"base64";
    else if (filePath.empty() && AData.empty()) source = u"clipboard";
    else source = u"file";
  }
  return source;
}

// Expects the lowercase word from QuadrivonAIPictureSource. Any word not listed, "file" included,
// counts as a file.
TQuadrivonAIPictureOrigin QuadrivonAIPictureOriginOf(std::u16string_view ASource) noexcept {
  if (ASource == u"clipboard") return apoClipboard;
  if (ASource == u"url" || ASource == u"http" || ASource == u"https") return apoWeb;
  if (ASource == u"base64" || ASource == u"data") return apoInline;
  return apoFile;
}

namespace {

bool CallsWebFunctionAsWritten(std::u16string_view AFormula) {
  // Every call, and every function passed by name, is a name token; a text without a name
  // followed by "(" may still pass one by name, so the whole text is read.
  bool hasLetters = false;
  for (const char16_t c : AFormula)
    if (IsAsciiLetter(c)) {
      hasLetters = true;
      break;
    }
  // Without a letter there can be no function name, so a text such as "=1+2" skips the tokenizer.
  if (!hasLetters) return false;
  for (const TFormulaToken& token : TokenizeFormula(AFormula))
    if (token.Kind == ftFunction && IsWebFunctionName(token.Text)) return true;
  return false;
}

}  // namespace

bool QuadrivonAICallsWebFunction(std::u16string_view AFormula) {
  // The file readers unwrap the placeholder call other programs write around functions they lack
  // ("=_xludf.DUMMYFUNCTION(""IMPORTDATA(...)"")"), so a formula is judged as every reading of it
  // will be: as written and after each unwrapping. Each one is shorter, so this ends.
  std::u16string text(AFormula);
  while (true) {
    if (CallsWebFunctionAsWritten(text)) return true;
    std::u16string inner = UnwrapXlUdfDummyFunction(text);
    // Only a strictly shorter text is read again; an equal or longer one means nothing was
    // unwrapped and ends the loop.
    if (inner.size() >= text.size()) return false;
    text = std::move(inner);
  }
}

bool QuadrivonAIIsPlainHyperlinkTarget(std::u16string_view ATarget) {
  const std::u16string_view target = TrimBlanks(ATarget);
  if (target.empty() || target.front() == u'#') return true;
  // A scheme: a letter, then letters, digits, "+", "-" or "."; one letter is a drive.
  const std::size_t colon = target.find(u':');
  if (colon != std::u16string_view::npos && colon >= 2) {
    bool scheme = (target[0] >= u'A' && target[0] <= u'Z') || (target[0] >= u'a' && target[0] <= u'z');
    for (std::size_t i = 1; scheme && i < colon; ++i) {
      const char16_t c = target[i];
      scheme = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
               c == u'-' || c == u'.';
    }
    if (scheme) {
      const std::u16string_view name = target.substr(0, colon);
      return SameTextAscii(name, u"http") || SameTextAscii(name, u"https") || SameTextAscii(name, u"mailto");
    }
  }
  // A place in the book: one reference, optionally on a sheet, and nothing else.
  const std::vector<TFormulaToken> tokens = TokenizeFormula(target);
  // Also guards tokens[0] against an empty list. "A1+B1" gives several tokens and is refused.
  if (tokens.size() != 1) return false;
  const TFormulaToken& token = tokens[0];
  // The token must span the whole trimmed target, so text the tokenizer left outside it also
  // refuses the target.
  return (token.Kind == ftCellRef || token.Kind == ftRangeRef || token.Kind == ftSheetRef) && token.StartIndex == 0 &&
         token.Length == static_cast<int32_t>(target.size());
}

}  // namespace Quadrivon
