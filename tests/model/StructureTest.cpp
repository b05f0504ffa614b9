/*
 * Checks the arithmetic that keeps positions, ranges and formula texts right when rows or columns
 * are inserted, deleted or moved. Shifts take a position and a signed count: positive inserts
 * there, negative deletes from there on. Moves take the block's start, its length and the place
 * where it begins afterwards, which NormalizeMoveDest works out from a "before" position. The same
 * index rules show up again in the range and formula tests, where a lost reference turns into
 * #REF!. Tables of worked cases come first, followed by seeded random checks of general
 * properties.
 */
#include <limits>
#include <random>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.Structure.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

// ---- Index and range arithmetic ----

TEST(StructureIndex, ShiftIndex) {
  // Deleting two at 5 takes out 5 and 6, which give 0 with the deleted flag set, and 7 becomes 5.
  // The smallest 32-bit delta has no positive counterpart, so negating it in 32 bits would
  // overflow; it still has to count as deleting everything from 1 on.
  struct Case {
    int32_t index, at, delta, expected;
    bool deleted;
  } cases[] = {
      {4, 5, -2, 4, false},
      {5, 5, -2, 0, true},
      {6, 5, -2, 0, true},
      {7, 5, -2, 5, false},
      {4, 5, 2, 4, false},
      {5, 5, 2, 7, false},
      {9, 5, 0, 9, false},
      {1, 1, -1, 0, true},
      // No wrap-around for absurd arguments: the result saturates and fails every bounds check.
      {2000000000, 1, 2000000000, std::numeric_limits<int32_t>::max(), false},
      {5, 1, std::numeric_limits<int32_t>::min(), 0, true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected flag, so the call must write it in both directions.
    bool deleted = !c.deleted;
    EXPECT_EQ(ShiftIndex(c.index, c.at, c.delta, deleted), c.expected) << c.index << " " << c.at << " " << c.delta;
    EXPECT_EQ(deleted, c.deleted) << c.index << " " << c.at << " " << c.delta;
  }
}

TEST(StructureIndex, NormalizeMoveDestAndMoveIndex) {
  // The destination is counted before the block is taken out. Block 3-4 moved before 8 begins at 8
  // - 2 = 6, and moved before 1 it begins at 1. Destinations 3 to 5 leave it in place, so the
  // result is false. Bad input is refused too, and each refusal reports the old start.
  struct DestCase {
    int32_t start, count, dest;
    bool ok;
    int32_t finalStart;
  } dests[] = {
      {3, 2, 1, true, 1}, {3, 2, 4, false, 3}, {3, 2, 5, false, 3}, {3, 2, 8, true, 6},  {3, 2, 3, false, 3},
      {3, 2, 6, true, 4}, {3, 0, 1, false, 3}, {0, 2, 5, false, 0}, {3, 2, 0, false, 3},
  };
  for (const auto& c : dests) {
    int32_t finalStart = -1;
    EXPECT_EQ(NormalizeMoveDest(c.start, c.count, c.dest, finalStart), c.ok) << c.dest;
    EXPECT_EQ(finalStart, c.finalStart) << c.dest;
  }
  // Block 3..4 moves to begin at 6 (down), and block 5..6 to begin at 2 (up).
  struct MoveCase {
    // finalStart is already corrected for the block's own length. When 3-4 go to 6, the indexes 5
    // to 7 close the gap and become 3 to 5, while 2 and 8 lie outside the affected stretch and
    // stay.
    int32_t index, start, count, finalStart, expected;
  } moves[] = {
      {3, 3, 2, 6, 6}, {4, 3, 2, 6, 7}, {5, 3, 2, 6, 3}, {7, 3, 2, 6, 5}, {8, 3, 2, 6, 8}, {2, 3, 2, 6, 2},
      {5, 5, 2, 2, 2}, {6, 5, 2, 2, 3}, {2, 5, 2, 2, 4}, {4, 5, 2, 2, 6}, {1, 5, 2, 2, 1}, {7, 5, 2, 2, 7},
  };
  for (const auto& c : moves)
    EXPECT_EQ(MoveIndex(c.index, c.start, c.count, c.finalStart), c.expected) << c.index << " " << c.finalStart;
}

TEST(StructureIndex, MoveIndexIsAPermutation) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int32_t n = 30;
    // The bounds keep the block within 1 to n both before and after the move. Thirty results that
    // all lie in range and never repeat then cover every position once.
    const int32_t start = 1 + static_cast<int32_t>(rng() % n);
    const int32_t count = 1 + static_cast<int32_t>(rng() % (n - start + 1));
    const int32_t finalStart = 1 + static_cast<int32_t>(rng() % (n - count + 1));
    std::vector<bool> seen(n + 1, false);
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t j = MoveIndex(i, start, count, finalStart);
      ASSERT_TRUE(j >= 1 && j <= n && !seen[j]) << start << " " << count << " " << finalStart << " " << i;
      seen[j] = true;
    }
  }
}

