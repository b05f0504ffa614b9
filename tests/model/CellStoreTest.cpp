// The loaders' way into the cell store: bare values written mostly in order (so the store
// appends), with the odd write behind the last cell, overwrite and removal. Checked against a
// plain ordered map and against the change events SetCell raises for the same cells; likewise
// the in-place write of a formula's result.

#include <map>
#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace CellStoreTestFile {

using namespace Quadrivon;
using QdvTest::U8;

namespace {

using TModel = std::map<std::pair<int32_t, int32_t>, TCell>;  // (row, col): the store's order

// One write as a loader makes it: a value under a style, or a text handed over as characters.
struct TValueWrite {
  TCellValue Value;
  int32_t Style = 0;
  bool AsText = false;  // written with SetCellText
  TCell Expected() const {
    TCell c;
    c.Value = Value;
    c.StyleIndex = Style;
    return c;
  }
};

TValueWrite RandomWrite(std::mt19937& ARng) {
  static const std::u16string texts[] = {u"north", u"south", u"", u"a text too long to be pooled by the store"};
  TValueWrite w;
  w.Style = ARng() % 3 == 0 ? int32_t(ARng() % 4) : 0;
  switch (ARng() % 9) {
    case 0: w.Value = TCellValue::FromNumber(std::uniform_real_distribution<double>(-1e6, 1e6)(ARng)); break;
    case 1:
    case 2:
      w.Value = TCellValue::FromText(texts[ARng() % 4]);
      w.AsText = ARng() % 2 == 0;
      break;
    case 3: w.Value = TCellValue::FromBoolean(ARng() % 2 == 0); break;
    case 4: w.Value = TCellValue::FromError(TCellErrorCode(1 + ARng() % 9)); break;
    case 5: w.Value = TCellValue::FromFormula(u"=A" + IntToText(1 + ARng() % 50)); break;
    case 6:  // members the kind does not use are kept as given
      w.Value = TCellValue::FromNumber(2);
      w.Value.Text = TSharedText(u"stray");
      break;
    case 7: break;  // empty: a style-only cell, or a removal under style 0
    default: w.Value = TCellValue::FromNumber(double(ARng() % 100)); break;
  }
  return w;
}

// Mostly the next address in row order; now and then one behind it (an insert or an overwrite).
TCellAddress NextAddress(std::mt19937& ARng, TCellAddress& ALast) {
  if (ARng() % 10 == 0) return {1 + int32_t(ARng() % 12), 1 + int32_t(ARng() % uint32_t(ALast.Row))};
  if (ARng() % 6 == 0 || ALast.Col >= 12) ALast = {1 + int32_t(ARng() % 3), ALast.Row + 1 + int32_t(ARng() % 2)};
  else ALast.Col += 1 + int32_t(ARng() % 2);
  return ALast;
}

void ExpectSameAsModel(const TWorksheet& S, const TModel& M, int AStep) {
  ASSERT_EQ(S.CellCount(), int32_t(M.size())) << "step " << AStep;
  auto it = M.begin();
  S.ForEachCell([&](const TCellAddress& A, const TCell& C) {
    ASSERT_NE(it, M.end());
    EXPECT_EQ(std::make_pair(A.Row, A.Col), it->first) << "step " << AStep;
    EXPECT_EQ(C, it->second) << "step " << AStep << " at " << U8(A.ToA1());
    ++it;
  });
  for (const auto& [key, cell] : M)
    ASSERT_EQ(S.GetCell(TCellAddress::Create(key.second, key.first)), cell) << "step " << AStep;
}

struct TChange {
  TCellAddress Address;
  TCell Old;
  TCell New;
  friend bool operator==(const TChange&, const TChange&) = default;
};

void RecordChanges(TWorksheet& ASheet, std::vector<TChange>& ALog) {
  ASheet.SetOnChange([&ALog](TObject*, const TCellAddress& A, const TCell& O, const TCell& N) {
    ALog.push_back({A, O, N});
  });
}

}  // namespace

