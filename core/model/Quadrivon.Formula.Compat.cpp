/*
 * Rewrites formula text between the spellings that files, other spreadsheet programs and the user
 * see, without evaluating anything. Each public function takes a formula, returns a new string and
 * keeps no state between calls; the one shared datum is a fixed table of function names. Some scan
 * characters by hand and step over quoted text themselves, while the prefix writer and the A1 to
 * R1C1 converter take positions from the tokenizer. Those that edit at known positions hold an
 * index up to which the source is already in the output, append the gap before each edit, and
 * append the rest at the end. That works only while the edits run left to right without
 * overlapping.
 */
#include "Quadrivon.Formula.Compat.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Each entry ends in its opening bracket, so a match is a call of exactly that function: "QUERY("
// does not match a longer name such as "QUERYX(". A wrapped text that starts with anything else
// stays inside its wrapper.
constexpr std::array<std::u16string_view, 8> UnwrappedFunctions{
    u"SPARKLINE(",  u"QUERY(",      u"GOOGLEFINANCE(", u"IMPORTXML(",
    u"IMPORTHTML(", u"IMPORTDATA(", u"IMPORTFEED(",    u"IMPORTRANGE(",
};

// The content of the string literal that starts at AText[AQuote] (a double quote), with doubled
// quotes made single; false when the literal is not terminated.
bool ReadStringLiteral(std::u16string_view AText, size_t AQuote, std::u16string& AContent) {
  // Cleared first because the caller may pass a string in use. When the closing quote is missing,
  // the result is false and AContent holds the characters read up to the end, so it must not be
  // used then.
  AContent.clear();
  for (size_t i = AQuote + 1; i < AText.size(); ++i) {
    if (AText[i] != u'"') {
      AContent.push_back(AText[i]);
    } else if (i + 1 < AText.size() && AText[i + 1] == u'"') {
      AContent.push_back(u'"');
      // Steps over the second quote of a pair, which would otherwise be taken for the end of the
      // literal. The source "a""b" yields a"b.
      ++i;
    } else {
      return true;
    }
  }
  return false;
}

// The text of the first argument of the dummy function when it is a string literal.
bool ExtractWrappedText(std::u16string_view AFormula, std::u16string& AWrapped) {
  std::u16string_view text = TrimBlanks(AFormula);
  if (!text.empty() && text.front() == u'=') text.remove_prefix(1);
  if (text.find(u'_') == std::u16string_view::npos) return false;  // most formulas: no wrapper
  // Only the search runs on the lower-case copy. The positions found there are applied to text,
  // which relies on lower casing changing no lengths, and the literal is then read from text so
  // that its case is kept.
  const std::u16string lower = AsciiLowerCase(text);
  size_t at = lower.find(u"__xludf.dummyfunction(");
  // The searched text has 22 characters, so its bracket stands 21 past the start; the spelling
  // with one underscore is a character shorter, hence the 20 below. The call may stand anywhere in
  // the formula, for example inside IFERROR.
  size_t open = at == std::u16string::npos ? std::u16string::npos : at + 21;
  if (open == std::u16string::npos) {
    at = lower.find(u"_xludf.dummyfunction(");
    if (at == std::u16string::npos) return false;
    open = at + 20;
  }
  // Goes on just past the bracket, over blanks and control characters. If the first argument is
  // not a string literal, nothing is unwrapped.
  size_t i = open + 1;
  while (i < text.size() && text[i] <= u' ') ++i;
  if (i >= text.size() || text[i] != u'"') return false;
  // A literal of blanks alone counts as no wrapped text, as does one that never closes.
  return ReadStringLiteral(text, i, AWrapped) && !TrimBlanks(AWrapped).empty();
}

}  // namespace

// Replaces the whole formula by the wrapped one, dropping whatever surrounds the dummy call:
// =IFERROR(__xludf.DUMMYFUNCTION("QUERY(A1:B9,""select A"")"),5) becomes =QUERY(A1:B9,"select A").
// When there is no wrapper, or its text does not begin with one of UnwrappedFunctions, the input
// comes back unchanged.
std::u16string UnwrapXlUdfDummyFunction(std::u16string_view AFormula) {
  std::u16string wrapped;
  if (!ExtractWrappedText(AFormula, wrapped)) return std::u16string(AFormula);
  const std::u16string_view inner = TrimBlanks(wrapped);
  for (std::u16string_view name : UnwrappedFunctions)
    if (StartsWithAscii(inner, name)) return u"=" + std::u16string(inner);
  return std::u16string(AFormula);
}

// Turns the semicolons between arguments into commas, one character for one, so positions in the
// formula do not move. Semicolons in string literals are text and those in braces separate array
// rows, so both stay: SUM(A1;{1;2}) becomes SUM(A1,{1;2}).
std::u16string OdsSeparatorsToExcel(std::u16string_view AFormula) {
  std::u16string out(AFormula);
  bool inString = false;
  int depth = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (inString) {
      if (c == u'"') {
        // A doubled quote is one quote inside the literal; skipping its second half keeps the scan
        // in the string.
        if (i + 1 < out.size() && out[i + 1] == u'"') ++i;
        else inString = false;
      }
    } else if (c == u'"') {
      inString = true;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      // A closing brace without an opening one is ignored. A negative depth would never equal 0 at
      // the separators that follow, and they would stay semicolons.
      if (depth > 0) --depth;
    } else if (c == u';' && depth == 0) {
      out[i] = u',';
    }
  }
  return out;
}

