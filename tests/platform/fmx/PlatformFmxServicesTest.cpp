/*
 * Runs the FMX service layer against a headless UI backend and checks both what callers get back
 * and what reaches the platform below. The fixture installs a fresh backend for each of its tests
 * and restores the default services afterwards, because the service table and the backend are
 * shared by the whole process. Dialog tests queue their answers on that backend before they open a
 * dialog. The streaming test sends a small component through property bags in both directions,
 * swaps the shared colour converter on the way and registers a working one again at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Platform.hpp"
#include "FMX.Streaming.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace PlatformFmxServicesTestFile {

using namespace Fmx;
namespace P = Quadrivon::Platform;

class PlatformFmxServices : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    // Installed before a test touches a form, a dialog or the clipboard.
    P::SetUiBackend(Backend);
  }
  void TearDown() override {
    // One test removes the screen service and leaves it removed, so without this a later test
    // would not find it.
    TPlatformServices::Current()->RestoreDefaultServices();
    P::SetUiBackend(nullptr);
  }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
};

TEST_F(PlatformFmxServices, TheScreenServiceReportsTheActiveFormsScale) {
  std::shared_ptr<IFMXScreenService> screen;
  ASSERT_TRUE(TPlatformServices::Current()->SupportsPlatformService(screen));
  EXPECT_FLOAT_EQ(screen->GetScreenScale(), 1);  // no form yet
  TForm form(nullptr);
  form.SetClientSize(100, 100);
  form.Show();
  // 144 pixels per inch over the usual 96 gives the 1.5 expected next.
  static_cast<P::THeadlessUiWindow*>(form.Window())->SetPixelsPerInch(144);
  EXPECT_FLOAT_EQ(screen->GetScreenScale(), 1.5f);
  // A host may put its own in place, under the same identifier.
  struct TFixed final : IFMXScreenService {
    float GetScreenScale() override { return 2; }
    TPointF GetScreenSize() override { return {100, 100}; }
  };
  TPlatformServices::Current()->AddPlatformService(IFMXScreenService::IID, std::make_shared<TFixed>());
  std::shared_ptr<IInterface> raw;
  // The identifier is spelled out here instead of taken from IID, which pins its value. This
  // overload returns a plain IInterface, hence the cast below.
  ASSERT_TRUE(TPlatformServices::Current()->SupportsPlatformService(
      {0xBBA246B6, 0x8DEF, 0x4490, {0x9D, 0x9C, 0xD2, 0xCB, 0xE6, 0x25, 0x1A, 0x24}}, raw));
  EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<IFMXScreenService>(raw)->GetScreenScale(), 2);
  // Removal takes the replacement away without bringing the default back; TearDown does that.
  TPlatformServices::Current()->RemovePlatformService(IFMXScreenService::IID);
  EXPECT_FALSE(TPlatformServices::Current()->SupportsPlatformService(screen));
}

TEST_F(PlatformFmxServices, TheClipboardServiceCarriesTextAndPicturesAndRefusesHugeOnes) {
  std::shared_ptr<IFMXClipboardService> clipboard;
  ASSERT_TRUE(TPlatformServices::Current()->SupportsPlatformService(clipboard));
  clipboard->SetClipboard(TValue(std::u16string(u"a\tb")));
  EXPECT_EQ(clipboard->GetClipboard().AsString(), u"a\tb");
  std::u16string text;
  // Reading the platform clipboard directly shows that the text left the service and was not just
  // remembered by it.
  ASSERT_TRUE(P::Clipboard().TryGetText(text));
  EXPECT_EQ(text, u"a\tb");

  auto picture = std::make_shared<TBitmap>(300, 120);
  picture->Clear(0xFF336699);
  clipboard->SetClipboard(TValue(picture));
  EXPECT_TRUE(P::Clipboard().HasFormat(P::ClipboardFormatPng));
  const TValue value = clipboard->GetClipboard();
  ASSERT_TRUE(value.IsBitmap());
  EXPECT_EQ(value.AsBitmap()->Width(), 300);
  EXPECT_EQ(value.AsBitmap()->Height(), 120);

  // Another program's PNG that declares 100000 by 100000 pixels: no picture, no text.
  std::string huge("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x06\x00\x00\x00", 29);
  // The string was built with an explicit length because it contains zero bytes, at which a plain
  // literal would end. SetContent leaves the PNG as the only item, so there is no text to fall
  // back on.
  P::Clipboard().SetContent({P::TClipboardItem{std::string(P::ClipboardFormatPng), huge}});
  EXPECT_TRUE(clipboard->GetClipboard().IsEmpty());
  // Other named formats through the extended service: added beside what the clipboard holds.
  std::shared_ptr<IFMXExtendedClipboardService> extended;
  ASSERT_TRUE(TPlatformServices::Current()->SupportsPlatformService(extended));
  clipboard->SetClipboard(TValue(std::u16string(u"1\t2")));
  extended->SetCustomFormat(std::string(P::ClipboardFormatHtml), "<table><tr><td>1</td><td>2</td></tr></table>");
  EXPECT_TRUE(extended->HasCustomFormat(std::string(P::ClipboardFormatHtml)));
  std::string html;
  ASSERT_TRUE(extended->GetCustomFormat(std::string(P::ClipboardFormatHtml), html));
  EXPECT_EQ(html, "<table><tr><td>1</td><td>2</td></tr></table>");
  EXPECT_EQ(clipboard->GetClipboard().AsString(), u"1\t2");
  // html still holds the table markup here, so the empty string checked next shows that a failed
  // read clears its output.
  EXPECT_FALSE(extended->GetCustomFormat("No such format", html));
  EXPECT_TRUE(html.empty());
  // A zero-size bitmap copies nothing.
  clipboard->SetClipboard(TValue(std::make_shared<TBitmap>(0, 0)));
  // The text "1\t2" was on the clipboard until now, so a zero-size bitmap also clears what was
  // there.
  EXPECT_TRUE(clipboard->GetClipboard().IsEmpty());
}

TEST_F(PlatformFmxServices, DialogsTakeScriptedAnswersByButtonOrder) {
  // Answer is the index of the button in the order shown: for mbYesNo, 0 is Yes and 1 is No.
  struct {
    TMsgDlgButtons Buttons;
    int32_t Answer;
    int32_t Expected;
  } const cases[] = {
      {mbRetryCancel, 0, mrRetry},
      {mbRetryCancel, 1, mrCancel},
      {mbYesNo, 0, mrYes},
      {mbYesNo, 1, mrNo},
      {mbYesNo, -1, mrCancel},  // dismissed
      {0, 0, mrOk},             // no buttons: OK
  };
  for (const auto& c : cases) {
    // Queued first, because the synchronous call below returns only with its answer.
    Backend->PushMessageDialogAnswer(c.Answer);
    EXPECT_EQ(TDialogServiceSync::MessageDialog(u"Sure?", mtConfirmation, c.Buttons, mbYes), c.Expected);
  }
  Backend->PushMessageDialogAnswer(0);
  ShowMessage(u"Done");
  EXPECT_EQ(Backend->DialogTexts().back(), u"Done");

  std::vector<std::u16string> values{u"old"};
  Backend->PushInputQueryAnswer(u"Chart 1");
  EXPECT_TRUE(TDialogServiceSync::InputQuery(u"Edit drawing", {u"Object name:"}, values));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Chart 1"}));
  // An empty answer stands for cancelling: the call returns false and values keeps "Chart 1" from
  // the accepted query.
  Backend->PushInputQueryAnswer(std::nullopt);
  EXPECT_FALSE(TDialogServiceSync::InputQuery(u"Edit drawing", {u"Object name:"}, values));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Chart 1"}));
}

// A component with a colour, a size and a legacy name it reads but never writes.
class TStored final : public TComponent {
 public:
  explicit TStored(TComponent* AOwner) : TComponent(AOwner) {}
  // One list serves both directions: the reader lambdas take values from a bag and the writer
  // lambdas fill one. The last argument says whether there is anything to write, and the order of
  // the calls is the order of the written bag.
  void DefineProperties(TFiler& AFiler) override {
    AFiler.DefineProperty(
        u"Color", [this](TReader& R) { Color = static_cast<TAlphaColor>(R.ReadInteger(u"TAlphaColor")); },
        [this](TWriter& W) { W.WriteInteger(Color, u"TAlphaColor"); }, true);
    // The 11 must stay equal to the initial value of FontSize, or a default size would be written
    // or a changed one lost. 14 is written, 11 is not.
    AFiler.DefineProperty(
        u"FontSize", [this](TReader& R) { FontSize = R.ReadFloat(); }, [this](TWriter& W) { W.WriteFloat(FontSize); },
        FontSize != 11);
    AFiler.DefineProperty(
        u"UiFontName", [this](TReader& R) { LegacyName = R.ReadString(); }, nullptr, false);
  }
  TAlphaColor Color = TAlphaColors::White;
  double FontSize = 11;
  std::u16string LegacyName;
};

TEST_F(PlatformFmxServices, PropertyBagsReadThroughDefinePropertiesAndConverters) {
  TStored stored(nullptr);
  // The lower-case "color" still finds Color, and the integer 14 is accepted where ReadFloat is
  // called.
  const TPropertyBag bag{{u"color", TIdent{u"claDeepskyblue"}},
                         {u"FontSize", int64_t{14}},
                         {u"UiFontName", std::u16string(u"Segoe UI")},
                         {u"Unknown", true}};
  // Names that no property claims are returned rather than thrown, and the others are still
  // applied.
  EXPECT_EQ(ReadComponentProperties(stored, bag), (std::vector<std::u16string>{u"Unknown"}));
  EXPECT_EQ(stored.Color, TAlphaColors::Deepskyblue);
  EXPECT_EQ(stored.FontSize, 14);
  EXPECT_EQ(stored.LegacyName, u"Segoe UI");
  const TPropertyBag written = WriteComponentProperties(stored);
  ASSERT_EQ(written.size(), 2u);  // the legacy name is never written
  // Read with the "cla" prefix, written without it.
  EXPECT_EQ(std::get<TIdent>(written[0].second).Name, u"Deepskyblue");
  EXPECT_EQ(std::get<double>(written[1].second), 14);

  // A colour no converter knows, or a value of the wrong kind, is an error; a registered type's
  // own converter decides.
  EXPECT_THROW(ReadComponentProperties(stored, {{u"Color", TIdent{u"clNoSuchColour"}}}), EReadError);
  EXPECT_THROW(ReadComponentProperties(stored, {{u"FontSize", std::u16string(u"big")}}), EReadError);
  // Takes over the type's conversion: from here clRed is the one name accepted. The null is the
  // number-to-name direction, which this part doesn't use.
  RegisterIdentToInt(
      u"TAlphaColor",
      [](std::u16string_view AIdent, int64_t& AValue) {
        AValue = AIdent == u"clRed" ? 0xFFFF0000 : 0;
        return AIdent == u"clRed";
      },
      nullptr);
  ReadComponentProperties(stored, {{u"Color", TIdent{u"clRed"}}});
  EXPECT_EQ(stored.Color, 0xFFFF0000u);
  UnregisterIdentToInt(u"TAlphaColor");
  EXPECT_THROW(ReadComponentProperties(stored, {{u"Color", TIdent{u"clRed"}}}), EReadError);
  // The named colours back for the tests after this one.
  RegisterIdentToInt(
      u"TAlphaColor",
      [](std::u16string_view AIdent, int64_t& AValue) {
        // The converter hands out an int64_t while IdentToAlphaColor fills a TAlphaColor, so the
        // value passes through a local.
        TAlphaColor c = 0;
        const bool known = IdentToAlphaColor(AIdent, c);
        AValue = c;
        return known;
      },
      [](int64_t AValue, std::u16string& AIdent) {
        return AlphaColorToIdent(static_cast<TAlphaColor>(AValue), AIdent);
      });
}

// Needs no backend, so it does without the fixture.
TEST(PlatformFmxColors, NamedAlphaColoursRoundTrip) {
  TAlphaColor color = 0;
  // Upper case matches too, so the lookup ignores case.
  ASSERT_TRUE(IdentToAlphaColor(u"LIGHTGRAY", color));
  EXPECT_EQ(color, 0xFFD3D3D3u);
  std::u16string name;
  ASSERT_TRUE(AlphaColorToIdent(0xFF000000, name));
  EXPECT_EQ(name, u"Black");
  EXPECT_FALSE(IdentToAlphaColor(u"Notacolour", color));
  // A colour without a name gives false, not a made-up identifier.
  EXPECT_FALSE(AlphaColorToIdent(0x12345678, name));
}

}  // namespace PlatformFmxServicesTestFile