// Thousands of writes, so that many chunks fill by appending and some split on an insert.
TEST(CellStoreValueWrites, MatchAnOrderedMapWhenWrittenMostlyInOrder) {
  for (const bool quietly : {true, false}) {
    std::mt19937 rng(quietly ? 7 : 8);
    TWorksheet sheet(u"S");
    TModel model;
    TCellAddress last{1, 1};
    for (int step = 0; step < 6000; ++step) {
      const TCellAddress a = NextAddress(rng, last);
      const TValueWrite w = RandomWrite(rng);
      if (quietly) sheet.StoreValueQuietly(a, w.Value, w.Style);
      else if (w.AsText) sheet.SetCellText(a, w.Value.Text.View(), w.Style);
      else sheet.SetCellValue(a, w.Value, w.Style);
      const TCell expected = w.Expected();
      if (expected.IsEmpty()) model.erase({a.Row, a.Col});
      else model[{a.Row, a.Col}] = expected;
      if (step % 500 == 0 || step == 5999) ExpectSameAsModel(sheet, model, step);
      if (HasFailure()) return;
    }
    EXPECT_GT(sheet.CellCount(), 1000) << "the walk must fill many chunks";
    EXPECT_EQ(sheet.UsedMaxRow(), last.Row);
  }
}

// The value writers raise OnChange exactly as SetCell does for the same cell.
TEST(CellStoreValueWrites, RaiseTheSameChangesAsSetCell) {
  TCellValue stray = TCellValue::FromBoolean(true);
  stray.Number = 4;
  const struct {
    const char* Name;
    TValueWrite Write;
  } cases[] = {
      {"new number after the last cell", {TCellValue::FromNumber(1.5), 0, false}},
      {"text as characters", {TCellValue::FromText(u"north"), 2, true}},
      {"overwrite of a stored cell", {TCellValue::FromError(ceNA), 0, false}},
      {"style only", {TCellValue(), 3, false}},
      {"removal", {TCellValue(), 0, false}},
      {"formula", {TCellValue::FromFormula(u"=B2+1"), 1, false}},
      {"unused members", {stray, 0, false}},
      {"outside the sheet", {TCellValue::FromNumber(1), 0, false}},
  };
  const TCellAddress targets[] = {TCellAddress::Create(5, 9), TCellAddress::Create(1, 3),
                                  TCellAddress::Create(2, 2), TCellAddress::Create(3, 1),
                                  TCellAddress::Create(2, 2), TCellAddress::Create(4, 4),
                                  TCellAddress::Create(1, 1), TCellAddress::Create(1, MaxRows + 1)};
  TWorksheet viaValues(u"V"), viaSetCell(u"C");
  for (TWorksheet* s : {&viaValues, &viaSetCell}) {
    s->SetCell(TCellAddress::Create(2, 2), TValueWrite{TCellValue::FromText(u"old"), 1, false}.Expected());
    s->SetCell(TCellAddress::Create(5, 8), TValueWrite{TCellValue::FromNumber(7), 0, false}.Expected());
  }
  std::vector<TChange> got, want;
  RecordChanges(viaValues, got);
  RecordChanges(viaSetCell, want);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TValueWrite& w = cases[i].Write;
    if (w.AsText) viaValues.SetCellText(targets[i], w.Value.Text.View(), w.Style);
    else viaValues.SetCellValue(targets[i], w.Value, w.Style);
    viaSetCell.SetCell(targets[i], w.Expected());
    ASSERT_EQ(got, want) << cases[i].Name;
    EXPECT_EQ(viaValues.GetCell(targets[i]), viaSetCell.GetCell(targets[i])) << cases[i].Name;
    EXPECT_EQ(viaValues.UsedMaxRow(), viaSetCell.UsedMaxRow()) << cases[i].Name;
  }
  EXPECT_EQ(got.size(), std::size(cases) - 1) << "no event for an address outside the sheet";
}

