// One script of inserts, deletes and moves of rows and columns applied to the tables,
// validations, conditional formats and comments of a sheet at once. After every step each
// collection is compared with a brute-force model that tracks the identity of every row and
// column: comments follow the index rule, the three range collections the range rule.

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Comments.hpp"
#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.SheetTable.hpp"

namespace SheetPartsMatrixTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// The rows (or columns) of the sheet as identities, position p holding Ids[p - 1].
struct TAxisModel {
  std::vector<int32_t> Ids;
  int32_t NextNewId = -1;  // inserted rows get fresh negative identities

  // Identities start equal to positions, so an item's original row number serves as its row
  // identity for the whole script.
  explicit TAxisModel(int32_t ACount) {
    for (int32_t i = 1; i <= ACount; ++i) Ids.push_back(i);
  }
  // Positions count from 1, and no value means that the row or column was deleted. Identities are
  // unique, so the first match is the only one.
  std::optional<int32_t> PositionOf(int32_t AId) const {
    auto it = std::find(Ids.begin(), Ids.end(), AId);
    if (it == Ids.end()) return std::nullopt;
    return static_cast<int32_t>(it - Ids.begin()) + 1;
  }
  void Insert(int32_t AAt, int32_t ACount) {
    // Inserting repeatedly at one place leaves the new identities in reverse order, which is
    // harmless because they only have to be distinct.
    for (int32_t i = 0; i < ACount; ++i) Ids.insert(Ids.begin() + (AAt - 1), NextNewId--);
  }
  void Delete(int32_t AAt, int32_t ACount) { Ids.erase(Ids.begin() + (AAt - 1), Ids.begin() + (AAt - 1 + ACount)); }
  // AFinalStart is where the block begins after the move, counted with the block already taken
  // out. Moving 3 rows from 2 to 8 puts old rows 2 to 4 at 8 to 10, and old row 5 becomes row 2.
  void Move(int32_t AStart, int32_t ACount, int32_t AFinalStart) {
    std::vector<int32_t> block(Ids.begin() + (AStart - 1), Ids.begin() + (AStart - 1 + ACount));
    Ids.erase(Ids.begin() + (AStart - 1), Ids.begin() + (AStart - 1 + ACount));
    Ids.insert(Ids.begin() + (AFinalStart - 1), block.begin(), block.end());
  }
};

struct TStep {
  std::string Kind;  // insert, delete, move
  bool Rows = true;
  // A is the first row or column and B the count; C is read for a move alone, as the block's final
  // start.
  int32_t A = 0, B = 0, C = 0;
};

struct TSheetParts {
  TSheetTableList Tables;
  TDataValidationList Validations;
  TConditionalFormatList Formats;
  TCellCommentList Comments;

  void Apply(const TStep& S) {
    // Inserts and deletes share one shift call, told apart by sign: deleting 3 gives -3. A move
    // does not use this value.
    const int32_t delta = S.Kind == "insert" ? S.B : -S.B;
    // A generic lambda, because the four collections are separate types that offer the same move
    // and shift methods.
    auto apply = [&](auto& APart) {
      if (S.Kind == "move") S.Rows ? APart.MoveRows(S.A, S.B, S.C) : APart.MoveColumns(S.A, S.B, S.C);
      else S.Rows ? APart.ShiftRows(S.A, delta) : APart.ShiftColumns(S.A, delta);
    };
    apply(Tables);
    apply(Validations);
    apply(Formats);
    apply(Comments);
  }
};

