/*
 * Checks the basic value types: column letters, cell addresses, ranges, cell values, error texts
 * and file formats told from a name. Columns and rows count from 1, up to 16384 and 1048576, and
 * column comes before row in the arguments. Text that can't be read as a column, address or range
 * gives zeros instead of an exception, so 0 is the mark of failure that callers must test for.
 * Most tests run through a table of cases, including the last accepted value and the first refused
 * one.
 */
#include <cmath>
#include <limits>

#include "QdvTest.hpp"
#include "Quadrivon.Types.hpp"

using namespace Quadrivon;
using QdvTest::U8;

// Letters are digits in base 26 with no zero: AA is 1 * 26 + 1 = 27, ZZ is 26 * 26 + 26 = 702, so
// AAA follows as 703. XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column.
TEST(ColumnLetters, RoundTripAndLimits) {
  struct Case {
    int32_t col;
    const char16_t* letters;
  } cases[] = {{1, u"A"},   {26, u"Z"},   {27, u"AA"},   {52, u"AZ"},
               {53, u"BA"}, {702, u"ZZ"}, {703, u"AAA"}, {16384, u"XFD"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ColToLetters(c.col), c.letters) << c.col;
    EXPECT_EQ(LettersToCol(c.letters), c.col) << c.col;
  }
  EXPECT_EQ(ColToLetters(0), u"");
  EXPECT_EQ(ColToLetters(-5), u"");
  // The upper limit is enforced only when letters are read, so the round trip holds for 1 to 16384
  // and not beyond: XFE is written here but reads as 0 below.
  EXPECT_EQ(ColToLetters(16385), u"XFE");  // not refused
  EXPECT_EQ(LettersToCol(u"xfd"), 16384);
  for (const char16_t* bad : {u"XFE", u"ABCD", u"A1", u"", u"ZZZ", u"\u00C4"})
    EXPECT_EQ(LettersToCol(bad), 0) << U8(bad);
}

// Dollar signs, lower case and spaces are accepted, but a sheet name or a row before the column is
// not. A failure clears both members, even when one half was readable, as in XFE1. The long row
// numbers don't fit in 32 bits and must be refused, not wrapped round into a valid row.
TEST(CellAddress, FromA1) {
  struct Case {
    const char16_t* text;
    int32_t col, row;
  } cases[] = {
      {u"$A$1", 1, 1},
      {u"a1", 1, 1},
      {u"1A", 0, 0},
      {u"XFD1048576", 16384, 1048576},
      {u"XFE1", 0, 0},
      {u"A1048577", 0, 0},
      {u"A0", 0, 0},
      {u"Sheet1!A1", 0, 0},
      {u" $B$7 ", 2, 7},
      {u"B 7", 2, 7},
      {u"", 0, 0},
      {u"B", 0, 0},
      {u"7", 0, 0},
      {u"ABCD1", 0, 0},
      {u"A99999999999999999999", 0, 0},
      {u"A2147483648", 0, 0},
  };
  for (const auto& c : cases) {
    TCellAddress a = TCellAddress::FromA1(c.text);
    EXPECT_EQ(a.Col, c.col) << U8(c.text);
    EXPECT_EQ(a.Row, c.row) << U8(c.text);
  }
  EXPECT_EQ(TCellAddress::Create(2, 7).ToKey(), u"B7");
  // Column 0 has no letters, so only the row is written; the text can't be read back as an
  // address.
  EXPECT_EQ(TCellAddress::Create(0, 7).ToA1(), u"7");
  EXPECT_TRUE(TCellAddress::Create(16384, 1048576).IsValid());
  EXPECT_FALSE(TCellAddress::Create(0, 1).IsValid());
}

TEST(CellAddress, PackedKeyRoundTripsAndOrdersByRow) {
  // XFD1 must pack below A2, so the row weighs more than the column and sorting by key walks the
  // sheet row by row. The round trips use the last column and the last row, where a packed field
  // that is too narrow would lose bits.
  TCellAddress a{16384, 1}, b{1, 2};
  EXPECT_LT(a.Packed(), b.Packed());
  EXPECT_EQ(TCellAddress::FromPacked(a.Packed()), a);
  EXPECT_EQ(TCellAddress::FromPacked(TCellAddress{3, 1048576}.Packed()), (TCellAddress{3, 1048576}));
}

TEST(CellRange, ParseNormalizeAndText) {
  // Corners may come in either order; C3:A1 is stored as A1:C3.
  TCellRange r = TCellRange::FromA1(u"C3:A1");
  EXPECT_EQ(r, TCellRange::Create(1, 1, 3, 3));
  EXPECT_EQ(r.ToA1(), u"A1:C3");
  EXPECT_EQ(TCellRange::FromA1(u"  B2 \t").ToA1(), u"B2");
  EXPECT_EQ(r.Width(), 3);
  // The corners are given in reverse: rows 5 to 1 still count as five, not as a negative height.
  EXPECT_EQ(TCellRange::Create(5, 5, 2, 1).Height(), 5);
  // A second colon makes the whole text invalid; the first two corners are not kept.
  TCellRange bad = TCellRange::FromA1(u"A1:B2:C3");
  EXPECT_EQ(bad.StartCol, 0);
  EXPECT_TRUE(TCellRange::Create(3, 3, 1, 1).Contains(2, 2));
  EXPECT_FALSE(TCellRange::Create(1, 1, 3, 3).Contains(4, 2));
}