// Range reads see appended chunks the way they see inserted ones.
TEST(CellStoreValueWrites, RangeWalksCrossAppendedChunks) {
  TWorksheet sheet(u"S");
  for (int32_t row = 1; row <= 2000; ++row)
    for (int32_t col = 1; col <= 3; ++col)
      sheet.StoreValueQuietly(TCellAddress::Create(col, row), TCellValue::FromNumber(row), 0);
  double sum = 0;
  int32_t count = 0;
  sheet.ForEachCellInRange(TCellRange::Create(2, 100, 2, 1900), [&](const TCellAddress& A, const TCell& C) {
    EXPECT_EQ(A.Col, 2);
    sum += C.Value.Number;
    ++count;
  });
  EXPECT_EQ(count, 1801);
  EXPECT_EQ(sum, (100.0 + 1900.0) * 1801 / 2);
  const TCellStore& store = sheet.Cells();
  EXPECT_EQ(store.LowerBound(TCellAddress::Create(3, 1999).Packed())->Address(), TCellAddress::Create(3, 1999));
  std::size_t walked = 0;
  for (auto it = store.begin(); it != store.end(); ++it) ++walked;
  EXPECT_EQ(walked, 6000u);
}

// A handler that writes a value from inside the event still sees its own new cell unchanged.
TEST(CellStoreValueWrites, AHandlerWritingAValueKeepsTheCellItWasGiven) {
  TWorksheet sheet(u"S");
  std::vector<double> seen;
  sheet.SetOnChange([&](TObject*, const TCellAddress& A, const TCell&, const TCell& N) {
    if (A.Row == 1) sheet.SetCellValue(TCellAddress::Create(A.Col, 2), TCellValue::FromNumber(N.Value.Number * 10));
    seen.push_back(N.Value.Number);
  });
  sheet.SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(3));
  EXPECT_EQ(seen, (std::vector<double>{30, 3}));
  EXPECT_EQ(sheet.GetCell(TCellAddress::Create(1, 2)).Value.Number, 30);
}

// The evaluator's write-back of a result stores it in place; the sheet must look, and report
// through OnChange, exactly as if the cell had been copied, given the result and set again.
TEST(CellStoreCachedResults, MatchSetCellWithTheResult) {
  TCell styled;
  styled.Value = TCellValue::FromFormula(u"=A1*2");
  styled.StyleIndex = 3;
  TCell own = styled;
  own.HasFormatOverride = true;
  own.FormatOverride.NumberFormat = u"0.00";
  own.SetCachedResult(TCellValue::FromText(u"stale"));
  TCell plain;
  plain.Value = TCellValue::FromNumber(5);
  const struct {
    const char* Name;
    TCellAddress At;
    TCellValue Result;
    bool Written;
  } cases[] = {
      {"number into a formula without a result", TCellAddress::Create(2, 2), TCellValue::FromNumber(4), true},
      {"text over an older result, own format", TCellAddress::Create(3, 7), TCellValue::FromText(u"new"), true},
      {"error", TCellAddress::Create(2, 2), TCellValue::FromError(ceDiv0), true},
      {"a formula result becomes its text", TCellAddress::Create(3, 7), TCellValue::FromFormula(u"=B1"), true},
      {"empty result", TCellAddress::Create(2, 2), TCellValue(), true},
      {"plain value cell", TCellAddress::Create(1, 1), TCellValue::FromNumber(1), false},
      {"no cell", TCellAddress::Create(9, 9), TCellValue::FromNumber(1), false},
      {"outside the sheet", TCellAddress::Create(1, MaxRows + 1), TCellValue::FromNumber(1), false},
  };
  for (const bool withHandler : {true, false}) {
    TWorksheet inPlace(u"P"), viaSetCell(u"C");
    for (TWorksheet* s : {&inPlace, &viaSetCell}) {
      s->SetCell(TCellAddress::Create(1, 1), plain);
      s->SetCell(TCellAddress::Create(2, 2), styled);
      s->SetCell(TCellAddress::Create(3, 7), own);
    }
    std::vector<TChange> got, want;
    if (withHandler) {
      RecordChanges(inPlace, got);
      RecordChanges(viaSetCell, want);
    }
    for (const auto& c : cases) {
      EXPECT_EQ(inPlace.SetCachedResult(c.At, c.Result), c.Written) << c.Name;
      if (c.Written) {
        TCell cell = viaSetCell.GetCell(c.At);
        cell.SetCachedResult(c.Result);
        viaSetCell.SetCell(c.At, cell);
      }
      ASSERT_EQ(got, want) << c.Name;
      EXPECT_EQ(inPlace.GetCell(c.At), viaSetCell.GetCell(c.At)) << c.Name;
      EXPECT_EQ(inPlace.CellCount(), viaSetCell.CellCount()) << c.Name;
      EXPECT_EQ(inPlace.UsedMaxRow(), viaSetCell.UsedMaxRow()) << c.Name;
    }
    if (withHandler) {
      EXPECT_EQ(got.size(), 5u) << "no event where nothing was written";
    }
  }
}

