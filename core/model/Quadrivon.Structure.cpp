#include "Quadrivon.Structure.hpp"

#include <algorithm>
#include <limits>

#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Model.Internal.hpp"
#include "Quadrivon.NameOffset.hpp"
#include "Quadrivon.NameRules.hpp"

namespace Quadrivon {

namespace {
// Index arithmetic runs in 64 bits; results outside the 32-bit range (only from absurd
// arguments) saturate instead of wrapping, so they still fail every bounds check.
int32_t Saturate(int64_t AValue) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(AValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
}  // namespace

int32_t ShiftIndex(int32_t AIndex, int32_t AAt, int32_t ADelta, bool& ADeleted) noexcept {
  ADeleted = false;
  if (ADelta == 0 || AIndex < AAt) return AIndex;
  if (ADelta > 0) return Saturate(static_cast<int64_t>(AIndex) + ADelta);
  const int64_t last = static_cast<int64_t>(AAt) - ADelta - 1;
  if (AIndex <= last) {
    ADeleted = true;
    return 0;
  }
  return Saturate(static_cast<int64_t>(AIndex) + ADelta);
}

bool NormalizeMoveDest(int32_t AStart, int32_t ACount, int32_t ADestBefore, int32_t& AFinalStart) noexcept {
  AFinalStart = AStart;
  if (AStart < 1 || ACount < 1 || ADestBefore < 1) return false;
  const int64_t end = static_cast<int64_t>(AStart) + ACount;
  if (AStart < ADestBefore && ADestBefore <= end) return false;
  AFinalStart = ADestBefore > end ? ADestBefore - ACount : ADestBefore;
  return AFinalStart != AStart;
}

int32_t MoveIndex(int32_t AIndex, int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept {
  const int64_t last = static_cast<int64_t>(AStart) + ACount - 1;
  const int64_t index = AIndex;
  if (index >= AStart && index <= last) return Saturate(AFinalStart + (index - AStart));
  if (AFinalStart < AStart && index >= AFinalStart && index < AStart) return Saturate(index + ACount);
  if (AFinalStart >= AStart && index > last && index < static_cast<int64_t>(AFinalStart) + ACount)
    return Saturate(index - ACount);
  return AIndex;
}

namespace {
// The first and last index of a normalized range on one axis.
int32_t& Lo(TCellRange& R, TShiftAxis A) { return A == saRows ? R.StartRow : R.StartCol; }
int32_t& Hi(TCellRange& R, TShiftAxis A) { return A == saRows ? R.EndRow : R.EndCol; }
}  // namespace

TCellRange AdjustRange(const TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta,
                       bool& ARemoved) noexcept {
  ARemoved = false;
  TCellRange r = ARange.Normalize();
  if (ADelta == 0) return r;
  int64_t lo = Lo(r, AAxis), hi = Hi(r, AAxis);
  bool removed = false;
  if (ADelta > 0) {
    if (hi < AAt) return r;
    if (lo >= AAt) {
      lo += ADelta;
      hi += ADelta;
    } else {
      hi += ADelta;
    }
  } else {
    const int64_t last = static_cast<int64_t>(AAt) - ADelta - 1;
    if (hi < AAt) return r;
    if (lo > last) {
      lo += ADelta;
      hi += ADelta;
    } else if (lo >= AAt && hi <= last) {
      removed = true;
    } else if (lo >= AAt) {
      lo = AAt;
      hi += ADelta;
    } else if (hi <= last) {
      hi = AAt - 1;
    } else {
      hi += ADelta;
    }
  }
  if (removed || lo > hi) {
    ARemoved = true;
    return r;
  }
  Lo(r, AAxis) = Saturate(lo);
  Hi(r, AAxis) = Saturate(hi);
  return r;
}

TCellRange AdjustRangeForMove(const TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                              int32_t AFinalStart) noexcept {
  TCellRange r = ARange.Normalize();
  if (ACount < 1 || AFinalStart == AStart) return r;
  int32_t a = MoveIndex(Lo(r, AAxis), AStart, ACount, AFinalStart);
  int32_t b = MoveIndex(Hi(r, AAxis), AStart, ACount, AFinalStart);
  Lo(r, AAxis) = std::min(a, b);
  Hi(r, AAxis) = std::max(a, b);
  return r;
}

// ---- Sheet names in reference texts ----

bool SplitSheetRefText(std::u16string_view AText, std::u16string& ASheet, std::u16string& AFirst,
                       std::u16string& ASecond) {
  ASheet.clear();
  AFirst.clear();
  ASecond.clear();
  const std::size_t bang = AText.find(u'!');
  if (bang == std::u16string_view::npos) return false;
  std::u16string_view sheet = AText.substr(0, bang);
  if (sheet.size() >= 2 && sheet.front() == u'\'' && sheet.back() == u'\'') {
    sheet = sheet.substr(1, sheet.size() - 2);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      ASheet += sheet[i];
      if (sheet[i] == u'\'' && i + 1 < sheet.size() && sheet[i + 1] == u'\'') ++i;
    }
  } else {
    ASheet.assign(sheet);
  }
  const std::u16string_view rest = AText.substr(bang + 1);
  const std::size_t colon = rest.find(u':');
  AFirst.assign(rest.substr(0, colon));
  if (colon != std::u16string_view::npos) ASecond.assign(rest.substr(colon + 1));
  return !AFirst.empty();
}

namespace {

// A bare sheet name that reads as a cell ("AB12") or in R1C1 form ("R2C3", "R", "C7") would be
// taken for a reference, so it needs quotes.
bool LooksLikeCellReference(std::u16string_view AName) {
  auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
  auto digits = [](std::u16string_view s, size_t& i) {
    size_t start = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
    return i - start;
  };
  size_t i = 0;
  while (i < AName.size() && upper(AName[i]) >= u'A' && upper(AName[i]) <= u'Z') ++i;
  if (i >= 1 && i <= 3 && i < AName.size()) {
    const std::u16string_view letters = AName.substr(0, i);
    size_t j = i;
    if (digits(AName, j) > 0 && j == AName.size() && j - i <= 7) {
      int64_t row = 0;
      for (char16_t c : AName.substr(i)) row = row * 10 + (c - u'0');
      int32_t col = 0;
      for (char16_t c : letters) col = col * 26 + (upper(c) - u'A' + 1);
      if (col <= MaxColumns && row >= 1 && row <= MaxRows) return true;
    }
  }
  // R1C1: R[n]C[n], R[n], C[n]
  i = 0;
  if (i < AName.size() && upper(AName[i]) == u'R') {
    ++i;
    digits(AName, i);
    if (i == AName.size()) return true;
  } else {
    i = 0;
  }
  if (i < AName.size() && upper(AName[i]) == u'C') {
    ++i;
    digits(AName, i);
    return i == AName.size();
  }
  return false;
}

// The name in single quotes, quotes inside doubled.
std::u16string QuotedSheetText(std::u16string_view AName) {
  std::u16string s = u"'";
  for (char16_t c : AName) {
    if (c == u'\'') s += u'\'';
    s += c;
  }
  s += u'\'';
  return s;
}

}  // namespace

std::u16string QuoteSheetNameIfNeeded(std::u16string_view ASheetName) {
  auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  bool bare = ASheetName.empty() || isLetter(ASheetName.front());
  for (char16_t c : ASheetName) bare = bare && (isLetter(c) || (c >= u'0' && c <= u'9'));
  if (bare && !LooksLikeCellReference(ASheetName)) return std::u16string(ASheetName);
  return QuotedSheetText(ASheetName);
}

// ---- Formula rewriting ----

namespace {

// One end of a reference as written: a cell (B$7), a whole column ($C) or a whole row (5).
struct TRefPart {
  int32_t Col = 0;  // 0 when the part names no column
  int32_t Row = 0;  // 0 when the part names no row
  bool ColAbs = false;
  bool RowAbs = false;
};

// "$" before the letters marks the column absolute, "$" between letters and digits the row;
// a part without letters takes either "$" for its row.
bool ReadRefPart(std::u16string_view AText, TRefPart& APart) noexcept {
  APart = {};
  std::size_t i = 0;
  const std::size_t n = AText.size();
  const bool dollarFirst = i < n && AText[i] == u'$';
  if (dollarFirst) ++i;
  const std::size_t letterStart = i;
  while (i < n && IsAsciiLetter(AText[i])) ++i;
  const std::size_t letters = i - letterStart;
  const bool dollarMid = i < n && AText[i] == u'$';
  if (dollarMid) ++i;
  const std::size_t digitStart = i;
  while (i < n && IsAsciiDigit(AText[i])) ++i;
  const std::size_t digits = i - digitStart;
  if (i != n || (letters == 0 && digits == 0)) return false;
  if (letters > 0) {
    APart.Col = LettersToCol(AText.substr(letterStart, letters));
    if (APart.Col == 0) return false;
    APart.ColAbs = dollarFirst || (digits == 0 && dollarMid);
  }
  if (digits > 0) {
    APart.Row = WholeRowOf(AText.substr(digitStart, digits));
    if (APart.Row == 0) return false;
    APart.RowAbs = letters > 0 ? dollarMid : (dollarFirst || dollarMid);
  }
  return true;
}

void AppendRefPart(std::u16string& AOut, const TRefPart& APart) {
  if (APart.Col > 0) {
    if (APart.ColAbs) AOut += u'$';
    AOut += ColToLetters(APart.Col);
  }
  if (APart.Row > 0) {
    if (APart.RowAbs) AOut += u'$';
    AOut += IntToText(APart.Row);
  }
}

// Length of the sheet prefix ("Sheet1!", "'My Sheet'!", "Sheet1.") of a reference's text.
std::size_t SheetPrefixLength(std::u16string_view ASpan, const TFormulaToken& AToken) noexcept {
  std::size_t i = 0;
  const std::size_t n = ASpan.size();
  if (n >= 2 && ASpan[0] == u'$' && ASpan[1] == u'\'') i = 1;
  if (i < n && ASpan[i] == u'\'') {
    for (++i; i < n; ++i) {
      if (ASpan[i] != u'\'') continue;
      if (i + 1 < n && ASpan[i + 1] == u'\'') {
        ++i;
      } else {
        ++i;
        break;
      }
    }
    return i < n && (ASpan[i] == u'!' || ASpan[i] == u'.') ? i + 1 : 0;
  }
  if (AToken.SheetName.empty()) return 0;
  const std::size_t sep = ASpan.find_first_of(u"!.");
  return sep == std::u16string_view::npos ? 0 : sep + 1;
}

// The reference text split into its pieces: prefix, first part, what joins the parts
// (":" with any spaces around it), second part.
struct TRefPieces {
  std::u16string_view Prefix, First, Joint, Second;
};

TRefPieces SplitReference(std::u16string_view ASpan, const TFormulaToken& AToken) {
  TRefPieces p;
  const std::size_t prefix = SheetPrefixLength(ASpan, AToken);
  p.Prefix = ASpan.substr(0, prefix);
  std::u16string_view body = ASpan.substr(prefix);
  p.First = body;
  if (AToken.Kind != ftRangeRef) return p;
  const std::size_t colon = body.find(u':');
  if (colon == std::u16string_view::npos) return p;
  std::size_t firstEnd = colon, secondStart = colon + 1;
  while (firstEnd > 0 && body[firstEnd - 1] == u' ') --firstEnd;
  while (secondStart < body.size() && body[secondStart] == u' ') ++secondStart;
  p.First = body.substr(0, firstEnd);
  p.Joint = body.substr(firstEnd, secondStart - firstEnd);
  p.Second = body.substr(secondStart);
  return p;
}

bool SameRefPart(const TRefPart& A, const TRefPart& B) noexcept { return A.Col == B.Col && A.Row == B.Row; }

// Rewrites one reference through AMap (which changes a part in place and returns false when
// the part is lost). Returns false when the reference stays as written; otherwise AOut holds
// its new text: the prefix and the joint as written with both parts written anew, or "#REF!".
template <class TMap, class TRangeMap>
bool RewriteReference(std::u16string_view ASpan, const TFormulaToken& AToken, const TMap& AMap,
                      const TRangeMap& ARangeMap, std::u16string& AOut) {
  const TRefPieces pieces = SplitReference(ASpan, AToken);
  const bool isRange = AToken.Kind == ftRangeRef;
  TRefPart first, second;
  if (!ReadRefPart(pieces.First, first)) first = {AToken.Col, AToken.Row, false, false};
  if (isRange && !ReadRefPart(pieces.Second, second)) second = {AToken.Col2, AToken.Row2, false, false};
  TRefPart newFirst = first, newSecond = second;
  if (isRange ? !ARangeMap(newFirst, newSecond) : !AMap(newFirst)) {
    AOut = u"#REF!";
    return true;
  }
  if (SameRefPart(first, newFirst) && (!isRange || SameRefPart(second, newSecond))) return false;
  AOut.assign(pieces.Prefix);
  AppendRefPart(AOut, newFirst);
  if (isRange) {
    AOut.append(pieces.Joint.empty() ? std::u16string_view(u":") : pieces.Joint);
    AppendRefPart(AOut, newSecond);
  }
  return true;
}

bool IsReferenceToken(TFormulaTokenKind AKind) noexcept {
  return AKind == ftCellRef || AKind == ftRangeRef || AKind == ftSheetRef;
}

// One pass of the tokenizer; text between and around rewritten references is copied as
// written. AAffected picks the references to rewrite, AMap changes their parts.
template <class TAffected, class TMap, class TRangeMap>
std::u16string RewriteReferences(std::u16string_view AFormula, const TAffected& AAffected, const TMap& AMap,
                                 const TRangeMap& ARangeMap, bool& AChanged) {
  AChanged = false;
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  std::u16string out, reference;
  std::size_t copied = 0;
  for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd; t = tokenizer.NextToken()) {
    if (!IsReferenceToken(t.Kind) || !AAffected(t)) continue;
    const std::size_t start = static_cast<std::size_t>(t.StartIndex);
    const std::u16string_view span = AFormula.substr(start, static_cast<std::size_t>(t.Length));
    if (!RewriteReference(span, t, AMap, ARangeMap, reference)) continue;
    if (!AChanged) out.reserve(AFormula.size() + 16);
    out.append(AFormula.substr(copied, start - copied));
    out += reference;
    copied = start + span.size();
    AChanged = true;
  }
  if (!AChanged) return std::u16string(AFormula);
  out.append(AFormula.substr(copied));
  return out;
}

// Changes the index a part names on AAxis through AIndexMap; parts without that axis (a
// whole column on the row axis, a whole row on the column axis) stay.
template <class TIndexMap>
auto AxisMap(TShiftAxis AAxis, const TIndexMap& AIndexMap) {
  return [AAxis, &AIndexMap](TRefPart& APart) -> bool {
    int32_t& index = AAxis == saRows ? APart.Row : APart.Col;
    if (index == 0) return true;
    const int32_t limit = AAxis == saRows ? MaxRows : MaxColumns;
    bool lost = false;
    index = AIndexMap(index, lost);
    return !lost && index >= 1 && index <= limit;
  };
}

// Maps both ends of a range through the same part map: the range is lost when either end is.
template <class TMap>
auto EachEnd(const TMap& AMap) {
  return [&AMap](TRefPart& AFirst, TRefPart& ASecond) { return AMap(AFirst) && AMap(ASecond); };
}

// Inserts and deletes treat a range as a whole, as the range rule does: deleting rows at one
// end shrinks it (=SUM(A1:A10) without rows 1 and 2 is =SUM(A1:A8)); only a range deleted
// entirely, or pushed past the sheet's last row or column, becomes "#REF!".
template <class TMap>
auto ShiftRangeEnds(TShiftAxis AAxis, int32_t AAt, int32_t ADelta, const TMap& APartMap) {
  return [=, &APartMap](TRefPart& AFirst, TRefPart& ASecond) -> bool {
    int32_t& a = AAxis == saRows ? AFirst.Row : AFirst.Col;
    int32_t& b = AAxis == saRows ? ASecond.Row : ASecond.Col;
    if (a == 0 || b == 0) return APartMap(AFirst) && APartMap(ASecond);
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    TCellRange span = AAxis == saRows ? TCellRange{1, lo, 1, hi} : TCellRange{lo, 1, hi, 1};
    bool removed = false;
    span = AdjustRange(span, AAxis, AAt, ADelta, removed);
    if (removed) return false;
    const int32_t newLo = AAxis == saRows ? span.StartRow : span.StartCol;
    const int32_t newHi = AAxis == saRows ? span.EndRow : span.EndCol;
    const int32_t limit = AAxis == saRows ? MaxRows : MaxColumns;
    if (newLo < 1 || newHi > limit) return false;
    const bool firstIsLow = a <= b;
    a = firstIsLow ? newLo : newHi;
    b = firstIsLow ? newHi : newLo;
    return true;
  };
}

auto SheetAffected(std::u16string_view ASheetName, bool AIsSameSheet) {
  return [ASheetName, AIsSameSheet](const TFormulaToken& T) {
    return T.SheetName.empty() ? AIsSameSheet : SameSheetName(T.SheetName, ASheetName);
  };
}

}  // namespace

std::u16string AdjustFormula(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                             TShiftAxis AAxis, int32_t AAt, int32_t ADelta, bool& AChanged) {
  AChanged = false;
  if (AFormula.empty() || ADelta == 0) return std::u16string(AFormula);
  auto shift = [AAt, ADelta](int32_t AIndex, bool& ALost) { return ShiftIndex(AIndex, AAt, ADelta, ALost); };
  const auto partMap = AxisMap(AAxis, shift);
  return RewriteReferences(AFormula, SheetAffected(ASheetName, AIsSameSheet), partMap,
                           ShiftRangeEnds(AAxis, AAt, ADelta, partMap), AChanged);
}

std::u16string AdjustFormula(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                             TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  bool changed = false;
  return AdjustFormula(AFormula, ASheetName, AIsSameSheet, AAxis, AAt, ADelta, changed);
}

std::u16string AdjustFormulaForMove(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                                    TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart,
                                    bool& AChanged) {
  AChanged = false;
  if (AFormula.empty() || ACount < 1 || AFinalStart == AStart) return std::u16string(AFormula);
  auto move = [AStart, ACount, AFinalStart](int32_t AIndex, bool&) {
    return MoveIndex(AIndex, AStart, ACount, AFinalStart);
  };
  const auto partMap = AxisMap(AAxis, move);
  return RewriteReferences(AFormula, SheetAffected(ASheetName, AIsSameSheet), partMap, EachEnd(partMap), AChanged);
}

std::u16string AdjustFormulaForMove(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                                    TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  bool changed = false;
  return AdjustFormulaForMove(AFormula, ASheetName, AIsSameSheet, AAxis, AStart, ACount, AFinalStart, changed);
}

std::u16string OffsetSharedFormula(std::u16string_view AFormula, int32_t ADeltaCol, int32_t ADeltaRow, bool& AChanged) {
  AChanged = false;
  if (AFormula.empty() || (ADeltaCol == 0 && ADeltaRow == 0)) return std::u16string(AFormula);
  auto offset = [ADeltaCol, ADeltaRow](TRefPart& APart) {
    const int64_t col = APart.Col > 0 && !APart.ColAbs ? int64_t{APart.Col} + ADeltaCol : APart.Col;
    const int64_t row = APart.Row > 0 && !APart.RowAbs ? int64_t{APart.Row} + ADeltaRow : APart.Row;
    if (APart.Col > 0 && (col < 1 || col > MaxColumns)) return false;
    if (APart.Row > 0 && (row < 1 || row > MaxRows)) return false;
    APart.Col = static_cast<int32_t>(col);
    APart.Row = static_cast<int32_t>(row);
    return true;
  };
  auto everyReference = [](const TFormulaToken&) { return true; };
  return RewriteReferences(AFormula, everyReference, offset, EachEnd(offset), AChanged);
}

std::u16string OffsetSharedFormula(std::u16string_view AFormula, int32_t ADeltaCol, int32_t ADeltaRow) {
  bool changed = false;
  return OffsetSharedFormula(AFormula, ADeltaCol, ADeltaRow, changed);
}

std::u16string OffsetNameFormula(std::u16string_view AFormula, int32_t ADeltaCol, int32_t ADeltaRow) {
  if (AFormula.empty() || (ADeltaCol == 0 && ADeltaRow == 0)) return std::u16string(AFormula);
  auto wrap = [](int64_t AValue, int64_t AEnd) { return static_cast<int32_t>(((AValue - 1) % AEnd + AEnd) % AEnd + 1); };
  auto offset = [&](TRefPart& APart) {
    if (APart.Col > 0 && !APart.ColAbs) APart.Col = wrap(int64_t{APart.Col} + ADeltaCol, MaxColumns);
    if (APart.Row > 0 && !APart.RowAbs) APart.Row = wrap(int64_t{APart.Row} + ADeltaRow, MaxRows);
    return true;
  };
  auto everyReference = [](const TFormulaToken&) { return true; };
  bool changed = false;
  return RewriteReferences(AFormula, everyReference, offset, EachEnd(offset), changed);
}

// ---- Renaming a sheet ----

namespace {

// Sheet names never hold "[" or "]": a name with them belongs to another workbook
// ("'[2]My Sheet'", "'C:\dir\[book.xlsx]Data'").
bool IsOtherWorkbookSheet(std::u16string_view AName) noexcept {
  return AName.find_first_of(u"[]") != std::u16string_view::npos;
}

bool IsBareSheetName(std::u16string_view AName) { return QuoteSheetNameIfNeeded(AName) == AName; }

// A reference to the sheet holds a "!" (or, in the point form, a ".") and the sheet's name up to
// its first apostrophe (which is written doubled), in any ASCII case: most formulas of a large
// workbook are passed over without being read.
bool MayNameSheet(std::u16string_view AFormula, std::u16string_view AName) {
  if (AFormula.find_first_of(u"!.") == std::u16string_view::npos) return false;
  const std::u16string_view head = AName.substr(0, AName.find(u'\''));
  auto same = [](char16_t A, char16_t B) { return AsciiUpper(A) == AsciiUpper(B); };
  return std::search(AFormula.begin(), AFormula.end(), head.begin(), head.end(), same) != AFormula.end();
}

// The text of a formula with some spans replaced, built only once a span is replaced.
class TSpanEditor {
 public:
  explicit TSpanEditor(std::u16string_view AText) : FText(AText) {}
  // Spans come in ascending order and do not overlap.
  void Replace(std::size_t AStart, std::size_t AEnd, std::u16string_view AWith) {
    FOut.append(FText.substr(FCopied, AStart - FCopied));
    FOut.append(AWith);
    FCopied = AEnd;
    FEdited = true;
  }
  // The edited text; AChanged false when it reads as before (a rename of the letter case only
  // may write what is there).
  std::u16string Finish(bool& AChanged) {
    AChanged = false;
    if (!FEdited) return std::u16string(FText);
    FOut.append(FText.substr(FCopied));
    AChanged = FOut != FText;
    return std::move(FOut);
  }

