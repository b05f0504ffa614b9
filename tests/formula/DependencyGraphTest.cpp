#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.DependencyGraph.hpp"
#include "Quadrivon.Formula.RangeIndex.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

using TKeys = std::vector<std::u16string>;

TKeys Keys(std::initializer_list<const char*> AKeys) {
  TKeys keys;
  for (const char* key : AKeys) keys.push_back(U16(key));
  return keys;
}

std::string Joined(const TKeys& AKeys) {
  std::string text;
  for (const auto& key : AKeys) text += (text.empty() ? "" : " ") + U8(key);
  return text;
}

// The obvious implementation over text lists, written from the description of the graph,
// for the randomized comparison.
class TReferenceGraph {
 public:
  void SetDependencies(const std::u16string& AKey, const TKeys& ADeps) {
    ClearCell(AKey);
    TKeys list;
    for (const auto& dep : ADeps) {
      if (std::find(list.begin(), list.end(), dep) == list.end()) list.push_back(dep);
      TKeys& dependents = FDependents[dep];
      if (std::find(dependents.begin(), dependents.end(), AKey) == dependents.end()) dependents.push_back(AKey);
    }
    FDependencies[AKey] = list;
  }
  void ClearCell(const std::u16string& AKey) {
    auto it = FDependencies.find(AKey);
    if (it == FDependencies.end()) return;
    for (const auto& dep : it->second) {
      TKeys& dependents = FDependents[dep];
      auto pos = std::find(dependents.begin(), dependents.end(), AKey);
      if (pos != dependents.end()) dependents.erase(pos);
    }
    FDependencies.erase(it);
  }
  TKeys Dependents(const std::u16string& AKey) const {
    auto it = FDependents.find(AKey);
    return it == FDependents.end() ? TKeys() : it->second;
  }
  TKeys Precedents(const std::u16string& AKey) const {
    auto it = FDependencies.find(AKey);
    return it == FDependencies.end() ? TKeys() : it->second;
  }
  TKeys Transitive(const std::u16string& AStart) const {
    std::set<std::u16string> visited{AStart};
    std::deque<std::u16string> queue{AStart};
    TKeys out;
    while (!queue.empty()) {
      const std::u16string key = queue.front();
      queue.pop_front();
      for (const auto& dep : Dependents(key))
        if (visited.insert(dep).second) {
          out.push_back(dep);
          queue.push_back(dep);
        }
    }
    return out;
  }
  TKeys Order(const TKeys& ADirty, TKeys& ACyclic) const {
    std::map<std::u16string, int> degree;
    for (const auto& key : ADirty) degree[key] = 0;
    for (const auto& key : ADirty)
      for (const auto& prec : Precedents(key))
        if (degree.count(prec)) ++degree[key];
    std::deque<std::u16string> queue;
    for (const auto& key : ADirty)
      if (degree[key] == 0) queue.push_back(key);
    TKeys result;
    while (!queue.empty()) {
      const std::u16string key = queue.front();
      queue.pop_front();
      result.push_back(key);
      for (const auto& dep : Dependents(key))
        if (degree.count(dep) && --degree[dep] == 0) queue.push_back(dep);
    }
    ACyclic.clear();
    for (const auto& key : ADirty)
      if (std::find(result.begin(), result.end(), key) == result.end()) ACyclic.push_back(key);
    return result;
  }
  std::map<std::u16string, TKeys> FDependencies;
  std::map<std::u16string, TKeys> FDependents;
};

TKeys GraphDependents(const TFormulaDependencyGraph& AGraph, const std::u16string& AKey) {
  TKeys list;
  AGraph.GetDependents(AKey, list);
  return list;
}

TKeys GraphPrecedents(const TFormulaDependencyGraph& AGraph, const std::u16string& AKey) {
  TKeys list;
  AGraph.GetPrecedents(AKey, list);
  return list;
}

