// QUERY: tokenizer, recursive-descent parser and evaluation over a block.

#include "Quadrivon.Formula.Query.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {


// A result (or data block) larger than this is "#NUM!" before anything is built.
constexpr int64_t MaxQueryCells = int64_t{1} << 22;

// ---- tokens ----

enum TTokKind : uint8_t {
  // The default kind of a token, so it stands for the end of the text and also for input the
  // tokenizer could not read. The parser treats both alike.
  tkEof,
  tkIdent,
  tkNumber,
  tkString,
  tkStar,
  tkComma,
  tkLParen,
  tkRParen,
  tkEQ,
  tkNE,
  tkLT,
  tkGT,
  tkLE,
  tkGE
};

// Text holds an identifier as written, a string without its quotes, or a number's characters
// without a leading plus; punctuation leaves it empty. Number means something only when Kind is
// tkNumber.
struct TToken {
  TTokKind Kind = tkEof;
  std::u16string Text;
  double Number = 0.0;
};

// Letters beyond ASCII count as letters, so headers in any script can be named.
bool IsIdentStart(char16_t C) noexcept {
  // The test works on UTF-16 units, and both halves of a surrogate pair lie above 0x7F, so a
  // letter outside the basic plane stays inside one identifier.
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_' || C > 0x7F;
}
// Digits count only after the first character: "Col3" is one identifier, while "3Col" reads as the
// number 3 followed by the identifier "Col".
bool IsIdentPart(char16_t C) noexcept { return IsIdentStart(C) || IsAsciiDigit(C); }

// Gives the parser one token of lookahead: Cur is the token not yet consumed, and Next replaces
// it. The text is held as a view, so it must outlive the tokenizer.
class TTokenizer {
 public:
  // Reads the first token at once, so Cur is valid before any call of Next.
  explicit TTokenizer(std::u16string_view AText) : S(AText) { Next(); }
  const TToken& Cur() const noexcept { return FCur; }

  void Next() {
    // Starting from a fresh token makes every return below that sets no kind yield tkEof, and
    // drops the text and number of the previous token.
    FCur = TToken();
    while (Pos < S.size() && S[Pos] <= u' ') ++Pos;
    if (Pos >= S.size()) return;
    const char16_t c = S[Pos];
    // At the last character this is a zero, which matches none of the second characters tested
    // below, so those tests need no bounds check of their own.
    const char16_t after = Pos + 1 < S.size() ? S[Pos + 1] : u'\0';
    switch (c) {
      case u',': Single(tkComma); return;
      case u'*': Single(tkStar); return;
      case u'(': Single(tkLParen); return;
      case u')': Single(tkRParen); return;
      case u'=': Single(tkEQ); return;
      case u'<':
        if (after == u'>') Double(tkNE);
        else if (after == u'=') Double(tkLE);
        else Single(tkLT);
        return;
      case u'>':
        if (after == u'=') Double(tkGE);
        else Single(tkGT);
        return;
      case u'!':
        if (after == u'=') Double(tkNE);
        else ++Pos;  // a lone "!" ends the query
        return;
      case u'\'': ReadString(); return;
      default: break;
    }
    // A sign belongs to a number only when a digit or a dot follows directly: "A>-5" gives A, tkGT
    // and -5. There is no arithmetic in the language, so a sign has no other use.
    if (IsAsciiDigit(c) || c == u'.' || ((c == u'+' || c == u'-') && (IsAsciiDigit(after) || after == u'.'))) {
      ReadNumber();
      return;
    }
    if (IsIdentStart(c)) {
      const std::size_t start = Pos;
      while (Pos < S.size() && IsIdentPart(S[Pos])) ++Pos;
      FCur.Kind = tkIdent;
      FCur.Text.assign(S.substr(start, Pos - start));
      return;
    }
    ++Pos;  // any other character reads as the end of the query
  }

