// The chat view over 2,000 cards with code and lists: one streamed token appended and painted,
// and one screen scrolled and painted. The assistant host: SetCells of 10,000 cells on a control,
// with recalculation and repaint.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.AI.Chat.View.hpp"
#include "Quadrivon.AI.Host.Vcl.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

// Times UI work on a headless backend: the chat view streaming a token and scrolling a screen, and
// the assistant host writing 10,000 cells into a spreadsheet control. The two view benchmarks
// share this rig, which fills a transcript and shows it in a 420 x 800 form, while the host
// benchmark builds its own form. The backend is process-wide state, so it is set before a form
// exists and cleared only after that form is gone.
struct TChatRig {
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivonAIChatView* View;

  TChatRig() {
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 420, 800);
    View = new Quadrivon::Vcl::TQuadrivonAIChatView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 420, 800);
    Form->Show();
    TQuadrivonAIChatTranscript& t = *View->Transcript();
    for (int32_t i = 0; i < 2000; ++i) {
      const std::u16string n = IntToText(i);
      // Of every four items one is a question, two are answers and one is a tool call: 500, 1,000
      // and 500 in all.
      if (i % 4 == 0) t.AddUser(u"Question " + n + u": how do I sum column B?");
      else if (i % 4 == 3) t.AddToolStart({n, u"set_cells", uR"({"cells":[{"address":"B1","kind":"number"}]})"});
      else
        t.AddAssistant(u"Answer " + n +
                       u" with `=SUM(B:B)` and **bold** words:\n- first point of the list\n"
                       u"- second point, a little longer so that it wraps on a narrow view\n```\ncode line\n```");
    }
    // Scrolls, paints and drains the queue here so that this first work is not counted in a timed
    // loop.
    View->ScrollToEnd();
    View->Repaint();
    Backend->ProcessAll();
  }
  ~TChatRig() {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
};

void BM_ChatViewStreamedToken(benchmark::State& AState) {
  TChatRig rig;
  TQuadrivonAIChatTranscript& t = *rig.View->Transcript();
  TQuadrivonAIChatItem* item = t.AddAssistant(u"Streaming:");
  for (auto _ : AState) {
    // The text grows by six characters a pass and is never reset, so later passes handle a longer
    // last item.
    item->Text += u" token";
    t.ItemChanged(item);
    rig.View->Repaint();
  }
  AState.counters["cards"] = rig.View->ItemCount();
}
BENCHMARK(BM_ChatViewStreamedToken)->Unit(benchmark::kMillisecond);

void BM_ChatViewScrollOneScreen(benchmark::State& AState) {
  TChatRig rig;
  // The rig leaves the view at the end, so the first step goes up.
  int32_t direction = -1;
  for (auto _ : AState) {
    int32_t pos = rig.View->ScrollPos() + direction * rig.View->ClientHeight();
    // Turns round at either end: at position 500 with a height of 800, a step up gives -300, so
    // the direction flips and the target becomes 1300.
    if (pos < 0 || pos > rig.View->MaxScrollPos()) {
      direction = -direction;
      pos = rig.View->ScrollPos() + direction * rig.View->ClientHeight();
    }
    rig.View->SetScrollPosClamped(pos);
    rig.View->Repaint();
  }
}
BENCHMARK(BM_ChatViewScrollOneScreen)->Unit(benchmark::kMillisecond);

void BM_HostSetCells10k(benchmark::State& AState) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  auto form = std::make_unique<::Vcl::TForm>(nullptr);
  form->SetFormBounds(0, 0, 1000, 700);
  auto* control = new Quadrivon::Vcl::TQuadrivon(form.get());
  control->SetParent(form.get());
  control->SetBounds(0, 0, 1000, 700);
  form->Show();
  backend->ProcessAll();
  auto host = Quadrivon::Vcl::TQuadrivonAIHost::Create(control);
  std::vector<TQuadrivonAICellWrite> cells;
  for (int32_t row = 1; row <= 100; ++row)
    for (int32_t col = 1; col <= 100; ++col)
      cells.push_back({TCellAddress::Create(col, row).ToA1(), u"number", u"", double(row * col), false});
  // Replaces the last entry, row 100 of column 100. The sum stops at column CU, so it does not
  // include its own cell, but it does cover A1, which changes on each pass.
  cells.back() = {u"CV100", u"formula", u"=SUM(A1:CU100)", 0, false};
  double bump = 0;
  for (auto _ : AState) {
    bump += 1;
    cells.front().Number = bump;
    host->SetCells(cells);
    host->Recalculate();
    host->InvalidateUI();
    control->Repaint();
    // Keeps undo records from piling up across passes; the clearing is part of the measured time.
    control->Workbook()->UndoManager().Clear();
  }
  // The host was created on the control, so it is released before the form that owns that control.
  host.reset();
  form.reset();
  P::SetUiBackend(nullptr);
}
BENCHMARK(BM_HostSetCells10k)->Unit(benchmark::kMillisecond);

}  // namespace
