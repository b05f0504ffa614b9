#include "Quadrivon.IO.Ods.Formulas.hpp"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"

namespace Quadrivon {

namespace {

// One compiled pattern of the 16-bit PCRE2 API.
class TRegex {
 public:
  explicit TRegex(std::u16string_view APattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(), 0, &error, &offset, nullptr);
  }
  ~TRegex() { pcre2_code_free(FCode); }
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  using TReplacer = std::function<std::u16string(const std::vector<std::u16string_view>& AGroups)>;

  // Every match replaced by AReplace of its groups (group 0 the whole match). A match that PCRE2
  // gives up on (its backtracking limit) ends the replacing; the rest is copied.
  std::u16string ReplaceAll(std::u16string_view AText, const TReplacer& AReplace) const {
    if (!FCode) return std::u16string(AText);
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(FCode, nullptr);
    if (!match) return std::u16string(AText);
    std::u16string out;
    size_t pos = 0;
    std::vector<std::u16string_view> groups;
    while (pos <= AText.size()) {
      const int rc =
          pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(AText.data()), AText.size(), pos, 0, match, nullptr);
      if (rc <= 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
      groups.assign(static_cast<size_t>(rc), std::u16string_view());
      for (int g = 0; g < rc; ++g)
        if (ov[2 * g] != PCRE2_UNSET) groups[g] = AText.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
      out.append(AText.substr(pos, ov[0] - pos));
      out += AReplace(groups);
      // Our patterns never match empty text; step on anyway so that one that did could not loop.
      pos = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
      if (ov[1] == ov[0] && ov[0] < AText.size()) out += AText[ov[0]];
    }
    if (pos < AText.size()) out.append(AText.substr(pos));
    pcre2_match_data_free(match);
    return out;
  }