// The corners of the sheet survive the packed entry, keep their order, and an address outside
// the sheet is refused rather than stored under another one.
TEST(CellStoreAddresses, CornersKeepTheirOrderAndOutsideAddressesAreRefused) {
  TCellStore store;
  const TCellAddress corners[] = {TCellAddress::Create(1, 1), TCellAddress::Create(MaxColumns, 1),
                                  TCellAddress::Create(1, MaxRows), TCellAddress::Create(MaxColumns, MaxRows)};
  for (std::size_t i = 0; i < std::size(corners); ++i) {
    TCellValue v;
    v.Kind = cvkNumber;
    v.Number = static_cast<double>(i);
    store.PutValue(corners[std::size(corners) - 1 - i].Packed(), v, static_cast<int32_t>(i));
  }
  std::vector<uint64_t> keys;
  for (const TCellStore::TEntry& e : store) keys.push_back(e.Key());
  ASSERT_EQ(keys.size(), 4u);
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], corners[i].Packed());
  TCellStore::TEntryPtr last = store.Find(corners[3].Packed());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Value().Number, 0.0);
  EXPECT_EQ(store.FormatOf(*last).StyleIndex, 0);
  EXPECT_EQ(store.FormatOf(*store.Find(corners[0].Packed())).StyleIndex, 3);

  const uint64_t outside[] = {TCellAddress::Create(40000, 1).Packed(), TCellAddress::Create(1, 3000000).Packed()};
  TCellValue one;
  one.Kind = cvkNumber;
  one.Number = 1;
  for (uint64_t key : outside) {
    EXPECT_EQ(store.Find(key), nullptr);
    EXPECT_FALSE(store.Erase(key));
    EXPECT_THROW(store.PutValue(key, one, 0), std::out_of_range);
  }
  EXPECT_EQ(store.Count(), 4u);
}

