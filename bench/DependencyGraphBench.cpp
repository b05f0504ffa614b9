/*
 * Times the formula dependency graph on 100,000 formulas in column B, wired either as one long
 * chain or as independent readers of column A. The builders register one precedent per formula,
 * and the dirty lists then name the same B cells, as packed ids or as texts, for the topological
 * sort. Two more cases time registering the chain and collecting everything that depends on its
 * head.
 */
#include <benchmark/benchmark.h>

#include "Quadrivon.Formula.DependencyGraph.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t CellCount = 100000;

TCellKeyId CellId(int32_t ARow) {
  TCellKeyId id = 0;
  TFormulaDependencyGraph::TryPackCellKey(0, 2, ARow, id);
  return id;
}

TCellKeyId InputId(int32_t ARow) {
  TCellKeyId id = 0;
  TFormulaDependencyGraph::TryPackCellKey(0, 1, ARow, id);
  return id;
}

// B1 reads A1, and B(n) reads B(n-1): one chain through every formula.
void BuildChain(TFormulaDependencyGraph& AGraph) {
  for (int32_t row = 1; row <= CellCount; ++row) {
    // Row 1 reads the input A1; row 2 reads B1, row 3 reads B2, and so on, so no cycle arises.
    const TCellKeyId prec = row == 1 ? InputId(1) : CellId(row - 1);
    // The span views the local prec, which lives only until the end of this pass.
    AGraph.SetDependencies(CellId(row), std::span<const TCellKeyId>(&prec, 1));
  }
}

// B(n) reads A(n) only.
void BuildIndependent(TFormulaDependencyGraph& AGraph) {
  for (int32_t row = 1; row <= CellCount; ++row) {
    const TCellKeyId prec = InputId(row);
    AGraph.SetDependencies(CellId(row), std::span<const TCellKeyId>(&prec, 1));
  }
}

// The dirty list in the worst order for the chain: last formula first.
std::vector<TCellKeyId> DirtyIds() {
  std::vector<TCellKeyId> dirty;
  for (int32_t row = CellCount; row >= 1; --row) dirty.push_back(CellId(row));
  return dirty;
}

// Same cells and same descending order as DirtyIds, so the two sorts differ only in the form of
// the key.
std::vector<std::u16string> DirtyTexts() {
  std::vector<std::u16string> dirty;
  for (int32_t row = CellCount; row >= 1; --row) dirty.push_back(TFormulaDependencyGraph::CellKey(0, 2, row));
  return dirty;
}

template <void (*Build)(TFormulaDependencyGraph&)>
void BM_TopologicalOrderIds(benchmark::State& state) {
  TFormulaDependencyGraph graph;
  // The graph and the dirty list are built before the loop, so only the sort is timed.
  Build(graph);
  const std::vector<TCellKeyId> dirty = DirtyIds();
  std::vector<TCellKeyId> cyclic;
  for (auto _ : state) benchmark::DoNotOptimize(graph.TopologicalOrder(dirty, &cyclic));
  state.SetItemsProcessed(state.iterations() * CellCount);
}

template <void (*Build)(TFormulaDependencyGraph&)>
void BM_TopologicalOrderTexts(benchmark::State& state) {
  TFormulaDependencyGraph graph;
  Build(graph);
  const std::vector<std::u16string> dirty = DirtyTexts();
  std::vector<std::u16string> cyclic;
  for (auto _ : state) benchmark::DoNotOptimize(graph.TopologicalOrder(dirty, &cyclic));
  state.SetItemsProcessed(state.iterations() * CellCount);
}

void BM_RegisterChain(benchmark::State& state) {
  // Construction and destruction of the graph fall inside the timing, along with the 100,000
  // registrations.
  for (auto _ : state) {
    TFormulaDependencyGraph graph;
    BuildChain(graph);
    benchmark::DoNotOptimize(graph.NodeCount());
  }
  state.SetItemsProcessed(state.iterations() * CellCount);
}

void BM_TransitiveDependentsOfChainHead(benchmark::State& state) {
  TFormulaDependencyGraph graph;
  BuildChain(graph);
  std::vector<TCellKeyId> out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later iterations need not grow it again.
    out.clear();
    // Starting from A1 reaches B1 and through it every formula, which is why CellCount items are
    // counted per iteration.
    graph.CollectTransitiveDependents(InputId(1), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * CellCount);
}

}  // namespace

BENCHMARK(BM_TopologicalOrderIds<BuildChain>)->Name("BM_TopologicalOrderIds/Chain100k")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopologicalOrderIds<BuildIndependent>)
    ->Name("BM_TopologicalOrderIds/Independent100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopologicalOrderTexts<BuildChain>)
    ->Name("BM_TopologicalOrderTexts/Chain100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopologicalOrderTexts<BuildIndependent>)
    ->Name("BM_TopologicalOrderTexts/Independent100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransitiveDependentsOfChainHead)->Unit(benchmark::kMillisecond);
