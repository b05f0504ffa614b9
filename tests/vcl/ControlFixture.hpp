#pragma once
// A headless form holding one spreadsheet control, for the control suites. The fixture is a
// template over the control, so that the suites run over every control that offers the same
// commands: the VCL control on a VCL form, the FireMonkey one on a FireMonkey form.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <unistd.h>

#include "FMX.Forms.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Controls.hpp"

namespace QdvTest {

// The form a control sits on and how it is placed there.
template <class TControl, bool AVcl = std::is_base_of_v<::Vcl::TControl, TControl>>
struct TControlForm;

template <class TControl>
struct TControlForm<TControl, true> {
  using TForm = ::Vcl::TForm;
  static std::unique_ptr<TForm> Create() {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetFormBounds(0, 0, 800, 500);
    return form;
  }
  static TControl* Place(TForm& AForm) {
    auto* control = new TControl(&AForm);
    control->SetParent(&AForm);
    control->SetBounds(0, 0, 800, 500);
    return control;
  }
  static void Focus(TControl& AControl) { AControl.SetFocus(); }
};

template <class TControl>
struct TControlForm<TControl, false> {
  using TForm = ::Fmx::TForm;
  static std::unique_ptr<TForm> Create() {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetClientSize(800, 500);
    return form;
  }
  static TControl* Place(TForm& AForm) {
    auto* control = new TControl(&AForm);
    control->SetParent(&AForm);
    control->SetBounds(0, 0, 800, 500);
    return control;
  }
  static void Focus(TControl& AControl) { AControl.GridView()->SetFocus(); }
};

template <class TControl>
class ControlFixture : public ::testing::Test {
 protected:
  using TPlacement = TControlForm<TControl>;
  void SetUp() override {
    Backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
    Quadrivon::Platform::SetUiBackend(Backend);
    Form = TPlacement::Create();
    Control = TPlacement::Place(*Form);
    Form->Show();
    TPlacement::Focus(*Control);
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
  std::unique_ptr<typename TPlacement::TForm> Form;
  TControl* Control = nullptr;
};

// A control fixture with a scratch directory of its own (removed after each test) and a
// two-sheet workbook to fill the control with: A1 = 2, A2 = 3, B1 = A1*A2, and "x" on "Second".
template <class TControl>
class FilledControlFixture : public ControlFixture<TControl> {
 protected:
  explicit FilledControlFixture(std::string AScratchName) : FScratchName(std::move(AScratchName)) {}
  std::filesystem::path ScratchPath() const {
    return std::filesystem::temp_directory_path() / (FScratchName + "-" + std::to_string(::getpid()));
  }
  std::filesystem::path Scratch() {
    std::filesystem::create_directories(ScratchPath());
    return ScratchPath();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(ScratchPath(), ec);
    ControlFixture<TControl>::TearDown();
  }
  void Fill(TControl& AControl) {
    Quadrivon::TWorksheet* s = AControl.ActiveSheet();
    s->SetCellValue({1, 1}, Quadrivon::TCellValue::FromNumber(2));
    s->SetCellValue({1, 2}, Quadrivon::TCellValue::FromNumber(3));
    s->SetCellValue({2, 1}, Quadrivon::TCellValue::FromFormula(u"=A1*A2"));
    AControl.AddSheet(u"Second")->SetCellText({1, 1}, u"x");
    AControl.Recalculate();
  }

 private:
  std::string FScratchName;
};

}  // namespace QdvTest