TKeys GraphTransitive(const TFormulaDependencyGraph& AGraph, const std::u16string& AKey) {
  TKeys list;
  AGraph.CollectTransitiveDependents(AKey, list);
  return list;
}

}  // namespace

TEST(DependencyGraphKeys, CellKeyAndParseKey) {
  EXPECT_EQ(U8(TFormulaDependencyGraph::CellKey(0, 3, 5)), "0!3,5");
  struct TCase {
    const char* Key;
    bool Ok;
    int32_t Sheet, Col, Row;  // what is written; 99 stands for "left alone"
  };
  const TCase cases[] = {
      {"0!3,5", true, 0, 3, 5},    {"12!16384,1048576", true, 12, 16384, 1048576},
      {"1!0,5", false, 1, 0, 5},   {"x!3,5", false, -1, 3, 5},
      {"0!3", false, 0, 99, 99},   {"0,3!5", false, -1, 99, 99},
      {"3,5", false, 99, 99, 99},  {"0!a,b", false, 0, 0, 0},
      {"-1!3,5", false, -1, 3, 5}, {"", false, 99, 99, 99},
  };
  for (const TCase& c : cases) {
    int32_t sheet = 99, col = 99, row = 99;
    EXPECT_EQ(TFormulaDependencyGraph::ParseKey(U16(c.Key), sheet, col, row), c.Ok) << c.Key;
    EXPECT_EQ(sheet, c.Sheet) << c.Key;
    EXPECT_EQ(col, c.Col) << c.Key;
    EXPECT_EQ(row, c.Row) << c.Key;
  }
}

TEST(DependencyGraphKeys, IdsRoundTripThroughTexts) {
  TFormulaDependencyGraph graph;
  // Canonical keys pack; other texts are interned and still compare exactly.
  for (const char* key : {"0!1,1", "3!16384,1048576", "0!03,5", "-1!3,5", "x", "0!3,5 "}) {
    const TCellKeyId id = graph.KeyId(U16(key));
    EXPECT_EQ(U8(graph.KeyText(id)), key);
    EXPECT_EQ(graph.KeyId(U16(key)), id) << key;
  }
  EXPECT_NE(graph.KeyId(u"0!03,5"), graph.KeyId(u"0!3,5"));
  TCellKeyId id = 0;
  ASSERT_TRUE(TFormulaDependencyGraph::TryPackCellKey(2, 16384, 1048576, id));
  EXPECT_EQ(id, graph.KeyId(u"2!16384,1048576"));
  EXPECT_FALSE(TFormulaDependencyGraph::TryPackCellKey(0, 0, 1, id));
}

TEST(DependencyGraph, RegistrationReplacementAndClear) {
  TFormulaDependencyGraph graph;
  graph.SetDependencies(u"0!1,1", Keys({"0!2,1", "0!2,1", "0!3,1"}));
  EXPECT_EQ(Joined(GraphPrecedents(graph, u"0!1,1")), "0!2,1 0!3,1");
  EXPECT_EQ(Joined(GraphDependents(graph, u"0!2,1")), "0!1,1");
  graph.SetDependencies(u"0!1,1", Keys({"0!3,1"}));
  EXPECT_EQ(Joined(GraphDependents(graph, u"0!2,1")), "");
  EXPECT_EQ(Joined(GraphDependents(graph, u"0!3,1")), "0!1,1");
  // Clearing a formula keeps the cells that read it.
  graph.SetDependencies(u"0!4,1", Keys({"0!1,1"}));
  graph.ClearCell(u"0!1,1");
  EXPECT_EQ(Joined(GraphDependents(graph, u"0!3,1")), "");
  EXPECT_EQ(Joined(GraphDependents(graph, u"0!1,1")), "0!4,1");
  graph.Clear();
  EXPECT_EQ(Joined(GraphDependents(graph, u"0!1,1")), "");
  EXPECT_EQ(graph.NodeCount(), 0u);
}