 private:
  pcre2_code* FCode = nullptr;
};

// Our function names as OpenFormula files name them, where the two differ: as LibreOffice writes
// them. The spreadsheet forms of functions OpenFormula has a name of its own for (CEILING, the
// newer distributions) and those it has no name for carry "COM.MICROSOFT."; the legacy right-tail
// distributions are "LEGACY." (OpenFormula's own FDIST and FINV are the left tail: our F.DIST and
// F.INV). Sorted by our name.
struct TOdsFunctionName {
  std::u16string_view Ours;
  std::u16string_view OpenFormula;
};
constexpr TOdsFunctionName OdsFunctionNames[] = {
    {u"AGGREGATE", u"COM.MICROSOFT.AGGREGATE"},
    {u"BAHTTEXT", u"COM.MICROSOFT.BAHTTEXT"},
    {u"BETA.DIST", u"COM.MICROSOFT.BETA.DIST"},
    {u"BETA.INV", u"COM.MICROSOFT.BETA.INV"},
    {u"BINOM.DIST", u"COM.MICROSOFT.BINOM.DIST"},
    {u"BINOM.INV", u"COM.MICROSOFT.BINOM.INV"},
    {u"CEILING", u"COM.MICROSOFT.CEILING"},
    {u"CEILING.MATH", u"COM.MICROSOFT.CEILING.MATH"},
    {u"CEILING.PRECISE", u"COM.MICROSOFT.CEILING.PRECISE"},
    {u"CHIDIST", u"LEGACY.CHIDIST"},
    {u"CHIINV", u"LEGACY.CHIINV"},
    {u"CHISQ.DIST", u"COM.MICROSOFT.CHISQ.DIST"},
    {u"CHISQ.DIST.RT", u"COM.MICROSOFT.CHISQ.DIST.RT"},
    {u"CHISQ.INV", u"COM.MICROSOFT.CHISQ.INV"},
    {u"CHISQ.INV.RT", u"COM.MICROSOFT.CHISQ.INV.RT"},
    {u"CHISQ.TEST", u"COM.MICROSOFT.CHISQ.TEST"},
    {u"CHITEST", u"LEGACY.CHITEST"},
    {u"CONCAT", u"COM.MICROSOFT.CONCAT"},
    {u"CONFIDENCE.NORM", u"COM.MICROSOFT.CONFIDENCE.NORM"},
    {u"CONFIDENCE.T", u"COM.MICROSOFT.CONFIDENCE.T"},
    {u"COVARIANCE.P", u"COM.MICROSOFT.COVARIANCE.P"},
    {u"COVARIANCE.S", u"COM.MICROSOFT.COVARIANCE.S"},
    {u"ENCODEURL", u"COM.MICROSOFT.ENCODEURL"},
    {u"ERF.PRECISE", u"COM.MICROSOFT.ERF.PRECISE"},
    {u"ERFC.PRECISE", u"COM.MICROSOFT.ERFC.PRECISE"},
    {u"EXPON.DIST", u"COM.MICROSOFT.EXPON.DIST"},
    {u"F.DIST", u"FDIST"},
    {u"F.DIST.RT", u"COM.MICROSOFT.F.DIST.RT"},
    {u"F.INV", u"FINV"},
    {u"F.INV.RT", u"COM.MICROSOFT.F.INV.RT"},
    {u"F.TEST", u"COM.MICROSOFT.F.TEST"},
    {u"FDIST", u"LEGACY.FDIST"},
    {u"FILTER", u"COM.MICROSOFT.FILTER"},
    {u"FILTERXML", u"COM.MICROSOFT.FILTERXML"},
    {u"FINV", u"LEGACY.FINV"},
    {u"FLOOR", u"COM.MICROSOFT.FLOOR"},
    {u"FLOOR.MATH", u"COM.MICROSOFT.FLOOR.MATH"},
    {u"FLOOR.PRECISE", u"COM.MICROSOFT.FLOOR.PRECISE"},
    {u"FORECAST.ETS", u"COM.MICROSOFT.FORECAST.ETS"},
    {u"FORECAST.ETS.CONFINT", u"COM.MICROSOFT.FORECAST.ETS.CONFINT"},
    {u"FORECAST.ETS.SEASONALITY", u"COM.MICROSOFT.FORECAST.ETS.SEASONALITY"},
    {u"FORECAST.ETS.STAT", u"COM.MICROSOFT.FORECAST.ETS.STAT"},
    {u"FORECAST.LINEAR", u"COM.MICROSOFT.FORECAST.LINEAR"},
    {u"FORMULATEXT", u"FORMULA"},
    {u"GAMMA.DIST", u"COM.MICROSOFT.GAMMA.DIST"},
    {u"GAMMA.INV", u"COM.MICROSOFT.GAMMA.INV"},
    {u"GAMMALN.PRECISE", u"COM.MICROSOFT.GAMMALN.PRECISE"},
    {u"HYPGEOM.DIST", u"COM.MICROSOFT.HYPGEOM.DIST"},
    {u"IFS", u"COM.MICROSOFT.IFS"},
    {u"ISO.CEILING", u"COM.MICROSOFT.ISO.CEILING"},
    {u"LET", u"COM.MICROSOFT.LET"},
    {u"LOGNORM.DIST", u"COM.MICROSOFT.LOGNORM.DIST"},
    {u"LOGNORM.INV", u"COM.MICROSOFT.LOGNORM.INV"},
    {u"MAXIFS", u"COM.MICROSOFT.MAXIFS"},
    {u"MINIFS", u"COM.MICROSOFT.MINIFS"},
    {u"MODE.MULT", u"COM.MICROSOFT.MODE.MULT"},
    {u"MODE.SNGL", u"COM.MICROSOFT.MODE.SNGL"},
    {u"NEGBINOM.DIST", u"COM.MICROSOFT.NEGBINOM.DIST"},
    {u"NETWORKDAYS.INTL", u"COM.MICROSOFT.NETWORKDAYS.INTL"},
    {u"NORM.DIST", u"COM.MICROSOFT.NORM.DIST"},
    {u"NORM.INV", u"COM.MICROSOFT.NORM.INV"},
    {u"NORM.S.DIST", u"COM.MICROSOFT.NORM.S.DIST"},
    {u"NORM.S.INV", u"COM.MICROSOFT.NORM.S.INV"},
    {u"NORMSDIST", u"LEGACY.NORMSDIST"},
    {u"NORMSINV", u"LEGACY.NORMSINV"},
    {u"PERCENTILE.EXC", u"COM.MICROSOFT.PERCENTILE.EXC"},
    {u"PERCENTILE.INC", u"COM.MICROSOFT.PERCENTILE.INC"},
    {u"PERCENTRANK.EXC", u"COM.MICROSOFT.PERCENTRANK.EXC"},
    {u"PERCENTRANK.INC", u"COM.MICROSOFT.PERCENTRANK.INC"},
    {u"POISSON.DIST", u"COM.MICROSOFT.POISSON.DIST"},
    {u"QUARTILE.EXC", u"COM.MICROSOFT.QUARTILE.EXC"},
    {u"QUARTILE.INC", u"COM.MICROSOFT.QUARTILE.INC"},
    {u"RANDARRAY", u"COM.MICROSOFT.RANDARRAY"},
    {u"RANK.AVG", u"COM.MICROSOFT.RANK.AVG"},
    {u"RANK.EQ", u"COM.MICROSOFT.RANK.EQ"},
    {u"SEQUENCE", u"COM.MICROSOFT.SEQUENCE"},
    {u"SKEW.P", u"SKEWP"},
    {u"SORT", u"COM.MICROSOFT.SORT"},
    {u"SORTBY", u"COM.MICROSOFT.SORTBY"},
    {u"STDEV.P", u"COM.MICROSOFT.STDEV.P"},
    {u"STDEV.S", u"COM.MICROSOFT.STDEV.S"},
    {u"SWITCH", u"COM.MICROSOFT.SWITCH"},
    {u"T.DIST", u"COM.MICROSOFT.T.DIST"},
    {u"T.DIST.2T", u"COM.MICROSOFT.T.DIST.2T"},
    {u"T.DIST.RT", u"COM.MICROSOFT.T.DIST.RT"},
    {u"T.INV", u"COM.MICROSOFT.T.INV"},
    {u"T.INV.2T", u"COM.MICROSOFT.T.INV.2T"},
    {u"T.TEST", u"COM.MICROSOFT.T.TEST"},
    {u"TDIST", u"LEGACY.TDIST"},
    {u"TEXTJOIN", u"COM.MICROSOFT.TEXTJOIN"},
    {u"UNIQUE", u"COM.MICROSOFT.UNIQUE"},
    {u"VAR.P", u"COM.MICROSOFT.VAR.P"},
    {u"VAR.S", u"COM.MICROSOFT.VAR.S"},
    {u"WEBSERVICE", u"COM.MICROSOFT.WEBSERVICE"},
    {u"WEIBULL.DIST", u"COM.MICROSOFT.WEIBULL.DIST"},
    {u"WORKDAY.INTL", u"COM.MICROSOFT.WORKDAY.INTL"},
    {u"XLOOKUP", u"COM.MICROSOFT.XLOOKUP"},
    {u"XMATCH", u"COM.MICROSOFT.XMATCH"},
    {u"Z.TEST", u"COM.MICROSOFT.Z.TEST"},
};

static_assert(std::is_sorted(std::begin(OdsFunctionNames), std::end(OdsFunctionNames),
                             [](const TOdsFunctionName& A, const TOdsFunctionName& B) { return A.Ours < B.Ours; }));

// The entries by their OpenFormula name.
const std::vector<const TOdsFunctionName*>& OdsFunctionNamesByOpenFormula() {
  static const std::vector<const TOdsFunctionName*> sorted = [] {
    std::vector<const TOdsFunctionName*> list;
    for (const TOdsFunctionName& entry : OdsFunctionNames) list.push_back(&entry);
    std::sort(list.begin(), list.end(), [](const auto* A, const auto* B) { return A->OpenFormula < B->OpenFormula; });
    return list;
  }();
  return sorted;
}

// A sheet name inside an ODS reference: quoted (dots and brackets allowed inside) or plain.
#define QDV_ODS_SHEET u"(\\$?'(?:[^']|'')*'|[^.\\]]+)"
#define QDV_ODS_CELL u"(\\$?[A-Za-z]+\\$?\\d+)"
// Whole columns ("[.$D:.$E]") and whole rows ("[.$2:.$5]").
#define QDV_ODS_COL u"(\\$?[A-Za-z]{1,3})"
#define QDV_ODS_ROW u"(\\$?\\d{1,7})"

// One reference rewrite: which groups hold the sheet and the one or two cells (0: none).
struct TRefRewrite {
  std::u16string_view Pattern;
  int Sheet;
  int First;
  int Second;
  int LastSheet = 0;  // a span of sheets: the group of the sheet its second cell names
};

constexpr std::array<TRefRewrite, 13> RefRewrites{{
    {u"\\[\\." QDV_ODS_CELL u"\\s*:\\s*\\." QDV_ODS_CELL u"\\]", 0, 1, 2},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_CELL u"\\s*:\\s*\\1\\." QDV_ODS_CELL u"\\]", 1, 2, 3},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_CELL u"\\s*:\\s*" QDV_ODS_SHEET u"\\." QDV_ODS_CELL u"\\]", 1, 2, 4, 3},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_CELL u"\\s*:\\s*\\." QDV_ODS_CELL u"\\]", 1, 2, 3},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_CELL u"\\s*:\\s*" QDV_ODS_CELL u"\\]", 1, 2, 3},
    {u"\\[\\." QDV_ODS_CELL u"\\]", 0, 1, 0},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_CELL u"\\]", 1, 2, 0},
    {u"\\[\\." QDV_ODS_COL u"\\s*:\\s*\\." QDV_ODS_COL u"\\]", 0, 1, 2},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_COL u"\\s*:\\s*(?:\\1)?\\." QDV_ODS_COL u"\\]", 1, 2, 3},
    {u"\\[\\." QDV_ODS_ROW u"\\s*:\\s*\\." QDV_ODS_ROW u"\\]", 0, 1, 2},
    {u"\\[" QDV_ODS_SHEET u"\\." QDV_ODS_ROW u"\\s*:\\s*(?:\\1)?\\." QDV_ODS_ROW u"\\]", 1, 2, 3},
    {u"([A-Za-z_][\\w]*)\\." QDV_ODS_CELL u"\\s*:\\s*" QDV_ODS_CELL, 1, 2, 3},
    {u"([A-Za-z_][\\w]*)\\." QDV_ODS_CELL, 1, 2, 0},
}};