 private:
  void Single(TTokKind AKind) {
    FCur.Kind = AKind;
    ++Pos;
  }
  void Double(TTokKind AKind) {
    FCur.Kind = AKind;
    // The caller has already matched the second character through "after", so the position cannot
    // pass the end of the text.
    Pos += 2;
  }
  // Up to the next single quote; two quotes in a row are one; an open string ends with the text.
  void ReadString() {
    // The kind is set before any character is read, so '' gives a string token with empty text and
    // not the end of the query. The text 'it''s' reads as it's.
    FCur.Kind = tkString;
    ++Pos;
    while (Pos < S.size()) {
      const char16_t c = S[Pos++];
      if (c != u'\'') {
        FCur.Text += c;
      } else if (Pos < S.size() && S[Pos] == u'\'') {
        FCur.Text += u'\'';
        ++Pos;
      } else {
        return;
      }
    }
  }
  void ReadNumber() {
    const std::size_t start = Pos;
    // The loop below takes digits and dots in any mixture and leaves it to the conversion to
    // reject a bad one. Exponents are not part of it: "1E5" reads as the number 1 and then the
    // identifier "E5".
    if (S[Pos] == u'+' || S[Pos] == u'-') ++Pos;
    while (Pos < S.size() && (IsAsciiDigit(S[Pos]) || S[Pos] == u'.')) ++Pos;
    std::u16string text(S.substr(start, Pos - start));
    if (!text.empty() && text[0] == u'+') text.erase(0, 1);
    double value = 0.0;
    // Kind is still tkEof here, as it is set only once the conversion has given a finite value.
    if (!TryParseDouble(text, value) || !std::isfinite(value)) return;  // "1.2.3" ends the query
    FCur.Kind = tkNumber;
    FCur.Text = std::move(text);
    FCur.Number = value;
  }

  std::u16string_view S;
  std::size_t Pos = 0;
  TToken FCur;
};

// ---- parser ----

constexpr std::array<std::u16string_view, 20> ReservedWords = {
    u"SELECT", u"WHERE", u"ORDER", u"BY",  u"ASC",   u"DESC", u"LIMIT", u"OFFSET", u"GROUP", u"AND",
    u"OR",     u"LABEL", u"SUM",   u"AVG", u"COUNT", u"MIN",  u"MAX",   u"AS",     u"TRUE",  u"FALSE"};

// Expects upper-case text, as the comparisons are exact; callers convert first. akNone means the
// word is no aggregate.
TAggKind AggregateOf(std::u16string_view AUpper) noexcept {
  if (AUpper == u"SUM") return akSum;
  if (AUpper == u"AVG") return akAvg;
  if (AUpper == u"COUNT") return akCount;
  if (AUpper == u"MIN") return akMin;
  if (AUpper == u"MAX") return akMax;
  return akNone;
}

// The aggregate names are in ReservedWords but are let through here, so a header such as "Sum" can
// still be named where a column is expected, as in WHERE Sum > 5.
bool IsReservedColumnWord(std::u16string_view AUpper) noexcept {
  if (AggregateOf(AUpper) != akNone) return false;
  return std::find(ReservedWords.begin(), ReservedWords.end(), AUpper) != ReservedWords.end();
}

// ColN, then a column letter within the block, then the first header equal ignoring case; -1.
int32_t ResolveQueryColumn(std::u16string_view AText, const std::vector<std::u16string>& AHeaders) {
  // The order of the three attempts decides ambiguous names. In a block of 3 columns "B" is index
  // 1 even if the first header reads "B", while "Col7" is out of range and falls through to the
  // headers, where a column titled "Col7" can still match.
  const int64_t count = static_cast<int64_t>(AHeaders.size());
  const std::u16string upper = AsciiUpperCase(AText);
  // At least four characters means at least one digit after "COL", so the digit test never passes
  // on an empty rest.
  if (upper.size() >= 4 && upper.starts_with(u"COL") &&
      std::all_of(upper.begin() + 3, upper.end(), [](char16_t C) { return IsAsciiDigit(C); })) {
    int64_t n = 0;
    if (TryParseInt64(std::u16string_view(upper).substr(3), n) && n >= 1 && n <= count)
      return static_cast<int32_t>(n - 1);
  }
  if (upper.size() <= 3 && std::all_of(upper.begin(), upper.end(), [](char16_t C) { return C >= u'A' && C <= u'Z'; })) {
    // A short header can look like column letters: "QTY" stands for column 12037, which is beyond
    // the count in a narrower block, so the search goes on to the headers.
    const int32_t col = LettersToCol(upper);
    if (col >= 1 && col <= count) return col - 1;
  }
  // With duplicate headers the leftmost column wins; the others can be reached by letter or as
  // ColN.
  for (std::size_t i = 0; i < AHeaders.size(); ++i)
    if (SameTextIgnoringCase(AHeaders[i], AText)) return static_cast<int32_t>(i);
  return -1;
}

