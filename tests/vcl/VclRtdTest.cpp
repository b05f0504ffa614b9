// Real-time data in the controls: a host's push for one topic recalculates the cells subscribed to
// it (in both controls), and the VCL control's timer refreshes every topic once a second, whether
// or not automatic calculation is on. Either way the grid shows the new values.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ControlFixture.hpp"
#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclRtdTestFile {

using Quadrivon::TCellAddress;
using Quadrivon::TCellValue;

// Quotes by topic, as a host's real-time source holds them.
class TQuotes : public Quadrivon::IQuadrivonRtdProvider {
 public:
  bool TryGetValue(const std::u16string& AProgId, const std::u16string&, const std::vector<std::u16string>& ATopics,
                   TCellValue& AValue) override {
    if ((AProgId != u"quotes" && AProgId != u"Quotes") || ATopics.empty() || !Quotes.count(ATopics[0])) return false;
    AValue = TCellValue::FromNumber(Quotes[ATopics[0]]);
    return true;
  }
  void ConnectTopic(const std::u16string&, const std::u16string&, const std::vector<std::u16string>&) override {
    ++Connects;
  }
  void DisconnectTopic(const std::u16string&, const std::u16string&, const std::vector<std::u16string>&) override {}
  std::map<std::u16string, double> Quotes{{u"AAA", 10}, {u"BBB", 20}};
  int Connects = 0;
};

template <class TControl>
class ControlRtd : public QdvTest::ControlFixture<TControl> {
 protected:
  using QdvTest::ControlFixture<TControl>::Control;
  using QdvTest::ControlFixture<TControl>::Backend;
  using QdvTest::ControlFixture<TControl>::Window;
  void SetUp() override {
    QdvTest::ControlFixture<TControl>::SetUp();
    Control->SetRtdProvider(Quotes);
    ASSERT_EQ(Control->Workbook()->RtdProvider(), Quotes);  // the workbook holds it for the functions
    Quadrivon::TWorksheet* s = Control->ActiveSheet();
    s->SetCellValue({1, 1}, TCellValue::FromFormula(u"=RTD(\"quotes\",,\"AAA\")"));
    s->SetCellValue({1, 2}, TCellValue::FromFormula(u"=A1*2"));
    s->SetCellValue({2, 1}, TCellValue::FromFormula(u"=RTD(\"Quotes\",\"\",\"BBB\")"));
    Control->Recalculate();
    Backend->ProcessAll();
    Window()->Update();
  }
  double Number(const char16_t* AAddress) {
    const TCellAddress a = TCellAddress::FromA1(AAddress);
    const std::u16string text =
        Control->ActiveSheet()->GetDisplayText(a.Col, a.Row, &Control->Workbook()->StyleSheet());
    try {
      return std::stod(std::string(text.begin(), text.end()));
    } catch (const std::exception&) {
      ADD_FAILURE() << "not a number: " << std::string(text.begin(), text.end());
      return -1;
    }
  }
  // Whether the control asked for a repaint since the last one.
  bool RepaintPending() { return !Window()->DirtyRects().empty(); }
  // What the window shows.
  std::vector<uint32_t> Shown() {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 500; ++y)
      for (int32_t x = 0; x < 800; ++x) pixels.push_back(Window()->PixelColor(x, y));
    return pixels;
  }
  std::shared_ptr<TQuotes> Quotes = std::make_shared<TQuotes>();
};

using VclRtd = ControlRtd<Quadrivon::Vcl::TQuadrivon>;
using RtdControls = ::testing::Types<Quadrivon::Vcl::TQuadrivon, Quadrivon::Fmx::TFmxQuadrivon>;
TYPED_TEST_SUITE(ControlRtd, RtdControls);

TYPED_TEST(ControlRtd, APushedTopicRecalculatesItsCellsOnlyAndRepaints) {
  ASSERT_EQ(this->Number(u"A1"), 10);
  ASSERT_EQ(this->Number(u"B1"), 20);
  EXPECT_EQ(this->Quotes->Connects, 2);
  this->Quotes->Quotes[u"AAA"] = 11;
  this->Quotes->Quotes[u"BBB"] = 21;
  ASSERT_FALSE(this->RepaintPending());
  this->Control->NotifyRtdUpdate(u"QUOTES", u"", {u"AAA"});  // program ids compare without case
  EXPECT_EQ(this->Number(u"A1"), 11);
  EXPECT_EQ(this->Number(u"A2"), 22);  // and the cells that read it
  EXPECT_EQ(this->Number(u"B1"), 20);  // another topic waits for its own notice
  EXPECT_TRUE(this->RepaintPending());
  EXPECT_EQ(this->Quotes->Connects, 2);                      // an update never connects again
  this->Control->NotifyRtdUpdate(u"quotes", u"", {u"CCC"});  // nobody subscribed: nothing changes
  EXPECT_EQ(this->Number(u"B1"), 20);
  this->Control->NotifyRtdUpdate(u"nosuch", u"far.away", {});  // nor for a program nobody uses
  this->Control->NotifyRtdUpdate(u"", u"", {u"AAA", u"BBB"});
  EXPECT_EQ(this->Number(u"A1"), 11);
  EXPECT_EQ(this->Number(u"B1"), 20);

  // A push is the host's request: it recalculates with automatic calculation off as well.
  this->Control->Behavior().SetAutoCalculate(false);
  this->Quotes->Quotes[u"AAA"] = 12;
  this->Control->NotifyRtdUpdate(u"quotes", u"", {u"AAA"});
  EXPECT_EQ(this->Number(u"A2"), 24);
}

TEST_F(VclRtd, TheTimerRefreshesEveryTopicEachSecondAlsoWithoutAutomaticCalculation) {
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic" : "manual");
    Control->Behavior().SetAutoCalculate(automatic);
    const double next = Number(u"A1") + 1;
    Quotes->Quotes[u"AAA"] = next;
    Quotes->Quotes[u"BBB"] = next + 100;
    Backend->ProcessAll();
    Window()->Update();
    const std::vector<uint32_t> before = Shown();
    // The ticks run on the backend's clock; the last one may lie up to a second back.
    Backend->AdvanceClock(1000);
    Backend->ProcessAll();
    EXPECT_EQ(Number(u"A1"), next);
    EXPECT_EQ(Number(u"A2"), 2 * next);
    EXPECT_EQ(Number(u"B1"), next + 100);
    Window()->Update();
    EXPECT_NE(Shown(), before);  // the new quotes are on screen
  }
  // Destroying the control stops the ticks: advancing the clock afterwards touches nothing.
  delete Control;
  Control = nullptr;
  Backend->AdvanceClock(3000);
  Backend->ProcessAll();
}

}  // namespace VclRtdTestFile