namespace {

// Functions newer than the file format's first edition: files write them with "_xlfn.".
const std::unordered_set<std::u16string_view>& NewerFunctions() {
  // Built once, on the first call. The views point at string literals, which live as long as the
  // program, so the set owns no text. Lookups are exact: the names are in upper case and must be
  // asked for in upper case. FILTER and SORT are absent because FileFunctionPrefix answers for
  // them before it looks here.
  static const std::unordered_set<std::u16string_view> names = {u"ACOT",
                                                                u"ACOTH",
                                                                u"AGGREGATE",
                                                                u"ARABIC",
                                                                u"ARRAYTOTEXT",
                                                                u"BASE",
                                                                u"BETA.DIST",
                                                                u"BETA.INV",
                                                                u"BINOM.DIST",
                                                                u"BINOM.DIST.RANGE",
                                                                u"BINOM.INV",
                                                                u"BITAND",
                                                                u"BITLSHIFT",
                                                                u"BITOR",
                                                                u"BITRSHIFT",
                                                                u"BITXOR",
                                                                u"BYCOL",
                                                                u"BYROW",
                                                                u"CEILING.MATH",
                                                                u"CEILING.PRECISE",
                                                                u"CHISQ.DIST",
                                                                u"CHISQ.DIST.RT",
                                                                u"CHISQ.INV",
                                                                u"CHISQ.INV.RT",
                                                                u"CHISQ.TEST",
                                                                u"CHOOSECOLS",
                                                                u"CHOOSEROWS",
                                                                u"COMBINA",
                                                                u"CONCAT",
                                                                u"CONFIDENCE.NORM",
                                                                u"CONFIDENCE.T",
                                                                u"COT",
                                                                u"COTH",
                                                                u"COVARIANCE.P",
                                                                u"COVARIANCE.S",
                                                                u"CSC",
                                                                u"CSCH",
                                                                u"DAYS",
                                                                u"DECIMAL",
                                                                u"DROP",
                                                                u"ENCODEURL",
                                                                u"ERF.PRECISE",
                                                                u"ERFC.PRECISE",
                                                                u"EXPAND",
                                                                u"EXPON.DIST",
                                                                u"F.DIST",
                                                                u"F.DIST.RT",
                                                                u"F.INV",
                                                                u"F.INV.RT",
                                                                u"F.TEST",
                                                                u"FIELDVALUE",
                                                                u"FILTERXML",
                                                                u"FLOOR.MATH",
                                                                u"FLOOR.PRECISE",
                                                                u"FORECAST.ETS",
                                                                u"FORECAST.ETS.CONFINT",
                                                                u"FORECAST.ETS.SEASONALITY",
                                                                u"FORECAST.ETS.STAT",
                                                                u"FORECAST.LINEAR",
                                                                u"FORMULATEXT",
                                                                u"GAMMA",
                                                                u"GAMMA.DIST",
                                                                u"GAMMA.INV",
                                                                u"GAMMALN.PRECISE",
                                                                u"GAUSS",
                                                                u"GROUPBY",
                                                                u"HSTACK",
                                                                u"HYPGEOM.DIST",
                                                                u"IFNA",
                                                                u"IFS",
                                                                u"IMAGE",
                                                                u"IMCOSH",
                                                                u"IMCOT",
                                                                u"IMCSC",
                                                                u"IMCSCH",
                                                                u"IMSEC",
                                                                u"IMSECH",
                                                                u"IMSINH",
                                                                u"IMTAN",
                                                                u"ISFORMULA",
                                                                u"ISOMITTED",
                                                                u"ISOWEEKNUM",
                                                                u"LAMBDA",
                                                                u"LET",
                                                                u"LOGNORM.DIST",
                                                                u"LOGNORM.INV",
                                                                u"MAKEARRAY",
                                                                u"MAP",
                                                                u"MAXIFS",
                                                                u"MINIFS",
                                                                u"MODE.MULT",
                                                                u"MODE.SNGL",
                                                                u"MUNIT",
                                                                u"NEGBINOM.DIST",
                                                                u"NETWORKDAYS.INTL",
                                                                u"NORM.DIST",
                                                                u"NORM.INV",
                                                                u"NORM.S.DIST",
                                                                u"NORM.S.INV",
                                                                u"NUMBERVALUE",
                                                                u"PDURATION",
                                                                u"PERCENTILE.EXC",
                                                                u"PERCENTILE.INC",
                                                                u"PERCENTRANK.EXC",
                                                                u"PERCENTRANK.INC",
                                                                u"PERMUTATIONA",
                                                                u"PHI",
                                                                u"PIVOTBY",
                                                                u"POISSON.DIST",
                                                                u"QUARTILE.EXC",
                                                                u"QUARTILE.INC",
                                                                u"RANDARRAY",
                                                                u"RANK.AVG",
                                                                u"RANK.EQ",
                                                                u"REDUCE",
                                                                u"REGEXEXTRACT",
                                                                u"REGEXREPLACE",
                                                                u"REGEXTEST",
                                                                u"RRI",
                                                                u"SCAN",
                                                                u"SEC",
                                                                u"SECH",
                                                                u"SEQUENCE",
                                                                u"SHEET",
                                                                u"SHEETS",
                                                                u"SKEW.P",
                                                                u"SORTBY",
                                                                u"STDEV.P",
                                                                u"STDEV.S",
                                                                u"SWITCH",
                                                                u"T.DIST",
                                                                u"T.DIST.2T",
                                                                u"T.DIST.RT",
                                                                u"T.INV",
                                                                u"T.INV.2T",
                                                                u"T.TEST",
                                                                u"TAKE",
                                                                u"TEXTAFTER",
                                                                u"TEXTBEFORE",
                                                                u"TEXTJOIN",
                                                                u"TEXTSPLIT",
                                                                u"TOCOL",
                                                                u"TOROW",
                                                                u"TRIMRANGE",
                                                                u"UNICHAR",
                                                                u"UNICODE",
                                                                u"UNIQUE",
                                                                u"VALUETOTEXT",
                                                                u"VAR.P",
                                                                u"VAR.S",
                                                                u"VSTACK",
                                                                u"WEBSERVICE",
                                                                u"WEIBULL.DIST",
                                                                u"WORKDAY.INTL",
                                                                u"WRAPCOLS",
                                                                u"WRAPROWS",
                                                                u"XLOOKUP",
                                                                u"XMATCH",
                                                                u"XOR",
                                                                u"Z.TEST",
                                                                u"PERCENTOF"};
  return names;
}

// Every code unit above 0x7F counts as part of a name, so words in other alphabets, and both
// halves of a surrogate pair, are never split. The scans in this file find word boundaries with
// this test; "$", "!" and brackets end a word.
bool IsNameChar(char16_t C) noexcept {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u'.' ||
         C == u'\\' || C > 0x7F;
}

bool StartsWithIgnoringCase(std::u16string_view AText, std::u16string_view APrefix) {
  return AText.size() >= APrefix.size() && SameTextAscii(AText.substr(0, APrefix.size()), APrefix);
}

// "[b]" as a LAMBDA's optional parameter: one plain name in the brackets.
bool IsOptionalParameter(const TFormulaToken& AToken) {
  // The bracket's content has to look like a name a LAMBDA can bind. A leading digit or full stop,
  // a backslash, or a character outside IsNameChar such as the blank in "[Unit Price]" makes it
  // something else.
  const std::u16string_view name = AToken.ColumnName;
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9') || name[0] == u'.') return false;
  return std::all_of(name.begin(), name.end(), [](char16_t c) { return IsNameChar(c) && c != u'\\'; });
}

}  // namespace