// Recursive descent with one token of lookahead. Each method consumes what it recognises and
// writes straight into the tree, so after a failure the tree may be partly filled. The headers and
// the tree are held by reference and must outlive the parser.
class TQueryParser {
 public:
  TQueryParser(std::u16string_view AText, const std::vector<std::u16string>& AHeaders, TQueryAst& AAst)
      : FTok(AText), FHeaders(AHeaders), FAst(AAst) {}

  bool Parse() {
    // The clauses after SELECT are optional but come in this fixed order. A keyword that does not
    // match consumes nothing, so an absent clause simply leaves its token for the next test.
    if (!Keyword(u"SELECT") || !SelectList()) return false;
    if (Keyword(u"WHERE") && !Condition()) return false;
    if (Keyword(u"GROUP")) {
      if (!Keyword(u"BY")) return false;
      do {
        int32_t col;
        if (!Column(col)) return false;
        FAst.GroupCols.push_back(col);
      } while (Accept(tkComma));
    }
    if (Keyword(u"ORDER")) {
      if (!Keyword(u"BY")) return false;
      do {
        TOrderItem item;
        if (!Column(item.ColIndex)) return false;
        // Ascending is what an item means without DESC, so ASC is consumed and its result ignored.
        if (Keyword(u"DESC")) item.Desc = true;
        else Keyword(u"ASC");
        FAst.OrderItems.push_back(item);
      } while (Accept(tkComma));
    }
    if (Keyword(u"LIMIT") && !Count(FAst.HasLimit, FAst.LimitN)) return false;
    if (Keyword(u"OFFSET") && !Count(FAst.HasOffset, FAst.OffsetN)) return false;
    if (Keyword(u"LABEL")) {
      do {
        TLabelItem label;
        if (!Column(label.ColIndex) || FTok.Cur().Kind != tkString) return false;
        label.LabelText = FTok.Cur().Text;
        FTok.Next();
        FAst.Labels.push_back(std::move(label));
      } while (Accept(tkComma));
    }
    // Anything left over is an error, which also catches clauses out of order: in "SELECT A LIMIT
    // 5 WHERE B = 1" the word WHERE is still waiting here.
    return FTok.Cur().Kind == tkEof;
  }