// Ranges include their edges, so A1:B2 and B2:C3 meet in B2, while ranges that are merely side by
// side share no cell. Each pair is tried both ways, since a test of only one range's corners would
// miss the case where that range encloses the other.
TEST(CellRange, IntersectsIsSymmetricAndCountsCorners) {
  struct Case {
    TCellRange a, b;
    bool expected;
  } cases[] = {
      {{1, 1, 2, 2}, {2, 2, 3, 3}, true},  // one shared corner
      {{1, 1, 2, 2}, {3, 1, 4, 2}, false}, {{1, 1, 2, 2}, {1, 3, 2, 4}, false},
      {{1, 1, 5, 5}, {2, 2, 3, 3}, true},  {{1, 3, 1, 3}, {1, 1, 1, 2}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Intersects(c.b), c.expected) << c.a.ToA1().size();
    EXPECT_EQ(c.b.Intersects(c.a), c.expected);
  }
}

TEST(CellValue, ConstructorsKeepUnusedMembersEmpty) {
  // An empty text is still a text value and is not the same as an empty cell.
  TCellValue t = TCellValue::FromText(u"");
  EXPECT_EQ(t.Kind, cvkText);
  EXPECT_FALSE(t.IsEmpty());
  // A missing equals sign is added and an existing one is not doubled. An empty formula stays
  // empty but keeps the formula kind.
  TCellValue f = TCellValue::FromFormula(u"SUM(A1)");
  EXPECT_EQ(f.Formula, u"=SUM(A1)");
  EXPECT_EQ(TCellValue::FromFormula(u"=A1").Formula, u"=A1");
  TCellValue ef = TCellValue::FromFormula(u"");
  EXPECT_EQ(ef.Kind, cvkFormula);
  EXPECT_TRUE(ef.Formula.empty());
  TCellValue n = TCellValue::FromNumber(2);
  EXPECT_TRUE(n.Text.empty());
  EXPECT_EQ(n.ErrorCode, ceNone);
  EXPECT_FALSE(n.BooleanValue);
  TCellValue copy = TCellValue::FromText(u"shared text");
  TCellValue other = copy;
  // Compares addresses and not contents, because a full copy of the characters would have equal
  // contents too.
  EXPECT_EQ(other.Text.data(), copy.Text.data());  // copies share the characters
}

// Numbers are shown with at most 15 significant digits, which turns 0.1 + 0.2 into 0.3 and rounds
// 99999999999999.99 up to 100000000000000. 1.5e-18 would need 19 decimal places, one past the
// limit, so it takes an exponent. A formula shows its own text and not a result, and an error code
// without a text of its own shows #ERROR!.
TEST(CellValue, DisplayString) {
  struct Case {
    TCellValue v;
    const char16_t* text;
  } cases[] = {
      {TCellValue::FromNumber(3), u"3"},
      {TCellValue::FromNumber(-0.5), u"-0.5"},
      {TCellValue::FromNumber(1.0 / 3), u"0.333333333333333"},
      {TCellValue::FromNumber(1e20), u"1E+20"},
      {TCellValue::FromNumber(1.5e-10), u"0.00000000015"},
      // Fixed where all digits fit in 18 decimal places, as mainstream programs write numbers
      // in formulas' texts.
      {TCellValue::FromNumber(1.5e-15), u"0.0000000000000015"},
      {TCellValue::FromNumber(1.5e-18), u"1.5E-18"},
      {TCellValue::FromNumber(0.0001), u"0.0001"},
      {TCellValue::FromNumber(0.00001), u"0.00001"},
      {TCellValue::FromNumber(1e15), u"1E+15"},
      {TCellValue::FromNumber(2.5e20), u"2.5E+20"},
      {TCellValue::FromNumber(123456789012345.0), u"123456789012345"},
      {TCellValue::FromNumber(2.50), u"2.5"},
      {TCellValue::FromNumber(0.1 + 0.2), u"0.3"},
      {TCellValue::FromNumber(99999999999999.99), u"99999999999999.99"[0] ? u"100000000000000" : u""},
      {TCellValue::FromNumber(std::numeric_limits<double>::quiet_NaN()), u"NAN"},
      {TCellValue::FromNumber(-std::numeric_limits<double>::infinity()), u"-INF"},
      {TCellValue::FromBoolean(true), u"TRUE"},
      {TCellValue::FromError(ceDiv0), u"#DIV/0!"},
      {TCellValue::FromError(static_cast<TCellErrorCode>(42)), u"#ERROR!"},
      {TCellValue::FromFormula(u"A1+1"), u"=A1+1"},
      {TCellValue::Empty(), u""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(c.v.ToDisplayString()), U8(c.text));
}

TEST(ErrorCodes, Texts) {
  // The position in this array is the numeric value of the error code, so inserting or reordering
  // enumerators breaks the match.
  const char16_t* texts[] = {u"#ERROR!", u"#DIV/0!", u"#N/A",    u"#NAME?", u"#NULL!",
                             u"#NUM!",   u"#REF!",   u"#VALUE!", u"#CIRC!", u"#SPILL!"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ErrorCodeToString(static_cast<TCellErrorCode>(i)), texts[i]);
}

// Case doesn't matter, and an unknown or absent extension gives ffAuto. Only the last part of a
// path counts: in dir.xlsx/file the dot belongs to the folder, so the file has no extension.
TEST(FileFormat, FromExtension) {
  struct Case {
    const char16_t* name;
    TQuadrivonFileFormat f;
  } cases[] = {
      {u"book.QDV", ffQdv}, {u"C:\\x\\Book.XLSM", ffXlsx},
      {u"a.xlsx", ffXlsx},  {u"a.ods", ffOds},
      {u"a.csv", ffCsv},    {u"a.txt", ffAuto},
      {u"noext", ffAuto},   {u"dir.xlsx/file", ffAuto},
  };
  for (const auto& c : cases) EXPECT_EQ(FileFormatFromExtension(c.name), c.f) << U8(c.name);
}
