// A whole process as a host runs it: the VCL spreadsheet control on a 1920 x 1080 form of the
// headless backend loads the workbook named on the command line, paints its first frame and the
// process ends. It prints the milliseconds from entering main to the painted frame; the
// benchmark that starts it times the process as a whole.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Forms.hpp"

namespace P = Quadrivon::Platform;

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORKBOOK\n", argv[0]);
    return 2;
  }
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  int rc = 0;
  {
    auto form = std::make_unique<::Vcl::TForm>(nullptr);
    form->SetFormBounds(0, 0, 1920, 1080);
    auto* control = new Quadrivon::Vcl::TQuadrivon(form.get());
    control->SetParent(form.get());
    control->SetAlign(::Vcl::alClient);
    try {
      control->LoadFromFile(Quadrivon::Utf8ToUtf16(argv[1]));
      form->Show();
      control->SetFocus();
      backend->ProcessAll();
      form->Window()->Update();
      const auto painted = std::chrono::steady_clock::now();
      std::printf("%.1f\n", std::chrono::duration<double, std::milli>(painted - start).count());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      rc = 1;
    }
  }
  P::SetUiBackend(nullptr);
  return rc;
}