#undef QDV_ODS_SHEET
#undef QDV_ODS_CELL
#undef QDV_ODS_COL
#undef QDV_ODS_ROW

const std::vector<std::unique_ptr<TRegex>>& CompiledRefRewrites() {
  static const std::vector<std::unique_ptr<TRegex>> compiled = [] {
    std::vector<std::unique_ptr<TRegex>> list;
    for (const TRefRewrite& rewrite : RefRewrites) list.push_back(std::make_unique<TRegex>(rewrite.Pattern));
    list.push_back(std::make_unique<TRegex>(u"\\$([A-Za-z_][\\w]*)!"));  // an absolute plain sheet name
    return list;
  }();
  return compiled;
}

std::u16string RewriteRef(const TRefRewrite& ARewrite, const std::vector<std::u16string_view>& AGroups) {
  auto group = [&](int AIndex) { return AIndex < static_cast<int>(AGroups.size()) ? AGroups[AIndex] : u""; };
  std::u16string out;
  if (ARewrite.LastSheet) {
    // "[$North.A1:$South.B2]": the cells of every sheet from North to South, as
    // "North:South!A1:B2" (one cell when both ends name the same one). Both ends on one sheet
    // (spelled apart) is a plain range.
    const std::u16string first = OdsUnquoteSheetName(group(ARewrite.Sheet));
    const std::u16string last = OdsUnquoteSheetName(group(ARewrite.LastSheet));
    if (first != last) out = QuoteSheetNameIfNeeded(first) + u":";
    out += QuoteSheetNameIfNeeded(last) + u"!";
    out += group(ARewrite.First);
    if (first == last || group(ARewrite.First) != group(ARewrite.Second))
      out += u":" + std::u16string(group(ARewrite.Second));
    return out;
  }
  if (ARewrite.Sheet) out = OdsExcelQuoteSheetName(group(ARewrite.Sheet)) + u"!";
  out += group(ARewrite.First);
  if (ARewrite.Second) out += u":" + std::u16string(group(ARewrite.Second));
  return out;
}