 private:
  std::u16string_view FText;
  std::u16string FOut;
  std::size_t FCopied = 0;
  bool FEdited = false;
};

}  // namespace

std::u16string RenameSheetInFormula(std::u16string_view AFormula, std::u16string_view AOldName,
                                    std::u16string_view ANewName, bool& AChanged) {
  AChanged = false;
  if (AOldName.empty() || AOldName == ANewName || !MayNameSheet(AFormula, AOldName)) return std::u16string(AFormula);
  auto renamed = [&](std::u16string_view AName) { return SameSheetName(AName, AOldName) ? ANewName : AName; };
  TSpanEditor editor(AFormula);
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  TFormulaToken before2, before1;  // the two tokens before the current one
  for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd;
       before2 = std::move(before1), before1 = std::move(t), t = tokenizer.NextToken()) {
    if (t.SheetName.empty() || IsOtherWorkbookSheet(t.SheetName)) continue;
    const std::size_t start = static_cast<std::size_t>(t.StartIndex);
    if (start > 0 && AFormula[start - 1] == u']') continue;  // "[1]Data!A1": another workbook's sheet
    const std::u16string_view span = AFormula.substr(start, static_cast<std::size_t>(t.Length));
    const std::size_t prefix = SheetPrefixLength(span, t);
    if (prefix == 0) continue;
    const char16_t separator = span[prefix - 1];
    // "Name.Part" reads as a sheet and a word, but only a cell or a range after the point makes
    // it a reference.
    if (separator == u'.' && t.Kind != ftSheetRef && t.Kind != ftRangeRef) continue;
    const std::u16string_view lead = span.front() == u'$' ? u"$" : u"";
    const bool quoted = span[lead.size()] == u'\'';
    const std::size_t colon = t.SheetName.find(u':');
    if (quoted && colon != std::u16string::npos) {  // 'Jan:Mar'!A1
      const std::u16string_view first = std::u16string_view(t.SheetName).substr(0, colon);
      const std::u16string_view last = std::u16string_view(t.SheetName).substr(colon + 1);
      if (!SameSheetName(first, AOldName) && !SameSheetName(last, AOldName)) continue;
      const std::u16string_view newFirst = renamed(first), newLast = renamed(last);
      std::u16string inner(newFirst);
      inner += u':';
      inner += newLast;
      if (!IsBareSheetName(newFirst) || !IsBareSheetName(newLast)) inner = QuotedSheetText(inner);
      editor.Replace(start, start + prefix, std::u16string(lead) + inner + separator);
      continue;
    }
    // Jan:Mar!A1 (or Jan:'Mar'!A1): the first sheet is the bare name before the ":", as the
    // evaluator reads it.
    if (before1.Kind == ftColon && before2.Kind == ftFunction) {
      const std::size_t firstStart = static_cast<std::size_t>(before2.StartIndex);
      const std::u16string_view first = AFormula.substr(firstStart, static_cast<std::size_t>(before2.Length));
      const std::u16string_view last = t.SheetName;
      const bool firstHit = SameSheetName(first, AOldName), lastHit = SameSheetName(last, AOldName);
      if (!firstHit && !lastHit) continue;
      const std::u16string_view newFirst = renamed(first), newLast = renamed(last);
      if (IsBareSheetName(newFirst) && IsBareSheetName(newLast)) {
        if (firstHit) editor.Replace(firstStart, firstStart + first.size(), newFirst);
        if (lastHit) editor.Replace(start, start + prefix, std::u16string(lead) + std::u16string(newLast) + separator);
      } else {
        std::u16string inner(newFirst);
        inner += u':';
        inner += newLast;
        editor.Replace(firstStart, start + prefix, QuotedSheetText(inner) + separator);
      }
      continue;
    }
    if (!SameSheetName(t.SheetName, AOldName)) continue;
    editor.Replace(start, start + prefix, std::u16string(lead) + QuoteSheetNameIfNeeded(ANewName) + separator);
  }
  return editor.Finish(AChanged);
}