// Batches built apart and appended whole leave the store as the same cells written one by one:
// the cells (formulas with their cached results included), their format ids (styles first met in
// a later batch), the used bounds and what each column reports as written since a version taken
// before.
TEST(CellStoreBatches, AppendAsTheValuesWrittenOneByOne) {
  const std::vector<TSharedText> texts = {u"north", u"south", u"a text too long to be pooled by the store", u""};
  std::mt19937 rng(11);
  TWorksheet single(u"S"), batched(u"B");
  const uint64_t since = batched.Cells().Version();
  TCellAddress last{1, 1};
  for (int round = 0; round < 12; ++round) {
    TCellStore::TBatch batch;
    const int count = round == 5 ? 1 : 700;
    for (int i = 0; i < count; ++i) {
      if (rng() % 4 == 0 || last.Col >= 30) last = {1 + int32_t(rng() % 3), last.Row + 1 + int32_t(rng() % 3)};
      else last.Col += 1 + int32_t(rng() % 2);
      const uint64_t key = last.Packed();
      // Styles 0 to 3 early on, 7 and 5 only from the fourth batch: their ids are not their indexes.
      const int32_t style = rng() % 3 ? 0 : round < 3 ? int32_t(rng() % 4) : int32_t(rng() % 2 ? 7 : 5);
      TCellValue value;
      bool added = false;
      const unsigned kind = rng() % 7;
      if (kind == 6) {  // a formula, with or without a cached result: a side record made by the batch
        TCell cell;
        cell.StyleIndex = style;
        cell.Value = TCellValue::FromFormula(u"=A" + std::u16string(1, char16_t(u'1' + rng() % 9)) + u"*2");
        if (rng() % 2) cell.SetCachedResult(TCellValue::FromNumber(double(rng() % 50)));
        ASSERT_TRUE(batch.AddCell(key, cell));
        single.StoreStyledCellQuietly(last, cell);
        continue;
      }
      switch (kind) {
        case 0:
        case 1:
          value = TCellValue::FromNumber(double(rng() % 1000) / 8);
          added = batch.AddNumber(key, value.Number, style);
          break;
        case 2:
        case 3: {
          const TSharedText& text = texts[rng() % texts.size()];
          value.Kind = cvkText;
          value.Text = text;
          added = batch.AddText(key, text.Handle(), style);
          break;
        }
        case 4:
          value = rng() % 2 ? TCellValue::FromBoolean(true) : TCellValue::FromError(ceNA);
          added = batch.Add(key, value, style);
          break;
        default: added = batch.Add(key, value, style); break;  // empty: style-only, or nothing under style 0
      }
      ASSERT_TRUE(added);
      single.StoreValueQuietly(last, value, style);
    }
    EXPECT_FALSE(batch.AddNumber(last.Packed(), 1, 0)) << "a key not after the last one";
    EXPECT_FALSE(batch.Add(TCellAddress{1, last.Row + 1}.Packed(), TCellValue::FromFormula(u"=1"), 0));
    EXPECT_FALSE(batch.AddNumber(TCellAddress{1, last.Row + 1}.Packed(), 1, -1));
    TCell own;  // a format of its own is not a style: stored one by one
    own.Value = TCellValue::FromFormula(u"=1");
    own.HasFormatOverride = true;
    EXPECT_FALSE(batch.AddCell(TCellAddress{1, last.Row + 1}.Packed(), own));
    if (round == 7) {  // a batch left unused gives its texts back
      TCellStore::TBatch unused;
      ASSERT_TRUE(unused.AddText(TCellAddress{1, last.Row + 5}.Packed(), texts[0].Handle(), 0));
    }
    ASSERT_TRUE(batched.AppendCellsQuietly(batch));
    EXPECT_TRUE(batch.Empty());
  }
  // A batch starting at or before the last stored cell is refused and kept.
  TCellStore::TBatch behind;
  ASSERT_TRUE(behind.AddNumber(last.Packed(), 1, 0));
  EXPECT_FALSE(batched.AppendCellsQuietly(behind));
  EXPECT_EQ(behind.Count(), 1u);

  ASSERT_EQ(batched.CellCount(), single.CellCount());
  auto a = single.Cells().begin(), b = batched.Cells().begin();
  for (; a != single.Cells().end() && b != batched.Cells().end(); ++a, ++b) {
    ASSERT_EQ(a->Key(), b->Key());
    EXPECT_EQ(a->FormatId(), b->FormatId()) << U8(a->Address().ToA1());
    EXPECT_EQ(single.Cells().ToCell(*a), batched.Cells().ToCell(*b)) << U8(a->Address().ToA1());
  }
  EXPECT_EQ(single.UsedMaxCol(), batched.UsedMaxCol());
  EXPECT_EQ(single.UsedMaxRow(), batched.UsedMaxRow());
  for (int32_t col = 1; col <= 32; ++col) {
    std::vector<int32_t> rowsA, rowsB;
    const bool knownA = single.Cells().RowsWrittenSince(col, since, rowsA);
    EXPECT_EQ(batched.Cells().RowsWrittenSince(col, since, rowsB), knownA) << "column " << col;
    EXPECT_EQ(rowsB, rowsA) << "column " << col;
  }
}