TEST(DependencyGraph, TransitiveDependentsAndOrder) {
  // A1 = B1 + 1, C1 = A1 * 2.
  TFormulaDependencyGraph graph;
  graph.SetDependencies(u"0!1,1", Keys({"0!2,1"}));
  graph.SetDependencies(u"0!3,1", Keys({"0!1,1"}));
  EXPECT_EQ(Joined(GraphTransitive(graph, u"0!2,1")), "0!1,1 0!3,1");
  TKeys cyclic = Keys({"stale"});
  EXPECT_EQ(Joined(graph.TopologicalOrder(Keys({"0!3,1", "0!1,1", "0!2,1"}), &cyclic)), "0!2,1 0!1,1 0!3,1");
  EXPECT_TRUE(cyclic.empty());
  // Keys the graph never saw, and keys whose precedents are not dirty, come first in list order.
  EXPECT_EQ(Joined(graph.TopologicalOrder(Keys({"0!3,1", "9!9,9", "0!1,1"}))), "9!9,9 0!1,1 0!3,1");
}

TEST(DependencyGraph, CyclesAndWhatDependsOnThemAreLeftOut) {
  // A1 = B1, B1 = A1, C1 = A1, D1 = D1, E1 independent.
  TFormulaDependencyGraph graph;
  graph.SetDependencies(u"0!1,1", Keys({"0!2,1"}));
  graph.SetDependencies(u"0!2,1", Keys({"0!1,1"}));
  graph.SetDependencies(u"0!3,1", Keys({"0!1,1"}));
  graph.SetDependencies(u"0!4,1", Keys({"0!4,1"}));
  TKeys cyclic;
  const TKeys order = graph.TopologicalOrder(Keys({"0!1,1", "0!2,1", "0!3,1", "0!4,1", "0!5,1"}), &cyclic);
  EXPECT_EQ(Joined(order), "0!5,1");
  EXPECT_EQ(Joined(cyclic), "0!1,1 0!2,1 0!3,1 0!4,1");
  // The search for dependents ends on a cycle and never returns its start.
  EXPECT_EQ(Joined(GraphTransitive(graph, u"0!1,1")), "0!2,1 0!3,1");
}

// Many formulas reading one cell, re-registered in a scattered order: the dependent list
// keeps registration order through removals and compaction.
TEST(DependencyGraph, SharedPrecedentKeepsRegistrationOrder) {
  TFormulaDependencyGraph graph;
  TReferenceGraph reference;
  const TKeys hub = Keys({"0!1,1"});
  for (int row = 1; row <= 200; ++row) {
    const auto key = TFormulaDependencyGraph::CellKey(0, 2, row);
    graph.SetDependencies(key, hub);
    reference.SetDependencies(key, hub);
  }
  for (int row = 1; row <= 200; ++row) {
    if (row % 4 == 0) continue;  // three in four are removed: enough to compact the list
    const auto key = TFormulaDependencyGraph::CellKey(0, 2, row);
    graph.ClearCell(key);
    reference.ClearCell(key);
    if (row % 2 == 0) {
      graph.SetDependencies(key, hub);
      reference.SetDependencies(key, hub);
    }
  }
  EXPECT_EQ(GraphDependents(graph, hub[0]), reference.Dependents(hub[0]));
  // Removals after a compaction find their entries at the moved positions.
  for (int row = 8; row <= 200; row += 8) {
    const auto key = TFormulaDependencyGraph::CellKey(0, 2, row);
    graph.ClearCell(key);
    reference.ClearCell(key);
  }
  EXPECT_EQ(GraphDependents(graph, hub[0]), reference.Dependents(hub[0]));
}