// Expects the name in upper case, as the lookup is exact. XLOOKUP gives "_xlfn.", SORT gives
// "_xlfn._xlws.", and a name found in neither place gives an empty view. AddFileFormulaPrefixes
// falls back on this function when its caller passes no APrefixOf.
std::u16string_view FileFunctionPrefix(std::u16string_view ACanonicalName) {
  if (ACanonicalName == u"FILTER" || ACanonicalName == u"SORT") return u"_xlfn._xlws.";
  return NewerFunctions().count(ACanonicalName) ? u"_xlfn." : u"";
}

namespace {

// A call of _xlfn.SINGLE in a formula text: where its name starts, its brackets, and whether one
// argument stands between them (nothing else at their level).
struct TSingleCall {
  // Start is the first character of the name, Open and Close are the brackets themselves. Close
  // keeps npos when the formula ends before the call does.
  std::size_t Start = 0, Open = 0, Close = std::u16string::npos;
  bool OneArgument = true;
  // Equal until SingleCallsAsAt fills them in, and equal again for an argument of blanks alone. To
  // > From therefore doubles as the mark of a call that will be rewritten.
  std::size_t From = 0, To = 0;  // the argument without its blanks, when the call becomes "@"
};

// The index past a literal or quoted name that opens at AAt (its quote doubled inside it).
std::size_t PastQuoted(std::u16string_view AText, std::size_t AAt) {
  // The character at AAt decides which quote closes the stretch, so the same code serves "text"
  // and 'sheet'. In 'it''s'!A1 the pair at 3 and 4 is stepped over as one, the quote at 6 closes,
  // and 7 is returned, the index of "!". An unterminated stretch ends at the end of the text.
  const char16_t quote = AText[AAt];
  std::size_t j = AAt + 1;
  while (j < AText.size() && !(AText[j] == quote && (j + 1 >= AText.size() || AText[j + 1] != quote)))
    j += AText[j] == quote ? 2 : 1;
  return std::min(j + 1, AText.size());
}

// The calls in the order of their names, found in one pass over the characters: string literals,
// quoted sheet names and the brackets of structured references are passed over, so that a
// formula of a thousand calls is not tokenized, nor walked once per call.
std::vector<TSingleCall> FindSingleCalls(std::u16string_view AText) {
  static constexpr std::u16string_view Name = u"_XLFN.SINGLE";
  std::vector<TSingleCall> calls;
  // A stack with one entry per bracket or brace still open. Both npos and Brace are larger than
  // any index into calls, so the test open.back() < calls.size() alone tells whether the innermost
  // level is a tracked call.
  std::vector<std::size_t> open;  // per open bracket or brace: its call, npos for none, Brace for a brace
  constexpr std::size_t Brace = std::u16string::npos - 1;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c == u'"' || c == u'\'') {
      // One less than the index past the quote, because the loop's own increment follows.
      i = PastQuoted(AText, i) - 1;
    } else if (c == u'[') {
      // Shares i with the outer loop and leaves it on the bracket that closes the outermost level.
      // Commas and round brackets in a column name thus never reach the branches below. Without a
      // closing bracket the scan runs to the end of the text.
      for (int32_t depth = 0; i < AText.size(); ++i) {
        if (AText[i] == u'\'') ++i;  // an escaped character of a column name
        else if (AText[i] == u'[') ++depth;
        else if (AText[i] == u']' && --depth == 0) break;
      }
    } else if (c == u'(') {
      // Walks back over the whole word before the bracket, so a longer name that merely ends in
      // the searched one does not match. A bracket that only groups gives an empty name and is
      // stacked as npos.
      std::size_t start = i;
      while (start > 0 && IsNameChar(AText[start - 1])) --start;
      if (SameTextAscii(AText.substr(start, i - start), Name)) {
        open.push_back(calls.size());
        calls.push_back({start, i, std::u16string::npos, true});
      } else {
        open.push_back(std::u16string::npos);
      }
    } else if (c == u'{') {
      open.push_back(Brace);
    } else if ((c == u')' || c == u'}') && !open.empty()) {
      // A closing bracket ends the innermost level, whichever kind opened it; the index is
      // recorded only if that level is a tracked call.
      if (open.back() < calls.size()) calls[open.back()].Close = i;
      open.pop_back();
    } else if ((c == u',' || c == u';') && !open.empty() && open.back() < calls.size()) {
      // Only a separator directly at the call's own level counts. In _xlfn.SINGLE(INDEX(A1:A9,2))
      // the comma belongs to INDEX, and in _xlfn.SINGLE({1,2}) to the brace, so both calls still
      // have one argument.
      calls[open.back()].OneArgument = false;
    }
  }
  return calls;
}

