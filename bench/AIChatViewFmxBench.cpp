// The FMX chat view: one token appended to the last of 2,000 items and shown (the memo reshapes
// only the last paragraph and draws only the lines it shows). Target: under 10 ms.

#include <benchmark/benchmark.h>

#include <memory>

#include "FMX.Forms.hpp"
#include "Quadrivon.AI.Chat.View.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

using namespace Quadrivon;

namespace {

void BM_FmxChatViewAppendToken(benchmark::State& AState) {
  auto backend = std::make_shared<Platform::THeadlessUiBackend>();
  Platform::SetUiBackend(backend);
  {
    ::Fmx::TForm form(nullptr);
    form.SetClientSize(400, 800);
    auto* view = new Quadrivon::Fmx::TQuadrivonAIChatViewFmx(&form);
    view->SetParent(&form);
    view->SetBounds(0, 0, 400, 800);
    TQuadrivonAIChatTranscript transcript;
    for (int i = 0; i < 1999; ++i)
      if (i % 2)
        transcript.AddAssistant(u"An answer of a few words, with a number " + std::u16string(1, u'0' + i % 10));
      else transcript.AddUser(u"A question");
    TQuadrivonAIChatItem* last = transcript.AddAssistant(u"Streaming");
    view->SetTranscript(&transcript);
    ::Fmx::TBitmap target(400, 800);
    cairo_t* cr = cairo_create(target.Surface());
    for (auto _ : AState) {
      last->Text += u" tok";
      transcript.ItemChanged(last);
      form.PaintTo(cr, 1);
      benchmark::DoNotOptimize(view->Memo()->Text().size());
    }
    cairo_destroy(cr);
    view->SetTranscript(nullptr);
  }
  Platform::SetUiBackend(nullptr);
}
BENCHMARK(BM_FmxChatViewAppendToken)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
