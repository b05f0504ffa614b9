// The hyperlink policy of the controls and hosts: which targets open, ask first, stay inside the
// workbook or are refused.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.Hyperlinks.hpp"
#include "Quadrivon.Workbook.hpp"

using Quadrivon::Frontend::TLinkAction;

TEST(Hyperlinks, OnlyWebAndMailLinksOpenWithoutAsking) {
  struct {
    const char16_t* Target;
    TLinkAction Action;
  } cases[] = {
      {u"https://example.org/a?b=c", TLinkAction::Open},
      {u"HTTP://example.org", TLinkAction::Open},
      {u"mailto:someone@example.org", TLinkAction::Open},
      {u"#Sheet2!A1", TLinkAction::Internal},
      {u"file:///etc/passwd", TLinkAction::Ask},
      {u"ftp://example.org/x", TLinkAction::Ask},
      {u"C:\\Windows\\calc.exe", TLinkAction::Refuse},
      {u"/usr/bin/xterm", TLinkAction::Refuse},
      {u"calc.exe", TLinkAction::Refuse},
      {u"http://a b", TLinkAction::Refuse},
      {u"http://a\nb", TLinkAction::Refuse},
      {u"1http://x", TLinkAction::Refuse},
      {u"", TLinkAction::Refuse},
      {u"www.example.org/x", TLinkAction::Open},
      {u"WWW.example.org", TLinkAction::Open},
      {u"www.", TLinkAction::Refuse},
      {u"#Sheet2\nA1", TLinkAction::Refuse},
      {u"https://example.org/\x7F", TLinkAction::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(c.Target), c.Action)
        << std::string(c.Target, c.Target + std::char_traits<char16_t>::length(c.Target));
  // Targets that carry a NUL or are very long.
  using namespace std::string_literals;
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"#Sheet2!A1\0x"s), TLinkAction::Refuse);
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"https://example.org/\0"s), TLinkAction::Refuse);
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"https://example.org/" + std::u16string(100000, u'a')),
            TLinkAction::Open);
  EXPECT_EQ(Quadrivon::Frontend::LinkAddress(u"www.example.org"), u"https://www.example.org");
  EXPECT_EQ(Quadrivon::Frontend::LinkAddress(u"http://www.example.org"), u"http://www.example.org");
}

TEST(Hyperlinks, InternalLinksFindTheirSheetByName) {
  Quadrivon::TWorkbook book;
  book.AddSheet(u"Data");
  book.AddSheet(u"My sheet");
  struct {
    const char16_t* Target;
    int32_t Sheet;
  } cases[] = {
      {u"#Data!A1", 1},         {u"#data", 1},        {u"#'My sheet'!B2:C3", 2},
      {u"#Sheet1!A1", 0},       {u"#Missing!A1", -1}, {u"Data!A1", -1},  // without "#" not internal
      {u"https://x/#Data", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Quadrivon::Frontend::LinkedSheetIndex(book, c.Target), c.Sheet)
        << std::string(c.Target, c.Target + std::char_traits<char16_t>::length(c.Target));
}