std::u16string ReplaceAllText(std::u16string AText, std::u16string_view AFrom, std::u16string_view ATo) {
  for (size_t at = AText.find(AFrom); at != std::u16string::npos; at = AText.find(AFrom, at + ATo.size()))
    AText.replace(at, AFrom.size(), ATo);
  return AText;
}

// A name quoted between apostrophes, those inside doubled, and back.
std::u16string Apostrophed(std::u16string_view AText) {
  std::u16string out = u"'";
  for (const char16_t c : AText) {
    if (c == u'\'') out += c;
    out += c;
  }
  return out + u'\'';
}
std::u16string Unapostrophed(std::u16string_view AText) { return ReplaceAllText(std::u16string(AText), u"''", u"'"); }

// "['file:///d/Book.xlsx'#$Sheet1.A1:.B2]" as "[n]Sheet1!A1:B2", n the number AExternal gives.
std::u16string RewriteExternalReferences(std::u16string_view APiece, const TOdsExternalBookIndex& AExternal) {
  if (!AExternal || APiece.find(u"'#") == std::u16string_view::npos) return std::u16string(APiece);
  static const TRegex external(
      u"\\['((?:[^']|'')*)'#(\\$?'(?:[^']|'')*'|[^.\\]]+)\\.(\\$?[A-Za-z]+\\$?\\d+)"
      u"(?:\\s*:\\s*(?:\\$?'(?:[^']|'')*'|[^.\\]:]+)?\\.(\\$?[A-Za-z]+\\$?\\d+))?\\]");
  return external.ReplaceAll(APiece, [&](const std::vector<std::u16string_view>& AGroups) {
    const std::u16string sheet = OdsUnquoteSheetName(AGroups[2]);
    const int32_t book = AExternal(Unapostrophed(AGroups[1]), sheet);
    if (book <= 0) return std::u16string(AGroups[0]);
    const std::u16string prefixed = u"[" + IntToText(book) + u"]" + sheet;
    std::u16string out = (QuoteSheetNameIfNeeded(sheet) == sheet ? prefixed : Apostrophed(prefixed)) + u"!";
    out += AGroups[3];
    if (AGroups.size() > 4 && !AGroups[4].empty()) out += u":" + std::u16string(AGroups[4]);
    return out;
  });
}

// A name or function of another file, "'file:///d/Book.xlsx'#Rate" (as LibreOffice writes it) or
// "['file:///d/Book.xlsx'#$$'Rate']", as "[n]!Rate", n the number AExternal gives the file.
std::u16string RewriteExternalNames(std::u16string_view APiece, const TOdsExternalBookIndex& AExternal) {
  if (!AExternal || APiece.find(u"'#") == std::u16string_view::npos) return std::u16string(APiece);
  static const TRegex external(
      u"\\['((?:[^']|'')*)'#\\$\\$(?:'((?:[^']|'')*)'|([^\\]'\\s]+))\\]"
      u"|(?<![\\[\\w])'((?:[^']|'')*)'#([A-Za-z_\\\\][\\w.]*)");
  return external.ReplaceAll(APiece, [&](const std::vector<std::u16string_view>& AGroups) {
    const auto group = [&AGroups](size_t AIndex) {
      return AIndex < AGroups.size() ? AGroups[AIndex] : std::u16string_view();
    };
    const bool bracketed = !group(1).empty();
    const std::u16string iri = Unapostrophed(bracketed ? group(1) : group(4));
    const std::u16string name = !bracketed          ? std::u16string(group(5))
                                : group(2).empty() ? std::u16string(group(3))
                                                   : Unapostrophed(group(2));
    const int32_t book = name.empty() || iri.empty() ? 0 : AExternal(iri, {});
    if (book <= 0) return std::u16string(AGroups[0]);
    return u"[" + IntToText(book) + u"]!" + name;
  });
}

// Whether AText[AClose] (a "]") closes a link prefix "[12]".
bool ClosesLinkPrefix(std::u16string_view AText, size_t AClose) {
  size_t i = AClose;
  while (i > 0 && AText[i - 1] >= u'0' && AText[i - 1] <= u'9') --i;
  return i < AClose && i > 0 && AText[i - 1] == u'[';
}

// OpenFormula's intersection operator "!" between two operands ("[.A1:.B2]![.B1:.C3]") as ours, a
// space. A "!" after "$Sheet" (a sheet as some files write it) is left to the reference rewrites,
// as is one after a link prefix ("[1]!Rate", a name of another workbook as the spreadsheet format
// writes it).
std::u16string IntersectionsToOurs(std::u16string_view APiece) {
  std::u16string out(APiece);
  bool inBracket = false, quoted = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (c == u'\'') quoted = !quoted;
    if (quoted) continue;
    if (c == u'[') inBracket = true;
    else if (c == u']') inBracket = false;
    if (c != u'!' || inBracket) continue;
    if (i > 0 && out[i - 1] == u']' && ClosesLinkPrefix(out, i - 1)) continue;
    size_t before = i, after = i + 1;
    while (before > 0 && out[before - 1] == u' ') --before;
    while (after < out.size() && out[after] == u' ') ++after;
    const bool closes = before > 0 && (out[before - 1] == u']' || out[before - 1] == u')');
    const bool opens = after < out.size() && (out[after] == u'[' || out[after] == u'(');
    if (closes || opens) out[i] = u' ';
  }
  return out;
}