 private:
  bool Accept(TTokKind AKind) {
    if (FTok.Cur().Kind != AKind) return false;
    FTok.Next();
    return true;
  }
  // Consumes the word only on a match, so callers can probe one keyword after another.
  bool Keyword(std::u16string_view AWord) {
    if (FTok.Cur().Kind != tkIdent || !SameTextAscii(FTok.Cur().Text, AWord)) return false;
    FTok.Next();
    return true;
  }
  // A column reference; the token stays when it is none.
  bool Column(int32_t& ACol) {
    // Without the reserved words a clause could be taken for a column: "BY" would resolve as
    // column letters, number 77, in a block that wide.
    if (FTok.Cur().Kind != tkIdent || IsReservedColumnWord(AsciiUpperCase(FTok.Cur().Text))) return false;
    ACol = ResolveQueryColumn(FTok.Cur().Text, FHeaders);
    if (ACol < 0) return false;
    FTok.Next();
    return true;
  }
  // A LIMIT or OFFSET count: a number, not negative, truncated; past INT32_MAX counts as it.
  bool Count(bool& AHas, int64_t& AValue) {
    if (FTok.Cur().Kind != tkNumber || FTok.Cur().Number < 0.0) return false;
    const double n = std::trunc(FTok.Cur().Number);
    // The clamp happens before the cast, since casting a double too large for the integer is
    // undefined. It also keeps the sum of offset and limit in EvalQuery far from overflowing 64
    // bits. LIMIT 2.9 becomes 2, and LIMIT 0 is accepted here.
    constexpr double most = std::numeric_limits<int32_t>::max();
    AValue = n >= most ? static_cast<int64_t>(most) : static_cast<int64_t>(n);
    AHas = true;
    FTok.Next();
    return true;
  }
  bool SelectList() {
    do {
      if (Accept(tkStar)) {
        // A star replaces the columns listed before it and ends the list at once. "SELECT A, *"
        // therefore means every column, while in "SELECT *, A" the comma remains and Parse fails
        // on it.
        FAst.SelectAll = true;
        FAst.SelectItems.clear();
        return true;
      }
      TSelectItem item;
      // In the select list an aggregate name is always read as the aggregate, so a column titled
      // "Sum" cannot be selected by that bare name; its letter or ColN works.
      if (FTok.Cur().Kind == tkIdent) item.Agg = AggregateOf(AsciiUpperCase(FTok.Cur().Text));
      if (item.Agg != akNone) {
        FTok.Next();
        if (!Accept(tkLParen) || !Column(item.ColIndex) || !Accept(tkRParen)) return false;
      } else if (!Column(item.ColIndex)) {
        return false;
      }
      FAst.SelectItems.push_back(std::move(item));
    } while (Accept(tkComma));
    return true;
  }
  // Builds an OR of ANDs, AND binding tighter: "A=1 AND B=2 OR C=3" becomes {A=1, B=2} and {C=3}.
  // Each inner list holds at least one comparison. There are no parentheses, since a comparison
  // must begin with a column.
  bool Condition() {
    do {
      std::vector<TQueryComparison> conjunction;
      do {
        TQueryComparison cmp;
        if (!Comparison(cmp)) return false;
        conjunction.push_back(std::move(cmp));
      } while (Keyword(u"AND"));
      FAst.Where.push_back(std::move(conjunction));
    } while (Keyword(u"OR"));
    return true;
  }
  // The left side must be a column and the right side a literal; two columns cannot be compared.
  bool Comparison(TQueryComparison& ACmp) {
    if (!Column(ACmp.ColIndex)) return false;
    switch (FTok.Cur().Kind) {
      case tkEQ: ACmp.Op = qcEQ; break;
      case tkNE: ACmp.Op = qcNE; break;
      case tkLT: ACmp.Op = qcLT; break;
      case tkGT: ACmp.Op = qcGT; break;
      case tkLE: ACmp.Op = qcLE; break;
      case tkGE: ACmp.Op = qcGE; break;
      default: return false;
    }
    FTok.Next();
    // This refers to the tokenizer's current token, which Next overwrites, so the literal has to
    // be built before the call of Next below.
    const TToken& t = FTok.Cur();
    if (t.Kind == tkString) ACmp.Literal = TCellValue::FromText(t.Text);
    else if (t.Kind == tkNumber) ACmp.Literal = TCellValue::FromNumber(t.Number);
    else if (t.Kind == tkIdent && SameTextAscii(t.Text, u"TRUE")) ACmp.Literal = TCellValue::FromBoolean(true);
    else if (t.Kind == tkIdent && SameTextAscii(t.Text, u"FALSE")) ACmp.Literal = TCellValue::FromBoolean(false);
    else return false;
    FTok.Next();
    return true;
  }

  TTokenizer FTok;
  const std::vector<std::u16string>& FHeaders;
  TQueryAst& FAst;
};

// ---- evaluation ----

// A value as comparisons see it: its number when it converts (empty 0, booleans 1 and 0,
// texts that read as numbers, dates as serials of ADates), else its display text.
struct TQueryKey {
  bool IsNumber = false;
  double Number = 0.0;
  std::u16string Text;

  TQueryKey(const TCellValue& AValue, TDateSystem ADates) {
    // NaN is kept out of the numbers because CompareNumbers would call it equal to every number,
    // and sorting needs a consistent order.
    IsNumber = TryValueToNumber(AValue, Number, ADates) && !std::isnan(Number);
    if (!IsNumber) Text = AValue.ToDisplayString();
  }
};

int CompareNumbers(double A, double B) noexcept { return A < B ? -1 : A > B ? 1 : 0; }