TEST(StructureRange, AdjustRange) {
  // C2:D6, built from left, top, right and bottom. Deleting rows 4-5 turns row 6 into 4 and gives
  // rows 2-4; deleting 1-3 takes the first two rows and moves the rest to 1-3. A range deleted
  // whole sets the flag and comes back unchanged.
  const TCellRange rows2to6 = TCellRange::Create(3, 2, 4, 6);
  struct Case {
    TShiftAxis axis;
    int32_t at, delta;
    TCellRange expected;
    bool removed;
  } cases[] = {
      {saRows, 4, -2, {3, 2, 4, 4}, false},    {saRows, 1, -3, {3, 1, 4, 3}, false},
      {saRows, 2, -5, {3, 2, 4, 6}, true},     {saRows, 4, 2, {3, 2, 4, 8}, false},
      {saRows, 2, 2, {3, 4, 4, 8}, false},     {saRows, 7, 5, {3, 2, 4, 6}, false},
      {saRows, 7, -1, {3, 2, 4, 6}, false},    {saRows, 1, -1, {3, 1, 4, 5}, false},
      {saRows, 5, -9, {3, 2, 4, 4}, false},    {saRows, 3, 0, {3, 2, 4, 6}, false},
      {saColumns, 4, -1, {3, 2, 3, 6}, false}, {saColumns, 1, -2, {1, 2, 2, 6}, false},
      {saColumns, 3, -2, {3, 2, 4, 6}, true},  {saColumns, 3, 1, {4, 2, 5, 6}, false},
  };
  for (const auto& c : cases) {
    bool removed = !c.removed;
    EXPECT_EQ(AdjustRange(rows2to6, c.axis, c.at, c.delta, removed), c.expected)
        << c.axis << " " << c.at << " " << c.delta;
    EXPECT_EQ(removed, c.removed) << c.axis << " " << c.at << " " << c.delta;
  }
  bool removed = true;
  // Corners given backwards are put in order first: rows 2-6 with one row inserted at 3 become
  // 2-7.
  EXPECT_EQ(AdjustRange(TCellRange::Create(4, 6, 3, 2), saRows, 3, 1, removed), TCellRange::Create(3, 2, 4, 7));
  EXPECT_FALSE(removed);
}