// The reference rewrites of a piece of formula text that holds no string literal.
std::u16string RewriteOdsReferences(std::u16string_view APiece, const TOdsExternalBookIndex& AExternal) {
  const auto& compiled = CompiledRefRewrites();
  std::u16string text = RewriteExternalReferences(IntersectionsToOurs(RewriteExternalNames(APiece, AExternal)), AExternal);
  for (size_t i = 0; i < RefRewrites.size(); ++i)
    text = compiled[i]->ReplaceAll(text, [&](const auto& AGroups) { return RewriteRef(RefRewrites[i], AGroups); });
  text = ReplaceAllText(std::move(text), u"$'", u"'");
  text = compiled.back()->ReplaceAll(text, [](const auto& AGroups) { return std::u16string(AGroups[1]) + u"!"; });
  // A name of a sheet ("$Defines.Rate", "$'My Sheet'.Rate") as "Defines!Rate".
  static const TRegex sheetName(
      u"(?:\\$?('(?:[^']|'')*')|\\$([A-Za-z_][\\w]*))\\.([A-Za-z_\\\\][\\w.]*)(?![\\w.(\\[])");
  text = sheetName.ReplaceAll(text, [](const auto& AGroups) {
    const std::u16string_view sheet = AGroups[1].empty() ? AGroups[2] : AGroups[1];
    return OdsExcelQuoteSheetName(sheet) + u"!" + std::u16string(AGroups[3]);
  });
  // Every called name as our function library names it.
  static const TRegex call(u"(?i)(?<![\\w.$'!])([A-Z_][A-Z0-9_.]*)(?=\\s*\\()");
  return call.ReplaceAll(text, [](const auto& AGroups) { return OdsFunctionNameToExcel(AGroups[1]); });
}


// The end of the string literal opening at AText[AQuote] (just after its closing quote).
size_t StringLiteralEnd(std::u16string_view AText, size_t AQuote) {
  for (size_t i = AQuote + 1; i < AText.size(); ++i) {
    if (AText[i] != u'"') continue;
    if (i + 1 < AText.size() && AText[i + 1] == u'"') ++i;
    else return i + 1;
  }
  return AText.size();
}

// AMap applied to the text between string literals; the literals are copied as they are. A
// double quote inside a bracketed reference belongs to a sheet name, not to a literal.
std::u16string MapOutsideStringLiterals(std::u16string_view AText,
                                        const std::function<std::u16string(std::u16string_view)>& AMap) {
  std::u16string out;
  size_t pieceStart = 0;
  bool inBracket = false, inSheetQuote = false;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (inBracket) {
      if (c == u'\'') inSheetQuote = !inSheetQuote;
      else if (c == u']' && !inSheetQuote) inBracket = false;
    } else if (c == u'[') {
      inBracket = true;
      inSheetQuote = false;
    } else if (c == u'"') {
      const size_t end = StringLiteralEnd(AText, i);
      out += AMap(AText.substr(pieceStart, i - pieceStart));
      out += AText.substr(i, end - i);
      pieceStart = end;
      i = end - 1;
    }
  }
  out += AMap(AText.substr(pieceStart));
  return out;
}

// The sheet part (before the last ".") and the cell part (after it, "$" removed) of one end of
// an ODS range address.
void SplitAddressPiece(std::u16string_view APiece, std::u16string& ASheet, std::u16string& ACell) {
  const size_t dot = APiece.rfind(u'.');
  ASheet =
      (dot == std::u16string_view::npos || dot == 0) ? std::u16string() : OdsUnquoteSheetName(APiece.substr(0, dot));
  ACell = std::u16string(dot == std::u16string_view::npos ? APiece : APiece.substr(dot + 1));
  std::erase(ACell, u'$');
}

}  // namespace

std::u16string_view OdsFunctionName(std::u16string_view AOurs) {
  const auto it = std::lower_bound(std::begin(OdsFunctionNames), std::end(OdsFunctionNames), AOurs,
                                   [](const TOdsFunctionName& A, std::u16string_view B) { return A.Ours < B; });
  return it != std::end(OdsFunctionNames) && it->Ours == AOurs ? it->OpenFormula : AOurs;
}

std::u16string OdsFunctionNameToExcel(std::u16string_view AName) {
  const std::u16string upper = AsciiUpperCase(AName);
  const auto& byOpenFormula = OdsFunctionNamesByOpenFormula();
  const auto it =
      std::lower_bound(byOpenFormula.begin(), byOpenFormula.end(), std::u16string_view(upper),
                       [](const TOdsFunctionName* A, std::u16string_view B) { return A->OpenFormula < B; });
  if (it != byOpenFormula.end() && (*it)->OpenFormula == upper) return std::u16string((*it)->Ours);
  constexpr std::u16string_view microsoft = u"COM.MICROSOFT.";
  if (upper.starts_with(microsoft)) return upper.substr(microsoft.size());
  return std::u16string(AName);
}