// Results placed by helper threads are recorded a column at a time: the store must then know the
// same writes, with the same versions, as when each was recorded alone.
TEST(CellStore, WritesRecordedTogetherAreKnownAsOneByOne) {
  TCellStore single, together;
  TWorksheet sheet(u"S");
  std::vector<uint64_t> versions{0};
  const struct {
    int32_t Col;
    std::vector<int32_t> Rows;
  } runs[] = {{2, {5}}, {3, {1, 2, 3}},       {2, {7, 8, 9, 10}}, {3, {}}, {4, {40, 12, 30, 11, 25, 9}},
              {2, {3}}, {3, {4, 5, 6, 7, 8}}, {6, {2, 2, 2}},     {4, {1}}};
  for (const auto& run : runs) {
    for (int32_t row : run.Rows) single.NoteWrite(TCellAddress::Create(run.Col, row).Packed());
    together.NoteWrites(run.Col, run.Rows);
    sheet.NoteCachedResults(run.Col, run.Rows);
    versions.push_back(single.Version());
  }
  EXPECT_EQ(together.Version(), single.Version());
  EXPECT_EQ(sheet.Cells().Version(), single.Version());
  EXPECT_EQ(sheet.UsedMaxCol(), 6);
  EXPECT_EQ(sheet.UsedMaxRow(), 40);
  for (int32_t col = 1; col <= 7; ++col) {
    EXPECT_EQ(together.ColumnVersion(col), single.ColumnVersion(col)) << "column " << col;
    for (uint64_t since : versions) {
      std::vector<int32_t> rowsA, rowsB;
      const bool knownA = single.RowsWrittenSince(col, since, rowsA);
      EXPECT_EQ(together.RowsWrittenSince(col, since, rowsB), knownA) << "column " << col << " since " << since;
      EXPECT_EQ(rowsB, rowsA) << "column " << col << " since " << since;
    }
  }
}

// ---- chunks of plain numbers ----
// A chunk whose cells are all plain numbers under one format is kept in a denser form, and turned
// back when a write does not fit it. Whatever the form, the store must read as an ordered map of
// the cells written: checked after fills in several orders and after edits of every kind.
namespace {

using TKeyModel = std::map<uint64_t, TCell>;

TCell NumberCell(double AValue, int32_t AStyle) {
  TCell c;
  c.Value = TCellValue::FromNumber(AValue);
  c.StyleIndex = AStyle;
  return c;
}

void PutBoth(TCellStore& AStore, TKeyModel& AModel, const TCellAddress& A, const TCell& C) {
  AStore.Put(A.Packed(), C);
  if (C.IsEmpty()) AModel.erase(A.Packed());
  else AModel[A.Packed()] = C;
}

void ExpectStoreIsModel(const TCellStore& S, const TKeyModel& M, const std::string& AWhere) {
  ASSERT_EQ(S.Count(), M.size()) << AWhere;
  std::size_t formulas = 0;
  for (const auto& [key, cell] : M) formulas += cell.Value.Kind == cvkFormula ? 1 : 0;
  ASSERT_EQ(S.CountFormulas(), formulas) << AWhere;
  auto m = M.begin();
  for (const TCellStore::TEntry& e : S) {
    ASSERT_NE(m, M.end()) << AWhere;
    ASSERT_EQ(e.Key(), m->first) << AWhere;
    ASSERT_EQ(S.ToCell(e), m->second) << AWhere << " at " << U8(e.Address().ToA1());
    ++m;
  }
  for (const auto& [key, cell] : M) {
    const TCellStore::TEntryPtr e = S.Find(key);
    ASSERT_TRUE(e) << AWhere;
    ASSERT_EQ(S.ToCell(*e), cell) << AWhere;
    ASSERT_EQ(e->ValueKind(), cell.Value.Kind) << AWhere;
    ASSERT_EQ(S.Find(key + 1) != nullptr, M.count(key + 1) == 1) << AWhere;  // the next column
  }
  // Lookups anywhere, one after another (no hint near them): stored cells and cells between them.
  std::mt19937 rng(5);
  std::vector<uint64_t> keys;
  for (const auto& [key, cell] : M) keys.push_back(key);
  std::shuffle(keys.begin(), keys.end(), rng);
  keys.resize(std::min<std::size_t>(keys.size(), 500));
  for (uint64_t key : keys) {
    ASSERT_TRUE(S.Find(key)) << AWhere;
    for (uint64_t other : {key - 1, key + 1, key + (uint64_t{1} << 32), key + 7})
      ASSERT_EQ(S.Find(other) != nullptr, M.count(other) == 1) << AWhere;
  }
  // Lower bounds and range walks from keys between and on the stored ones.
  for (int i = 0; i < 200 && !M.empty(); ++i) {
    const uint64_t row = 1 + rng() % uint32_t(std::prev(M.end())->first >> 32), col = 1 + rng() % 40;
    const uint64_t key = row << 32 | col;
    const auto lb = S.LowerBound(key);
    const auto want = M.lower_bound(key);
    ASSERT_EQ(lb == S.end(), want == M.end()) << AWhere;
    if (want != M.end()) {
      ASSERT_EQ(lb->Key(), want->first) << AWhere;
    }
    const TCellRange r = TCellRange::Create(int32_t(col), int32_t(row), int32_t(col) + 3, int32_t(row) + 40);
    std::vector<uint64_t> seen, expected;
    S.ForEachInRange(r, [&](const TCellStore::TEntry& e) { seen.push_back(e.Key()); });
    for (const auto& [k, cell] : M) {
      const TCellAddress a = TCellAddress::FromPacked(k);
      if (a.Row >= r.StartRow && a.Row <= r.EndRow && a.Col >= r.StartCol && a.Col <= r.EndCol) expected.push_back(k);
    }
    ASSERT_EQ(seen, expected) << AWhere;
  }
}

// The addresses of a fill of ARows x ACols cells in the named order.
std::vector<TCellAddress> FillOrder(const std::string& AOrder, int32_t ARows, int32_t ACols) {
  std::vector<TCellAddress> out;
  for (int32_t r = 1; r <= ARows; ++r)
    for (int32_t c = 1; c <= ACols; ++c) out.push_back(TCellAddress::Create(c, r));
  if (AOrder == "by column")
    std::stable_sort(out.begin(), out.end(),
                     [](const TCellAddress& A, const TCellAddress& B) { return A.Col < B.Col; });
  else if (AOrder == "backwards") std::reverse(out.begin(), out.end());
  else if (AOrder == "shuffled") std::shuffle(out.begin(), out.end(), std::mt19937(3));
  else if (AOrder == "far apart") {  // rows far apart, far from the first
    out.resize(std::min<std::size_t>(out.size(), std::size_t(200 * ACols)));
    for (TCellAddress& a : out) a.Row = 300000 + (a.Row - 1) * 1800;
  }
  return out;
}

}  // namespace

