/*
 * Takes component trees through three forms: indented text, a TComponentBag and live controls.
 * ParseComponentText and ComponentBagToText convert between text and bag, ReadComponent and
 * WriteComponent between bag and controls. Faults in the text throw EReadError with a line number,
 * whereas faults met while filling controls are gathered in a TReadReport and reading goes on. A
 * class of the tests' own has to be registered before a bag that names it is read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.Classes.hpp"
#include "Vcl.ComCtrls.hpp"
#include "Vcl.Forms.hpp"
#include "Vcl.StdCtrls.hpp"

namespace PlatformVclFilerTestFile {

using namespace Vcl;

namespace PlatformVclFilerTestFile {

namespace P = Quadrivon::Platform;

// The backend is set before the form is made, and the form is destroyed before the backend is
// cleared, so the form never exists without one. Frames are made with new and given this form as
// owner; the tests don't delete them.
class PlatformVclFiler : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetFormBounds(0, 0, 400, 300);
  }
  void TearDown() override {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TForm> Form;
};

// A component with a published property, an older name it still reads, and a value it stores
// its own way; it records what happened while it was read.
class TRecorder : public TPanel {
 public:
  using TPanel::TPanel;
  // Starts at the same 0 that PublishInt receives as its last argument; keep the two equal.
  int32_t Level = 0;
  std::u16string Legacy;
  std::u16string Secret = u"kept";
  std::vector<std::string> Log;
  // The inherited call comes first so that the panel's own properties, such as Width, stay
  // readable beside Level.
  void GetPublishedProperties(TPublishedList& AList) override {
    TPanel::GetPublishedProperties(AList);
    AList.push_back(PublishInt(
        u"Level", [this] { return Level; },
        [this](int64_t V) {
          Level = static_cast<int32_t>(V);
          // Logs whether the setter ran during a read, which lets a test prove that Loading() is
          // true while properties are set and that Loaded comes afterwards.
          Log.push_back(Loading() ? "level while loading" : "level");
        },
        0));
  }
  void DefineProperties(TFiler& AFiler) override {
    TPanel::DefineProperties(AFiler);
    // No writer and a false flag: the old name is still accepted on reading but is not written
    // again.
    AFiler.DefineProperty(
        u"OldName", [this](const TPropertyValue& AValue) { Legacy = PropertyAsString(AValue); }, nullptr, false);
    // The last argument decides whether the value is written. It is evaluated at each call, so
    // Secret is stored once it differs from its initial text.
    AFiler.DefineProperty(
        u"SecretData", [this](const TPropertyValue& AValue) { Secret = PropertyAsString(AValue); },
        [this] { return TPropertyValue(Secret); }, Secret != u"kept");
  }
  void Loaded() override {
    TPanel::Loaded();
    Log.push_back("loaded");
  }
};

}  // namespace PlatformVclFilerTestFile

using namespace PlatformVclFilerTestFile;

TEST_F(PlatformVclFiler, TextFormRoundTripsEveryKindOfValue) {
  // Covers the escapes of the text form: a doubled quote stands for one apostrophe, #13#10 between
  // quoted pieces adds the characters with those codes, and other characters are plain UTF-8.
  const std::string text =
      "object Composer: TFrame\n"
      "  Caption = 'It''s '#13#10'two lines'\n"
      "  Unicode = '\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80'\n"
      "  Count = -42\n"
      "  Scale = 0.75\n"
      "  Whole = 2.0\n"
      "  Flag = True\n"
      "  Align = alClient\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Empty = ''\n"
      "  object Inner: TButton\n"
      "    Default = False\n"
      "  end\n"
      "end\n";
  const TComponentBag bag = ParseComponentText(text);
  EXPECT_EQ(bag.Name, u"Composer");
  EXPECT_EQ(bag.ClassName, u"TFrame");
  // Looked up in lower case on purpose: property names match without regard to case.
  EXPECT_EQ(PropertyAsString(*bag.Find(u"caption")), u"It's \r\ntwo lines");
  EXPECT_EQ(PropertyAsString(*bag.Find(u"Unicode")), u"Привет \U0001F600");
  EXPECT_EQ(PropertyAsInt(*bag.Find(u"Count")), -42);
  EXPECT_DOUBLE_EQ(PropertyAsDouble(*bag.Find(u"Scale")), 0.75);
  // 2.0 has to stay a double; read as an integer it would change its type on the next round trip.
  EXPECT_TRUE(std::holds_alternative<double>(*bag.Find(u"Whole")));
  EXPECT_TRUE(PropertyAsBool(*bag.Find(u"Flag")));
  EXPECT_EQ(PropertyAsIdent(*bag.Find(u"Align")), u"alClient");
  // A set is kept as one identifier text, brackets included, not split into its members.
  EXPECT_EQ(PropertyAsIdent(*bag.Find(u"Font.Style")), u"[fsBold, fsItalic]");
  EXPECT_EQ(PropertyAsString(*bag.Find(u"Empty")), u"");
  ASSERT_EQ(bag.Children.size(), 1u);
  EXPECT_EQ(bag.Children[0].Name, u"Inner");
  // Conversions are strict: True does not turn into 1.
  EXPECT_THROW(PropertyAsInt(*bag.Find(u"Flag")), EReadError);
  // Printing and parsing again gives the same bag.
  const TComponentBag again = ParseComponentText(ComponentBagToText(bag));
  EXPECT_EQ(again.Properties, bag.Properties);
  EXPECT_EQ(again.Children[0].Properties, bag.Children[0].Properties);
}

TEST_F(PlatformVclFiler, TextFormFaultsNameTheirLine) {
  struct TCase {
    const char* Text;
    const char* Line;
  };
  const TCase cases[] = {
      {"", "Line 1"},
      {"object A: TPanel\n  Width = 1\n", "Line 3"},  // no end
      {"object A: TPanel\n  Caption = 'open\nend\n", "Line 2"},
      {"object A: TPanel\n  Width 10\nend\n", "Line 2"},
      {"object A: TPanel\n  Width = 99999999999999999999\nend\n", "Line 2"},
      {"object A: TPanel\n  Caption = #99999\nend\n", "Line 2"},
      {"object A: TPanel\nend\nend\n", "Line 3"},
      {"object A: TPanel\n  Scale = 1e999\nend\n", "Line 2"},
  };
  for (const TCase& c : cases) {
    try {
      ParseComponentText(c.Text);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const EReadError& e) {
      // Searching backwards from position 0 can only match at the start, so this tests that the
      // message begins with the line.
      EXPECT_EQ(std::string(e.what()).rfind(c.Line, 0), 0u) << c.Text << " gave " << e.what();
    }
  }
}

TEST_F(PlatformVclFiler, ReadingSetsPropertiesMakesChildrenAndCallsLoadedOnce) {
  RegisterComponentClass<TRecorder>(u"TRecorder");
  const char* text =
      "object Frame1: TFrame\n"
      "  Width = 360\n"
      "  Height = 132\n"
      "  Padding.Left = 8\n"
      "  object Buttons: TPanel\n"
      "    Height = 32\n"
      "    Align = alBottom\n"
      "    object BtnSend: TButton\n"
      "      Caption = 'Send  (Ctrl+Enter)'\n"
      "      Align = alClient\n"
      "      Default = True\n"
      "    end\n"
      "  end\n"
      "  object Memo: TMemo\n"
      "    Align = alClient\n"
      "    Text = 'first'#10'second'\n"
      "    Font.Name = 'Segoe UI'\n"
      "    Font.Height = -13\n"
      "    ParentFont = False\n"
      "  end\n"
      "  object Rec: TRecorder\n"
      "    Level = 3\n"
      "    OldName = 'from an older file'\n"
      "    NoSuchThing = 1\n"
      "    Width = 'wide'\n"
      "  end\n"
      "  object Ghost: TNoSuchClass\n"
      "  end\n"
      "end\n";
  auto* frame = new TFrame(Form.get());
  frame->SetParent(Form.get());
  const TReadReport report = ReadComponent(*frame, ParseComponentText(text));
  EXPECT_EQ(frame->Name, u"Frame1");
  EXPECT_EQ(frame->Width(), 360);
  // Buttons, BtnSend, Memo and Rec; Ghost has an unknown class and makes nothing. The frame owns
  // them all in the order of the text, so BtnSend comes second although its parent is the panel.
  ASSERT_EQ(frame->ComponentCount(), 4);
  auto* buttons = dynamic_cast<TPanel*>(frame->Components(0));
  auto* send = dynamic_cast<TButton*>(frame->Components(1));
  auto* memo = dynamic_cast<TMemo*>(frame->Components(2));
  auto* rec = dynamic_cast<TRecorder*>(frame->Components(3));
  ASSERT_TRUE(buttons && send && memo && rec);
  EXPECT_EQ(send->Parent(), buttons);
  EXPECT_EQ(buttons->Parent(), frame);
  EXPECT_EQ(send->Caption, u"Send  (Ctrl+Enter)");
  EXPECT_TRUE(send->Default);
  // The padding moves the aligned panel to 8 and leaves it 360 - 8 = 352 wide, and the button
  // fills the panel. This holds only if alignment took place with the sizes that were read.
  EXPECT_EQ(buttons->BoundsRect().Left, 8);
  EXPECT_EQ(send->Width(), 352);
  EXPECT_EQ(memo->Lines(), (std::vector<std::u16string>{u"first", u"second"}));
  EXPECT_EQ(memo->Font.Height, -13);
  EXPECT_FALSE(memo->ParentFont);
  EXPECT_EQ(rec->Legacy, u"from an older file");
  // Exactly one of each: Level was set while loading, and Loaded ran once after it.
  EXPECT_EQ(rec->Log, (std::vector<std::string>{"level while loading", "loaded"}));
  EXPECT_FALSE(rec->Loading());
  // The unknown property, the text given for a number and the unknown class are each reported in
  // text order, and none of them stops the rest from being read.
  ASSERT_EQ(report.Errors.size(), 3u);
  EXPECT_EQ(report.Errors[0], u"Error reading Rec.NoSuchThing: Property NoSuchThing does not exist");
  EXPECT_NE(report.Errors[1].find(u"Rec.Width"), std::u16string::npos);
  EXPECT_EQ(report.Errors[2], u"Class TNoSuchClass not found");

  // Reading again finds the children by name instead of making new ones.
  ReadComponent(*frame,
                ParseComponentText("object Frame1: TFrame\n  object Rec: TRecorder\n    Level = 5\n  end\nend\n"));
  EXPECT_EQ(frame->ComponentCount(), 4);
  // The pointer from the first read sees the new value, so the same object was updated.
  EXPECT_EQ(rec->Level, 5);
}

TEST_F(PlatformVclFiler, WritingStoresChangedValuesAndDefinedDataButNeverReadOnlyNames) {
  RegisterComponentClass<TRecorder>(u"TRecorder");
  auto* frame = new TFrame(Form.get());
  frame->Name = u"Frame1";
  frame->SetParent(Form.get());
  auto* rec = new TRecorder(frame);
  rec->Name = u"Rec";
  rec->SetParent(frame);
  rec->Level = 7;
  auto* edit = new TEdit(frame);
  edit->Name = u"Edit";
  edit->SetParent(frame);
  edit->NumbersOnly = true;
  auto* stranger = new TEdit(Form.get());  // owned by the form: not the frame's to write
  stranger->SetParent(frame);

  TComponentBag bag = WriteComponent(*frame);
  // Rec and Edit. The stranger sits on the frame too, but ownership decides what is written, not
  // the parent.
  ASSERT_EQ(bag.Children.size(), 2u);
  const TComponentBag& written = bag.Children[0];
  EXPECT_EQ(written.ClassName, u"TRecorder");
  EXPECT_TRUE(written.Find(u"Level"));
  EXPECT_FALSE(written.Find(u"OldName"));
  // Secret still holds its initial text here, so its flag in DefineProperties is false.
  EXPECT_FALSE(written.Find(u"SecretData"));
  EXPECT_FALSE(written.Find(u"Visible"));  // at its default
  EXPECT_EQ(bag.Children[1].ClassName, u"TEdit");
  EXPECT_TRUE(PropertyAsBool(*bag.Children[1].Find(u"NumbersOnly")));
  rec->Secret = u"changed";
  bag = WriteComponent(*frame);
  EXPECT_EQ(PropertyAsString(*bag.Children[0].Find(u"SecretData")), u"changed");

  // What was written reads back into a fresh frame.
  auto* copy = new TFrame(Form.get());
  copy->SetParent(Form.get());
  // Goes through the text form as well, so a value that the printer or the parser spoils would
  // show up here.
  const TReadReport report = ReadComponent(*copy, ParseComponentText(ComponentBagToText(WriteComponent(*frame))));
  EXPECT_TRUE(report.Errors.empty());
  ASSERT_EQ(copy->ComponentCount(), 2);
  EXPECT_EQ(dynamic_cast<TRecorder*>(copy->Components(0))->Secret, u"changed");
  EXPECT_EQ(dynamic_cast<TRecorder*>(copy->Components(0))->Level, 7);
  EXPECT_TRUE(dynamic_cast<TEdit*>(copy->Components(1))->NumbersOnly);
}

namespace {

// A bag of ALevels objects, each the only child of the one before.
TComponentBag NestedPanels(int ALevels) {
  // Built from the inside out: the loop wraps the bag ALevels - 1 times, so 3 levels take two
  // passes. Moving hands the inner tree over without copying it at each step.
  TComponentBag bag;
  bag.ClassName = u"TPanel";
  for (int i = 1; i < ALevels; ++i) {
    TComponentBag outer;
    outer.ClassName = u"TPanel";
    outer.Children.push_back(std::move(bag));
    bag = std::move(outer);
  }
  return bag;
}

// Puts each object header on its own line, so the object at depth n stands on line n. The nesting
// test relies on this when it expects the line MaxObjectNesting + 1.
std::string NestedText(int ALevels) {
  std::string text;
  for (int i = 0; i < ALevels; ++i) text += "object TPanel\n";
  for (int i = 0; i < ALevels; ++i) text += "end\n";
  return text;
}

}  // namespace

// Objects nested past the limit are refused with the line of the first one too deep, long before
// the stack would run out; the limit itself reads, writes and makes its controls.
TEST_F(PlatformVclFiler, DeepNestingIsRefusedNotOverflowed) {
  // One level too many and vastly too many must give the same message, which shows that parsing
  // stops at the first object past the limit.
  for (const int levels : {MaxObjectNesting + 1, 100000}) {
    try {
      ParseComponentText(NestedText(levels));
      ADD_FAILURE() << "accepted " << levels << " levels";
    } catch (const EReadError& e) {
      EXPECT_EQ(std::string(e.what()), "Line " + std::to_string(MaxObjectNesting + 1) + ": objects nested deeper than " +
                                           std::to_string(MaxObjectNesting) + " levels");
    }
  }
  const TComponentBag deepest = ParseComponentText(NestedText(MaxObjectNesting));
  const std::string written = ComponentBagToText(deepest);
  // Compares printed text with printed text: a second round trip must change nothing.
  EXPECT_EQ(ComponentBagToText(ParseComponentText(written)), written);
  TReadReport report = ReadComponent(*Form, deepest);
  EXPECT_TRUE(report.Errors.empty());
  // The outermost object describes the form itself, so only the levels below it become components.
  EXPECT_EQ(Form->ComponentCount(), MaxObjectNesting - 1);
  EXPECT_NO_THROW(WriteComponent(*Form));

  // A bag made in code, one level deeper: writing refuses it, reading makes no control past the limit.
  const TComponentBag tooDeep = NestedPanels(MaxObjectNesting + 1);
  EXPECT_THROW(ComponentBagToText(tooDeep), EWriteError);
  // A fresh form, since the other one already holds the full chain of controls.
  TForm other(nullptr);
  report = ReadComponent(other, tooDeep);
  ASSERT_EQ(report.Errors.size(), 1u);
  EXPECT_NE(report.Errors[0].find(u"objects nested deeper than"), std::u16string::npos);
  // The bag has MaxObjectNesting + 1 levels: the first is the form, the last is refused with the
  // single error, and the MaxObjectNesting - 1 between them are made and kept.
  EXPECT_EQ(other.ComponentCount(), MaxObjectNesting - 1);
}

}  // namespace PlatformVclFilerTestFile