// Random registrations over a small set of keys (some of them not in canonical form),
// checked after every step against the text-list reference and against the invariant:
// K is a precedent of F exactly when F is a dependent of K.
TEST(DependencyGraph, MatchesReferenceOverRandomRegistrations) {
  TKeys universe;
  for (int sheet = 0; sheet < 2; ++sheet)
    for (int col = 1; col <= 3; ++col)
      for (int row = 1; row <= 4; ++row) universe.push_back(TFormulaDependencyGraph::CellKey(sheet, col, row));
  for (const char* odd : {"0!01,1", "x", "-1!2,2", "0!1,1,1"}) universe.push_back(U16(odd));

  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&] { return universe[rng() % universe.size()]; };
    TFormulaDependencyGraph graph;
    TReferenceGraph reference;
    for (int step = 0; step < 250; ++step) {
      const std::u16string cell = pick();
      const unsigned action = rng() % 10;
      if (action < 7) {
        TKeys deps(rng() % 5);
        for (auto& dep : deps) dep = pick();
        graph.SetDependencies(cell, deps);
        reference.SetDependencies(cell, deps);
      } else if (action < 9) {
        graph.ClearCell(cell);
        reference.ClearCell(cell);
      } else {
        graph.Clear();
        reference = TReferenceGraph();
      }
      std::map<std::u16string, TKeys> precedentsOf, dependentsOf;
      for (const auto& key : universe) {
        precedentsOf[key] = GraphPrecedents(graph, key);
        dependentsOf[key] = GraphDependents(graph, key);
        ASSERT_EQ(precedentsOf[key], reference.Precedents(key)) << "seed " << seed << " step " << step;
        ASSERT_EQ(dependentsOf[key], reference.Dependents(key)) << "seed " << seed << " step " << step;
      }
      for (const auto& f : universe)
        for (const auto& k : universe) {
          const bool isPrecedent = std::count(precedentsOf[f].begin(), precedentsOf[f].end(), k) == 1;
          const bool isDependent = std::count(dependentsOf[k].begin(), dependentsOf[k].end(), f) == 1;
          ASSERT_EQ(isPrecedent, isDependent) << U8(k) << " / " << U8(f);
        }
      ASSERT_EQ(GraphTransitive(graph, cell), reference.Transitive(cell)) << "seed " << seed << " step " << step;
      TKeys dirty = universe;
      std::shuffle(dirty.begin(), dirty.end(), rng);
      dirty.resize(rng() % dirty.size());
      TKeys cyclic, expectedCyclic;
      ASSERT_EQ(graph.TopologicalOrder(dirty, &cyclic), reference.Order(dirty, expectedCyclic));
      ASSERT_EQ(cyclic, expectedCyclic);
    }
  }
}

// A chain far deeper than any call stack could follow.
TEST(DependencyGraph, LongChainNeedsNoRecursion) {
  constexpr int32_t count = 100000;
  TFormulaDependencyGraph graph;
  std::vector<TCellKeyId> dirty;
  for (int32_t row = 1; row <= count; ++row) {
    TCellKeyId cell = 0, prev = 0;
    ASSERT_TRUE(TFormulaDependencyGraph::TryPackCellKey(0, 1, row, cell));
    dirty.push_back(cell);
    if (row == 1) continue;
    ASSERT_TRUE(TFormulaDependencyGraph::TryPackCellKey(0, 1, row - 1, prev));
    graph.SetDependencies(cell, std::span<const TCellKeyId>(&prev, 1));
  }
  std::reverse(dirty.begin(), dirty.end());
  std::vector<TCellKeyId> cyclic;
  const std::vector<TCellKeyId> order = graph.TopologicalOrder(dirty, &cyclic);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
  EXPECT_TRUE(std::equal(order.begin(), order.end(), dirty.rbegin()));
  EXPECT_TRUE(cyclic.empty());
  std::vector<TCellKeyId> transitive;
  graph.CollectTransitiveDependents(dirty.back(), transitive);
  EXPECT_EQ(transitive.size(), static_cast<std::size_t>(count - 1));
}

