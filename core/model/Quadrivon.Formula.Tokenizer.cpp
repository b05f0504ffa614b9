#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Model.Internal.hpp"
#include "Quadrivon.NameRules.hpp"

#include <algorithm>
#include <limits>

namespace Quadrivon {

namespace {

// Character classes: references are ASCII only.
bool IsDigit(char16_t C) noexcept { return C >= u'0' && C <= u'9'; }
bool IsLetter(char16_t C) noexcept { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
// A letter outside ASCII, as names hold them: the name check's own rule.
bool IsOtherLetter(char16_t C) noexcept { return IsNameCharOutsideAscii(C); }
// A name may also begin with a backslash ("\\Totals", as files write some table names).
bool IsNameStart(char16_t C) noexcept {
  return IsLetter(C) || C == u'_' || C == u'$' || C == u'\'' || C == u'\\' || IsOtherLetter(C);
}
bool IsWordChar(char16_t C) noexcept { return IsLetter(C) || IsDigit(C) || C == u'_' || C == u'$' || IsOtherLetter(C); }
// What a defined name holds after its first character, besides a word's characters.
bool IsNameMark(char16_t C) noexcept { return C == u'.' || C == u'\\' || C == u'?'; }
bool IsDefinedNameChar(char16_t C) noexcept { return IsWordChar(C) || IsNameMark(C); }
bool IsRefWordChar(char16_t C) noexcept { return IsLetter(C) || IsDigit(C) || C == u'$'; }
// The characters that "'" escapes inside a structured reference's brackets.
bool IsStructuredEscaped(char16_t C) noexcept { return C == u'[' || C == u']' || C == u'#' || C == u'\''; }
bool IsIdentChar(char16_t C) noexcept { return IsLetter(C) || IsDigit(C) || C == u'_'; }

std::u16string WithoutLeadingDollar(std::u16string_view AText) {
  if (!AText.empty() && AText.front() == u'$') AText.remove_prefix(1);
  return std::u16string(AText);
}

// White space between the parts of a formula: blanks, and the tabs and line breaks that files
// keep in formulas written over several lines.
bool IsFormulaSpace(char16_t C) noexcept { return C == u' ' || C == u'\n' || C == u'\r' || C == u'\t'; }

std::u16string_view TrimSpaces(std::u16string_view AText) noexcept {
  while (!AText.empty() && IsFormulaSpace(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsFormulaSpace(AText.back())) AText.remove_suffix(1);
  return AText;
}

int32_t SaturatedInt32(std::size_t AValue) noexcept {
  return static_cast<int32_t>(std::min<std::size_t>(AValue, std::numeric_limits<int32_t>::max()));
}

std::u16string JoinRange(std::u16string_view AFirst, std::u16string_view ASecond) {
  std::u16string s;
  s.reserve(AFirst.size() + 1 + ASecond.size());
  s.append(AFirst);
  s += u':';
  s.append(ASecond);
  return s;
}

void SetWholeColumns(TFormulaToken& AToken, int32_t AFirst, int32_t ALast) {
  AToken.Kind = ftRangeRef;
  AToken.Col = AFirst;
  AToken.Col2 = ALast;
  AToken.Row = 1;
  AToken.Row2 = MaxRows;
}

void SetWholeRows(TFormulaToken& AToken, int32_t AFirst, int32_t ALast) {
  AToken.Kind = ftRangeRef;
  AToken.Col = 1;
  AToken.Col2 = MaxColumns;
  AToken.Row = AFirst;
  AToken.Row2 = ALast;
}

}  // namespace

// ---- Reference words ----

bool LooksLikeCellRef(std::u16string_view AText) noexcept {
  int letters = 0, digits = 0;
  for (char16_t c : AText) {
    if (c == u'$') continue;
    if (IsLetter(c)) {
      if (digits > 0) return false;
      ++letters;
    } else if (IsDigit(c)) {
      ++digits;
    } else {
      return false;
    }
  }
  return letters >= 1 && letters <= 3 && digits >= 1;
}

bool ParseCellRefText(std::u16string_view AText, int32_t& ACol, int32_t& ARow) noexcept {
  ACol = 0;
  ARow = 0;
  if (!LooksLikeCellRef(AText)) return false;
  // FromA1 skips the "$" markers and refuses rows that overflow or pass the last row.
  TCellAddress a = TCellAddress::FromA1(AText);
  if (a.Col < 1 || a.Row < 1) return false;
  ACol = a.Col;
  ARow = a.Row;
  return true;
}

int32_t WholeColumnOf(std::u16string_view AText) noexcept {
  char16_t letters[3];
  std::size_t n = 0;
  for (char16_t c : AText) {
    if (c == u'$') continue;
    if (!IsLetter(c) || n == 3) return 0;
    letters[n++] = c;
  }
  return n == 0 ? 0 : LettersToCol(std::u16string_view(letters, n));
}

int32_t WholeRowOf(std::u16string_view AText) noexcept {
  int64_t row = 0;
  bool any = false;
  for (char16_t c : AText) {
    if (c == u'$') continue;
    if (!IsDigit(c)) return 0;
    any = true;
    row = row * 10 + (c - u'0');
    if (row > MaxRows) return 0;  // also stops 20-digit numbers before they overflow
  }
  return any && row >= 1 ? static_cast<int32_t>(row) : 0;
}

// ---- TFormulaTokenizer ----

void TFormulaTokenizer::SetFormula(std::u16string_view AFormula) {
  FEqualsOffset = 0;
  if (!AFormula.empty() && AFormula.front() == u'=') {
    AFormula.remove_prefix(1);
    FEqualsOffset = 1;
  }
  FInput.assign(AFormula);
  FPos = 0;
  FTokenStart = 0;
  FDottedChainStart = 0;
  FDottedChainEnd = 0;
}

bool TFormulaTokenizer::SkipSpaces() noexcept {
  while (FPos < FInput.size() && IsFormulaSpace(FInput[FPos])) ++FPos;
  return !AtEnd();
}

std::u16string_view TFormulaTokenizer::ReadRun(bool (*AInClass)(char16_t)) noexcept {
  const std::size_t start = FPos;
  while (FPos < FInput.size() && AInClass(FInput[FPos])) ++FPos;
  return std::u16string_view(FInput).substr(start, FPos - start);
}

TFormulaToken TFormulaTokenizer::NextToken() {
  TFormulaToken t;
  SkipSpaces();
  FTokenStart = FPos;  // so that ftEnd reports an empty span at the end
  if (AtEnd()) {
    t.Kind = ftEnd;
  } else {
    const char16_t c = Peek();
    if (IsDigit(c) || (c == u'.' && IsDigit(PeekAt(1)))) {
      ReadNumber(t);
    } else if (IsNameStart(c)) {
      ReadCellOrIdentOrFunc(t);
    } else if (c == u'[') {
      if (ReadBracketedColumn(t)) {
        t.Kind = ftTableRef;
      } else {
        t.Kind = ftError;
        t.Text = u"[";
      }
    } else {
      NextChar();
      ReadSymbol(c, t);
    }
  }
  AnnotateSpan(t);
  return t;
}

void TFormulaTokenizer::ReadSymbol(char16_t C, TFormulaToken& AToken) {
  switch (C) {
    case u'"':
      AToken.Kind = ftString;
      // An unterminated string runs to the end of the input.
      while (!AtEnd()) {
        const char16_t ch = NextChar();
        if (ch == u'"') {
          if (Peek() != u'"') break;
          NextChar();
        }
        AToken.Text += ch;
      }
      return;
    case u'#': {
      // An error literal ("#N/A", "#DIV/0!"); any other "#" stays an unreadable token.
      static constexpr std::u16string_view literals[] = {
          u"DIV/0!", u"N/A",   u"NAME?",        u"NULL!",    u"NUM!",     u"REF!",     u"VALUE!",
          u"SPILL!", u"CALC!", u"GETTING_DATA", u"CONNECT!", u"BLOCKED!", u"UNKNOWN!", u"FIELD!"};
      AToken.Kind = ftError;
      AToken.Text = C;
      for (std::u16string_view literal : literals) {
        if (FPos + literal.size() > FInput.size()) continue;
        if (!SameTextAscii(std::u16string_view(FInput).substr(FPos, literal.size()), literal)) continue;
        for (char16_t ch : literal) AToken.Text += AsciiUpper(ch);
        FPos += literal.size();
        break;
      }
      return;
    }
    case u'%':
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'^':
    case u'&':
    case u'=':
    case u'@':
      AToken.Kind = ftOperator;
      AToken.Text = C;
      return;
    case u'<':
    case u'>':
      AToken.Kind = ftOperator;
      AToken.Text = C;
      if (Peek() == u'=' || (C == u'<' && Peek() == u'>')) AToken.Text += NextChar();
      return;
    case u'(': AToken.Kind = ftLParen; break;
    case u')': AToken.Kind = ftRParen; break;
    case u',': AToken.Kind = ftComma; break;
    case u':': AToken.Kind = ftColon; break;
    case u';': AToken.Kind = ftSemicolon; break;
    case u'{': AToken.Kind = ftLBrace; break;
    case u'}': AToken.Kind = ftRBrace; break;
    default: AToken.Kind = ftError; break;
  }
  AToken.Text = C;
}

void TFormulaTokenizer::ReadNumber(TFormulaToken& AToken) {
  const std::size_t start = FPos;
  bool plainDigits = true;
  while (IsDigit(Peek()) || Peek() == u'.') {
    if (NextChar() == u'.') plainDigits = false;
  }
  const char16_t e = Peek();
  const char16_t afterE = PeekAt(1);
  if ((e == u'e' || e == u'E') && (IsDigit(afterE) || ((afterE == u'+' || afterE == u'-') && IsDigit(PeekAt(2))))) {
    FPos += 2;
    while (IsDigit(Peek())) NextChar();
    plainDigits = false;
  }
  AToken.Kind = ftNumber;
  AToken.Text.assign(FInput, start, FPos - start);
  if (!TryParseDouble(AToken.Text, AToken.Number)) AToken.Number = 0;
  if (plainDigits) TryReadRowRange(AToken.Text, AToken);
}

// An unmarked row range such as 2:5. Nothing else in a formula joins two bare whole
// numbers with ":", and reading it as a range keeps it up to date when rows move.
bool TFormulaTokenizer::TryReadRowRange(std::u16string_view AFirst, TFormulaToken& AToken) {
  const std::size_t remembered = FPos;
  SkipSpaces();
  if (Peek() == u':') {
    NextChar();
    SkipSpaces();
    const std::u16string_view second = ReadRun(IsRefWordChar);
    const int32_t first = WholeRowOf(AFirst), last = WholeRowOf(second);
    if (first > 0 && last > 0) {
      AToken.Text = JoinRange(AFirst, second);  // AFirst may alias Text: join first
      AToken.Number = 0;
      SetWholeRows(AToken, first, last);
      return true;
    }
  }
  FPos = remembered;
  return false;
}

std::u16string TFormulaTokenizer::ReadQuotedSheetName() {
  std::u16string name;
  NextChar();  // the opening quote
  while (!AtEnd()) {
    const char16_t ch = NextChar();
    if (ch == u'\'') {
      if (Peek() != u'\'') break;
      NextChar();
    }
    name += ch;
  }
  return name;
}

void TFormulaTokenizer::ReadCellOrIdentOrFunc(TFormulaToken& AToken) {
  std::u16string sheet;
  if (Peek() == u'$' && PeekAt(1) == u'\'') NextChar();
  if (Peek() == u'\'') {
    sheet = ReadQuotedSheetName();
    if (Peek() != u'!' && Peek() != u'.') {
      AToken.Kind = ftError;
      AToken.Text = std::move(sheet);
      return;
    }
    NextChar();
  }
  const std::size_t wordStart = FPos;
  if (sheet.empty() && Peek() == u'\\') NextChar();
  ReadRun(IsWordChar);
  std::u16string_view word = std::u16string_view(FInput).substr(wordStart, FPos - wordStart);
  if (sheet.empty() && !word.empty() && Peek() == u'.') {
    const char16_t next = PeekAt(1);
    if ((IsLetter(next) || next == u'_') && TryReadDottedFunction(word, AToken)) return;
    if ((next == u'$' || IsLetter(next)) && !LooksLikeCellRef(word) && PointFormFollows()) {
      // Sheet1.A1: the point form of a sheet-qualified reference.
      sheet = WithoutLeadingDollar(word);
      NextChar();
      word = ReadRun(IsRefWordChar);
    }
  }
  if (sheet.empty() && !word.empty() && IsNameMark(Peek()) && !LooksLikeCellRef(word)) {
    // A defined name with points, backslashes or question marks in it ("Tax.Rate", "NC.4").
    ReadRun(IsDefinedNameChar);
    word = std::u16string_view(FInput).substr(wordStart, FPos - wordStart);
  }
  if (sheet.empty() && !word.empty() && Peek() == u'!') {
    sheet = WithoutLeadingDollar(word);
    NextChar();
    word = ReadRun(IsRefWordChar);
  }
  if (!sheet.empty()) {
    ReadSheetQualified(sheet, word, AToken);
    return;
  }
  // An empty quoted sheet name with nothing readable after it, or "$" markers alone.
  if (word.find_first_not_of(u'$') == std::u16string_view::npos) {
    AToken.Kind = ftError;
    AToken.Text.assign(FInput, FTokenStart, FPos - FTokenStart);
    return;
  }
  const std::size_t remembered = FPos;
  SkipSpaces();
  const bool call = Peek() == u'(';
  FPos = remembered;
  if (call) {
    AToken.Kind = ftFunction;
    AToken.Text = AsciiUpperCase(WithoutDollars(word));
    return;
  }
  if (SameTextAscii(word, u"TRUE") || SameTextAscii(word, u"FALSE")) {
    AToken.Kind = ftBoolean;
    AToken.Text = AsciiUpperCase(word);
    AToken.Number = AToken.Text == u"TRUE" ? 1 : 0;
    return;
  }
  if (TryReadUnqualifiedRange(word, AToken)) return;
  SkipSpaces();
  if (Peek() == u'[' && (ReadEmptyBrackets() || ReadBracketedColumn(AToken))) {
    // "Lookup[]", with nothing in the brackets, is the table's data.
    AToken.Kind = ftTableRef;
    AToken.Text.assign(word);
    return;
  }
  FPos = remembered;
  AToken.Kind = ftFunction;
  AToken.Text = AsciiUpperCase(word);
}

// A dotted function name such as _xlfn.STDEV.S( or T.DIST.2T( (a part after the second point may
// begin with a digit); the cursor stands on the first ".".
bool TFormulaTokenizer::TryReadDottedFunction(std::u16string_view AFirst, TFormulaToken& AToken) {
  const std::size_t pointPos = FPos;
  const std::size_t wordStart = pointPos - AFirst.size();
  if (wordStart > FDottedChainStart && wordStart < FDottedChainEnd && pointPos < FDottedChainEnd) return false;
  std::u16string name(AFirst);
  bool abandoned = false;
  while (Peek() == u'.') {
    const char16_t next = PeekAt(1);
    const bool laterPart = name.size() > AFirst.size();
    if (!IsLetter(next) && next != u'_' && !(laterPart && IsDigit(next))) {
      abandoned = true;
      break;
    }
    NextChar();
    name += u'.';
    name.append(ReadRun(IsIdentChar));
  }
  if (!abandoned) {
    const std::size_t chainEnd = FPos;
    SkipSpaces();
    if (Peek() == u'(') {  // the spaces before "(" stay in this token's span
      AToken.Kind = ftFunction;
      AToken.Text = AsciiUpperCase(name);
      return true;
    }
    FPos = chainEnd;
  }
  FDottedChainStart = wordStart;
  FDottedChainEnd = FPos;
  FPos = pointPos;
  return false;
}

bool TFormulaTokenizer::TryReadUnqualifiedRange(std::u16string_view AFirst, TFormulaToken& AToken) {
  const std::size_t remembered = FPos;
  int32_t col = 0, row = 0, col2 = 0, row2 = 0;
  const bool isCell = ParseCellRefText(AFirst, col, row);
  std::u16string_view second;
  SkipSpaces();
  if (Peek() == u':') {
    NextChar();
    SkipSpaces();
    second = ReadRun(IsRefWordChar);
  }
  if (isCell) {
    AToken.Col = col;
    AToken.Row = row;
    if (!second.empty() && ParseCellRefText(second, col2, row2)) {
      AToken.Kind = ftRangeRef;
      AToken.Col2 = col2;
      AToken.Row2 = row2;
      AToken.Text = JoinRange(AFirst, second);
      return true;
    }
    FPos = remembered;
    AToken.Kind = ftCellRef;
    AToken.Text.assign(AFirst);
    return true;
  }
  // "Jan:Mar!A1" spans the sheets Jan to Mar, though both names read as columns: the first name
  // stays a bare name for the parser, which joins it with the sheet-qualified reference after ":".
  if (!second.empty() && Peek() != u'!') {
    if (int32_t a = WholeColumnOf(AFirst), b = WholeColumnOf(second); a > 0 && b > 0) {
      SetWholeColumns(AToken, a, b);
      AToken.Text = JoinRange(AFirst, second);
      return true;
    }
    if (int32_t a = WholeRowOf(AFirst), b = WholeRowOf(second); a > 0 && b > 0) {
      SetWholeRows(AToken, a, b);
      AToken.Text = JoinRange(AFirst, second);
      return true;
    }
  }
  FPos = remembered;
  return false;
}

// After a word and a point: whether a cell reference follows (or a whole column or row and ":"),
// then no more of a name. So "Sheet1.A1" is a reference and "Tax.Rate" one name.
bool TFormulaTokenizer::PointFormFollows() const noexcept {
  std::size_t p = FPos + 1;
  while (p < FInput.size() && IsRefWordChar(FInput[p])) ++p;
  const std::u16string_view word = std::u16string_view(FInput).substr(FPos + 1, p - FPos - 1);
  const char16_t after = p < FInput.size() ? FInput[p] : u'\0';
  int32_t col = 0, row = 0;
  if (ParseCellRefText(word, col, row)) return !IsDefinedNameChar(after);
  return after == u':' && (WholeColumnOf(word) > 0 || WholeRowOf(word) > 0);
}

// "[]" (blanks allowed inside), read whole; the cursor stands on "[". False, reading nothing, for
// anything else.
bool TFormulaTokenizer::ReadEmptyBrackets() noexcept {
  std::size_t p = FPos + 1;
  while (p < FInput.size() && IsFormulaSpace(FInput[p])) ++p;
  if (p >= FInput.size() || FInput[p] != u']') return false;
  FPos = p + 1;
  return true;
}

void TFormulaTokenizer::ReadSheetQualified(const std::u16string& ASheet, std::u16string_view AWord,
                                           TFormulaToken& AToken) {
  AToken.SheetName = ASheet;
  if (AWord.empty() && Peek() == u'#') {
    // "Sheet1!#REF!": a reference that was deleted; the error literal.
    ReadSymbol(NextChar(), AToken);
    return;
  }
  int32_t col = 0, row = 0;
  const bool cell = ParseCellRefText(AWord, col, row);
  const bool nameGoesOn = IsDefinedNameChar(Peek()) || (AWord.empty() && IsNameStart(Peek()) && Peek() != u'\'');
  if ((!cell && Peek() != u':' && !AWord.empty()) || nameGoesOn) {
    // A name of that sheet ("Defines!NR_To_A1", "'Cost 2025'!Tax.Rate").
    const std::size_t start = FPos - AWord.size();
    ReadRun(IsDefinedNameChar);
    AToken.Kind = ftFunction;
    AToken.Text = AsciiUpperCase(std::u16string_view(FInput).substr(start, FPos - start));
    return;
  }
  AToken.Text = ASheet;
  AToken.Text += u'!';
  AToken.Text.append(AWord);
  if (cell) {
    AToken.Col = col;
    AToken.Row = row;
    AToken.Kind = ftSheetRef;
    if (Peek() != u':') return;
    const std::size_t colon = FPos;
    NextChar();
    const std::u16string_view second = ReadRun(IsRefWordChar);
    int32_t col2 = 0, row2 = 0;
    if (!ParseCellRefText(second, col2, row2)) {
      // "Sheet!B2:INDEX(...)": the cell alone; the ":" is a range operator the parser reads.
      FPos = colon;
      return;
    }
    AToken.Kind = ftRangeRef;
    AToken.Col2 = col2;
    AToken.Row2 = row2;
    AToken.Text += u':';
    AToken.Text.append(second);
    return;
  }
  AToken.Kind = ftError;
  if (Peek() != u':') return;
  NextChar();
  const std::u16string_view second = ReadRun(IsRefWordChar);
  if (int32_t a = WholeColumnOf(AWord), b = WholeColumnOf(second); a > 0 && b > 0) {
    SetWholeColumns(AToken, a, b);
  } else if (int32_t r1 = WholeRowOf(AWord), r2 = WholeRowOf(second); r1 > 0 && r2 > 0) {
    SetWholeRows(AToken, r1, r2);
  } else {
    return;
  }
  AToken.Text += u':';
  AToken.Text.append(second);
}

// Reads "[...]" into ColumnName; the cursor stands on "[". False when the name is empty.
bool TFormulaTokenizer::ReadBracketedColumn(TFormulaToken& AToken) {
  if (TryReadMultiPartBrackets(AToken)) return true;
  NextChar();
  SkipSpaces();
  // "[@[Unit Price]]": the formula's row of a column written in brackets.
  bool thisRow = false;
  if (Peek() == u'@') {
    const std::size_t at = FPos;
    NextChar();
    SkipSpaces();
    thisRow = Peek() == u'[';
    if (!thisRow) FPos = at;
  }
  if (Peek() == u'[') {
    NextChar();
    SkipSpaces();
  }
  // The selector keeps its escapes ("'" before a "[", "]", "#" or "'" of a name), so that a
  // column named "#Qty" is no "#Data" and a "]" in a name ends nothing.
  std::u16string name;
  if (Peek() == u'\'' && !IsStructuredEscaped(PeekAt(1))) {
    // A name in quotes as a sheet name is written ("['Unit Price']"): all of it is the name.
    NextChar();
    while (!AtEnd()) {
      const char16_t ch = NextChar();
      if (ch == u'\'') {
        if (Peek() != u'\'') break;
        NextChar();
      }
      if (IsStructuredEscaped(ch)) name += u'\'';
      name += ch;
    }
  } else {
    while (!AtEnd() && Peek() != u',' && Peek() != u'[' && Peek() != u']') {
      if (Peek() == u'\'' && IsStructuredEscaped(PeekAt(1))) name += NextChar();
      name += NextChar();
    }
    // Blanks around the name go; the lookup matches a column whose name has blanks at its ends.
    name.assign(TrimSpaces(name));
  }
  while (Peek() == u']') NextChar();
  if (name.empty()) return false;
  AToken.ColumnName = thisRow ? u"@" + name : std::move(name);
  return true;
}

// Table1[[#Headers],[Qty]] and Table1[[Qty]:[Price]]: two or more inner bracketed parts,
// separated by commas, colons and spaces, inside one outer pair. Read whole, so that the
// reference comes back as written. Inside a part "'" escapes the next character. A second
// level of nesting or any other character between the parts means it is no such reference.
bool TFormulaTokenizer::TryReadMultiPartBrackets(TFormulaToken& AToken) {
  std::size_t p = FPos + 1;
  const std::size_t n = FInput.size();
  while (p < n && IsFormulaSpace(FInput[p])) ++p;
  if (p >= n || FInput[p] != u'[') return false;
  int parts = 0;
  bool inPart = false;
  for (; p < n; ++p) {
    const char16_t c = FInput[p];
    if (inPart) {
      if (c == u'\'') {
        ++p;
      } else if (c == u'[') {
        return false;
      } else if (c == u']') {
        inPart = false;
        ++parts;
      }
    } else if (c == u'[') {
      inPart = true;
    } else if (c == u']') {
      if (parts < 2) return false;
      AToken.ColumnName.assign(FInput, FPos + 1, p - FPos - 1);
      FPos = p + 1;
      return true;
    } else if (c != u',' && c != u':' && !IsFormulaSpace(c)) {
      return false;
    }
  }
  return false;  // unterminated
}

void TFormulaTokenizer::AnnotateSpan(TFormulaToken& AToken) const noexcept {
  AToken.StartIndex = SaturatedInt32(FTokenStart + static_cast<std::size_t>(FEqualsOffset));
  AToken.Length = SaturatedInt32(FPos - FTokenStart);
}

std::vector<TFormulaToken> TokenizeFormula(std::u16string_view AFormula) {
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  std::vector<TFormulaToken> tokens;
  for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd; t = tokenizer.NextToken())
    tokens.push_back(std::move(t));
  return tokens;
}

}  // namespace Quadrivon