namespace {

// A character that files put in names though no formula reads it as part of one ("²" in "m²",
// "×" in "a×b"): outside ASCII, no name character, and no space.
bool IsStrayNameChar(char16_t C) noexcept {
  if (C < 0x80 || IsNameCharOutsideAscii(C)) return false;
  return !(C == 0xA0 || C == 0x3000 || (C >= 0x2000 && C <= 0x200B) || C == 0x2028 || C == 0x2029 || C == 0xFEFF);
}

bool IsAsciiNameChar(char16_t C) noexcept {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'_' ||
         C == u'.' || C == u'?' || C == u'\\';
}

// The end of a name written with stray characters from AEnd on ("m" of "m²*2" goes on to "²");
// AEnd itself when none follows.
std::size_t StrayNameEnd(std::u16string_view AFormula, std::size_t AEnd) noexcept {
  if (AEnd >= AFormula.size() || !IsStrayNameChar(AFormula[AEnd])) return AEnd;
  std::size_t end = AEnd;
  while (end < AFormula.size() && (IsStrayNameChar(AFormula[end]) || IsAsciiNameChar(AFormula[end]) ||
                                   IsNameCharOutsideAscii(AFormula[end])))
    ++end;
  return end;
}

}  // namespace

std::u16string RenameNamesInFormula(std::u16string_view AFormula, const TDefinedNameRenamer& ANewName, bool& AChanged) {
  TSpanEditor editor(AFormula);
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  TFormulaToken t = tokenizer.NextToken();
  std::size_t skipTo = 0;  // the end of a name read with stray characters
  while (t.Kind != ftEnd) {
    TFormulaToken next = tokenizer.NextToken();
    const std::size_t start = static_cast<std::size_t>(t.StartIndex);
    std::size_t length = static_cast<std::size_t>(t.Length);
    if (start < skipTo) {
      t = std::move(next);
      continue;
    }
    // A name a loaded file spelt with characters no formula reads ("m²"): the whole spelling.
    bool stray = false;
    if (t.Kind == ftFunction && start + length <= AFormula.size()) {
      const std::size_t end = StrayNameEnd(AFormula, start + length);
      if (end > start + length) {
        length = end - start;
        skipTo = end;
        stray = true;
      }
    }
    // "[1]!Rate" reads as a table reference, an error and a name: a name of another workbook.
    const bool bare = t.Kind == ftFunction && (stray || next.Kind != ftLParen) && start + length <= AFormula.size() &&
                      !(start > 0 && AFormula[start - 1] == u'!');
    if (bare) {
      const std::u16string_view span = AFormula.substr(start, length);
      std::size_t prefix = SheetPrefixLength(span, t);
      if (prefix > 0 && span[prefix - 1] != u'!') prefix = 0;  // "Tax.Rate": one dotted name
      const std::u16string_view sheet = prefix > 0 ? std::u16string_view(t.SheetName) : std::u16string_view();
      const bool otherBook = IsOtherWorkbookSheet(sheet) || (start > 0 && AFormula[start - 1] == u']');
      if (!otherBook)
        if (const std::u16string* name = ANewName(sheet, span.substr(prefix)))
          editor.Replace(start + prefix, start + length, *name);
    }
    t = std::move(next);
  }
  return editor.Finish(AChanged);
}

