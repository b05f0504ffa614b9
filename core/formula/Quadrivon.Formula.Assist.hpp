#pragma once
// What the formula bar and the in-place editor need while a formula is typed, free of any
// toolkit: syntax colouring, completion of function names, named formulas and sheet names,
// jumping between the arguments of a call, and whether a selection made by pointing may insert
// a reference at the caret. Every operation reads the formula text (with its leading "=")
// through the formula tokenizer and keeps no state but the list of function names.
//
// Positions count UTF-16 code units of the whole text, the "=" included: a caret is the number
// of characters before it, a span starts at the 0-based offset of its first character.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon {

class TWorkbook;

enum TFormulaColorKind : uint8_t {
  fckDefault,
  fckFunction,
  fckRef,
  fckString,
  fckNumber,
  fckOperator,
  fckBoolean,
  fckError,
  fckPunct
};

struct TFormulaColorSpan {
  int32_t StartIndex = 0;
  int32_t Length = 0;
  TFormulaColorKind Kind = fckDefault;
  int32_t RefColorIndex = -1;  // 0 to 5 for references (the n-th reference gets n mod 6), else -1

  friend bool operator==(const TFormulaColorSpan&, const TFormulaColorSpan&) = default;
};

class TFormulaAssist {
 public:
  // Every function name the dispatchers know, sorted: the completion list.
  static const std::vector<std::u16string>& RegisteredFunctionNames();
  // Spans covering the text from left to right; empty unless the text begins with "=".
  static std::vector<TFormulaColorSpan> ColorSpans(std::u16string_view AFormula);
  // The ARGB colour of a span kind; references take one of six colours by ARefIndex (an index
  // outside 0 to 5 gives the first).
  static uint32_t ColorForKind(TFormulaColorKind AKind, int32_t ARefIndex = -1);
  // The name fragment (letters, digits, "_", "." and "!") that ends at the caret, and where it
  // starts; empty (starting at the caret) for a text without "=".
  static std::u16string AutocompletePrefix(std::u16string_view AFormula, int32_t ACaret, int32_t& APrefixStart);
  // Function names, named formulas (not hidden ones) and sheet names followed by "!" that start
  // with the fragment, ignoring case, sorted ignoring case, each once. AWorkbook may be null.
  static std::vector<std::u16string> AutocompleteCandidates(std::u16string_view APrefix, const TWorkbook* AWorkbook);
  // The caret just after the next argument separator of the call around the caret, or just
  // before its closing parenthesis; with ABackward, just after the previous separator. The caret
  // unchanged when there is none.
  static int32_t NextArgumentCaret(std::u16string_view AFormula, int32_t ACaret, bool ABackward);
  // True when the last character before the caret, spaces skipped, is one of & ( * + , - / : < = > ^.
  static bool CaretAllowsPointing(std::u16string_view AFormula, int32_t ACaret);
};

}  // namespace Quadrivon