// Range rule, as the model sees it: a shift keeps the span of the surviving rows of the
// range; a move maps the two ends.
std::optional<TCellRange> ExpectedRange(const TCellRange& R, const TStep& S, const std::vector<int32_t>& ABefore,
                                        const TAxisModel& AAfter) {
  int32_t lo = S.Rows ? R.StartRow : R.StartCol, hi = S.Rows ? R.EndRow : R.EndCol;
  std::vector<int32_t> positions;
  for (int32_t p = lo; p <= hi; ++p) {
    // Inner rows are skipped for a move because they may land outside the mapped ends. With rows 2
    // to 4 moved to 8, range 4 to 6 has its ends at 10 and 3, giving 3 to 10; counting row 5, now
    // at 2, would wrongly widen it.
    if (S.Kind == "move" && p != lo && p != hi) continue;
    // ABefore turns an old position into an identity, and AAfter finds where that went. Deleting
    // rows 5 to 7 from range 4 to 8 leaves old rows 4 and 8, now 4 and 5.
    if (auto q = AAfter.PositionOf(ABefore[static_cast<std::size_t>(p - 1)])) positions.push_back(*q);
  }
  // Reached when a delete takes the whole range; a move keeps both ends.
  if (positions.empty()) return std::nullopt;
  // Starting from a copy leaves the other axis as it was. Minimum and maximum are taken below
  // because a move can swap the two ends.
  TCellRange out = R;
  (S.Rows ? out.StartRow : out.StartCol) = *std::min_element(positions.begin(), positions.end());
  (S.Rows ? out.EndRow : out.EndCol) = *std::max_element(positions.begin(), positions.end());
  return out;
}

std::vector<TStep> ParseScript(const std::string& AScript) {
  std::vector<TStep> steps;
  std::istringstream in(AScript);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    TStep s;
    std::string axis;
    // Blank lines, such as the one right after the opening of the raw string, fail this read and
    // are skipped.
    if (!(ls >> s.Kind >> axis >> s.A >> s.B)) continue;
    s.Rows = axis == "rows";
    if (s.Kind == "move") ls >> s.C;
    steps.push_back(s);
  }
  return steps;
}

// What each collection holds, by item label: the range, or for comments the cell.
using TState = std::map<std::string, TCellRange>;

TState Actual(const TSheetParts& P, char AKind) {
  TState out;
  switch (AKind) {
    case 'T':
      for (const auto& t : P.Tables.Items()) out[U8(t->Name())] = t->Ref();
      break;
    case 'V':
      for (int32_t i = 0; i < P.Validations.Count(); ++i) {
        const TDataValidationRule r = P.Validations.GetRule(i);
        // A rule that does not hold exactly one range is left out, so it shows up as a missing
        // label in the comparison.
        if (r.Ranges.size() == 1) out[U8(r.Prompt)] = r.Ranges[0];
      }
      break;
    case 'F':
      for (int32_t i = 0; i < P.Formats.Count(); ++i) {
        const TConditionalFormatRule r = P.Formats.GetRule(i);
        // The formula serves purely as a label here, so the comparison also requires its text to
        // stay unchanged through the steps.
        if (r.Ranges.size() == 1) out[U8(r.Formula1)] = r.Ranges[0];
      }
      break;
    default:
      for (const std::u16string& key : P.Comments.GetKeys()) {
        TCellComment c;
        P.Comments.GetCommentByKey(key, c);
        const TCellAddress a = TCellAddress::FromKey(key);
        // A comment's cell becomes a one-cell range so that the four collections compare through
        // the same map type.
        out[U8(c.Text)] = TCellRange::Create(a.Col, a.Row, a.Col, a.Row);
      }
  }
  return out;
}

}  // namespace