TEST(CellStoreDenseChunks, ReadAsTheCellsWrittenWhateverTheOrderAndTheEdits) {
  for (const std::string order : {"by row", "by column", "backwards", "shuffled", "far apart"}) {
    TCellStore store;
    TKeyModel model;
    const std::vector<TCellAddress> fill = FillOrder(order, 400, 9);
    for (const TCellAddress& a : fill) PutBoth(store, model, a, NumberCell(a.Row * 0.25 + a.Col, 2));
    ExpectStoreIsModel(store, model, order + ", filled");
    if (HasFailure()) return;

    // Writes the dense form holds (a number under the same style) and writes it cannot.
    std::mt19937 rng(17);
    for (int i = 0; i < 3000; ++i) {
      TCellAddress a = fill[rng() % fill.size()];
      if (i % 7 == 0) a.Col += 10;  // a new cell between the others
      if (i % 250 == 0) a = TCellAddress::Create(1 + i % 5, i % 500 == 0 ? 1 : MaxRows);  // far before or after
      TCell c = NumberCell(double(i), 2);
      switch (rng() % 10) {
        case 0: c.StyleIndex = 3; break;
        case 1: c.Value = TCellValue::FromText(u"word"); break;
        case 2: c.Value = TCellValue::FromFormula(u"=A1+1"); break;
        case 3: c = TCell(); break;  // removal
        case 4: c.Value = TCellValue::FromBoolean(true); break;
        default: break;
      }
      PutBoth(store, model, a, c);
      if (i % 1000 == 999) ExpectStoreIsModel(store, model, order + ", edit " + std::to_string(i));
      if (HasFailure()) return;
    }
    // Removing most cells merges thinned chunks.
    for (const TCellAddress& a : fill)
      if (a.Row % 5 != 0) PutBoth(store, model, a, TCell());
    ExpectStoreIsModel(store, model, order + ", thinned");

    // Structural edits move every key.
    store.Shift(saRows, 7, 3);
    TKeyModel shifted;
    for (const auto& [key, cell] : model) {
      TCellAddress a = TCellAddress::FromPacked(key);
      bool deleted = false;
      a.Row = ShiftIndex(a.Row, 7, 3, deleted);
      TCell kept = cell;
      kept.HasCachedValue = false;
      if (!deleted && a.Row <= MaxRows) shifted[a.Packed()] = kept;
    }
    ExpectStoreIsModel(store, shifted, order + ", rows inserted");
    store.Move(saColumns, 2, 3, 6);
    TKeyModel moved;
    for (const auto& [key, cell] : shifted) {
      TCellAddress a = TCellAddress::FromPacked(key);
      a.Col = MoveIndex(a.Col, 2, 3, 6);
      moved[a.Packed()] = cell;
    }
    ExpectStoreIsModel(store, moved, order + ", columns moved");
    // The store keeps taking writes after a rebuild.
    for (const TCellAddress& a : FillOrder(order, 60, 4)) PutBoth(store, moved, a, NumberCell(a.Row, 2));
    ExpectStoreIsModel(store, moved, order + ", refilled");
  }
}

