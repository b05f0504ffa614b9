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
  // The s suffix keeps the NUL inside the string. Passed as a plain pointer, as in the table, the
  // text would end at #Sheet2!A1 and count as internal.
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"#Sheet2!A1\0x"s), TLinkAction::Refuse);
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"https://example.org/\0"s), TLinkAction::Refuse);
  // Length alone is no reason to refuse.
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"https://example.org/" + std::u16string(100000, u'a')),
            TLinkAction::Open);
  EXPECT_EQ(Quadrivon::Frontend::LinkAddress(u"www.example.org"), u"https://www.example.org");
  EXPECT_EQ(Quadrivon::Frontend::LinkAddress(u"http://www.example.org"), u"http://www.example.org");
}

// A sheet name matches in any case and needs quotes when it holds an exclamation mark; quotes
// within it are doubled. A range leads to its top left cell. A bad cell after a good sheet name
// still finds the sheet, so #Data!XFE1 gives sheet 1 without a cell, while #XFE1 alone finds
// nothing.
TEST(Hyperlinks, InternalLinksFindTheirSheetAndCell) {
  Quadrivon::TWorkbook book;
  book.AddSheet(u"Data");
  book.AddSheet(u"My 'Q' sheet");
  book.AddSheet(u"a!b");
  book.AddSheet(u"Secret");
  // A new workbook already holds Sheet1 at index 0, so the four added sheets are 1 to 4 and this
  // hides Secret.
  book.SetSheetVisibility(4, Quadrivon::svHidden);
  // Data rather than the first sheet, so that a bare C5 resolving to 1 proves the active sheet was
  // used.
  book.SetActiveSheetIndex(1);
  struct {
    const char16_t* Target;
    int32_t Sheet;     // -1: found nothing
    const char16_t* Cell;  // nullptr: the sheet only
  } cases[] = {
      {u"#Data!B3", 1, u"B3"},
      {u"#data!b3", 1, u"B3"},
      {u"Data!B3", 1, u"B3"},
      {u"#'My ''Q'' sheet'!$A$1", 2, u"A1"},
      {u"'My ''Q'' sheet'!$A$1:$B$2", 2, u"A1"},
      {u"#'My 'Q' sheet'!A1", -1, nullptr},  // a lone quote ends the name
      {u"#'a!b'!C2", 3, u"C2"},
      {u"#C5", 1, u"C5"},  // the active sheet
      {u"C5", 1, u"C5"},
      {u"  #  C5  ", 1, u"C5"},
      {u"#B2:C4", 1, u"B2"},
      {u"#$B$2:$C$4", 1, u"B2"},
      {u"#Sheet1!A1", 0, u"A1"},
      {u"#Data", 1, nullptr},
      {u"#'My ''Q'' sheet'", 2, nullptr},
      {u"#Data!", 1, nullptr},       // an empty reference still goes to the sheet
      {u"#Data!nowhere", 1, nullptr},
      {u"#Data!XFE1", 1, nullptr},   // beyond the last column
      {u"#Data!A1048577", 1, nullptr},
      {u"#Missing!A1", -1, nullptr},
      {u"#Secret!B3", -1, nullptr},  // a hidden sheet is not shown by a link
      {u"Secret!B3", -1, nullptr},
      {u"#Secret", -1, nullptr},
      {u"#Secrte!B3", -1, nullptr},  // misspelt
      {u"#!A1", -1, nullptr},
      {u"#", -1, nullptr},
      {u"#XFE1", -1, nullptr},
      {u"#nowhere", -1, nullptr},
      {u"C5x", -1, nullptr},
      {u"https://x/#Data", -1, nullptr},
  };
  for (const auto& c : cases) {
    // Narrowed for the failure message only; the targets here are plain ASCII.
    const std::string name(c.Target, c.Target + std::char_traits<char16_t>::length(c.Target));
    const Quadrivon::Frontend::TLinkPlace place = Quadrivon::Frontend::InternalLinkPlace(book, c.Target);
    // Sheet is read only when something was found; otherwise -1 stands in, which is also what
    // LinkedSheetIndex returns for the same target.
    EXPECT_EQ(place.Found ? place.Sheet : -1, c.Sheet) << name;
    EXPECT_EQ(Quadrivon::Frontend::LinkedSheetIndex(book, c.Target), c.Sheet) << name;
    EXPECT_EQ(place.HasCell, c.Cell != nullptr) << name;
    if (c.Cell) {
      // Column and row are compared as A1 text, so the dollar signs and the range end of a target
      // such as $B$2:$C$4 are gone by now.
      EXPECT_EQ(Quadrivon::TCellAddress::Create(place.Col, place.Row).ToA1(), c.Cell) << name;
    }
  }
  // Blanks around any target do not count; a bare reference is internal, other bare text is not.
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u" https://x "), TLinkAction::Open);
  // The address is trimmed too, tabs included, before the scheme is looked for.
  EXPECT_EQ(Quadrivon::Frontend::LinkAddress(u" https://x "), u"https://x");
  EXPECT_EQ(Quadrivon::Frontend::LinkAddress(u"\twww.x.org "), u"https://www.x.org");
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"C5"), TLinkAction::Internal);
  // No workbook is passed, so the form of the text alone makes it internal; whether the sheet
  // exists is left to InternalLinkPlace.
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"Data!B3"), TLinkAction::Internal);
  EXPECT_EQ(Quadrivon::Frontend::ClassifyLink(u"notes.txt"), TLinkAction::Refuse);
}
