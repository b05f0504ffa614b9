/*
 * Keeps one parsed tree for all formulas that are the same relative to their cells, such as a
 * column filled down. Acquire builds a text key with RelativeTextKey and returns at once when
 * FByText knows it; otherwise it parses, hashes and lets Keep look for an equal tree through
 * FByHash before storing a new one. Ids are indexes into FItems, and each acquired id is paired
 * with one Release. At evaluation, ShiftFor gives the distance from the cell the tree was parsed
 * for, and Corners applies it to the relative parts of each reference.
 */
#include "Quadrivon.Formula.TreeCache.hpp"

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Types.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <functional>

namespace Quadrivon {

// Names with a form of their own are found in the first table; any other name becomes ffCall, with
// a null function when the core does not know it. ROW and COLUMN stand in both tables: they have
// their own form and also take their arguments as references. The tables hold views of literals,
// so a lookup needs no string of its own.
TFunctionInfo ResolveFunction(std::u16string_view ACanonicalName) {
  static const std::unordered_map<std::u16string_view, TFunctionForm> forms = {{u"IF", ffIf},
                                                                               {u"IFERROR", ffIfError},
                                                                               {u"IFNA", ffIfNa},
                                                                               {u"ISOMITTED", ffIsOmitted},
                                                                               {u"FILTER", ffFilter},
                                                                               {u"SEQUENCE", ffSequence},
                                                                               {u"OFFSET", ffOffset},
                                                                               {u"INDIRECT", ffIndirect},
                                                                               {u"CHOOSE", ffChoose},
                                                                               {u"ROW", ffRow},
                                                                               {u"COLUMN", ffColumn},
                                                                               {u"LET", ffLet},
                                                                               {u"LAMBDA", ffLambda},
                                                                               {u"MAP", ffMap},
                                                                               {u"BYROW", ffByRow},
                                                                               {u"BYCOL", ffByCol},
                                                                               {u"REDUCE", ffReduce},
                                                                               {u"SCAN", ffScan},
                                                                               {u"MAKEARRAY", ffMakeArray},
                                                                               {u"(", ffInvoke},
                                                                               {u"ANCHORARRAY", ffAnchorArray}};
  const auto found = forms.find(ACanonicalName);
  static const std::unordered_set<std::u16string_view> referenceArgs = {
      u"FORMULATEXT", u"ISFORMULA", u"ISREF", u"ROWS", u"COLUMNS", u"AREAS", u"SHEET", u"ROW", u"COLUMN"};
  const Builtins::TFunctionSpec* function = FindCoreFunction(ACanonicalName);
  return {found == forms.end() ? ffCall : found->second, function, SingleValueArgMask(function),
          referenceArgs.count(ACanonicalName) > 0, FunctionValueArgMask(function)};
}

namespace {

// Functions whose result depends on their arguments alone and that change nothing while they run.
bool IsReadOnlyFunction(std::u16string_view AName) {
  // An allow list: a function left out makes its formula count as not read-only, which costs speed
  // at most, while a name added wrongly would break the promise above. Names must be in the
  // canonical upper-case spelling.
  static const std::unordered_set<std::u16string_view> names = {
      u"ABS",         u"AND",       u"AVERAGE", u"AVERAGEA",   u"AVERAGEIF",  u"AVERAGEIFS", u"CEILING", u"CONCAT",
      u"CONCATENATE", u"COUNT",     u"COUNTA",  u"COUNTBLANK", u"COUNTIF",    u"COUNTIFS",   u"DATE",    u"DAY",
      u"EXACT",       u"EXP",       u"FIND",    u"FLOOR",      u"HLOOKUP",    u"INT",        u"ISBLANK", u"ISERR",
      u"ISERROR",     u"ISLOGICAL", u"ISNA",    u"ISNUMBER",   u"ISTEXT",     u"LEFT",       u"LEN",     u"LN",
      u"LOG",         u"LOG10",     u"LOWER",   u"MATCH",      u"MAX",        u"MAXIFS",     u"MEDIAN",  u"MID",
      u"MIN",         u"MINIFS",    u"MOD",     u"MONTH",      u"NOT",        u"OR",         u"POWER",   u"PRODUCT",
      u"REPT",        u"RIGHT",     u"ROUND",   u"ROUNDDOWN",  u"ROUNDUP",    u"SEARCH",     u"SIGN",    u"SQRT",
      u"SUBSTITUTE",  u"SUM",       u"SUMIF",   u"SUMIFS",     u"SUMPRODUCT", u"TRIM",       u"TRUNC",   u"UPPER",
      u"VLOOKUP",     u"XOR",       u"YEAR"};
  return names.count(AName) > 0;
}

// Goes through the nodes in storage order, not down the tree, so one failing node anywhere settles
// the answer. Node kinds not named in the switch count as not read-only. It needs FunctionNames
// and Functions filled in first.
bool ReadsOnly(const TCompiledFormula& AItem) {
  for (std::size_t i = 0; i < AItem.Tree.NodeCount(); ++i) {
    const TAstNode node(&AItem.Tree, static_cast<int32_t>(i));
    switch (node.Kind()) {
      case ankNumber:
      case ankString:
      case ankBool:
      case ankError:
      case ankCellRef:
      case ankRange:
      case ankSheetRef:
      case ankArrayLit:
      case ankUnary: break;
      case ankBinary:
        // These operators form a reference out of their operands while the formula runs, so the
        // tree alone does not show the cells.
        if (node.OpCode() == aopRange || node.OpCode() == aopIntersection || node.OpCode() == aopUnion) return false;
        break;
      case ankFunc: {
        // A bare name may be a defined name or a table; a name's function form decides the rest.
        if (node.ArgCount() == 0) return false;
        const TFunctionInfo& info = AItem.Functions[i];
        // The branching forms pass without a look at their arguments here, since those are nodes
        // of the same tree and the loop checks them as well.
        if (info.Form == ffIf || info.Form == ffIfError || info.Form == ffIfNa || info.Form == ffChoose) break;
        if (info.Form != ffCall || !info.Function || info.FunctionArgs || info.ReferenceArgs ||
            !IsReadOnlyFunction(AItem.FunctionNames[i]))
          return false;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Tells whether the value can depend on more than the cells the tree names. Doubtful cases answer
// true. A read-only formula has passed the stricter test already and skips the walk, so ReadsOnly
// must be set before this is called.
bool ReadsBeyondPrecedents(const TCompiledFormula& AItem) {
  if (AItem.ReadsOnly) return false;
  // Functions whose value comes from outside the cells, or from a reference's formula or format.
  static const std::unordered_set<std::u16string_view> outside = {
      u"CALL",       u"CELL",       u"DETECTLANGUAGE", u"FORMULATEXT", u"GOOGLEFINANCE", u"GOOGLETRANSLATE",
      u"IMPORTDATA", u"IMPORTFEED", u"IMPORTHTML",     u"IMPORTRANGE", u"IMPORTXML",     u"INFO",
      u"ISFORMULA",  u"RTD",        u"STOCKHISTORY",   u"TRANSLATE",   u"WEBSERVICE"};
  for (std::size_t i = 0; i < AItem.Tree.NodeCount(); ++i) {
    const TAstNode node(&AItem.Tree, static_cast<int32_t>(i));
    switch (node.Kind()) {
      case ankRange:
      case ankSheetRef:
        // A colon in the sheet part means a span of sheets, as in "Jan:Mar!A1", and the sheets
        // between the two ends are not named in the tree.
        if (node.SheetName().find(u':') != std::u16string_view::npos) return true;
        break;
      case ankBinary:
        if (node.OpCode() == aopRange) return true;
        break;
      case ankFunc: {
        if (node.ArgCount() == 0) return true;
        const TFunctionInfo& info = AItem.Functions[i];
        // The cells these forms read, or the function they call, come out of a computed value.
        if (info.Form == ffOffset || info.Form == ffIndirect || info.Form == ffInvoke) return true;
        // Nothing is known of what an unresolved function reads.
        if (info.Form == ffCall && !info.Function) return true;
        if (info.Function && (info.Function->Flags & Builtins::fnfVolatile) != 0) return true;
        if (outside.count(AItem.FunctionNames[i]) > 0) return true;
        break;
      }
      default: break;
    }
  }
  return false;
}

bool IsReferenceKind(TAstNodeKind AKind) noexcept {
  return AKind == ankCellRef || AKind == ankSheetRef || AKind == ankRange;
}

// "$A$1", "A$1", "$B:C", "3:$5": which of column and row follow the cell. A part without
// letters is a whole row (its columns stay), one without digits a whole column.
uint8_t PartBits(std::u16string_view APart, uint8_t AColBit, uint8_t ARowBit) {
  // A "$" counts for the character right after it, and the first letter and the first digit decide
  // for the whole part. In "A$1" the letter comes with no "$" pending and the digit with one, so
  // the column follows the cell and the row is fixed: the result is AColBit alone.
  bool letters = false, digits = false, colFixed = false, rowFixed = false, pendingDollar = false;
  for (char16_t ch : APart) {
    if (ch == u'$') {
      pendingDollar = true;
      continue;
    }
    const bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    const bool digit = ch >= u'0' && ch <= u'9';
    if (letter && !letters && !digits) {
      letters = true;
      colFixed = pendingDollar;
    }
    if (digit && !digits) {
      digits = true;
      rowFixed = pendingDollar;
    }
    pendingDollar = false;
  }
  uint8_t bits = 0;
  if (letters && !colFixed) bits |= AColBit;
  if (digits && !rowFixed) bits |= ARowBit;
  return bits;
}

void HashMix(uint64_t& AHash, uint64_t AValue) noexcept {
  // The running hash is mixed into each step, so the same values in another order give another
  // result.
  AHash ^= AValue + 0x9E3779B97F4A7C15ull + (AHash << 6) + (AHash >> 2);
}

uint64_t HashText(std::u16string_view AText) noexcept { return std::hash<std::u16string_view>()(AText); }

// Relative coordinates enter as distances from the anchor, so "=A1" in B1 and "=A2" in B2 hash
// alike. The second corner and the error code are left out, which at worst makes SameRelative
// compare more trees. Anything added here must be something SameRelative also compares, or equal
// trees would land under different hashes and no longer be shared.
uint64_t HashCompiled(const TCompiledFormula& AItem) noexcept {
  uint64_t h = AItem.Tree.NodeCount();
  const std::size_t n = AItem.Tree.NodeCount();
  for (std::size_t i = 0; i < n; ++i) {
    const TAstNode node(&AItem.Tree, static_cast<int32_t>(i));
    const uint8_t rel = AItem.Relative[i];
    HashMix(h, static_cast<uint64_t>(node.Kind()) << 8 | node.OpCode());
    HashMix(h, static_cast<uint64_t>(node.ArgCount()));
    if (IsReferenceKind(node.Kind())) {
      HashMix(h, rel);
      HashMix(h, static_cast<uint64_t>(static_cast<uint32_t>(node.Col() - ((rel & rrCol) ? AItem.AnchorCol : 0))));
      HashMix(h, static_cast<uint64_t>(static_cast<uint32_t>(node.Row() - ((rel & rrRow) ? AItem.AnchorRow : 0))));
      HashMix(h, HashText(node.SheetName()));
    } else {
      HashMix(h, HashText(node.Text()));
      HashMix(h, std::hash<double>()(node.Number()));
    }
  }
  return h;
}

// Characters that continue a word for the text key. Wider than any reference word, so a word that
// reads as a cell reference here is one that the tokenizer reads whole.
constexpr std::array<bool, 128> MakeKeyWordChars() {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
               c == '.' || c == '\\' || c == '?';
  return table;
}
constexpr std::array<bool, 128> KeyWordChars = MakeKeyWordChars();

// The range test comes first and keeps the table index below 128. Characters beyond ASCII all
// count as part of a word.
bool IsKeyWordChar(char16_t C) noexcept { return C > 0x7F || KeyWordChars[C]; }

// "$A$1", "b7", "XFD$1048576": a plain cell reference word within the sheet's limits.
bool ReadCellWord(std::u16string_view AWord, bool& AColFixed, int32_t& ACol, bool& ARowFixed, int32_t& ARow) noexcept {
  // Example: "AB12" gives column 1 * 26 + 2 = 28 and row 12. The outputs for column and row are
  // set on success alone, while the two fixed flags may be written even when the answer is false.
  std::size_t i = 0;
  AColFixed = i < AWord.size() && AWord[i] == u'$';
  if (AColFixed) ++i;
  int64_t col = 0, row = 0;
  std::size_t letters = 0, digits = 0;
  // The loop may take a fourth letter, which the test at the end then refuses; the cap keeps the
  // column number small however long the word is.
  for (; i < AWord.size() && letters < 4; ++i, ++letters) {
    const char16_t c = AWord[i] >= u'a' && AWord[i] <= u'z' ? AWord[i] - 32 : AWord[i];
    if (c < u'A' || c > u'Z') break;
    col = col * 26 + (c - u'A' + 1);
  }
  ARowFixed = i < AWord.size() && AWord[i] == u'$';
  if (ARowFixed) ++i;
  // A word with more than eight digits leaves the index short of the end and is refused by the
  // size test, so the row cannot overflow.
  for (; i < AWord.size() && digits < 8; ++i, ++digits) {
    if (AWord[i] < u'0' || AWord[i] > u'9') return false;
    row = row * 10 + (AWord[i] - u'0');
  }
  if (i != AWord.size() || letters < 1 || letters > 3 || digits < 1 || col > MaxColumns || row < 1 || row > MaxRows)
    return false;
  ACol = static_cast<int32_t>(col);
  ARow = static_cast<int32_t>(row);
  return true;
}

// A word kept as written that could still be, or hold, a reference: a side of a range ("A:C",
// "3:5"), or a word mixing letters and digits, or with "$" or "." ("Sheet1.B2", "A1?").
bool MayBeReferencePart(std::u16string_view AFormula, std::size_t AStart, std::u16string_view AWord,
                        char16_t AFollower) noexcept {
  if (AFollower == u':') return true;
  // Looks back over blanks for a colon, so that the right side of "A : C" is noticed as well as
  // the left.
  std::size_t before = AStart;
  while (before > 0 && (AFormula[before - 1] == u' ' || AFormula[before - 1] == u'\n' ||
                        AFormula[before - 1] == u'\r' || AFormula[before - 1] == u'\t'))
    --before;
  if (before > 0 && AFormula[before - 1] == u':') return true;
  bool letter = false, digit = false;
  // Reads the first character unchecked, so the word must not be empty; RelativeTextKey calls this
  // with at least one word character.
  const bool number =
      AWord[0] >= u'0' && AWord[0] <= u'9' && AWord.find_first_not_of(u"0123456789.Ee") == std::u16string_view::npos;
  if (number) return false;  // "1.5", "2E" of "2E+3"
  for (char16_t c : AWord) {
    if (c == u'$' || c == u'.') return true;
    letter = letter || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    digit = digit || (c >= u'0' && c <= u'9');
  }
  return letter && digit;
}

// The coordinate's 32 bits as two characters: a cell's group in the key has a fixed length, so
// the key still reads back one way only.
void AppendCoord(std::u16string& AKey, bool AFixed, int32_t AValue) {
  const auto bits = static_cast<uint32_t>(AValue);
  // The first character separates a fixed coordinate from a distance, so column 1 and "one to the
  // right" differ. The two halves can take any value, even that of the markers 1 to 3, which is
  // why the length has to stay fixed.
  const char16_t coord[] = {AFixed ? u'=' : u'~', static_cast<char16_t>(bits & 0xFFFFu),
                            static_cast<char16_t>(bits >> 16)};
  AKey.append(coord, 3);
}

bool SameCoord(int32_t A, int32_t B, bool ARelative, int32_t AAnchorA, int32_t AAnchorB) noexcept {
  // Example: column 5 seen from anchor 6 equals column 8 seen from anchor 9, as both are -1.
  return ARelative ? A - AAnchorA == B - AAnchorB : A == B;
}

}  // namespace

// Reads the "$" signs from the reference's own text. "Sheet1!$A1:B$2" gives rrRow for the first
// corner and rrCol2 for the second. The last "!" is the one searched for, because a quoted sheet
// name may hold one itself. Without a colon the bits of the second corner stay unset.
uint8_t ReferenceRelativeBits(TAstNode ANode) {
  if (!IsReferenceKind(ANode.Kind())) return 0;
  std::u16string_view text = ANode.Text();
  const std::size_t bang = text.rfind(u'!');
  if (bang != std::u16string_view::npos) text = text.substr(bang + 1);
  const std::size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) return PartBits(text, rrCol, rrRow);
  return PartBits(text.substr(0, colon), rrCol, rrRow) | PartBits(text.substr(colon + 1), rrCol2, rrRow2);
}

// Gives the corners as the current cell sees them: fixed parts stay as parsed and relative parts
// move by the delta. The tree itself is shared and is not changed.
void TRefShift::Corners(TAstNode ANode, int32_t& ACol, int32_t& ARow, int32_t& ACol2, int32_t& ARow2) const {
  ACol = ANode.Col();
  ARow = ANode.Row();
  ACol2 = ANode.Col2();
  ARow2 = ANode.Row2();
  if (IsIdentity()) return;
  // The stored bits are indexed by node and belong to one tree. For a node of another tree they
  // would be wrong, so its bits are read from its text.
  const uint8_t rel = (ANode.Tree() == Tree && Relative) ? (*Relative)[static_cast<std::size_t>(ANode.Index())]
                                                         : ReferenceRelativeBits(ANode);
  if (rel & rrCol) ACol += DeltaCol;
  if (rel & rrRow) ARow += DeltaRow;
  if (rel & rrCol2) ACol2 += DeltaCol;
  if (rel & rrRow2) ARow2 += DeltaRow;
  // Without wrapping, a moved corner can lie outside the sheet, and the caller has to expect that.
  if (!Wrap) return;
  // Maps any number into 1 to AEnd. With AEnd = 10, 0 becomes 10 and 11 becomes 1. The second
  // addition is there because % keeps the sign of a negative left side.
  auto wrap = [](int32_t AValue, int32_t AEnd) { return ((AValue - 1) % AEnd + AEnd) % AEnd + 1; };
  if (rel & rrCol) ACol = wrap(ACol, MaxColumns);
  if (rel & rrRow) ARow = wrap(ARow, MaxRows);
  if (rel & rrCol2) ACol2 = wrap(ACol2, MaxColumns);
  if (rel & rrRow2) ARow2 = wrap(ARow2, MaxRows);
}

// The full comparison behind a hash match, since different trees can share a hash. Nodes are
// paired by index, and child and argument indexes must agree as well, so equal trees have the same
// layout and the per-node vectors of one serve for the other. The text of a reference is not
// compared, because "A1" and "A2" may well be the same relative to their cells.
bool TFormulaTreeCache::SameRelative(const TCompiledFormula& A, const TCompiledFormula& B) const noexcept {
  const std::size_t n = A.Tree.NodeCount();
  if (n != B.Tree.NodeCount() || A.Tree.Root().Index() != B.Tree.Root().Index()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const TAstNode x(&A.Tree, static_cast<int32_t>(i));
    const TAstNode y(&B.Tree, static_cast<int32_t>(i));
    if (x.Kind() != y.Kind() || x.OpCode() != y.OpCode() || x.ArgCount() != y.ArgCount() ||
        x.Left().Index() != y.Left().Index() || x.Right().Index() != y.Right().Index() ||
        x.ErrorCode() != y.ErrorCode() || x.BooleanValue() != y.BooleanValue() || A.Relative[i] != B.Relative[i] ||
        x.SheetName() != y.SheetName() || x.ColumnName() != y.ColumnName())
      return false;
    for (int32_t k = 0; k < x.ArgCount(); ++k)
      if (x.Arg(k).Index() != y.Arg(k).Index()) return false;
    if (IsReferenceKind(x.Kind())) {
      const uint8_t rel = A.Relative[i];
      if (!SameCoord(x.Col(), y.Col(), rel & rrCol, A.AnchorCol, B.AnchorCol) ||
          !SameCoord(x.Row(), y.Row(), rel & rrRow, A.AnchorRow, B.AnchorRow) ||
          !SameCoord(x.Col2(), y.Col2(), rel & rrCol2, A.AnchorCol, B.AnchorCol) ||
          !SameCoord(x.Row2(), y.Row2(), rel & rrRow2, A.AnchorRow, B.AnchorRow))
        return false;
    } else {
      // Bitwise, so that a NaN constant matches itself.
      const double nx = x.Number(), ny = y.Number();
      // The bitwise test also keeps 0.0 and -0.0 apart.
      if (std::memcmp(&nx, &ny, sizeof nx) != 0 || x.Text() != y.Text() || x.Col() != y.Col() || x.Row() != y.Row() ||
          x.Col2() != y.Col2() || x.Row2() != y.Row2())
        return false;
    }
  }
  return true;
}

// Strings, quoted sheet names and bracketed table parts are copied as they are; so is every word
// that is not a cell reference, or that is followed by "(" or "!" (a function or sheet name).
bool TFormulaTreeCache::RelativeTextKey(std::u16string_view AFormula, int32_t ACol, int32_t ARow,
                                        std::u16string& AKey) {
  AKey.clear();
  bool anchored = false;
  // The quote and bracket states last from one turn to the next. The scan below stops at a word
  // only when both are zero, so a word handled further down stands outside quotes and brackets.
  char16_t quote = 0;
  int32_t brackets = 0;
  std::size_t i = 0;
  while (i < AFormula.size()) {
    // What is kept as written (quoted text, brackets, operators) goes over in one piece, up to the
    // next word outside them.
    std::size_t run = i;
    for (; run < AFormula.size(); ++run) {
      const char16_t c = AFormula[run];
      if (c >= 1 && c <= 3) return false;  // the key's own markers
      // A doubled quote inside a text closes and reopens it at once, so the text goes on. Brackets
      // are counted, as in "Sales[[#Totals],[Qty]]", where the first "]" does not end the table
      // part.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (brackets > 0) brackets += c == u'[' ? 1 : c == u']' ? -1 : 0;
      else if (c == u'"' || c == u'\'') quote = c;
      else if (c == u'[') brackets = 1;
      else if (c != u']' && IsKeyWordChar(c)) break;
    }
    if (run > i) {
      AKey.append(AFormula.substr(i, run - i));
      i = run;
      continue;
    }
    std::size_t end = i;
    while (end < AFormula.size() && IsKeyWordChar(AFormula[end])) ++end;
    const std::u16string_view word = AFormula.substr(i, end - i);
    std::size_t next = end;
    // Blanks may stand between a name and its "(", so the character that decides is the next one
    // that is not blank.
    while (next < AFormula.size() &&
           (AFormula[next] == u' ' || AFormula[next] == u'\n' || AFormula[next] == u'\r' || AFormula[next] == u'\t'))
      ++next;
    const char16_t follower = next < AFormula.size() ? AFormula[next] : 0;
    bool colFixed, rowFixed;
    int32_t col, row;
    // Needed for names that look like cells: "LOG10" is a valid cell word, but in "LOG10(5)" it is
    // a function.
    const bool named = follower == u'(' || follower == u'!' || follower == u'[';
    if (!named && ReadCellWord(word, colFixed, col, rowFixed, row)) {
      // The markers 1 and 2 enclose a cell's group. Formulas that hold these characters themselves
      // were refused above, so typed text cannot pass for a group.
      AKey += char16_t(1);
      AppendCoord(AKey, colFixed, colFixed ? col : col - ACol);
      AppendCoord(AKey, rowFixed, rowFixed ? row : row - ARow);
      AKey += char16_t(2);
    } else {
      AKey.append(word);
      if (!named && !anchored && MayBeReferencePart(AFormula, i, word, follower)) anchored = true;
    }
    i = end;
  }
  if (anchored) {
    // Some word kept as written may still follow the cell ("A:C", "Sheet1.B2"): the key then
    // holds only for formulas at the same cell.
    AKey += char16_t(3);
    AKey += IntToText(ACol);
    AKey += u',';
    AKey += IntToText(ARow);
  }
  return true;
}

// Returns an id with one more user, which the caller gives back through Release. A key that is
// already known saves both the parse and the hash. A formula that cannot be keyed is still shared
// through the hash, but it is parsed each time.
uint32_t TFormulaTreeCache::Acquire(std::u16string_view AFormula, int32_t ACol, int32_t ARow) {
  const bool keyed = RelativeTextKey(AFormula, ACol, ARow, FKeyScratch);
  if (keyed)
    if (auto found = FByText.find(std::u16string_view(FKeyScratch)); found != FByText.end()) {
      ++FItems[found->second]->Users;
      return found->second;
    }
  auto item = std::make_unique<TCompiledFormula>();
  item->Tree = TFormulaParser::Parse(AFormula);
  item->AnchorCol = ACol;
  item->AnchorRow = ARow;
  // The relative bits must be complete before the hash is taken, as HashCompiled reads them for
  // every node.
  item->Relative.resize(item->Tree.NodeCount());
  for (std::size_t i = 0; i < item->Relative.size(); ++i)
    item->Relative[i] = ReferenceRelativeBits(TAstNode(&item->Tree, static_cast<int32_t>(i)));
  item->Hash = HashCompiled(*item);
  if (keyed) item->TextKey = FKeyScratch;
  return Keep(std::move(item), false);
}

// Moves a tree over from another cache without parsing it again. Take does not look at the number
// of users, so AId is free in AOther afterwards, whoever else held it there. AId must be a live
// id.
uint32_t TFormulaTreeCache::AcquireFrom(TFormulaTreeCache& AOther, uint32_t AId) {
  std::unique_ptr<TCompiledFormula> item = AOther.Take(AId);
  if (!item->TextKey.empty())
    if (auto found = FByText.find(std::u16string_view(item->TextKey)); found != FByText.end()) {
      ++FItems[found->second]->Users;
      return found->second;
    }
  // Taken over whole, its names resolved already.
  return Keep(std::move(item), true);
}

// A tree parsed for a cell: one more user of the tree that is the same relative to its cell, or
// kept as a new one. AResolved: its function names and what it reads are known already.
uint32_t TFormulaTreeCache::Keep(std::unique_ptr<TCompiledFormula> AItem, bool AResolved) {
  // On a match the new tree is discarded and its text key is not recorded. Each stored tree so has
  // at most one entry in FByText, the one Take removes.
  auto [first, last] = FByHash.equal_range(AItem->Hash);
  for (auto it = first; it != last; ++it)
    if (SameRelative(*FItems[it->second], *AItem)) {
      ++FItems[it->second]->Users;
      return it->second;
    }
  TCompiledFormula& item = *AItem;
  // Sets the count anew, also for a tree from another cache, whose old number of users means
  // nothing here.
  item.Users = 1;
  if (!AResolved) {
    item.Relative.shrink_to_fit();
    // Names are looked up on every evaluation of the shared tree: canonical once, here.
    item.FunctionNames.resize(item.Tree.NodeCount());
    // Both vectors run parallel to the nodes; the entries of nodes that are not functions stay at
    // their defaults.
    item.Functions.resize(item.Tree.NodeCount());
    for (std::size_t i = 0; i < item.FunctionNames.size(); ++i)
      if (const TAstNode node(&item.Tree, static_cast<int32_t>(i)); node.Kind() == ankFunc) {
        item.FunctionNames[i] = CanonicalFunctionName(node.Text());
        item.Functions[i] = ResolveFunction(item.FunctionNames[i]);
      }
    // The order matters: ReadsOnly needs the resolved functions, and ReadsBeyondPrecedents starts
    // from the flag set here.
    item.ReadsOnly = ReadsOnly(item);
    item.ReadsBeyondPrecedents = ReadsBeyondPrecedents(item);
    // These two functions can leave out hidden rows, so their result may change when rows are
    // shown or hidden although no cell value does.
    item.ReadsRowsShown =
        std::any_of(item.FunctionNames.begin(), item.FunctionNames.end(),
                    [](const std::u16string& AName) { return AName == u"SUBTOTAL" || AName == u"AGGREGATE"; });
  }
  // Both counters are taken down again in Take by the same flags, so the flags must not change
  // while a tree is stored.
  if (!item.ReadsOnly) ++FNotReadOnly;
  if (item.ReadsBeyondPrecedents) ++FBeyondPrecedents;
  uint32_t id;
  // A freed id is used again before the list grows. Trees are not moved to close gaps, as an id is
  // a position that cells hold on to.
  if (!FFree.empty()) {
    id = FFree.back();
    FFree.pop_back();
    FItems[id] = std::move(AItem);
  } else {
    id = static_cast<uint32_t>(FItems.size());
    FItems.push_back(std::move(AItem));
  }
  FByHash.emplace(FItems[id]->Hash, id);
  // The callers have already looked for this key without success, so the entry is new.
  if (!FItems[id]->TextKey.empty()) FByText.emplace(FItems[id]->TextKey, id);
  return id;
}

void TFormulaTreeCache::Release(uint32_t AId) noexcept {
  // An id out of range, already freed or without users is ignored.
  if (AId >= FItems.size() || !FItems[AId] || FItems[AId]->Users == 0) return;
  if (--FItems[AId]->Users > 0) return;
  // The last user is gone: the returned tree is not kept, so it is destroyed here.
  Take(AId);
}

// The tree out of the cache: no longer found, its id free for the next.
std::unique_ptr<TCompiledFormula> TFormulaTreeCache::Take(uint32_t AId) {
  // Leaves an empty slot in FItems. The id is not checked, so it must be live; Release tests that
  // before it calls.
  std::unique_ptr<TCompiledFormula> item = std::move(FItems[AId]);
  auto [first, last] = FByHash.equal_range(item->Hash);
  for (auto it = first; it != last; ++it)
    if (it->second == AId) {
      FByHash.erase(it);
      break;
    }
  if (!item->TextKey.empty()) FByText.erase(item->TextKey);
  if (!item->ReadsOnly) --FNotReadOnly;
  if (item->ReadsBeyondPrecedents) --FBeyondPrecedents;
  FFree.push_back(AId);
  return item;
}

// Example: a tree parsed for B2 and used in D7 gets the deltas 2 and 5, so its relative A1 reads
// C6. The shift points into the stored tree and holds only while the id is in use. The id itself
// is not checked.
TRefShift TFormulaTreeCache::ShiftFor(uint32_t AId, int32_t ACol, int32_t ARow) const noexcept {
  const TCompiledFormula& item = *FItems[AId];
  return TRefShift{&item.Tree,      &item.Relative,        &item.FunctionNames,
                   &item.Functions, ACol - item.AnchorCol, ARow - item.AnchorRow};
}

// Drops every tree whatever its number of users, so ids handed out before must no longer be used.
// Both counters go back to zero along with the trees they count.
void TFormulaTreeCache::Clear() noexcept {
  FItems.clear();
  FFree.clear();
  FByHash.clear();
  FByText.clear();
  FNotReadOnly = 0;
  FBeyondPrecedents = 0;
}

// An estimate: index entries count at a flat size each, and characters that the function names
// keep on the heap are left out. Freed slots add no more than their pointer.
std::size_t TFormulaTreeCache::MemoryBytes() const noexcept {
  std::size_t bytes = FItems.capacity() * sizeof(void*) + FByHash.size() * 32 + FByText.size() * 48;
  for (const auto& item : FItems)
    if (item)
      bytes += sizeof(TCompiledFormula) + item->Tree.NodeCount() * (sizeof(TAstNodeRecord) + 8) +
               item->Relative.capacity() + item->FunctionNames.capacity() * sizeof(std::u16string) +
               item->Functions.capacity() * sizeof(TFunctionInfo) + item->TextKey.capacity() * sizeof(char16_t);
  return bytes;
}

}  // namespace Quadrivon