std::u16string OdsFormulaToExcel(std::u16string_view AFormula, const TOdsExternalBookIndex& AExternal) {
  std::u16string_view text = TrimBlanks(AFormula);
  if (StartsWithAscii(text, u"of:")) text.remove_prefix(3);  // "of:=" keeps its "="
  // Unwrapped first: the wrapped formula sits in a string literal, and literals are not rewritten.
  std::u16string result = MapOutsideStringLiterals(UnwrapXlUdfDummyFunction(text), [&](std::u16string_view APiece) {
    return RewriteOdsReferences(APiece, AExternal);
  });
  result = OdsSeparatorsToExcel(result);
  if (!result.empty() && result.front() != u'=') result.insert(result.begin(), u'=');
  return result;
}

std::u16string OdsFormulaFromExcel(std::u16string_view AFormula) {
  std::u16string_view text = TrimBlanks(AFormula);
  if (!text.empty() && text.front() == u'=') text.remove_prefix(1);
  return u"of:=" + std::u16string(text);
}

std::u16string OdsUnquoteSheetName(std::u16string_view AName) {
  std::u16string_view name = TrimBlanks(AName);
  if (!name.empty() && name.front() == u'$') name = TrimBlanks(name.substr(1));
  if (name.size() < 2 || name.front() != u'\'' || name.back() != u'\'') return std::u16string(name);
  return ReplaceAllText(std::u16string(name.substr(1, name.size() - 2)), u"''", u"'");
}

std::u16string OdsExcelQuoteSheetName(std::u16string_view AName) {
  const std::u16string name = OdsUnquoteSheetName(AName);
  return name.empty() ? name : QuoteSheetNameIfNeeded(name);
}

bool OdsParseSheetRangeAddress(std::u16string_view AAddress, std::u16string& ASheetName, TCellRange& ARange) {
  ASheetName.clear();
  ARange = TCellRange::Create(1, 1, 1, 1);
  std::u16string_view text = TrimBlanks(AAddress);
  if (text.empty()) return false;
  if (text.size() >= 2 && text.front() == u'[' && text.back() == u']') text = text.substr(1, text.size() - 2);
  std::u16string start, end, rightSheet;
  const size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) {
    SplitAddressPiece(text, ASheetName, start);
    end = start;
  } else {
    SplitAddressPiece(TrimBlanks(text.substr(0, colon)), ASheetName, start);
    SplitAddressPiece(TrimBlanks(text.substr(colon + 1)), rightSheet, end);
    if (ASheetName.empty()) ASheetName = rightSheet;
  }
  const size_t bang = text.find(u'!');
  if (ASheetName.empty() && bang != std::u16string_view::npos) {
    ASheetName = OdsUnquoteSheetName(text.substr(0, bang));
    const std::u16string_view rest = text.substr(bang + 1);
    const size_t restColon = rest.find(u':');
    start = std::u16string(rest.substr(0, restColon));
    end = restColon == std::u16string_view::npos ? start : std::u16string(rest.substr(restColon + 1));
    std::erase(start, u'$');
    std::erase(end, u'$');
  } else {
    ASheetName = OdsUnquoteSheetName(ASheetName);
  }
  const TCellAddress first = TCellAddress::FromA1(start);
  const TCellAddress last = TCellAddress::FromA1(end);
  if (!first.IsValid() || !last.IsValid()) return false;
  ARange = TCellRange::Create(first.Col, first.Row, last.Col, last.Row).Normalize();
  return true;
}

namespace {

bool IsPlainSheetName(std::u16string_view AName) {
  if (AName.empty()) return false;
  for (char16_t c : AName)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return !(AName.front() >= u'0' && AName.front() <= u'9');
}

std::u16string OdsSheetPart(std::u16string_view ASheet) {
  if (IsPlainSheetName(ASheet)) return std::u16string(ASheet);
  std::u16string out = u"'";
  for (char16_t c : ASheet) {
    if (c == u'\'') out += u'\'';
    out += c;
  }
  return out + u'\'';
}

// "Sheet1!$A$1:B2" (as written in our formula) as "[$Sheet1.$A$1:.B2]".
std::u16string ReferenceToOds(std::u16string_view ARaw) {
  std::u16string sheet;
  std::u16string_view ref = ARaw;
  // The sheet part ends at the last "!" outside a quoted name.
  bool quoted = false;
  size_t bang = std::u16string_view::npos;
  for (size_t i = 0; i < ARaw.size(); ++i) {
    if (ARaw[i] == u'\'') quoted = !quoted;
    else if (ARaw[i] == u'!' && !quoted) bang = i;
  }
  if (bang != std::u16string_view::npos) {
    std::u16string_view s = ARaw.substr(0, bang);
    if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'') {
      s = s.substr(1, s.size() - 2);
      for (size_t i = 0; i < s.size(); ++i) {
        sheet += s[i];
        if (s[i] == u'\'' && i + 1 < s.size() && s[i + 1] == u'\'') ++i;
      }
    } else {
      sheet = std::u16string(s);
    }
    ref = ARaw.substr(bang + 1);
  }
  std::u16string out = u"[";
  if (!sheet.empty()) out += u"$" + OdsSheetPart(sheet);
  const size_t colon = ref.find(u':');
  if (colon == std::u16string_view::npos) {
    out += u'.';
    out += ref;
  } else {
    out += u'.';
    out += ref.substr(0, colon);
    out += u":.";
    out += ref.substr(colon + 1);
  }
  return out + u']';
}

