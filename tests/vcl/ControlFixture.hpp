#pragma once
// A headless form holding one spreadsheet control, for the control suites. The fixture is a
// template over the control, so that the suites run over every control that offers the same
// commands (the VCL control now; the FireMonkey one through its own adapter).
#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.Controls.hpp"

namespace QdvTest {

template <class TControl>
class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
    Quadrivon::Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 800, 500);
    Control = new TControl(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 800, 500);
    Form->Show();
    Control->SetFocus();
    Backend->ProcessAll();
  }
  void TearDown() override {
    Form.reset();
    Quadrivon::Platform::SetUiBackend(nullptr);
  }
  Quadrivon::Platform::THeadlessUiWindow* Window() {
    return static_cast<Quadrivon::Platform::THeadlessUiWindow*>(Form->Window());
  }
  // Types the text into the active cell and presses Enter.
  void Enter(std::u16string_view AText) {
    Window()->TypeText(AText);
    Window()->KeyDown(::Vcl::VK_RETURN);
    Window()->KeyUp(::Vcl::VK_RETURN);
    Backend->ProcessAll();
  }

  std::shared_ptr<Quadrivon::Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  TControl* Control = nullptr;
};

}  // namespace QdvTest