// Batches built on a loader's thread go dense there; the style each holds becomes the store's
// format id when appended, and rows moved in the batch move in its dense chunks too.
TEST(CellStoreDenseChunks, BatchesOfNumbersAppendAsWrittenOneByOne) {
  TWorksheet single(u"S"), batched(u"B");
  for (const int32_t style : {4, 9, 2}) {  // the stores hand out ids 1 to 3 for these
    single.StoreValueQuietly(TCellAddress::Create(style, 1), TCellValue::FromNumber(style), style);
    batched.StoreValueQuietly(TCellAddress::Create(style, 1), TCellValue::FromNumber(style), style);
  }
  TCellStore::TBatch batch;
  for (int32_t r = 1; r <= 300; ++r)
    for (int32_t c = 1; c <= 8; ++c) ASSERT_TRUE(batch.AddNumber(TCellAddress::Create(c, r).Packed(), r * 8 + c, 7));
  ASSERT_TRUE(batch.ShiftRows(5));
  for (int32_t r = 6; r <= 305; ++r)
    for (int32_t c = 1; c <= 8; ++c)
      single.StoreValueQuietly(TCellAddress::Create(c, r), TCellValue::FromNumber((r - 5) * 8 + c), 7);
  ASSERT_TRUE(batched.AppendCellsQuietly(batch));
  ASSERT_EQ(batched.CellCount(), single.CellCount());
  auto a = single.Cells().begin(), b = batched.Cells().begin();
  for (; a != single.Cells().end(); ++a, ++b) {
    ASSERT_EQ(a->Key(), b->Key());
    ASSERT_EQ(single.Cells().ToCell(*a), batched.Cells().ToCell(*b)) << U8(a->Address().ToA1());
  }
  EXPECT_EQ(batched.GetCell(TCellAddress::Create(3, 305)).StyleIndex, 7);
  EXPECT_EQ(batched.GetCell(TCellAddress::Create(3, 305)).Value.Number, 300 * 8 + 3);
}

// A large store is counted in slices side by side: every formula once, whatever the helpers.
TEST(CellStoreFormulaCount, SlicesCountEveryFormulaOnce) {
  TCellStore store;
  std::size_t formulas = 0;
  TCell text, formula, number;
  text.Value = TCellValue::FromText(u"t");
  formula.Value = TCellValue::FromFormula(u"=A1");
  number.Value = TCellValue::FromNumber(2);
  for (int32_t r = 1; r <= 200000; ++r)
    for (int32_t c = 1; c <= 4; ++c) {
      const int64_t n = int64_t{r} * 4 + c;
      // Plain numbers in rows 50,000 to 60,000: chunks kept dense among the others.
      const bool dense = r >= 50000 && r < 60000;
      const TCell& cell = dense ? number : n % 997 == 0 || r == 1 || r == 200000 ? formula : text;
      formulas += &cell == &formula ? 1 : 0;
      store.Put(TCellAddress::Create(c, r).Packed(), cell);
    }
  ASSERT_GT(formulas, 700u);
  for (const unsigned helpers : {0u, 1u, 2u, 3u, 7u, 40u}) EXPECT_EQ(store.CountFormulas(helpers), formulas) << helpers;
}

}  // namespace CellStoreTestFile