// Whether a text is one operand that "@" may stand before unbracketed: a reference, a name, a
// call or a bracket.
bool IsOneOperand(std::u16string_view AText) {
  // A lone token passes if it is a reference or a name. Longer texts must be a bracket, or a
  // function name with its bracket, that closes on the very last token. INDEX(A:A,3) qualifies;
  // A1+B1 does not.
  const std::vector<TFormulaToken> tokens = TokenizeFormula(AText);
  if (tokens.empty()) return false;
  const TFormulaTokenKind kind = tokens[0].Kind;
  if (tokens.size() == 1)
    return kind == ftCellRef || kind == ftRangeRef || kind == ftSheetRef || kind == ftTableRef || kind == ftFunction;
  const std::size_t first = kind == ftFunction ? 1 : 0;
  if (tokens[first].Kind != ftLParen || (kind != ftLParen && kind != ftFunction)) return false;
  int32_t depth = 0;
  for (std::size_t k = first; k < tokens.size(); ++k) {
    if (tokens[k].Kind == ftLParen) ++depth;
    else if (tokens[k].Kind == ftRParen && --depth == 0) return k + 1 == tokens.size();
  }
  return false;
}

bool IsBlank(char16_t C) noexcept { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

}  // namespace

// Replaces _xlfn.SINGLE(...) by the "@" operator: _xlfn.SINGLE(A1:A9)+1 becomes @A1:A9+1, and
// _xlfn.SINGLE(A1+B1) becomes @(A1+B1), since "@" would otherwise bind to A1 alone. The work goes
// in three steps: find the calls, list two edits for each, then copy the text once with the edits
// applied.
std::u16string SingleCallsAsAt(std::u16string AFormula) {
  std::vector<TSingleCall> calls = FindSingleCalls(AFormula);
  // Each call of one argument becomes the operator before the argument, its blanks trimmed.
  for (TSingleCall& call : calls) {
    // Calls with several arguments or without a closing bracket keep their written form, because
    // From and To stay equal for them.
    if (!call.OneArgument || call.Close == std::u16string::npos) continue;
    call.From = call.Open + 1;
    call.To = call.Close;
    while (call.From < call.To && IsBlank(AFormula[call.From])) ++call.From;
    while (call.To > call.From && IsBlank(AFormula[call.To - 1])) --call.To;
  }
  const auto rewritten = [](const TSingleCall& ACall) { return ACall.To > ACall.From; };
  // Replaces the characters from At up to Resume by Text. A call yields two of these: one takes
  // away its name, bracket and leading blanks, the other its trailing blanks and closing bracket.
  // What stands between is copied, or edited by calls nested in it.
  struct TEdit {
    std::size_t At;      // where the call's name, or the end of its argument, stands
    std::size_t Resume;  // where the text goes on after the edit
    std::u16string_view Text;
  };
  std::vector<TEdit> edits;
  // Remembering one argument saves tokenizing it again when a formula repeats it many times. The
  // empty starting value matches nothing, as a rewritten call has a non-empty argument. The view
  // stays valid because AFormula is not changed here.
  std::u16string_view last;  // the argument looked at last, often the same again
  bool lastOne = false;
  for (std::size_t n = 0; n < calls.size(); ++n) {
    const TSingleCall& call = calls[n];
    if (!rewritten(call)) continue;
    // An argument that is itself such a call reads "@..." once rewritten: no longer one operand.
    const bool inner = n + 1 < calls.size() && rewritten(calls[n + 1]) && calls[n + 1].Start == call.From &&
                       calls[n + 1].Close + 1 == call.To;
    const std::u16string_view argument = std::u16string_view(AFormula).substr(call.From, call.To - call.From);
    if (!inner && argument != last) {
      last = argument;
      lastOne = IsOneOperand(argument);
    }
    const bool one = !inner && lastOne;
    edits.push_back({call.Start, call.From, one ? u"@" : u"@("});
    edits.push_back({call.To, call.Close + 1, one ? u"" : u")"});
  }
  if (edits.empty()) return AFormula;
  // With nested calls the outer end is listed before the inner edits, though it stands after them
  // in the text. No two edits share a position, as a name never starts where an argument ends, so
  // an unstable sort is enough.
  std::sort(edits.begin(), edits.end(), [](const TEdit& A, const TEdit& B) { return A.At < B.At; });
  std::u16string out;
  out.reserve(AFormula.size());
  std::size_t copied = 0;  // AFormula up to here is in out, or left out
  for (const TEdit& edit : edits) {
    // The unsigned difference relies on At never lying before copied. Sorting ensures it, together
    // with the fact that calls are either nested or apart and so their edits do not overlap.
    out.append(AFormula, copied, edit.At - copied);
    out += edit.Text;
    copied = edit.Resume;
  }
  out.append(AFormula, copied, std::u16string::npos);
  return out;
}

// Counts the characters of all prefixes stacked at the start of the name, in whatever case and
// order: "_xlfn._xlws.SORT" gives 12, "SORT" gives 0. The length never exceeds that of the name,
// which keeps substr from throwing inside this noexcept function.
std::size_t FunctionPrefixLength(std::u16string_view AName) noexcept {
  static constexpr std::array<std::u16string_view, 6> prefixes = {u"_xlfn.", u"_xlws.", u"_xlpm.",
                                                                  u"_xlop.", u"_xleta.", u"com.microsoft."};
  std::size_t length = 0;
  // Each round takes off one prefix and then tries the whole list again; the loop ends with the
  // first round that finds none.
  for (bool found = true; found;) {
    found = false;
    for (const std::u16string_view prefix : prefixes)
      if (StartsWithIgnoringCase(AName.substr(length), prefix)) {
        length += prefix.size();
        found = true;
        break;
      }
  }
  return length;
}

