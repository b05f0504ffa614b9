// The sheetview host's hyperlink policy: which targets open, ask first, stay inside the workbook
// or are refused.

#include <gtest/gtest.h>

#include "../../examples/sheetview/SheetViewLinks.hpp"

using SheetView::TLinkAction;

TEST(SheetViewLinks, OnlyWebAndMailLinksOpenWithoutAsking) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(SheetView::ClassifyLink(c.Target), c.Action) << std::string(c.Target, c.Target + std::char_traits<char16_t>::length(c.Target));
}