// Two numbers compare as numbers, anything else by the display texts' character codes.
int CompareForWhere(const TCellValue& AValue, const TQueryKey& ALiteral, TDateSystem ADates) {
  double x = 0.0;
  // Number against number is the only numeric case. With the literal 5, a cell holding "abc" is
  // compared with the text "5" and comes out greater, so WHERE B > 5 keeps that row.
  if (ALiteral.IsNumber && TryValueToNumber(AValue, x, ADates)) return CompareNumbers(x, ALiteral.Number);
  const std::u16string left = AValue.ToDisplayString();
  const std::u16string right =
      ALiteral.IsNumber ? TCellValue::FromNumber(ALiteral.Number).ToDisplayString() : ALiteral.Text;
  const int c = left.compare(right);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The order of sorting: numbers by value before texts by character codes, a total order
// however a column mixes its kinds.
int CompareForOrder(const TQueryKey& A, const TQueryKey& B) {
  // Numbers sort before texts in ascending order; SortRows turns the sign round for DESC, which
  // puts texts first.
  if (A.IsNumber != B.IsNumber) return A.IsNumber ? -1 : 1;
  if (A.IsNumber) return CompareNumbers(A.Number, B.Number);
  const int c = A.Text.compare(B.Text);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Holds(TQueryCompareOp AOp, int ASign) noexcept {
  switch (AOp) {
    case qcEQ: return ASign == 0;
    case qcNE: return ASign != 0;
    case qcLT: return ASign < 0;
    case qcGT: return ASign > 0;
    case qcLE: return ASign <= 0;
    // Stands for qcGE, the only operator not listed above.
    default: return ASign >= 0;
  }
}

// Computes one output cell from the rows of a group. A plain column takes its value from the
// group's first row, and COUNT counts rows whatever they hold. The other aggregates skip values
// that do not convert; if none converts, SUM is 0 while AVG, MIN and MAX give a default cell
// value.
TCellValue AggregateColumn(TAggKind AKind, const std::vector<const TCellValue*>& AValues, TDateSystem ADates) {
  if (AKind == akNone) return AValues.empty() ? TCellValue() : *AValues.front();
  if (AKind == akCount) return TCellValue::FromNumber(static_cast<double>(AValues.size()));
  double sum = 0.0, best = 0.0;
  int64_t converted = 0;
  for (const TCellValue* v : AValues) {
    double x = 0.0;
    if (!TryValueToNumber(*v, x, ADates)) continue;
    sum += x;
    // The first converted value seeds the result, otherwise the initial 0 would take part: MAX of
    // -5 and -2 must be -2, not 0.
    if (converted == 0 || (AKind == akMin ? x < best : x > best)) best = x;
    ++converted;
  }
  switch (AKind) {
    case akSum: return TCellValue::FromNumber(sum);
    case akAvg: return converted ? TCellValue::FromNumber(sum / static_cast<double>(converted)) : TCellValue();
    default: return converted ? TCellValue::FromNumber(best) : TCellValue();
  }
}

TFormulaArg Fail(TCellErrorCode ACode) { return TFormulaArg::FromScalar(TCellValue::FromError(ACode)); }

// Sorts the row indexes stably by the keys of the given columns, read through AValueAt(row, col).
template <class F>
void SortRows(std::vector<int32_t>& ARows, const std::vector<TOrderItem>& AOrder, TDateSystem ADates, F&& AValueAt) {
  if (AOrder.empty() || ARows.size() < 2) return;
  // Keys once per row and order column, so the O(n log n) comparisons read no cells.
  const std::size_t width = AOrder.size();
  // A flat table with the keys of row position i starting at i * width: with two order columns,
  // the second key of position 2 is at index 5.
  std::vector<TQueryKey> keys;
  keys.reserve(ARows.size() * width);
  std::vector<int32_t> slot(ARows.size());
  for (std::size_t i = 0; i < ARows.size(); ++i) {
    // Positions in ARows are sorted rather than row numbers, because the keys are indexed by
    // position. For the rows 4, 7, 9 the slots start as 0, 1, 2.
    slot[i] = static_cast<int32_t>(i);
    for (const TOrderItem& item : AOrder) keys.emplace_back(AValueAt(ARows[i], item.ColIndex), ADates);
  }
  std::stable_sort(slot.begin(), slot.end(), [&](int32_t A, int32_t B) {
    for (std::size_t k = 0; k < width; ++k) {
      const int c =
          CompareForOrder(keys[static_cast<std::size_t>(A) * width + k], keys[static_cast<std::size_t>(B) * width + k]);
      // For DESC the sign is tested the other way instead of reversing the sorted result, so equal
      // rows keep their earlier order in both directions.
      if (c != 0) return AOrder[k].Desc ? c > 0 : c < 0;
    }
    return false;
  });
  std::vector<int32_t> sorted(ARows.size());
  // Translates the sorted positions back to row indexes; it needs the old ARows intact, hence the
  // separate vector.
  for (std::size_t i = 0; i < slot.size(); ++i) sorted[i] = ARows[static_cast<std::size_t>(slot[i])];
  ARows = std::move(sorted);
}

// The block a query reads, row by row, and the date system its texts read as dates in.
struct TQueryTable {
  // Only a reference, so the vector must outlive the table. Cells lie row after row: with 3
  // columns, row 2 and column 1 is index 7.
  const std::vector<TCellValue>& Cells;
  int32_t Cols;
  TDateSystem Dates;
  const TCellValue& At(int32_t ARow, int32_t ACol) const {
    return Cells[static_cast<std::size_t>(ARow) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(ACol)];
  }
};

// The output columns: every column for "*"; header texts, aggregate prefixes and labels.
std::vector<TSelectItem> OutputItems(const TQueryAst& AAst, const std::vector<std::u16string>& AHeaders) {
  // Works on a copy, so the parsed query stays as it was.
  std::vector<TSelectItem> items = AAst.SelectItems;
  if (AAst.SelectAll) {
    items.clear();
    for (std::size_t c = 0; c < AHeaders.size(); ++c) items.push_back({static_cast<int32_t>(c), akNone, {}});
  }
  // Indexed by TAggKind, so the order here must follow the values of that enumeration.
  static constexpr std::array<std::u16string_view, 6> prefixes = {u"", u"sum ", u"avg ", u"count ", u"min ", u"max "};
  for (TSelectItem& item : items) {
    item.OutName = std::u16string(prefixes[item.Agg]) + AHeaders[static_cast<std::size_t>(item.ColIndex)];
    // Labels rename plain columns only; aggregates keep their prefixed header. If a column is
    // labelled twice, the last label wins.
    if (item.Agg != akNone) continue;
    for (const TLabelItem& label : AAst.Labels)
      if (label.ColIndex == item.ColIndex) item.OutName = label.LabelText;
  }
  return items;
}

// The rows from AFirst on that pass the WHERE condition, in order.
std::vector<int32_t> FilterRows(const TQueryTable& ATable, const TQueryAst& AAst, int32_t AFirst, int32_t AEnd) {
  // Converts each literal once instead of once per row. The pointers refer into AAst, which must
  // stay unchanged while the filter runs.
  std::vector<std::vector<std::pair<const TQueryComparison*, TQueryKey>>> where;
  for (const auto& conjunction : AAst.Where) {
    auto& terms = where.emplace_back();
    for (const TQueryComparison& cmp : conjunction) terms.emplace_back(&cmp, TQueryKey(cmp.Literal, ATable.Dates));
  }
  std::vector<int32_t> kept;
  for (int32_t r = AFirst; r < AEnd; ++r) {
    // Without a WHERE clause each row passes. Otherwise one conjunction that holds is enough, and
    // the loop stops at it.
    bool pass = where.empty();
    for (const auto& terms : where) {
      pass = std::all_of(terms.begin(), terms.end(), [&](const auto& ATerm) {
        return Holds(ATerm.first->Op, CompareForWhere(ATable.At(r, ATerm.first->ColIndex), ATerm.second, ATable.Dates));
      });
      if (pass) break;
    }
    if (pass) kept.push_back(r);
  }
  return kept;
}

// Groups the kept rows (in the order of their first rows), computes one output row per group
// into AOut and sorts: ARows becomes the order of the output rows. False when too large.
bool GroupRows(const TQueryTable& ATable, const TQueryAst& AAst, const std::vector<TSelectItem>& AItems,
               std::vector<int32_t>& ARows, std::vector<TCellValue>& AOut) {
  // The map has no useful order, so it only finds a group's index; the vector beside it keeps the
  // groups in order of first appearance.
  std::unordered_map<std::u16string, std::size_t> groupOf;
  std::vector<std::vector<int32_t>> groups;
  std::u16string key;
  for (int32_t r : ARows) {
    // Without GROUP BY the key stays empty for every row, so all rows form one group, as for
    // "SELECT SUM(B)".
    key.clear();
    for (std::size_t g = 0; g < AAst.GroupCols.size(); ++g) {
      // The separator keeps neighbouring values apart: "ab" with "c" and "a" with "bc" would
      // otherwise give the same key. Values that display alike fall into one group.
      if (g) key += u'\x01';
      key += ATable.At(r, AAst.GroupCols[g]).ToDisplayString();
    }
    const auto [it, added] = groupOf.try_emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(r);
  }
  const std::size_t width = AItems.size();
  // Checked before the output is reserved, as many groups times many items can exceed the size of
  // the source block.
  if (static_cast<int64_t>(groups.size()) * static_cast<int64_t>(width) > MaxQueryCells) return false;
  AOut.reserve(groups.size() * width);
  std::vector<const TCellValue*> values;
  for (const std::vector<int32_t>& rows : groups)
    for (const TSelectItem& item : AItems) {
      values.clear();
      // Pointers avoid copying cells; they stay valid because the table is not changed here.
      for (int32_t r : rows) values.push_back(&ATable.At(r, item.ColIndex));
      AOut.push_back(AggregateColumn(item.Agg, values, ATable.Dates));
    }
  // An order item stands for the first plain output column of its column; others are dropped.
  std::vector<TOrderItem> order;
  for (const TOrderItem& o : AAst.OrderItems)
    for (std::size_t i = 0; i < width; ++i)
      if (AItems[i].Agg == akNone && AItems[i].ColIndex == o.ColIndex) {
        // The index changes meaning from source column to output column. With "SELECT A, SUM(B)
        // GROUP BY A ORDER BY B" no plain output shows B, so that order item is dropped.
        order.push_back({static_cast<int32_t>(i), o.Desc});
        break;
      }
  // From here on ARows holds group indexes, rows of AOut, and no longer rows of the source table.
  ARows.resize(groups.size());
  for (std::size_t i = 0; i < ARows.size(); ++i) ARows[i] = static_cast<int32_t>(i);
  const TQueryTable out{AOut, static_cast<int32_t>(width), ATable.Dates};
  SortRows(ARows, order, ATable.Dates,
           [&](int32_t ARow, int32_t ACol) -> const TCellValue& { return out.At(ARow, ACol); });
  return true;
}

}  // namespace

// Clears AAst first, so a tree can be reused. When the result is false, its contents may be
// incomplete and should not be evaluated.
bool ParseQuery(std::u16string_view AText, const std::vector<std::u16string>& AHeaders, TQueryAst& AAst) {
  AAst = TQueryAst();
  return TQueryParser(AText, AHeaders, AAst).Parse();
}

// Runs the query in fixed steps: read the arguments, name the columns, parse, filter, then group
// or sort, and finally cut by OFFSET and LIMIT. Each step that fails returns a single error value
// in place of a block.
TFormulaArg EvalQuery(std::span<const TFormulaArg> AArgs, TDateSystem ADates) {
  if (AArgs.size() < 2) return Fail(ceValue);
  const TFormulaArg data = AsRangeArg(AArgs[0]);
  if (data.RowCount < 1 || data.ColCount < 1) return Fail(ceNA);
  if (data.CellCount() > MaxQueryCells) return Fail(ceNum);
  // The query is a view into this string, so the string must live until parsing is done.
  const std::u16string queryText = AArgs[1].First().ToDisplayString();
  const std::u16string_view query = TrimBlanks(queryText);
  if (query.empty()) return Fail(ceValue);
  int32_t headerRows = 1;
  if (AArgs.size() >= 3) {
    double n = 0.0;
    if (!TryValueToNumber(AArgs[2].First(), n, ADates) || std::isnan(n)) return Fail(ceValue);
    n = std::trunc(n);
    // Clamped to 0 .. RowCount while still a double, so the cast cannot overflow. A count that
    // covers the whole block leaves no data rows and ends in ceNA below.
    headerRows = n <= 0.0 ? 0 : n >= static_cast<double>(data.RowCount) ? data.RowCount : static_cast<int32_t>(n);
  }
  const std::vector<TCellValue> cells = data.Cells();
  const TQueryTable table{cells, data.ColCount, ADates};
  // Only the first header row gives names; further header rows are skipped as data. Without a
  // header row the columns are called Col1, Col2 and so on.
  std::vector<std::u16string> headers(static_cast<std::size_t>(table.Cols));
  for (int32_t c = 0; c < table.Cols; ++c)
    headers[static_cast<std::size_t>(c)] =
        headerRows >= 1 ? table.At(0, c).ToDisplayString() : u"Col" + IntToText(c + 1);
  TQueryAst ast;
  if (!ParseQuery(query, headers, ast)) return Fail(ceValue);
  const std::vector<TSelectItem> items = OutputItems(ast, headers);
  if (items.empty()) return Fail(ceValue);

  std::vector<int32_t> rows = FilterRows(table, ast, headerRows, data.RowCount);
  // This comes before aggregation, so a COUNT over no matching rows gives ceNA and not 0.
  if (rows.empty()) return Fail(ceNA);
  const bool aggregate = !ast.GroupCols.empty() ||
                         std::any_of(items.begin(), items.end(), [](const TSelectItem& I) { return I.Agg != akNone; });
  std::vector<TCellValue> grouped;  // with aggregation: one row of item values per group
  if (aggregate) {
    // GroupRows also sorts, and it replaces rows with indexes into grouped. The loop that builds
    // the result picks its table by the same flag.
    if (!GroupRows(table, ast, items, rows, grouped)) return Fail(ceNum);
  } else {
    SortRows(rows, ast.OrderItems, ADates,
             [&](int32_t ARow, int32_t ACol) -> const TCellValue& { return table.At(ARow, ACol); });
  }

  const int64_t count = static_cast<int64_t>(rows.size());
  // With 10 rows, OFFSET 8 and LIMIT 5, start is 8 and stop is min(13, 10) = 10, so two rows
  // remain. An offset past the end or LIMIT 0 leaves nothing and gives ceNA.
  const int64_t start = ast.HasOffset ? std::min(ast.OffsetN, count) : 0;
  const int64_t stop = ast.HasLimit ? std::min(start + ast.LimitN, count) : count;
  if (stop <= start) return Fail(ceNA);
  const int32_t width = static_cast<int32_t>(items.size());
  const int64_t resultRows = stop - start + (headerRows >= 1 ? 1 : 0);
  // The check on the source block is not enough, because a query may select the same column many
  // times and so build a wider result.
  if (resultRows * width > MaxQueryCells) return Fail(ceNum);
  std::vector<TCellValue> result;
  result.reserve(static_cast<std::size_t>(resultRows * width));
  // One title row is written however many header rows the source has, and none when it has none.
  if (headerRows >= 1)
    for (const TSelectItem& item : items) result.push_back(TCellValue::FromText(item.OutName));
  const TQueryTable groupTable{grouped, width, ADates};
  for (int64_t i = start; i < stop; ++i) {
    const int32_t row = rows[static_cast<std::size_t>(i)];
    for (int32_t c = 0; c < width; ++c)
      result.push_back(aggregate ? groupTable.At(row, c) : table.At(row, items[static_cast<std::size_t>(c)].ColIndex));
  }
  return TFormulaArg::FromRange(std::move(result), static_cast<int32_t>(resultRows), width);
}

namespace Builtins {
namespace {

TFormulaArg Query(const TFunctionCall& C) { return EvalQuery(C.Args(), C.DateSystem()); }

constexpr TFunctionSpec QueryTable[] = {
    {u"QUERY", 2, 3, 0, fnfNone, nullptr, Query},
};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run of
// the program.
std::span<const TFunctionSpec> QueryFunctions() noexcept { return QueryTable; }

}  // namespace Builtins

}  // namespace Quadrivon