// Building the whole graph in one go must leave exactly what registering the formulas one by one
// leaves: the same dependents in the same order, precedents, and evaluation order, and later
// edits must work on it as on any other graph. Repeated precedents, a cell given twice, a cell
// reading itself and many readers of one cell (edge lists that outgrow their first place) included.
// A bulk build numbers its nodes column by column: cells of several columns and sheets and keys
// that are no cells (ranges) are mixed.
TEST(DependencyGraph, BulkAssignEqualsRegisteringOneByOne) {
  std::mt19937 rng(8);
  for (int round = 0; round < 30; ++round) {
    auto id = [](int ACell) {
      if (ACell % 10 == 9) return (TCellKeyId(1) << 62) | TCellKeyId(ACell);  // a range's key
      TCellKeyId key = 0;
      TFormulaDependencyGraph::TryPackCellKey(ACell % 10 == 8 ? 1 : 0, 1 + ACell % 7, 1 + ACell / 7, key);
      return key;
    };
    std::vector<TCellKeyId> cells, deps;
    std::vector<uint32_t> starts{0};
    const int formulas = 5 + static_cast<int>(rng() % 40);
    for (int f = 0; f < formulas; ++f) {
      cells.push_back(id(static_cast<int>(rng() % 60)));
      const int count = static_cast<int>(rng() % 5);
      for (int d = 0; d < count; ++d) deps.push_back(id(static_cast<int>(rng() % (round % 2 ? 60 : 6))));
      starts.push_back(static_cast<uint32_t>(deps.size()));
    }
    TFormulaDependencyGraph bulk, batched, single;
    bulk.Assign(cells, starts, deps);
    // The same formulas in batches of any size (none included), each batch's starts indexing
    // the whole list of precedents.
    batched.SetDependencies(id(59), std::span<const TCellKeyId>(&cells[0], 1));  // cleared by the start
    batched.BeginAssign(cells.size() / 2);
    for (std::size_t from = 0; from <= cells.size();) {
      const std::size_t count = std::min<std::size_t>(rng() % 4, cells.size() - from);
      batched.AssignBatch(std::span<const TCellKeyId>(cells).subspan(from, count),
                          std::span<const uint32_t>(starts).subspan(from, count + 1), deps);
      from += count;
      if (from == cells.size()) break;
    }
    batched.EndAssign();
    for (std::size_t i = 0; i < cells.size(); ++i)
      single.SetDependencies(cells[i], std::span<const TCellKeyId>(deps).subspan(starts[i], starts[i + 1] - starts[i]));
    // One more edit on each, so bulk-built lists are also changed after the build.
    const TCellKeyId edited = cells[rng() % cells.size()], extra[] = {id(1), id(2)};
    for (TFormulaDependencyGraph* graph : {&bulk, &batched, &single}) graph->SetDependencies(edited, extra);
    std::vector<TCellKeyId> all;
    for (int c = 0; c < 60; ++c) all.push_back(id(c));
    for (const TFormulaDependencyGraph* built : {&bulk, &batched}) {
      const char* how = built == &bulk ? "bulk" : "batched";
      for (TCellKeyId key : all) {
        std::vector<TCellKeyId> a, b;
        built->GetDependents(key, a);
        single.GetDependents(key, b);
        ASSERT_EQ(a, b) << how << " round " << round << " dependents of " << U8(single.KeyText(key));
        a.clear();
        b.clear();
        built->GetPrecedents(key, a);
        single.GetPrecedents(key, b);
        ASSERT_EQ(a, b) << how << " round " << round << " precedents of " << U8(single.KeyText(key));
      }
      std::vector<TCellKeyId> cyclicA, cyclicB;
      EXPECT_EQ(built->TopologicalOrder(all, &cyclicA), single.TopologicalOrder(all, &cyclicB))
          << how << " round " << round;
      EXPECT_EQ(cyclicA, cyclicB) << how << " round " << round;
    }
  }
}

