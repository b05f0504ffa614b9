// One commit in the grid view on formulas.xlsx (10,000 rows of inputs and ten formula columns),
// as a user makes it: "5" typed into a cell and Enter, the formulas that depend on the cell
// computed again (the host's incremental recalculation), and the view repainted on the headless
// backend. The cell is an input read by long ranges (A2: the running sums and the exact lookups
// read it), the start of the formulas' chain (A1), or an empty cell beside the formulas (the
// view's own cost).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchWorkloads.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

struct TCommitHost {
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  TWorkbook Book;
  std::unique_ptr<TFormulaEvaluator> Evaluator;
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivonGridView* View = nullptr;
  bool Committed = false;

  explicit TCommitHost(const std::string& AFile) {
    P::SetUiBackend(Backend);
    TXlsxReader::LoadFromFile(Book, AFile);
    Evaluator = std::make_unique<TFormulaEvaluator>(&Book);
    Evaluator->RecalculateAll();
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 1280, 800);
    View = new Quadrivon::Vcl::TQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 1280, 800);
    View->SetWorkbook(&Book);
    // As a host does: an edit in place recalculates what depends on the cell.
    View->OnEditCommit = [this](::Vcl::TComponent*) { Committed = true; };
    View->OnCellChanged = [this](::Vcl::TComponent*) {
      if (!Committed) return;
      Committed = false;
      const TCellAddress a = View->LastChangeAddress();
      Evaluator->NotifyCellChanged(Book.ActiveSheetIndex(), a.Col, a.Row);
    };
    Form->Show();
    View->SetFocus();
    Backend->ProcessAll();
    Window()->Update();
  }
  ~TCommitHost() {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() const { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
};

void RunCommits(benchmark::State& AState, int32_t ACol, int32_t ARow) {
  const std::string file = QdvBench::WorkloadFile("formulas.xlsx", "formulas");
  if (file.empty()) {
    AState.SkipWithError("the workload could not be generated (python3)");
    return;
  }
  TCommitHost host(file);
  TWorksheet* sheet = host.Book.GetSheet(0);
  const double before = sheet->Sizing().GetRowHeightPt(ARow);
  host.View->Controller()->SelectMergedCell(ACol, ARow);
  host.View->InvalidateAll();
  host.Window()->Update();
  int32_t value = 0;
  for (auto _ : AState) {
    host.Window()->TypeText(std::u16string(1, static_cast<char16_t>(u'1' + value)));
    host.Window()->KeyDown(::Vcl::VK_RETURN);
    host.Window()->Update();
    value = (value + 1) % 9;
    // The cursor goes back to the cell (Enter moved it down) outside the timing.
    AState.PauseTiming();
    host.Window()->KeyDown(::Vcl::VK_UP);
    host.Window()->Update();
    AState.ResumeTiming();
  }
  if (sheet->Sizing().GetRowHeightPt(ARow) != before) AState.SkipWithError("the edited row changed its height");
}

void BM_CommitRecalcRepaintInput(benchmark::State& AState) { RunCommits(AState, 1, 2); }
BENCHMARK(BM_CommitRecalcRepaintInput)->Unit(benchmark::kMillisecond);

// A1 starts the chain of 10,000 links in D that the sorted lookups in J read: the most a commit
// of one input recomputes on this workload.
void BM_CommitRecalcRepaintChainStart(benchmark::State& AState) { RunCommits(AState, 1, 1); }
BENCHMARK(BM_CommitRecalcRepaintChainStart)->Unit(benchmark::kMillisecond);

void BM_CommitRecalcRepaintBeside(benchmark::State& AState) { RunCommits(AState, 15, 5); }
BENCHMARK(BM_CommitRecalcRepaintBeside)->Unit(benchmark::kMillisecond);

}  // namespace