// Gives the formula as a user types it: =_xlfn.LAMBDA(_xlpm.x,_xlop.y,_xlpm.x+1) becomes
// =LAMBDA(x,[y],x+1). AddFileFormulaPrefixes goes the other way.
std::u16string StripFileFormulaPrefixes(std::u16string AFormula) {
  // Every known prefix contains a full stop, so a formula with neither character has nothing to
  // strip and skips the scan.
  if (AFormula.find(u'_') == std::u16string::npos && AFormula.find(u'.') == std::u16string::npos) return AFormula;
  const std::u16string_view text = AFormula;
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'"' || c == u'\'') {  // literals and quoted sheet names stay as written
      std::size_t j = i + 1;
      // A doubled quote moves j by two and stays inside the literal. The end is then clamped, so
      // an unterminated literal is copied to the end of the text.
      while (j < text.size() && !(text[j] == c && (j + 1 >= text.size() || text[j + 1] != c))) {
        if (text[j] == c) ++j;
        ++j;
      }
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    // The prefixes begin with "_" or with a "c" in either case, so other characters skip the
    // lookup. A prefix counts only at the start of a word; inside a longer name the same letters
    // belong to that name.
    if ((c == u'_' || c == u'c' || c == u'C') && (i == 0 || !IsNameChar(text[i - 1]))) {
      const std::size_t length = FunctionPrefixLength(text.substr(i));
      // "com.microsoft." only before a name.
      if (length > 0 && (c == u'_' || (i + length < text.size() && IsNameChar(text[i + length])))) {
        i += length;
        // The characters just passed are examined, because a stack of prefixes may hold the
        // optional marker at any place. Without the marker the prefixes are simply dropped and the
        // name is copied by the rounds that follow.
        if (AsciiUpperCase(text.substr(i - length, length)).find(u"_XLOP.") == std::u16string::npos) continue;
        // An optional LAMBDA parameter is written in brackets, as it is typed.
        std::size_t end = i;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        out += u'[';
        out.append(text.substr(i, end - i));
        out += u']';
        i = end;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Works in two passes over one token list. The first follows the open calls and notes, by token
// index, which names are bound, passed as functions or optional; the second writes the text with a
// prefix before each. With the default prefixes, LET(x,1,x+1) becomes
// _xlfn.LET(_xlpm.x,1,_xlpm.x+1). Either callback may be null: without AIsFunction no "_xleta." is
// written, and without APrefixOf FileFunctionPrefix decides.
std::u16string AddFileFormulaPrefixes(std::u16string_view AFormula, bool (*AIsFunction)(std::u16string_view AName),
                                      std::u16string_view (*APrefixOf)(std::u16string_view AName)) {
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  std::vector<TFormulaToken> tokens;
  // The limit bounds the memory for a huge formula; text after the last token kept is still copied
  // by the final append.
  for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd && tokens.size() < 100000; t = tokenizer.NextToken())
    tokens.push_back(std::move(t));
  // The names LET and LAMBDA bind (LET's odd arguments but the last, every LAMBDA argument but the
  // last), each within the call that binds it from its binding on: the tokens that stand for one.
  // A name of the same spelling outside that call is another name.
  std::unordered_set<std::size_t> boundAt;
  std::unordered_set<std::size_t> passedFunctions;  // bare names where a function is passed
  std::unordered_set<std::size_t> optionalAt;       // "[b]", a LAMBDA parameter that may be left out
  // One frame per open bracket. Name is in upper case and empty for a bracket that only groups;
  // Arg counts from 0, so the names of a LET stand at even positions.
  struct TFrame {
    std::u16string Name;
    int32_t Arg = 0;
    std::vector<std::u16string> Binds;  // the names this call has bound so far
    bool BoundCall = false;             // a call of a name bound around it
  };
  std::vector<TFrame> frames;
  // How many open calls bind each name: a lookup per name, however many names are bound.
  std::unordered_map<std::u16string, int32_t> inScopeCount;
  const auto inScope = [&inScopeCount](const std::u16string& AUpper) {
    const auto it = inScopeCount.find(AUpper);
    return it != inScopeCount.end() && it->second > 0;
  };
  // Takes back exactly what the closing call added, duplicates included, so a name stops being
  // bound at the bracket that ends its call.
  const auto popFrame = [&] {
    for (const std::u16string& name : frames.back().Binds) --inScopeCount[name];
    frames.pop_back();
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TFormulaToken& t = tokens[i];
    const bool call = t.Kind == ftFunction && i + 1 < tokens.size() && tokens[i + 1].Kind == ftLParen;
    if (call) {
      std::u16string upper = AsciiUpperCase(t.Text);
      const bool boundCall = inScope(upper);
      if (boundCall) boundAt.insert(i);
      frames.push_back({std::move(upper), 0, {}, boundCall});
      // Passes over the opening bracket, which already belongs to the frame just pushed. Handled
      // again below, it would push a nameless frame and hide LET or LAMBDA from their own
      // arguments.
      ++i;
      continue;
    }
    // The tokenizer delivers "[b]" as a table reference without a table name. Requiring a comma
    // after it leaves out the last argument, which is the body of the LAMBDA and binds nothing.
    if (t.Kind == ftTableRef && t.Text.empty() && !frames.empty() && frames.back().Name == u"LAMBDA" &&
        IsOptionalParameter(t) && i + 1 < tokens.size() && tokens[i + 1].Kind == ftComma) {
      std::u16string upper = AsciiUpperCase(t.ColumnName);
      ++inScopeCount[upper];
      frames.back().Binds.push_back(std::move(upper));
      optionalAt.insert(i);
      continue;
    }
    // A grouping bracket gets a frame of its own, so that commas inside it do not advance the
    // argument count of the call around it.
    if (t.Kind == ftLParen) frames.push_back({u"", 0, {}, false});
    else if (t.Kind == ftRParen && !frames.empty()) popFrame();
    else if (t.Kind == ftComma && !frames.empty()) ++frames.back().Arg;
    else if (t.Kind == ftFunction && !frames.empty()) {
      TFrame& f = frames.back();
      // The last argument of LET or LAMBDA is an expression, and no comma follows it. In
      // LET(x,1,y,x,x+y) the names at arguments 0 and 2 are bound; the x at argument 3 is a use,
      // because 3 is odd, and those in the last argument are uses too.
      const bool next = i + 1 < tokens.size() && tokens[i + 1].Kind == ftComma;
      const std::u16string upper = AsciiUpperCase(t.Text);
      if (next && ((f.Name == u"LET" && f.Arg % 2 == 0) || f.Name == u"LAMBDA")) {
        f.Binds.push_back(upper);
        ++inScopeCount[upper];
        boundAt.insert(i);
      } else if (inScope(upper)) {
        boundAt.insert(i);
      }
      const bool last = i + 1 < tokens.size() && tokens[i + 1].Kind == ftRParen;
      // The bare name must fill its argument, with a comma or opening bracket before it and a
      // comma or closing bracket after it. In BYROW(A1:B3,SUM) that holds for SUM, but not for a
      // name inside a longer expression.
      const bool whole = i > 0 && (tokens[i - 1].Kind == ftComma || tokens[i - 1].Kind == ftLParen) && (next || last);
      // Lists the places that take a function, with arguments counted from 0: the third of GROUPBY
      // and MAKEARRAY, the fourth of PIVOTBY, the last of MAP, BYROW, BYCOL, REDUCE and SCAN.
      // These are candidates only; the second pass still asks AIsFunction about the name.
      const bool passed = (f.Name == u"GROUPBY" && f.Arg == 2) || (f.Name == u"PIVOTBY" && f.Arg == 3) ||
                          (f.Name == u"MAKEARRAY" && f.Arg == 2) ||
                          (last && f.Arg > 0 &&
                           (f.Name == u"MAP" || f.Name == u"BYROW" || f.Name == u"BYCOL" || f.Name == u"REDUCE" ||
                            f.Name == u"SCAN")) ||
                          // a LET value, an array of functions, an argument of a LAMBDA a name binds
                          (f.Name == u"LET" && f.Arg % 2 == 1 && next) || f.Name == u"HSTACK" || f.Name == u"VSTACK" ||
                          f.BoundCall;
      // Testing the callback here keeps the set empty when it is null, which is why the second
      // pass may call it without a test of its own.
      if (AIsFunction && whole && passed) passedFunctions.insert(i);
    }
  }
  std::u16string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TFormulaToken& t = tokens[i];
    const std::size_t start = static_cast<std::size_t>(t.StartIndex);
    // The bracketed parameter is replaced whole, "[b]" by "_xlop.b", unlike the other prefixes,
    // which are inserted before a name that stays. The position tests keep substr within the
    // formula and the copying in order.
    if (optionalAt.count(i) && start >= copied && start + static_cast<std::size_t>(t.Length) <= AFormula.size()) {
      out.append(AFormula.substr(copied, start - copied));
      out += u"_xlop.";
      out += t.ColumnName;
      copied = start + static_cast<std::size_t>(t.Length);
      continue;
    }
    if (t.Kind != ftFunction) continue;
    if (start > AFormula.size() || start < copied) continue;
    const std::u16string upper = AsciiUpperCase(t.Text);
    const bool call = i + 1 < tokens.size() && tokens[i + 1].Kind == ftLParen;
    std::u16string_view prefix;
    // The order sets precedence: a call first takes its function's own prefix, then a bound name
    // takes "_xlpm.", and a passed function takes "_xleta." only if neither applied.
    if (call) prefix = APrefixOf ? APrefixOf(upper) : FileFunctionPrefix(upper);
    if (prefix.empty() && boundAt.count(i)) prefix = u"_xlpm.";
    if (prefix.empty() && passedFunctions.count(i) && AIsFunction(upper)) prefix = u"_xleta.";
    // A name whose text already starts with "_xl" is left alone, so that a formula in file form
    // does not get its prefixes twice.
    if (prefix.empty() || StartsWithIgnoringCase(AFormula.substr(start), u"_xl")) continue;
    out.append(AFormula.substr(copied, start - copied));
    out.append(prefix);
    // Stops before the name, not after it: the name itself is copied with the next gap or by the
    // final append.
    copied = start;
  }
  out.append(AFormula.substr(copied));
  return out;
}

}  // namespace Quadrivon