TEST(StructureRange, AdjustRangeForMove) {
  // Both ends move like single indexes and are then put in order. With column 5 moved to 1,
  // columns 2-5 become 3 and 1, which gives 1-3. A move to the same place still orders the
  // corners.
  struct Case {
    TCellRange range;
    TShiftAxis axis;
    int32_t start, count, finalStart;
    TCellRange expected;
  } cases[] = {
      {{1, 3, 1, 4}, saRows, 3, 2, 6, {1, 6, 1, 7}},    {{1, 5, 2, 7}, saRows, 3, 2, 6, {1, 3, 2, 5}},
      {{1, 2, 1, 5}, saRows, 3, 2, 6, {1, 2, 1, 3}},  // only the ends move
      {{2, 1, 5, 1}, saColumns, 5, 1, 1, {1, 1, 3, 1}}, {{1, 1, 1, 1}, saRows, 3, 0, 6, {1, 1, 1, 1}},
      {{4, 9, 2, 3}, saRows, 3, 2, 3, {2, 3, 4, 9}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AdjustRangeForMove(c.range, c.axis, c.start, c.count, c.finalStart), c.expected) << c.range.ToA1().size();
}

// ---- Sheet names ----

TEST(StructureSheetNames, SplitAndQuote) {
  struct SplitCase {
    const char* text;
    bool ok;
    const char *sheet, *first, *second;
  } splits[] = {
      {"Sheet1!A1:B2", true, "Sheet1", "A1", "B2"},
      {"'My Sheet'!C3", true, "My Sheet", "C3", ""},
      {"'It''s'!A1", true, "It's", "A1", ""},
      {"A1", false, "", "", ""},
      {"Sheet1!", false, "Sheet1", "", ""},
      {"'a!b'!A1", true, "'a", "b'!A1", ""},
      {"'!A1", true, "'", "A1", ""},
  };
  for (const auto& c : splits) {
    // The filler shows whether every output is written, also when the split fails: "A1" must leave
    // all three empty.
    std::u16string sheet = u"x", first = u"x", second = u"x";
    EXPECT_EQ(SplitSheetRefText(U16(c.text), sheet, first, second), c.ok) << c.text;
    EXPECT_EQ(U8(sheet), c.sheet) << c.text;
    EXPECT_EQ(U8(first), c.first) << c.text;
    EXPECT_EQ(U8(second), c.second) << c.text;
  }
  // Quotes are needed when a formula would read the bare name as something else. xfd1048576 is the
  // last cell of the sheet, whereas XFE1 lies one column too far and A0 has no such row, so these
  // two stay bare. The name with non-ASCII letters is split into two literals because its final e
  // would otherwise join the hex escape.
  struct QuoteCase {
    const char *name, *written;
  } quotes[] = {
      {"Sheet1", "Sheet1"},
      {"_data", "_data"},
      {"My Sheet", "'My Sheet'"},
      {"It's", "'It''s'"},
      {"2020", "'2020'"},
      {"", ""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "'Gr\xC3\xBC\xC3\x9F"
       "e'"},
      // names a formula would read as a reference
      {"AB12", "'AB12'"},
      {"xfd1048576", "'xfd1048576'"},
      {"R2C3", "'R2C3'"},
      {"R", "'R'"},
      {"c7", "'c7'"},
      {"XFE1", "XFE1"},
      {"A0", "A0"},
      {"Q1Report", "Q1Report"},
      {"RC2x", "RC2x"},
  };
  for (const auto& c : quotes) EXPECT_EQ(U8(QuoteSheetNameIfNeeded(U16(c.name))), c.written) << c.name;
}

// ---- Formula rewriting ----

namespace {
// sheet is the sheet being edited. sameSheet tells whether the formula stands on it, and only then
// do references without a sheet name follow the edit; those with one follow when the name matches.
struct AdjustCase {
  const char* formula;
  const char* sheet;
  bool sameSheet;
  TShiftAxis axis;
  int32_t at, delta;
  const char* expected;
};
}  // namespace

TEST(StructureFormula, AdjustFormula) {
  // A range end inside the deleted span moves to the nearest row or column left within the range:
  // in B2:$D$9, deleting five columns from C on puts the right end on B. Only a range deleted
  // whole is lost. A rewritten reference comes out in capitals, while an untouched one keeps its
  // case, as a1 does beside b2 turned into B3.
  const AdjustCase cases[] = {
      // The text between references stays as written: spaces, the intersection operator, case.
      {"=SUM(A1, B1)+Data!C3", "Sheet1", true, saRows, 1, 1, "=SUM(A2, B2)+Data!C3"},
      {"=SUM(A1 B1:B5)  +  sum(c3)&\"A1\"", "Sheet1", true, saRows, 1, 1, "=SUM(A2 B2:B6)  +  sum(C4)&\"A1\""},
      {"=A5*2", "Sheet1", true, saRows, 5, -2, "=#REF!*2"},
      {"=SUM(A1:A10)", "Sheet1", true, saRows, 1, -2, "=SUM(A1:A8)"},  // the range shrinks
      {"=SUM(A10:A1)", "Sheet1", true, saRows, 9, -5, "=SUM(A8:A1)"},  // written backwards
      {"=SUM(A3:A4)", "Sheet1", true, saRows, 2, -4, "=SUM(#REF!)"},   // deleted whole
      {"=SUM(B2:$D$9)", "Sheet1", true, saColumns, 3, -5, "=SUM(B2:$B$9)"},
      {"=SUM(A1:A10)", "Sheet1", true, saRows, 3, -2, "=SUM(A1:A8)"},
      {"=$B$2+B2", "Sheet1", true, saColumns, 2, 1, "=$C$2+C2"},
      {"=A$1+$A1", "Sheet1", true, saColumns, 1, 1, "=B$1+$B1"},
      {"=$A$1 : $B$2", "Sheet1", true, saRows, 2, 3, "=$A$1 : $B$5"},
      // Sheet-qualified references: matched ignoring case, prefix kept as written.
      {"='My Sheet'!A1+A1", "My Sheet", false, saRows, 1, 1, "='My Sheet'!A2+A1"},
      {"='My Sheet'!A1+A1", "Other", true, saRows, 1, 1, "='My Sheet'!A1+A2"},
      {"=a1+DATA!b2+data!a1", "Data", false, saRows, 2, 1, "=a1+DATA!B3+data!a1"},
      {"=Sheet1.A1", "sheet1", false, saRows, 1, 1, "=Sheet1.A2"},
      {"=SUM(Data!A1:A3)", "Data", false, saRows, 1, -1, "=SUM(Data!A1:A2)"},
      {"=SUM('It''s'!B1:B3)", "It's", false, saColumns, 1, 2, "=SUM('It''s'!D1:D3)"},
      // Whole columns and rows keep their form; only the axis they name moves.
      {"=SUM(A:A)", "Sheet1", true, saRows, 1, 5, "=SUM(A:A)"},
      {"=SUM(A:A)", "Sheet1", true, saRows, 1, -5, "=SUM(A:A)"},
      {"=SUM(a:$c)", "Sheet1", true, saColumns, 1, 1, "=SUM(B:$D)"},
      {"=SUM(A:C)", "Sheet1", true, saColumns, 2, -1, "=SUM(A:B)"},
      {"=SUM(A:C)", "Sheet1", true, saColumns, 1, -1, "=SUM(A:B)"},
      {"=SUM(B:B)", "Sheet1", true, saColumns, 2, -1, "=SUM(#REF!)"},
      {"=SUM($2:$5)", "Sheet1", true, saRows, 3, 1, "=SUM($2:$6)"},
      {"=SUM(2:5)+SUM(Data!1:1)", "Data", true, saRows, 1, 1, "=SUM(3:6)+SUM(Data!2:2)"},
      {"=SUM($2:$5)", "Sheet1", true, saColumns, 1, 3, "=SUM($2:$5)"},
      // Pushed past the last column or row: lost.
      {"=SUM(A:XFD)", "Sheet1", true, saColumns, 5, 1, "=SUM(#REF!)"},
      {"=XFD1+A1", "Sheet1", true, saColumns, 1, 1, "=#REF!+B1"},
      {"=A1048576", "Sheet1", true, saRows, 2, 1, "=#REF!"},
      {"=SUM(1048576:1048576)", "Sheet1", true, saRows, 2, 1, "=SUM(#REF!)"},
      // Numbers with exponents and structured references are not references.
      {"=A1*1E5", "Sheet1", true, saRows, 5, 1, "=A1*1E5"},
      {"=SUM(Table1[[#Headers],[Qty]])+A1", "Sheet1", true, saRows, 1, 1, "=SUM(Table1[[#Headers],[Qty]])+A2"},
      // Without "=", empty, nothing to do, other sheets.
      {"A1", "Sheet1", true, saRows, 1, 1, "A2"},
      {"", "Sheet1", true, saRows, 1, 1, ""},
      {"=A1", "Sheet1", true, saRows, 1, 0, "=A1"},
      {"=A1", "Sheet1", false, saRows, 1, 1, "=A1"},
      {"=#REF!+A2", "Sheet1", true, saRows, 1, -1, "=#REF!+A1"},
      {"=Sheet1!XFE1+A1", "Sheet1", true, saRows, 1, 1, "=Sheet1!XFE1+A2"},
  };
  for (const auto& c : cases) {
    bool changed = false;
    const std::u16string result =
        AdjustFormula(U16(c.formula), U16(c.sheet), c.sameSheet, c.axis, c.at, c.delta, changed);
    EXPECT_EQ(U8(result), c.expected) << c.formula << " at " << c.at << " delta " << c.delta;
    // The flag must agree with the text: set exactly when the result differs from the input.
    EXPECT_EQ(changed, std::string(c.formula) != c.expected) << c.formula;
    EXPECT_EQ(AdjustFormula(U16(c.formula), U16(c.sheet), c.sameSheet, c.axis, c.at, c.delta), result);
  }
}

TEST(StructureFormula, AdjustFormulaForMove) {
  // Unlike AdjustRangeForMove, the ends keep their written order, so A3:A5 becomes A6:A3. Moving
  // rows 1-2 to begin at MaxRows would push row 2 one past the sheet, which gives #REF!.
  struct Case {
    const char* formula;
    TShiftAxis axis;
    int32_t start, count, finalStart;
    const char* expected;
  } cases[] = {
      {"=A3+A4+A5+A7+A8", saRows, 3, 2, 6, "=A6+A7+A3+A5+A8"},
      {"=SUM(A5:A6)*B1", saRows, 5, 2, 2, "=SUM(A2:A3)*B1"},
      {"=SUM(A3:A5)", saRows, 3, 2, 6, "=SUM(A6:A3)"},  // only the ends move, as written
      {"=SUM(A:A)+SUM(3:3)", saRows, 3, 1, 1, "=SUM(A:A)+SUM(1:1)"},
      {"=SUM(A:B)", saColumns, 1, 1, 3, "=SUM(C:A)"},
      {"=Data!A3+A3", saRows, 3, 1, 1, "=Data!A3+A1"},
      {"=A2", saRows, 1, 2, MaxRows, "=#REF!"},
      {"=A3", saRows, 3, 0, 6, "=A3"},
      {"=A3", saRows, 3, 2, 3, "=A3"},
  };
  for (const auto& c : cases) {
    bool changed = false;
    const std::u16string result =
        AdjustFormulaForMove(U16(c.formula), u"Sheet1", true, c.axis, c.start, c.count, c.finalStart, changed);
    EXPECT_EQ(U8(result), c.expected) << c.formula;
    EXPECT_EQ(changed, std::string(c.formula) != c.expected) << c.formula;
  }
}

TEST(StructureFormula, OffsetSharedFormula) {
  // dc and dr shift only the parts without a dollar sign, and references to other sheets shift as
  // well. With one column and two rows, A$1 becomes B$1 and $A1 becomes $A3. Stepping off the
  // sheet on any side gives #REF!.
  struct Case {
    const char* formula;
    int32_t dc, dr;
    const char* expected;
  } cases[] = {
      {"=A1+$A$1+A$1+$A1", 1, 2, "=B3+$A$1+B$1+$A3"},
      {"=A1", 0, -1, "=#REF!"},
      {"=A1", -1, 0, "=#REF!"},
      {"=XFD1", 1, 0, "=#REF!"},
      {"=SUM(A:A)", 0, 5, "=SUM(A:A)"},
      {"=SUM(A:A)", 1, 0, "=SUM(B:B)"},
      {"=SUM($A:A)", 2, 9, "=SUM($A:C)"},
      {"=SUM(2:2)+SUM($2:$2)", 3, 1, "=SUM(3:3)+SUM($2:$2)"},
      {"=Sheet2!A1+'My Sheet'!A1:B2", 0, 1, "=Sheet2!A2+'My Sheet'!A2:B3"},
      {"=Table1[[#This Row],[Qty]]*A1", 0, 1, "=Table1[[#This Row],[Qty]]*A2"},
      {"=A1", 0, 0, "=A1"},
      {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    bool changed = false;
    EXPECT_EQ(U8(OffsetSharedFormula(U16(c.formula), c.dc, c.dr, changed)), c.expected) << c.formula;
    EXPECT_EQ(changed, std::string(c.formula) != c.expected) << c.formula;
  }
  // A fill-down of a whole-column sum leaves every copy unchanged.
  for (int32_t dr = 1; dr <= 1000; dr *= 10) EXPECT_EQ(OffsetSharedFormula(u"=SUM(A:A)", 0, dr), u"=SUM(A:A)");
}

// Inserting rows and deleting the same rows again, or offsetting and offsetting back, gives
// the formula back whenever no reference was lost.
TEST(StructureFormula, RoundTripsRestoreTheFormula) {
  std::mt19937 rng(11);
  // Builds a single cell, a cell range, whole columns or whole rows. The numbers stay below 75, so
  // the small shifts in the loop cannot push a reference off the sheet.
  auto ref = [&](bool allowWhole) {
    std::u16string s;
    const int kind = static_cast<int>(rng() % (allowWhole ? 4 : 2));
    auto cell = [&] {
      std::u16string c;
      if (rng() % 2) c += u'$';
      c += ColToLetters(1 + static_cast<int32_t>(rng() % 60));
      if (rng() % 2) c += u'$';
      c += IntToText(1 + rng() % 60);
      return c;
    };
    if (kind == 0) return cell();
    if (kind == 1) return cell() + u":" + cell();
    if (kind == 2) return ColToLetters(1 + static_cast<int32_t>(rng() % 60)) + u":$" + ColToLetters(70);
    return u"$" + IntToText(1 + rng() % 60) + u":" + IntToText(70 + rng() % 5);
  };
  for (int round = 0; round < 500; ++round) {
    std::u16string formula = u"=SUM(" + ref(true) + u", " + ref(true) + u") + Data!" + ref(false) + u" * 1E5";
    const int32_t at = 1 + static_cast<int32_t>(rng() % 70), delta = 1 + static_cast<int32_t>(rng() % 5);
    const TShiftAxis axis = rng() % 2 ? saRows : saColumns;
    // After the insert, no reference end lies in the new rows or columns, so deleting that same
    // span cannot lose or shrink any of them.
    const std::u16string inserted = AdjustFormula(formula, u"Sheet1", true, axis, at, delta);
    EXPECT_EQ(AdjustFormula(inserted, u"Sheet1", true, axis, at, -delta), formula) << U8(formula);
    // The offsets are never negative, so the first step cannot fall below row or column 1 and the
    // second returns exactly to the start.
    const int32_t dc = static_cast<int32_t>(rng() % 5), dr = static_cast<int32_t>(rng() % 5);
    EXPECT_EQ(OffsetSharedFormula(OffsetSharedFormula(formula, dc, dr), -dc, -dr), formula) << U8(formula);
  }
}

TEST(StructureFormula, RandomTextNeverBreaksRewriting) {
  // Mixes the marks that references, quoted sheet names, brackets and error values are made of, so
  // that broken and half-finished forms come up often.
  const std::u16string alphabet = u"A1$:'![]\".,( )B+-#_S9\tXFD8@";
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    std::u16string formula = u"=";
    const std::size_t length = rng() % 24;
    for (std::size_t i = 0; i < length; ++i) formula += alphabet[rng() % alphabet.size()];
    // All three calls share this flag, so each rewriter must also set it back to false when it
    // changes nothing.
    bool changed = false;
    std::u16string result = AdjustFormula(formula, u"S", true, rng() % 2 ? saRows : saColumns, 1 + rng() % 9,
                                          static_cast<int32_t>(rng() % 7) - 3, changed);
    EXPECT_EQ(result != formula, changed) << U8(formula);
    result = AdjustFormulaForMove(formula, u"S", true, saRows, 1 + rng() % 9, 1 + rng() % 3, 1 + rng() % 9, changed);
    EXPECT_EQ(result != formula, changed) << U8(formula);
    result =
        OffsetSharedFormula(formula, static_cast<int32_t>(rng() % 5) - 2, static_cast<int32_t>(rng() % 5) - 2, changed);
    EXPECT_EQ(result != formula, changed) << U8(formula);
  }
}