// "North" and "South!$B$2:C3" (a span of sheets as our formula writes it) as
// "[$North.$B$2:$South.C3]"; one cell is both ends of its span.
std::u16string SheetSpanToOds(std::u16string_view AFirstSheet, std::u16string_view ALast) {
  const std::u16string last = ReferenceToOds(ALast);  // "[$South.$B$2:.C3]" or "[$South.$B$2]"
  // The last sheet's part is everything up to the "." that starts the first cell.
  std::u16string_view body(last);
  body = body.substr(1, body.size() - 2);  // without the brackets
  size_t cellDot = std::u16string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == u'\'') quoted = !quoted;
    else if (body[i] == u'.' && !quoted) {
      cellDot = i;
      break;
    }
  }
  if (cellDot == std::u16string_view::npos) return last;
  const std::u16string_view lastSheet = body.substr(0, cellDot);  // "$South"
  std::u16string_view cells = body.substr(cellDot + 1);           // "$B$2:.C3" or "$B$2"
  const size_t colon = cells.find(u':');
  const std::u16string_view firstCell = cells.substr(0, colon);
  const std::u16string_view lastCell =
      colon == std::u16string_view::npos ? firstCell : cells.substr(colon + 2);  // after ":."
  return u"[$" + OdsSheetPart(OdsUnquoteSheetName(AFirstSheet)) + u"." + std::u16string(firstCell) + u":" +
         std::u16string(lastSheet) + u"." + std::u16string(lastCell) + u"]";
}

// A token that may end the left operand of the intersection operator: a reference, a name, a
// closing parenthesis.
bool EndsOperand(TFormulaTokenKind AKind) {
  return AKind == ftCellRef || AKind == ftRangeRef || AKind == ftSheetRef || AKind == ftTableRef ||
         AKind == ftFunction || AKind == ftRParen;
}

// The number of a link prefix "[12]"; 0 when the text is not one.
int32_t ExternalBookNumber(std::u16string_view APrefix) {
  if (APrefix.size() < 3 || APrefix.front() != u'[' || APrefix.back() != u']' || APrefix.size() > 9) return 0;
  int32_t n = 0;
  for (const char16_t c : APrefix.substr(1, APrefix.size() - 2)) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// "Sheet1!$A$1:B2" on the sheet ASheet of the file AIri: "['iri'#$Sheet1.$A$1:.B2]".
std::u16string ExternalReferenceToOds(std::u16string_view AIri, std::u16string_view ASheet, std::u16string_view ARef) {
  size_t bang = std::u16string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < ARef.size(); ++i) {
    if (ARef[i] == u'\'') quoted = !quoted;
    else if (ARef[i] == u'!' && !quoted) bang = i;
  }
  const std::u16string inner = ReferenceToOds(Apostrophed(ASheet) + u"!" + std::u16string(ARef.substr(bang + 1)));
  return u"[" + Apostrophed(AIri) + u"#" + inner.substr(1);
}

// The name or function AName of the file AIri: "'iri'#Rate", as LibreOffice writes it.
std::u16string ExternalNameToOds(std::u16string_view AIri, std::u16string_view AName) {
  return Apostrophed(AIri) + u"#" + std::u16string(AName);
}

}  // namespace