namespace Quadrivon {

namespace {

// One corner of an A1 reference ("$B$2", "B2", "B", "$2") in R1C1 style relative to the cell at
// (ACol, ARow): "R2C2", "R[1]C[-1]", "RC"; a column or row alone gives its half.
std::u16string CornerToR1C1(std::u16string_view ACorner, int32_t ACol, int32_t ARow) {
  // For the cell in column 3, row 3, "B2" gives "R[-1]C[-1]" and "$B3" gives "RC2". The "$" before
  // the letters fixes the column, the one before the digits the row.
  std::size_t p = 0;
  const bool colAbs = p < ACorner.size() && ACorner[p] == u'$';
  if (colAbs) ++p;
  int32_t col = 0;
  // Reads letters as a column number, A being 1 and AA 27. The bound stops a long run of letters
  // from overflowing; those left unread then fail the length test below. The row digits are
  // limited in the same way.
  while (p < ACorner.size() && IsAsciiLetter(ACorner[p]) && col <= MaxColumns)
    col = col * 26 + (AsciiUpper(ACorner[p++]) - u'A' + 1);
  // "$2": a row alone, its "$" the row's.
  bool rowAbs = col == 0 && colAbs;
  if (p < ACorner.size() && ACorner[p] == u'$') rowAbs = true, ++p;
  int32_t row = 0;
  while (p < ACorner.size() && ACorner[p] >= u'0' && ACorner[p] <= u'9' && row <= MaxRows)
    row = row * 10 + (ACorner[p++] - u'0');
  // Characters left over mean that this is no plain corner, and it is returned as written.
  if (p != ACorner.size()) return std::u16string(ACorner);
  auto part = [](char16_t ALetter, bool AAbs, int32_t AValue, int32_t ABase) {
    std::u16string out(1, ALetter);
    if (AAbs) return out + Utf8ToUtf16(std::to_string(AValue));
    // An offset of zero is written as the bare letter, so the cell's own row is "R" and not
    // "R[0]".
    if (AValue != ABase) out += u"[" + Utf8ToUtf16(std::to_string(AValue - ABase)) + u"]";
    return out;
  };
  std::u16string out;
  if (row > 0) out += part(u'R', rowAbs, row, ARow);
  if (col > 0) out += part(u'C', colAbs, col, ACol);
  return out;
}

}  // namespace

// Converts the references in place and copies everything else unchanged. ACol and ARow name the
// cell that holds the formula, from which offsets are counted: in column 3, row 3, SUM(A1:$B$2)
// becomes SUM(R[-2]C[-2]:R2C2). FormulaFromR1C1 with the same cell turns that back.
std::u16string FormulaToR1C1(std::u16string_view AFormula, int32_t ACol, int32_t ARow) {
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  std::u16string out;
  std::size_t copied = 0;
  for (TFormulaToken token = tokenizer.NextToken(); token.Kind != ftEnd; token = tokenizer.NextToken()) {
    if (token.Kind != ftCellRef && token.Kind != ftSheetRef && token.Kind != ftRangeRef) continue;
    const std::size_t start = static_cast<std::size_t>(token.StartIndex);
    const std::size_t length = static_cast<std::size_t>(token.Length);
    if (start < copied || start + length > AFormula.size()) continue;
    const std::u16string_view text = AFormula.substr(start, length);
    // The sheet part stays as written; the reference after its "!" is converted corner by corner.
    const std::size_t bang = token.SheetName.empty() ? std::u16string_view::npos : text.rfind(u'!');
    const std::size_t refStart = bang == std::u16string_view::npos ? 0 : bang + 1;
    const std::u16string_view ref = text.substr(refStart);
    // A reference with brackets or "#" is not made of plain A1 corners. Since copied does not
    // move, its text goes out unchanged with the next append.
    if (ref.find_first_of(u"[]#") != std::u16string_view::npos) continue;
    out.append(AFormula.substr(copied, start + refStart - copied));
    const std::size_t colon = ref.find(u':');
    const std::u16string first = CornerToR1C1(ref.substr(0, colon), ACol, ARow);
    out += first;
    if (colon != std::u16string_view::npos) {
      // One whole column or row is written once: "C[-1]", not "C[-1]:C[-1]".
      const std::u16string last = CornerToR1C1(ref.substr(colon + 1), ACol, ARow);
      // Applies only when a half is missing: B:B seen from column 3 shortens to "C[-1]", while
      // A1:A1 keeps both corners.
      const bool whole = !first.empty() && (first.find(u'R') == std::u16string::npos ||
                                            first.find(u'C') == std::u16string::npos);
      if (!(whole && last == first)) out += u':' + last;
    }
    copied = start + length;
  }
  out.append(AFormula.substr(copied));
  return out;
}

namespace {

// One half of an R1C1 reference at AText[AAt] (the letter R or C already matched): nothing (the
// cell's own row or column), a number (absolute) or a bracketed offset. AAt moves past it.
bool ReadR1C1Part(std::u16string_view AText, std::size_t& AAt, int32_t ABase, int32_t AMax, int32_t& AValue,
                  bool& AAbsolute) {
  // Works on a copy of the position, so AAt stays put when the part is malformed. A well-formed
  // part that falls off the sheet still returns true, with AValue 0, so that the caller can tell
  // "no reference" from "#REF!".
  std::size_t p = AAt;
  AAbsolute = false;
  int64_t value = ABase;
  if (p < AText.size() && AText[p] == u'[') {
    ++p;
    const bool negative = p < AText.size() && AText[p] == u'-';
    if (negative || (p < AText.size() && AText[p] == u'+')) ++p;
    const std::size_t digits = p;
    int64_t offset = 0;
    // Stops once the offset exceeds the sheet's size, before it could overflow. If digits remain,
    // no "]" stands at p and the part is refused.
    while (p < AText.size() && AText[p] >= u'0' && AText[p] <= u'9' && offset <= AMax)
      offset = offset * 10 + (AText[p++] - u'0');
    // "[]" and "[-]" have no digits and are refused, as is an offset whose bracket does not close.
    if (p == digits || p >= AText.size() || AText[p] != u']') return false;
    ++p;
    value = ABase + (negative ? -offset : offset);
  } else if (p < AText.size() && AText[p] >= u'0' && AText[p] <= u'9') {
    value = 0;
    // Digits left unread by this bound are name characters, so ReadR1C1Corner then rejects the
    // whole word.
    while (p < AText.size() && AText[p] >= u'0' && AText[p] <= u'9' && value <= AMax)
      value = value * 10 + (AText[p++] - u'0');
    AAbsolute = true;
  }
  AAt = p;
  // In row 1 the offset "[-1]" comes to 0, which is off the sheet, as is a number above AMax.
  AValue = value >= 1 && value <= AMax ? static_cast<int32_t>(value) : 0;
  return true;
}

// One corner of an R1C1 reference at AText[AAt]: a row, a column or both; false when none stands
// there as a whole word. ARow or ACol is 0 for the half that is missing, -1 when it falls off the
// sheet.
struct TR1C1Corner {
  int32_t Row = 0, Col = 0;
  bool RowAbs = false, ColAbs = false;
  // Index just past the corner, where the caller looks for ":" or goes on copying.
  std::size_t End = 0;
};

bool ReadR1C1Corner(std::u16string_view AText, std::size_t AAt, int32_t ACol, int32_t ARow, TR1C1Corner& ACorner) {
  // A corner has to start a word. The "$" test keeps the C of an A1 reference such as $C5 from
  // being read as an R1C1 column.
  if (AAt > 0 && (IsNameChar(AText[AAt - 1]) || AText[AAt - 1] == u'$')) return false;
  std::size_t p = AAt;
  ACorner = TR1C1Corner();
  bool any = false;
  if (p < AText.size() && (AText[p] == u'R' || AText[p] == u'r')) {
    ++p;
    int32_t row = 0;
    if (!ReadR1C1Part(AText, p, ARow, MaxRows, row, ACorner.RowAbs)) return false;
    // 0 already means that the half was not written, so a row off the sheet is recorded as -1. The
    // column below follows the same rule.
    ACorner.Row = row > 0 ? row : -1;
    any = true;
  }
  if (p < AText.size() && (AText[p] == u'C' || AText[p] == u'c')) {
    ++p;
    int32_t col = 0;
    if (!ReadR1C1Part(AText, p, ACol, MaxColumns, col, ACorner.ColAbs)) return false;
    ACorner.Col = col > 0 ? col : -1;
    any = true;
  }
  // "ROUND(", "Rate", "C2D": a call or a name, not a reference.
  if (!any || (p < AText.size() && (IsNameChar(AText[p]) || AText[p] == u'(' || AText[p] == u'[' || AText[p] == u'$')))
    return false;
  ACorner.End = p;
  return true;
}

std::u16string R1C1RowText(const TR1C1Corner& A) { return (A.RowAbs ? u"$" : u"") + IntToText(A.Row); }
std::u16string R1C1ColText(const TR1C1Corner& A) { return (A.ColAbs ? u"$" : u"") + ColToLetters(A.Col); }

// The A1 text of a reference of one or two corners; "#REF!" where a part falls off the sheet or
// the corners are of different kinds.
std::u16string R1C1ToA1(const TR1C1Corner& AFirst, const TR1C1Corner* ASecond) {
  // Checked before the kinds are compared, because a half of -1 would look like a missing one
  // there.
  const auto off = [](const TR1C1Corner& A) { return A.Row < 0 || A.Col < 0; };
  if (off(AFirst) || (ASecond && off(*ASecond))) return u"#REF!";
  // Gives 1 for a row alone, 2 for a column alone and 3 for a cell; the switch below relies on
  // these values.
  const auto kind = [](const TR1C1Corner& A) { return (A.Row > 0 ? 1 : 0) | (A.Col > 0 ? 2 : 0); };
  const TR1C1Corner& last = ASecond ? *ASecond : AFirst;
  if (ASecond && kind(AFirst) != kind(*ASecond)) return u"#REF!";
  switch (kind(AFirst)) {
    // A1 style writes a whole row as a range even when R1C1 names it once: "R5" becomes "$5:$5".
    // With a second corner, last supplies the other end.
    case 1: return R1C1RowText(AFirst) + u":" + R1C1RowText(last);
    case 2: return R1C1ColText(AFirst) + u":" + R1C1ColText(last);
    default: {
      std::u16string out = R1C1ColText(AFirst) + R1C1RowText(AFirst);
      if (ASecond) out += u":" + R1C1ColText(last) + R1C1RowText(last);
      return out;
    }
  }
}

}  // namespace

// In column 3, row 3, SUM(R[-2]C[-2]:R2C2) becomes SUM(A1:$B$2). The order of the tests matters:
// quoted text goes first so that nothing in it is converted, and a corner is tried before a name
// because "R2C2" consists of name characters and would be copied as one.
std::u16string FormulaFromR1C1(std::u16string_view AFormula, int32_t ACol, int32_t ARow) {
  std::u16string out;
  out.reserve(AFormula.size() + 8);
  std::size_t i = 0;
  while (i < AFormula.size()) {
    const char16_t c = AFormula[i];
    // Text and quoted sheet names are copied whole, their doubled quotes included.
    if (c == u'"' || c == u'\'') {
      std::size_t end = i + 1;
      while (end < AFormula.size()) {
        if (AFormula[end] == c) {
          // A doubled quote belongs to the text, so both are passed and the search for the closing
          // quote goes on.
          if (end + 1 < AFormula.size() && AFormula[end + 1] == c) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      out.append(AFormula.substr(i, end - i));
      i = end;
      continue;
    }
    TR1C1Corner first;
    if ((c == u'R' || c == u'r' || c == u'C' || c == u'c') && ReadR1C1Corner(AFormula, i, ACol, ARow, first)) {
      TR1C1Corner second;
      // The second corner must follow the colon directly. If it is no R1C1 corner, the first is
      // converted alone and the colon is copied by a later round like any other character.
      if (first.End < AFormula.size() && AFormula[first.End] == u':' &&
          ReadR1C1Corner(AFormula, first.End + 1, ACol, ARow, second)) {
        out += R1C1ToA1(first, &second);
        i = second.End;
      } else {
        out += R1C1ToA1(first, nullptr);
        i = first.End;
      }
      continue;
    }
    // A name, a number or an A1 reference is copied whole, so that no R1C1 reference is read
    // inside it; a structured reference's brackets are copied to their close.
    if (IsNameChar(c)) {
      std::size_t end = i;
      while (end < AFormula.size() && IsNameChar(AFormula[end])) ++end;
      out.append(AFormula.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == u'[') {
      std::size_t end = i, depth = 0;
      // Counts nested brackets, so T[[#All],[b]] is copied to its outer close and column names
      // like "C" inside it are not converted. The end is clamped for a bracket that never closes.
      for (; end < AFormula.size(); ++end) {
        if (AFormula[end] == u'[') ++depth;
        else if (AFormula[end] == u']' && --depth == 0) break;
      }
      end = std::min(end + 1, AFormula.size());
      out.append(AFormula.substr(i, end - i));
      i = end;
      continue;
    }
    // Operators, separators, blanks and round brackets come here one at a time, so the next round
    // can start on a new word.
    out += c;
    ++i;
  }
  return out;
}

}  // namespace Quadrivon