TEST(SheetPartsMatrix, InsertDeleteMoveFollowEachRule) {
  const std::string script = R"(
    insert rows 3 2
    delete rows 5 3
    move rows 2 3 8
    insert columns 2 1
    delete columns 4 2
    move columns 1 2 5
    delete rows 18 6
    move rows 10 5 1
    insert rows 1 1
    move columns 6 3 2
    delete columns 1 1
    insert columns 20 4
    delete rows 1 3
    move rows 1 1 30
    insert rows 12 3
    delete columns 2 3
  )";
  // The model indexes its vectors without bounds checks, so both axes must stay longer than any
  // position in use. Items start within row 40 and column 12, which leaves room for the script's
  // inserts and moves.
  TAxisModel rows(80), cols(40);
  TSheetParts parts;
  std::map<std::string, TCellRange> ranges;                         // expected range of every range item
  // These identities stay fixed while the ranges above are rewritten after each step, since a
  // range is redefined by its new ends and a comment stays with its original row and column.
  std::map<std::string, std::pair<int32_t, int32_t>> commentCells;  // row id, column id
  for (int32_t i = 0; i < 14; ++i) {
    // Sizes vary from 1 to 3 columns and 1 to 4 rows. Items 0 and 8 both start at row 1, column 1,
    // so the collections, tables included, must accept overlaps.
    const int32_t r = 1 + (i * 5) % 40, c = 1 + (i * 3) % 12;
    const TCellRange range = TCellRange::Create(c, r, c + i % 3, r + i % 4);
    const std::string n = std::to_string(i);
    ranges["T" + n] = ranges["V" + n] = ranges["F" + n] = range;
    parts.Tables.Add(std::make_unique<TSheetTable>(U16("T" + n), range));
    TDataValidationRule v;
    v.Ranges = {range};
    v.Prompt = U16("V" + n);
    parts.Validations.AddRule(v);
    TConditionalFormatRule f;
    f.Ranges = {range};
    f.Formula1 = U16("F" + n);
    parts.Formats.AddRule(f);
  }
  for (int32_t r = 1; r <= 40; r += 3)
    for (int32_t c = 1; c <= 12; c += 4) {
      const std::string label = "C" + std::to_string(r) + "," + std::to_string(c);
      commentCells[label] = {r, c};
      // SetComment takes the column first, while the pair stored above holds the row first.
      parts.Comments.SetComment(c, r, u"me", U16(label));
    }

  for (const TStep& step : ParseScript(script)) {
    SCOPED_TRACE(step.Kind + (step.Rows ? " rows " : " columns ") + std::to_string(step.A) + " " +
                 std::to_string(step.B) + " " + std::to_string(step.C));
    TAxisModel& axis = step.Rows ? rows : cols;
    // Copied before the axis changes, because the expected ranges are worked out from the old
    // order and the new one together.
    const std::vector<int32_t> before = axis.Ids;
    if (step.Kind == "insert") axis.Insert(step.A, step.B);
    if (step.Kind == "delete") axis.Delete(step.A, step.B);
    if (step.Kind == "move") axis.Move(step.A, step.B, step.C);
    parts.Apply(step);

    for (auto it = ranges.begin(); it != ranges.end();) {
      // The input is the model's own previous range, not the collection's, so an error in a
      // collection cannot leak into later expectations.
      auto next = ExpectedRange(it->second, step, before, axis);
      if (next) (it++)->second = *next;
      else it = ranges.erase(it);
    }
    for (char kind : {'T', 'V', 'F'}) {
      TState expected;
      for (const auto& [label, range] : ranges)
        if (label[0] == kind) expected[label] = range;
      EXPECT_EQ(Actual(parts, kind), expected) << "collection " << kind;
    }
    TState expectedComments;
    for (const auto& [label, ids] : commentCells) {
      // Both axes are looked up although a step changes one: losing either the row or the column
      // removes the comment.
      auto r = rows.PositionOf(ids.first), c = cols.PositionOf(ids.second);
      if (r && c) expectedComments[label] = TCellRange::Create(*c, *r, *c, *r);
    }
    EXPECT_EQ(Actual(parts, 'C'), expectedComments) << "comments";
  }
  // The script must have exercised removals in every collection.
  EXPECT_LT(parts.Tables.Count(), 14);
  // The three collections began with the same ranges and follow the same rule, so they must have
  // lost equally many items.
  EXPECT_EQ(parts.Validations.Count(), parts.Tables.Count());
  EXPECT_EQ(parts.Formats.Count(), parts.Tables.Count());
  EXPECT_LT(parts.Comments.Count(), static_cast<int32_t>(commentCells.size()));
}

}  // namespace SheetPartsMatrixTestFile