std::u16string OdsFormulaToOpenFormula(std::u16string_view AFormula, const TOdsExternalBookIri& AExternal,
                                       bool* AUnresolved) {
  std::u16string text(TrimBlanks(AFormula));
  if (text.empty() || text.front() != u'=') text.insert(text.begin(), u'=');
  const std::vector<TFormulaToken> tokens = TokenizeFormula(text);
  std::u16string out = u"of:=";
  size_t pos = 1;  // after "="
  int braces = 0;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const TFormulaToken& t = tokens[k];
    const size_t start = static_cast<size_t>(std::max(t.StartIndex, 0));
    const size_t length = static_cast<size_t>(std::max(t.Length, 0));
    if (start < pos || start + length > text.size()) continue;
    if (braces == 0 && k > 0 && start > pos && EndsOperand(tokens[k - 1].Kind) && MayBeginIntersectionOperand(t.Kind) &&
        TrimBlanks(std::u16string_view(text).substr(pos, start - pos)).empty())
      out += u'!';  // blanks between two references: the intersection operator
    else
      out.append(text, pos, start - pos);
    const std::u16string_view raw = std::u16string_view(text).substr(start, length);
    // "North:South!B2" (a bare sheet name, ":", a reference on another sheet) spans the sheets.
    if (braces == 0 && t.Kind == ftFunction && k + 2 < tokens.size() && tokens[k + 1].Kind == ftColon &&
        (tokens[k + 2].Kind == ftSheetRef || tokens[k + 2].Kind == ftRangeRef) && !tokens[k + 2].SheetName.empty() &&
        tokens[k + 1].StartIndex == static_cast<int32_t>(start + length) &&
        tokens[k + 2].StartIndex == tokens[k + 1].StartIndex + tokens[k + 1].Length) {
      const TFormulaToken& last = tokens[k + 2];
      const size_t lastStart = static_cast<size_t>(last.StartIndex), lastLength = static_cast<size_t>(last.Length);
      if (lastStart + lastLength <= text.size()) {
        out += SheetSpanToOds(raw, std::u16string_view(text).substr(lastStart, lastLength));
        pos = lastStart + lastLength;
        k += 2;
        continue;
      }
    }
    // A reference into another workbook: "[1]Sheet1!A1" (a prefix, then the reference) or
    // "'[1]My sheet'!A1" (the prefix inside the sheet's name).
    auto isReference = [](const TFormulaToken& AToken) {
      return AToken.Kind == ftCellRef || AToken.Kind == ftRangeRef || AToken.Kind == ftSheetRef;
    };
    const bool prefix = braces == 0 && t.Kind == ftTableRef && ExternalBookNumber(raw) > 0;
    // A name or function of another workbook ("[1]!Rate", "[1]!LUCANET(...)"): "'iri'#Rate".
    if (prefix && start + length < text.size() && text[start + length] == u'!') {
      size_t j = k + 1;
      while (j < tokens.size() && tokens[j].StartIndex <= static_cast<int32_t>(start + length)) ++j;
      const bool named = j < tokens.size() && tokens[j].Kind == ftFunction && tokens[j].SheetName.empty() &&
                         tokens[j].StartIndex == static_cast<int32_t>(start + length + 1) &&
                         static_cast<size_t>(tokens[j].StartIndex) + static_cast<size_t>(tokens[j].Length) <= text.size();
      const std::u16string iri = named && AExternal ? AExternal(ExternalBookNumber(raw)) : std::u16string();
      if (iri.empty()) {
        if (AUnresolved) *AUnresolved = true;
      } else {
        const size_t nameStart = static_cast<size_t>(tokens[j].StartIndex);
        pos = nameStart + static_cast<size_t>(tokens[j].Length);
        out += ExternalNameToOds(iri, TrimBlanks(std::u16string_view(text).substr(nameStart, pos - nameStart)));
        k = j;
        continue;
      }
    }
    const bool inName = braces == 0 && isReference(t) && t.SheetName.starts_with(u"[") &&
                        ExternalBookNumber(std::u16string_view(t.SheetName).substr(0, t.SheetName.find(u']') + 1)) > 0;
    if (prefix || inName) {
      const TFormulaToken* ref = &t;
      if (prefix && k + 1 < tokens.size() && isReference(tokens[k + 1]) && !tokens[k + 1].SheetName.empty() &&
          tokens[k + 1].StartIndex == static_cast<int32_t>(start + length))
        ref = &tokens[k + 1];
      const size_t close = inName ? t.SheetName.find(u']') : 0;
      const int32_t book =
          inName ? ExternalBookNumber(std::u16string_view(t.SheetName).substr(0, close + 1)) : ExternalBookNumber(raw);
      const bool located = inName || ref != &t;  // a prefix with no reference after it names no cells
      const std::u16string iri = located && AExternal ? AExternal(book) : std::u16string();
      const size_t refStart = static_cast<size_t>(ref->StartIndex), refLength = static_cast<size_t>(ref->Length);
      if (iri.empty() || refStart + refLength > text.size()) {
        if (AUnresolved) *AUnresolved = true;
      } else {
        const std::u16string_view sheet =
            inName ? std::u16string_view(t.SheetName).substr(close + 1) : std::u16string_view(ref->SheetName);
        out += ExternalReferenceToOds(iri, sheet, std::u16string_view(text).substr(refStart, refLength));
        pos = refStart + refLength;
        if (ref != &t) ++k;
        continue;
      }
    }
    switch (t.Kind) {
      case ftCellRef:
      case ftRangeRef:
      case ftSheetRef: out += braces > 0 ? std::u16string(raw) : ReferenceToOds(raw); break;
      case ftComma: out += u';'; break;
      case ftOperator:
        // Implicit intersection is what a reference means in OpenFormula anyway.
        if (raw != u"@") out += raw;
        break;
      case ftSemicolon: out += braces > 0 ? u"|" : u";"; break;
      case ftFunction:
        if (!t.SheetName.empty()) {
          // A name of a sheet ("Defines!Rate"): "$Defines.Rate".
          out += u"$" + OdsSheetPart(t.SheetName) + u"." + std::u16string(raw.substr(raw.rfind(u'!') + 1));
        } else if (const std::u16string_view name = OdsFunctionName(t.Text);
                   k + 1 < tokens.size() && tokens[k + 1].Kind == ftLParen && name != t.Text) {
          // A call, as OpenFormula names the function (the blanks before "(" kept).
          out += name;
          out += raw.substr(std::min(raw.size(), t.Text.size()));
        } else {
          out += raw;
        }
        break;
      case ftLBrace:
        ++braces;
        out += raw;
        break;
      case ftRBrace:
        if (braces > 0) --braces;
        out += raw;
        break;
      default: out += raw;
    }
    pos = start + length;
  }
  if (pos < text.size()) out.append(text, pos);
  return out;
}

std::u16string OdsRangeAddress(std::u16string_view ASheet, const TCellRange& ARange, bool AAbsolute) {
  const TCellRange r = ARange.Normalize();
  auto cell = [&](int32_t c, int32_t row) {
    std::u16string col = ColToLetters(c);
    return AAbsolute ? u"$" + col + u"$" + IntToText(row) : col + IntToText(row);
  };
  std::u16string out;
  if (!ASheet.empty()) out += (AAbsolute ? u"$" : u"") + OdsSheetPart(ASheet);
  out += u"." + cell(r.StartCol, r.StartRow);
  if (r.EndCol != r.StartCol || r.EndRow != r.StartRow) {
    out += u":";
    if (!ASheet.empty()) out += (AAbsolute ? u"$" : u"") + OdsSheetPart(ASheet);
    out += u"." + cell(r.EndCol, r.EndRow);
  }
  return out;
}

}  // namespace Quadrivon