// An order worked out from the graph and the range index is kept while their versions stay: every
// change of a node, an edge or a range moves them, and reading does not.
TEST(DependencyGraph, VersionsMoveWithEveryChange) {
  auto id = [](int32_t ARow) {
    TCellKeyId key = 0;
    TFormulaDependencyGraph::TryPackCellKey(0, 1, ARow, key);
    return key;
  };
  TFormulaDependencyGraph graph;
  uint64_t seen = graph.Version();
  auto moved = [&](const char* AWhat) {
    EXPECT_NE(graph.Version(), seen) << AWhat;
    seen = graph.Version();
  };
  const TCellKeyId two[] = {id(2), id(3)};
  graph.SetDependencies(id(1), two);
  moved("a formula set");
  graph.SetDependencies(id(1), two);
  moved("a formula set again");
  std::vector<TCellKeyId> read;
  graph.GetDependents(id(2), read);
  graph.GetPrecedents(id(1), read);
  graph.CollectTransitiveDependents(id(2), read);
  (void)graph.TopologicalOrder(two);
  (void)graph.NodeIndex(id(7));
  graph.ClearCell(id(2));  // no formula there
  graph.ClearCell(id(9));  // no node there
  EXPECT_EQ(graph.Version(), seen) << "reads and clearing cells that hold no formula";
  graph.SetDependencies(id(4), std::span<const TCellKeyId>(&two[0], 1));
  moved("a formula on a new node");
  graph.ClearCell(id(1));
  moved("a formula cleared");
  const uint32_t starts[] = {0, 1};
  graph.Assign(std::span<const TCellKeyId>(&two[0], 1), starts, std::span<const TCellKeyId>(&two[1], 1));
  moved("assigned");
  graph.Clear();
  moved("cleared");

  TRangeDependencyIndex ranges;
  uint64_t rangesSeen = ranges.Version();
  ranges.Intern(0, TCellRange::Create(1, 1, 2, 5));
  EXPECT_NE(ranges.Version(), rangesSeen) << "a new range";
  rangesSeen = ranges.Version();
  ranges.Intern(0, TCellRange::Create(1, 1, 2, 5));
  ranges.ForEachContaining(0, 1, 3, [](uint32_t) {});
  EXPECT_EQ(ranges.Version(), rangesSeen) << "a range met again, and a query";
  ranges.Clear();
  EXPECT_NE(ranges.Version(), rangesSeen) << "cleared";
}

