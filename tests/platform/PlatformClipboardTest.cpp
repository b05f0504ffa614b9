#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Quadrivon.Platform.Clipboard.hpp"

namespace PlatformClipboardTestFile {

using namespace Quadrivon::Platform;

namespace {

// A window system's clipboard that tests drive: it can refuse writes, and "another program"
// can put text or something else there.
class TFakeSystemClipboard : public ISystemClipboard {
 public:
  bool SetText(std::u16string_view AText) override {
    if (RefuseWrites) return false;
    Text = std::u16string(AText);
    return true;
  }
  bool TryGetText(std::u16string& AText) override {
    if (!Text) return false;
    AText = *Text;
    return true;
  }
  std::optional<std::u16string> Text;
  bool RefuseWrites = false;
};

TClipboardItem Html(const std::string& AData) { return {std::string(ClipboardFormatHtml), AData}; }

TEST(PlatformClipboard, NamedFormatsHoldBytesAsGiven) {
  TClipboard clipboard;
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  clipboard.SetContent({MakeClipboardTextItem(u"caf\u00E9 \U0001F600"),
                        Html("<b>x</b>"),
                        {std::string(ClipboardFormatPng), png},
                        Html("<i>later wins</i>")});
  EXPECT_EQ(clipboard.Formats(), (std::vector<std::string>{"Unicode Text", "HTML Format", "PNG"}));
  std::u16string text;
  ASSERT_TRUE(clipboard.TryGetText(text));
  EXPECT_EQ(text, u"caf\u00E9 \U0001F600");
  std::string data;
  ASSERT_TRUE(clipboard.TryGetData(ClipboardFormatPng, data));
  EXPECT_EQ(data, png);
  ASSERT_TRUE(clipboard.TryGetData(ClipboardFormatHtml, data));
  EXPECT_EQ(data, "<i>later wins</i>");

  // A new copy replaces every format.
  clipboard.SetText(u"only text");
  EXPECT_FALSE(clipboard.HasFormat(ClipboardFormatHtml));
  EXPECT_FALSE(clipboard.TryGetData(ClipboardFormatPng, data));
  EXPECT_TRUE(data.empty());
  clipboard.Clear();
  EXPECT_FALSE(clipboard.TryGetText(text));
  EXPECT_TRUE(text.empty());
}

TEST(PlatformClipboard, UnicodeTextDataLayout) {
  const TClipboardItem item = MakeClipboardTextItem(u"ab");
  EXPECT_EQ(item.Format, "Unicode Text");
  ASSERT_EQ(item.Data.size(), 6u);  // two units and the terminating zero unit
  EXPECT_EQ(ClipboardTextFromData(item.Data), u"ab");
  struct TCase {
    std::string Data;
    std::u16string Text;
  };
  const TCase cases[] = {
      {std::string(), u""},
      {std::string("a", 1), u""},                                                   // an odd last byte is ignored
      {item.Data.substr(0, 4), u"ab"},                                              // no terminator
      {item.Data.substr(0, 2) + std::string(2, '\0') + item.Data.substr(2), u"a"},  // stops at the first zero
  };
  for (const TCase& c : cases) EXPECT_EQ(ClipboardTextFromData(c.Data), c.Text) << c.Data.size();
}

TEST(PlatformClipboard, SystemClipboardMirrorsTheText) {
  TClipboard clipboard;
  auto system = std::make_shared<TFakeSystemClipboard>();
  system->Text = u"from before";
  clipboard.SetSystemClipboard(system);
  // What the process held stays until another program copies.
  clipboard.SetContent({MakeClipboardTextItem(u"copied"), Html("<td>copied</td>")});
  EXPECT_EQ(system->Text, u"copied");
  EXPECT_TRUE(clipboard.HasFormat(ClipboardFormatHtml));

  // Another program copies text: ours is gone whole, the system's text is read.
  system->Text = u"elsewhere";
  std::u16string text;
  ASSERT_TRUE(clipboard.TryGetText(text));
  EXPECT_EQ(text, u"elsewhere");
  EXPECT_FALSE(clipboard.HasFormat(ClipboardFormatHtml));

  // Another program copies something that is not text.
  clipboard.SetContent({MakeClipboardTextItem(u"again"), Html("h")});
  system->Text.reset();
  EXPECT_TRUE(clipboard.Formats().empty());

  // A system that refuses the text still holds another program's; ours stays readable here
  // until that changes.
  system->Text = u"theirs";
  system->RefuseWrites = true;
  clipboard.SetContent({MakeClipboardTextItem(u"ours"), Html("h")});
  ASSERT_TRUE(clipboard.TryGetText(text));
  EXPECT_EQ(text, u"ours");
  system->Text = u"newer";
  ASSERT_TRUE(clipboard.TryGetText(text));
  EXPECT_EQ(text, u"newer");

  // Unplugged, the clipboard is in-process again.
  clipboard.SetSystemClipboard(nullptr);
  clipboard.SetText(u"local");
  system->Text = u"ignored";
  ASSERT_TRUE(clipboard.TryGetText(text));
  EXPECT_EQ(text, u"local");
}

// A system clipboard that hands text back with LF line ends and no last one, and whose owner can
// change without its text changing (a clipboard manager taking the content over).
class TConvertingSystemClipboard : public TFakeSystemClipboard {
 public:
  bool SetText(std::u16string_view AText) override {
    std::u16string converted;
    for (char16_t c : AText)
      if (c != u'\r') converted += c;
    while (!converted.empty() && converted.back() == u'\n') converted.pop_back();
    Text = converted;
    return true;
  }
  uint64_t Generation() override { return Owner; }
  uint64_t Owner = 0;
};

// A copy stays marked through the system's conversion of its text and through a clipboard manager
// taking it over with the same text; another text, or no text, ends it.
TEST(PlatformClipboard, ACopysMarkHoldsUntilAnotherTextIsCopied) {
  TClipboard clipboard;
  auto system = std::make_shared<TConvertingSystemClipboard>();
  clipboard.SetSystemClipboard(system);
  clipboard.SetContent({MakeClipboardTextItem(u"1\r\n2\r\n=SUM(A1:A2)\r\n"), Html("<td>1</td>")});
  const TClipboard::TCopyMark mark = clipboard.MarkContent();
  EXPECT_EQ(mark.Text, u"1\r\n2\r\n=SUM(A1:A2)\r\n");
  EXPECT_EQ(mark.SystemText, u"1\n2\n=SUM(A1:A2)");
  EXPECT_TRUE(clipboard.Holds(mark));
  ++system->Owner;  // taken over, the same text
  EXPECT_TRUE(clipboard.Holds(mark));
  std::u16string text;
  ASSERT_TRUE(clipboard.TryGetText(text));
  EXPECT_EQ(text, u"1\n2\n=SUM(A1:A2)");  // now the system's form
  EXPECT_TRUE(clipboard.Holds(mark));
  system->Text = u"1\n2\n=SUM(A1:A3)";  // another program: another text
  ++system->Owner;
  EXPECT_FALSE(clipboard.Holds(mark));
  system->Text.reset();  // then a picture, no text at all
  ++system->Owner;
  EXPECT_FALSE(clipboard.Holds(mark));

  // In-process: the same text copied again holds, anything else does not.
  TClipboard local;
  local.SetText(u"a\tb");
  const TClipboard::TCopyMark ours = local.MarkContent();
  EXPECT_FALSE(ours.SystemText.has_value());
  local.SetText(u"a\tb\r\n");
  EXPECT_TRUE(local.Holds(ours));
  local.SetContent({{std::string(ClipboardFormatPng), "png"}});
  EXPECT_FALSE(local.Holds(ours));
  local.Clear();
  EXPECT_FALSE(local.Holds(ours));
}

TEST(PlatformClipboard, ConcurrentCopiesArriveWhole) {
  TClipboard clipboard;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&clipboard, t] {
      const std::u16string mine(100, static_cast<char16_t>(u'a' + t));
      for (int i = 0; i < 500; ++i) {
        clipboard.SetContent({MakeClipboardTextItem(mine), Html(std::string(100, static_cast<char>('a' + t)))});
        std::u16string text;
        ASSERT_TRUE(clipboard.TryGetText(text));
        EXPECT_EQ(text, std::u16string(100, text.front()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::u16string text;
  std::string html;
  ASSERT_TRUE(clipboard.TryGetText(text));
  ASSERT_TRUE(clipboard.TryGetData(ClipboardFormatHtml, html));
  EXPECT_EQ(html, std::string(100, static_cast<char>(text.front())));  // both from one copy
}

// A backend kept in a static object that is set up before the process's clipboard is first used
// (as a program that keeps its window in a function-local static does): at exit its destructor
// unplugs the system clipboard, after the statics made later are gone. The clipboard must still
// hold the system clipboard then, and let go of it when unplugged.
std::atomic<int> LiveSystemClipboards{0};

class TCountedSystemClipboard : public TFakeSystemClipboard {
 public:
  TCountedSystemClipboard() { ++LiveSystemClipboards; }
  ~TCountedSystemClipboard() override { --LiveSystemClipboards; }
};

struct TStaticBackend {
  bool Plugged = false;
  ~TStaticBackend() {
    if (!Plugged) return;
    if (LiveSystemClipboards.load() != 1) _exit(3);  // released, or released twice, behind our back
    Clipboard().SetSystemClipboard(nullptr);
    if (LiveSystemClipboards.load() != 0) _exit(4);
  }
};

TEST(PlatformClipboard, BackendInAStaticUnplugsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the clipboard not yet made
  EXPECT_EXIT(
      {
        static TStaticBackend backend;
        Clipboard().SetSystemClipboard(std::make_shared<TCountedSystemClipboard>());
        Clipboard().SetText(u"copied");
        backend.Plugged = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace PlatformClipboardTestFile