namespace {

// The end of the start tag that begins at APos ("<"): the index of its ">", quoted attribute
// values skipped; npos when it does not end.
std::size_t StartTagEnd(std::string_view AXml, std::size_t APos) noexcept {
  char quote = 0;
  for (std::size_t i = APos + 1; i < AXml.size(); ++i) {
    const char c = AXml[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

bool IsXmlSpace(char C) noexcept { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }
bool IsXmlTagNameEnd(char C) noexcept { return IsXmlSpace(C) || C == '>' || C == '/'; }

std::string_view LocalPart(std::string_view AName) noexcept {
  const std::size_t colon = AName.rfind(':');
  return colon == std::string_view::npos ? AName : AName.substr(colon + 1);
}

// Formulas of rules, sparklines and charts, and the cell links and ranges of legacy form controls.
bool IsFormulaElement(std::string_view ALocal) noexcept {
  return ALocal == "f" || ALocal == "formula" || ALocal == "FmlaLink" || ALocal == "FmlaRange" ||
         ALocal == "FmlaTxbx" || ALocal == "FmlaGroup" || ALocal == "FmlaPict";
}

// The cell links and ranges of form controls' properties, and a conditional format threshold's
// value (a number, or a formula).
bool IsFormulaAttribute(std::string_view AElementLocal, std::string_view ALocal) noexcept {
  return ALocal == "fmlaLink" || ALocal == "fmlaRange" || ALocal == "fmlaTxbx" || ALocal == "fmlaGroup" ||
         ALocal == "fmlaPict" || (AElementLocal == "cfvo" && ALocal == "val");
}

// The escaped XML text ARaw rewritten, escaped again for a place delimited by AQuote (0 in
// element text); false when it stays (also when it holds references the scanner does not know).
bool RewriteEscaped(std::string_view ARaw, char AQuote, const TFormulaRewriter& ARewrite, std::string& AOut) {
  std::string decoded;
  if (ARaw.find('<') != std::string_view::npos || !TXmlScanner::DecodeKnownReferences(ARaw, decoded)) return false;
  bool changed = false;
  const std::u16string formula = ARewrite(Utf8ToUtf16(decoded), changed);
  if (!changed) return false;
  std::string escaped;
  AppendXmlEscaped(escaped, formula, xemPlain);
  AOut.clear();
  for (char c : escaped) {
    if (c == '\'' && AQuote == '\'') AOut += "&apos;";
    else AOut += c;
  }
  return true;
}

}  // namespace

std::string RenameSheetInKeptXml(std::string_view AXml, std::u16string_view AOldName, std::u16string_view ANewName,
                                 bool& AChanged) {
  return RewriteFormulasInKeptXml(
      AXml,
      [&](std::u16string_view AFormula, bool& AFormulaChanged) {
        return RenameSheetInFormula(AFormula, AOldName, ANewName, AFormulaChanged);
      },
      AChanged);
}

std::string RewriteFormulasInKeptXml(std::string_view AXml, const TFormulaRewriter& ARewrite, bool& AChanged) {
  AChanged = false;
  std::string out, rewritten;
  std::size_t copied = 0;
  auto replace = [&](std::size_t AStart, std::size_t AEnd) {
    out.append(AXml.substr(copied, AStart - copied));
    out += rewritten;
    copied = AEnd;
    AChanged = true;
  };
  for (std::size_t pos = AXml.find('<'); pos != std::string_view::npos; pos = AXml.find('<', pos)) {
    std::size_t i = pos + 1;
    while (i < AXml.size() && !IsXmlTagNameEnd(AXml[i])) ++i;
    const std::string_view name = AXml.substr(pos + 1, i - pos - 1);
    const std::size_t tagEnd = StartTagEnd(AXml, pos);
    if (tagEnd == std::string_view::npos) break;
    pos = tagEnd + 1;
    if (name.empty() || name.front() == '/' || name.front() == '!' || name.front() == '?') continue;
    // The attributes: name, "=", a quoted value.
    while (i < tagEnd) {
      while (i < tagEnd && (IsXmlSpace(AXml[i]) || AXml[i] == '/')) ++i;
      const std::size_t nameStart = i;
      while (i < tagEnd && AXml[i] != '=' && !IsXmlSpace(AXml[i])) ++i;
      const std::string_view attribute = AXml.substr(nameStart, i - nameStart);
      while (i < tagEnd && (IsXmlSpace(AXml[i]) || AXml[i] == '=')) ++i;
      if (i >= tagEnd || (AXml[i] != '"' && AXml[i] != '\'')) break;
      const char quote = AXml[i];
      const std::size_t valueStart = i + 1;
      const std::size_t valueEnd = AXml.find(quote, valueStart);
      if (valueEnd == std::string_view::npos || valueEnd > tagEnd) break;
      i = valueEnd + 1;
      if (IsFormulaAttribute(LocalPart(name), LocalPart(attribute)) &&
          RewriteEscaped(AXml.substr(valueStart, valueEnd - valueStart), quote, ARewrite, rewritten))
        replace(valueStart, valueEnd);
    }
    if (!IsFormulaElement(LocalPart(name)) || AXml[tagEnd - 1] == '/') continue;
    const std::size_t textEnd = AXml.find("</" + std::string(name) + ">", pos);
    if (textEnd == std::string_view::npos) continue;
    if (RewriteEscaped(AXml.substr(pos, textEnd - pos), 0, ARewrite, rewritten)) replace(pos, textEnd);
    pos = textEnd;
  }
  if (!AChanged) return std::string(AXml);
  out.append(AXml.substr(copied));
  return out;
}

}  // namespace Quadrivon