// The cells of an area the graph knows, against a walk over every node: after a batch that
// renumbers the nodes by column, and with nodes added one by one after it, a few and many.
TEST(DependencyGraph, CellNodesOfAnAreaAgreeWithAWalkOverEveryNode) {
  std::mt19937 rng(84);
  std::uniform_int_distribution<int32_t> sheet(0, 2), col(1, 30), row(1, 3000);
  auto key = [](int32_t S, int32_t C, int32_t R) {
    TCellKeyId id = 0;
    EXPECT_TRUE(TFormulaDependencyGraph::TryPackCellKey(S, C, R, id));
    return id;
  };
  TFormulaDependencyGraph graph;
  std::vector<TCellKeyId> cells, deps;
  std::vector<uint32_t> starts{0};
  for (int i = 0; i < 2000; ++i) {
    cells.push_back(key(sheet(rng), col(rng), row(rng)));
    deps.push_back(key(sheet(rng), col(rng), row(rng)));
    starts.push_back(static_cast<uint32_t>(deps.size()));
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  starts.resize(cells.size() + 1);
  graph.Assign(cells, starts, deps);
  for (const int added : {10, 5000}) {
    for (int i = 0; i < added; ++i) {
      const std::vector<TCellKeyId> reads{key(sheet(rng), col(rng), row(rng))};
      graph.SetDependencies(key(sheet(rng), col(rng), row(rng)), reads);
    }
    for (int q = 0; q < 100; ++q) {
      const int32_t s = sheet(rng), c = col(rng), r = row(rng);
      const TCellRange area = TCellRange::Create(c, r, c + q % 7, r + (q % 3) * 400);
      std::vector<TCellKeyId> found, expected;
      graph.CollectCellNodesIn(s, area, found);
      for (std::size_t n = 0; n < graph.NodeCount(); ++n) {
        int32_t ks, kc, kr;
        TFormulaDependencyGraph::UnpackCellKey(graph.NodeKey(static_cast<uint32_t>(n)), ks, kc, kr);
        if (ks == s && area.Contains(kc, kr)) expected.push_back(graph.NodeKey(static_cast<uint32_t>(n)));
      }
      std::sort(found.begin(), found.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(found, expected) << "after " << added << " added, query " << q;
    }
  }
}

// The ranges that contain a cell, against a check of every range: short and tall ranges, growing
// ones (A$1:A_r) and shrinking ones (A_r:A1048576), whole columns, wide blocks
// and other sheets; each listed once and the index small for n growing ranges.
TEST(RangeDependencyIndex, ContainingRangesAgreeWithACheckOfEveryRange) {
  TRangeDependencyIndex index;
  std::vector<std::pair<int32_t, TCellRange>> ranges;
  const auto add = [&](int32_t ASheet, int32_t AC1, int32_t AR1, int32_t AC2, int32_t AR2) {
    const TCellRange range = TCellRange::Create(AC1, AR1, AC2, AR2);
    const uint32_t id = index.Intern(ASheet, range);
    if (id == ranges.size()) ranges.emplace_back(ASheet, range);
    ASSERT_LT(id, ranges.size());
  };
  std::mt19937 rng(104);
  std::uniform_int_distribution<int32_t> sheet(0, 1), col(1, 6), shortRow(1, 5000), anyRow(1, 1048576);
  for (int32_t r = 1; r <= 3000; r += 7) {
    add(0, 1, 1, 1, r);
    add(0, 2, r, 2, 1048576);
  }
  for (int i = 0; i < 400; ++i) {
    const int32_t s = sheet(rng), c = col(rng), r = shortRow(rng);
    switch (i % 5) {
      case 0: add(s, c, r, c, r + static_cast<int32_t>(rng() % 40)); break;
      case 1: add(s, c, r, c + static_cast<int32_t>(rng() % 3), std::min(1048576, r + static_cast<int32_t>(rng() % 9000))); break;
      case 2: add(s, c, 1, c, 1048576); break;
      case 3: add(s, 1, r, 16384, r); break;
      default: {
        const int32_t a = anyRow(rng), b = anyRow(rng);
        add(s, c, std::min(a, b), c, std::max(a, b));
      }
    }
  }
  add(0, 3, 1048576, 3, 1048576);  // the last row alone
  std::vector<std::tuple<int32_t, int32_t, int32_t>> cells = {{0, 1, 1}, {0, 2, 1048576}, {0, 3, 1048576},
                                                              {1, 7, 1}, {0, 1, 256},     {0, 1, 257}};
  for (int i = 0; i < 3000; ++i) cells.emplace_back(sheet(rng), col(rng), i % 2 ? shortRow(rng) : anyRow(rng));
  for (const auto& [s, c, r] : cells) {
    std::vector<uint32_t> found, expected;
    index.ForEachContaining(s, c, r, [&](uint32_t AIndex) { found.push_back(AIndex); });
    for (uint32_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].first == s && ranges[i].second.Contains(c, r)) expected.push_back(i);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, expected) << "sheet " << s << " column " << c << " row " << r;
  }

  // 100,000 ranges growing from row 1 take O(n log n) entries, not the n^2/512 of a list per tile.
  TRangeDependencyIndex growing;
  for (int32_t r = 1; r <= 100000; ++r) growing.Intern(0, TCellRange::Create(1, 1, 1, r));
  EXPECT_LT(growing.MemoryBytes(), std::size_t{40} << 20);
  int64_t atTop = 0;
  growing.ForEachContaining(0, 1, 50000, [&](uint32_t) { ++atTop; });
  EXPECT_EQ(atTop, 50001);
}
