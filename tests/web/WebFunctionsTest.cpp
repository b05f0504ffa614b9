// The web functions end to end against a server on loopback, and their argument rules.

#include <gtest/gtest.h>

#include "Quadrivon.Formula.Builtins.Web.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "WebTestSupport.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Makes a formula text literal. Quotes inside the text are not doubled, so it suits only text
// without them.
std::string Quote(const std::string& AText) { return "\"" + AText + "\""; }

// Each test gets its own server and book, so request counts and cached replies do not leak between
// tests. Within a test the book's cache carries over from one formula to the next.
class TWebFunctions : public ::testing::Test {
 protected:
  TLoopbackHttpServer Server;
  TWebBook Book;
  // The result already has its quotes and goes into a formula as it stands. It is no address for a
  // direct fetch.
  std::string Url(const std::string& APath) { return Quote(Server.Url(APath)); }
};

}  // namespace

TEST_F(TWebFunctions, EncodeUrlAndWebService) {
  EXPECT_EQ(Book.Eval1("=ENCODEURL(\"a é~\")"), "a%20%C3%A9~");
  // A number is turned into its text before encoding, whereas an error in the argument comes back
  // unchanged.
  EXPECT_EQ(Book.Eval1("=ENCODEURL(1.5)"), "1.5");
  EXPECT_EQ(Book.Eval1("=ENCODEURL(1/0)"), "#DIV/0!");
  Server.Serve("/hello", {200, "text/plain; charset=utf-8", "h\xC3\xA9llo"});
  // A cell holds at most 32767 characters, so one body is exactly at the limit and the other one
  // character over it.
  Server.Serve("/big", {200, "text/plain", std::string(32768, 'b')});
  Server.Serve("/limit", {200, "text/plain", std::string(32767, 'b')});
  EXPECT_EQ(Book.Eval1("=WEBSERVICE(" + Url("/hello") + ")"), "héllo");
  EXPECT_EQ(Book.Eval1("=LEN(WEBSERVICE(" + Url("/limit") + "))"), "32767");
  EXPECT_EQ(Book.Eval1("=WEBSERVICE(" + Url("/big") + ")"), "#VALUE!");
  // The same formula is evaluated again only to see whether the server is asked a second time.
  EXPECT_EQ(Book.Eval1("=WEBSERVICE(" + Url("/big") + ")"), "#VALUE!");
  EXPECT_EQ(Server.Requests("/big"), 2) << "an oversized reply is not cached";
  EXPECT_EQ(Book.Eval1("=WEBSERVICE(\"ftp://127.0.0.1/\")"), "#VALUE!");
  EXPECT_EQ(Book.Eval1("=WEBSERVICE(\"\")"), "#VALUE!");
  // In turn: no host, an unclosed IPv6 bracket, a space in the host, a port without a host and a
  // tab in the host. Each begins like a web address, so the scheme test alone would let it
  // through.
  for (const char* malformed : {"http://", "http://[::1", "http://exa mple.com/", "https://:80/", "http://a\tb/"})
    EXPECT_EQ(Book.Eval1(std::string("=WEBSERVICE(\"") + malformed + "\")"), "#VALUE!") << malformed;
  // With its prefix of 7 characters the address is 2050 long, above the limit of 2048.
  EXPECT_EQ(Book.Eval1("=WEBSERVICE(\"http://" + std::string(2043, 'a') + "\")"), "#VALUE!");
}

TEST_F(TWebFunctions, ImportHtmlTablesAndLists) {
  Server.Serve("/page", {200, "text/html; charset=utf-8", ReadWebFixture("page.html")});
  const std::string page = Url("/page");
  // The kind is accepted with a trailing space and in any case, and the index 2.9 in the next
  // formula is cut to 2, not rounded to 3.
  Book.Put("A1", "=IMPORTHTML(" + page + ",\"Table \",1)");
  Book.Put("F1", "=IMPORTHTML(" + page + ",\"table\",2.9)");
  Book.Put("A10", "=IMPORTHTML(" + page + ",\"list\",1)");
  Book.Put("C10", "=IMPORTHTML(" + page + ",\"list\",2)");
  Book.Eval.RecalculateAll();
  EXPECT_EQ(Book.Get("A1"), "Name");
  EXPECT_EQ(Book.Get("B1"), "Price");
  EXPECT_EQ(Book.Value("C1").Kind, cvkText) << "a short row is padded with empty texts";
  EXPECT_EQ(Book.Get("C1"), "");
  EXPECT_EQ(Book.Get("A2"), "Apple");
  EXPECT_EQ(Book.Get("F1"), "second") << "index 2 is the second top-level table, not the nested one";
  EXPECT_EQ(Book.Get("G1"), "table");
  EXPECT_EQ(Book.Get("A10"), "one");
  EXPECT_NE(Book.Get("A11").find("two-a"), std::string::npos) << "a nested list stays inside its item";
  // The first list has two items of its own. Had the nested items been counted separately, this
  // cell would be filled.
  EXPECT_EQ(Book.Get("A12"), "");
  EXPECT_EQ(Book.Get("C10"), "only") << "one item is a single text";
  // Four formulas read tables and lists from the page, but they share one fetched body.
  EXPECT_EQ(Server.Requests("/page"), 1);

  // A kind other than table or list, an index below 1 and an index that is no number are argument
  // errors and give #VALUE!. An index beyond the last table or list is a failed search and gives
  // #N/A.
  for (const char* bad : {"\"tables\",1", "\"table\",0", "\"table\",\"x\""})
    EXPECT_EQ(Book.Eval1("=IMPORTHTML(" + page + "," + bad + ")"), "#VALUE!") << bad;
  EXPECT_EQ(Book.Eval1("=IMPORTHTML(" + page + ",\"table\",3)"), "#N/A");
  EXPECT_EQ(Book.Eval1("=IMPORTHTML(" + page + ",\"list\",3)"), "#N/A");
  // The fourth argument asks for a sheet table. The formula still returns the cells as usual,
  // whether the flag is a logical value or the text 1.
  EXPECT_EQ(Book.Eval1("=IMPORTHTML(" + page + ",\"table\",1,TRUE)"), "Name") << "TRUE is the table flag";
  EXPECT_EQ(Book.Eval1("=IMPORTHTML(" + page + ",\"table\",1,\"1\")"), "Name") << "the text 1 is the flag";
  Book.Put("A30", "=IMPORTHTML(" + page + ",\"table\",2,TRUE)");
  Book.Eval.RecalculateAll();
  // The table's name is built from the address of the formula cell, here A30, so each such formula
  // gets a name of its own on the sheet.
  const TSheetTable* table = Book.Book.GetSheet(0)->Tables().FindByName(u"Import_A30");
  ASSERT_NE(table, nullptr) << "the table flag writes a sheet table";
  EXPECT_TRUE(table->HasHeaderRow());
  EXPECT_EQ(Book.Get("B30"), "table");
  EXPECT_EQ(Book.Eval1("=IMPORTHTML(\"nope\",\"table\",1)"), "#VALUE!");
  EXPECT_EQ(Book.Eval1("=IMPORTHTML(" + Url("/missing") + ",\"table\",1)"), "#VALUE!");
}

TEST_F(TWebFunctions, ImportDataReadsNumbersAndTexts) {
  // The last line has one field where the others have two. The gap in B4 is filled with an empty
  // text, so the result stays a rectangle and the cell is not blank.
  Server.Serve("/tsv", {200, "text/tab-separated-values", "name\tvalue\nalpha\t1.25\nbeta\t-3\ngamma\n"});
  // The comma inside the quotes belongs to the field, so the line has three columns and the 7
  // lands in G1.
  Server.Serve("/csv", {200, "text/csv", "a,\"b,c\",7\n"});
  Book.Put("A1", "=IMPORTDATA(" + Url("/tsv") + ")");
  Book.Put("E1", "=IMPORTDATA(" + Url("/csv") + ")");
  Book.Eval.RecalculateAll();
  EXPECT_EQ(Book.Get("A1"), "name");
  EXPECT_EQ(Book.Value("B2").Kind, cvkNumber);
  EXPECT_EQ(Book.Get("B2"), "1.25");
  EXPECT_EQ(Book.Get("B3"), "-3");
  EXPECT_EQ(Book.Get("A4"), "gamma");
  EXPECT_EQ(Book.Value("B4").Kind, cvkText);
  EXPECT_EQ(Book.Get("F1"), "b,c");
  EXPECT_EQ(Book.Value("G1").Number, 7.0);
}

TEST_F(TWebFunctions, ImportXmlSelectsNodesOfTheFetchedDocument) {
  Server.Serve("/doc", {200, "application/xml", "<r><p id=\"x\">a</p><p>2</p><p>c</p></r>"});
  // The document declares its own entity. The expected #VALUE! shows that a document type is
  // refused, not that its entity is expanded to boom.
  Server.Serve("/entities",
               {200, "application/xml", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"boom\">]><r><p>&e;</p></r>"});
  Book.Put("A1", "=IMPORTXML(" + Url("/doc") + ",\"//p\")");
  Book.Eval.RecalculateAll();
  EXPECT_EQ(Book.Get("A1"), "a");
  // Each node is converted by itself: the 2 becomes a number although its neighbours are texts.
  EXPECT_EQ(Book.Value("A2").Kind, cvkNumber);
  EXPECT_EQ(Book.Get("A3"), "c");
  EXPECT_EQ(Book.Eval1("=IMPORTXML(" + Url("/doc") + ",\"//p/@id\")"), "x");
  EXPECT_EQ(Book.Eval1("=IMPORTXML(" + Url("/entities") + ",\"//p\")"), "#VALUE!");
  // Nothing is served under the path used next, so a failed fetch would give #VALUE! as well. Only
  // the unchanged request count shows that the empty expression was refused beforehand.
  const int before = Server.TotalRequests();
  EXPECT_EQ(Book.Eval1("=IMPORTXML(" + Url("/other") + ",\"\")"), "#VALUE!");
  EXPECT_EQ(Server.TotalRequests(), before) << "an empty expression asks nothing";
}

TEST_F(TWebFunctions, ImportFeedLaysOutRssAndAtom) {
  Server.Serve("/rss", {200, "application/rss+xml", ReadWebFixture("feed-rss.xml")});
  Server.Serve("/atom", {200, "application/atom+xml", ReadWebFixture("feed-atom.xml")});
  const std::string rss = Url("/rss"), atom = Url("/atom");
  // An omitted query means items, and an omitted header argument gives a header row. The 3 limits
  // the items and not the rows, so the result fills rows 1 to 4.
  Book.Put("A1", "=IMPORTFEED(" + rss + ",,,3)");
  Book.Put("E1", "=IMPORTFEED(" + rss + ",\"items\",0,3)");
  Book.Put("I1", "=IMPORTFEED(" + atom + ",\"url\")");
  Book.Put("J1", "=IMPORTFEED(" + atom + ",\"date\")");
  // The query is accepted with spaces around it and in any case.
  Book.Put("K1", "=IMPORTFEED(" + rss + ",\" Feed Title \")");
  Book.Put("L1", "=IMPORTFEED(" + atom + ",\"feed title\")");
  // The plain feed query returns several columns: the title in M1 and the feed's address beside it
  // in N1.
  Book.Put("M1", "=IMPORTFEED(" + atom + ",\"feed\")");
  Book.Put("A20", "=IMPORTFEED(" + rss + ",\"author\")");
  Book.Put("B20", "=IMPORTFEED(" + atom + ",\"summary\")");
  Book.Eval.RecalculateAll();
  EXPECT_EQ(Book.Get("A1"), "Title");
  EXPECT_EQ(Book.Get("B1"), "URL");
  EXPECT_EQ(Book.Get("C1"), "Date");
  EXPECT_EQ(Book.Get("A2"), "Item 1");
  EXPECT_EQ(Book.Get("B2"), "https://news.example/items/1");
  EXPECT_EQ(Book.Get("C2"), "Mon, 01 Jun 2025 08:00:00 GMT");
  EXPECT_EQ(Book.Get("A4"), "Item 3");
  EXPECT_EQ(Book.Get("A5"), "") << "three items after the header";
  // Without the header row the same three items move up to rows 1 to 3.
  EXPECT_EQ(Book.Get("E1"), "Item 1") << "no header row with headers 0";
  EXPECT_EQ(Book.Get("E3"), "Item 3");
  EXPECT_EQ(Book.Get("E4"), "");
  EXPECT_EQ(Book.Get("I1"), "https://atom.example/1") << "an Atom link is its href";
  EXPECT_EQ(Book.Get("I2"), "https://atom.example/2");
  EXPECT_EQ(Book.Get("J1"), "2025-06-02T10:00:00Z");
  EXPECT_EQ(Book.Get("J2"), "2025-06-03T10:00:00Z") << "only an updated element";
  EXPECT_EQ(Book.Get("K1"), "Example News") << "an RSS title sits under its channel";
  EXPECT_EQ(Book.Get("L1"), "Atom Café Log");
  EXPECT_EQ(Book.Get("M1"), "Atom Café Log");
  EXPECT_EQ(Book.Get("N1"), "https://atom.example/");
  EXPECT_EQ(Book.Get("A20"), "Writer 1") << "a prefixed child matches by its local name";
  // With no count given, at least ten items are laid out: the tenth author stands in row 20 + 9 =
  // 29.
  EXPECT_EQ(Book.Get("A29"), "Writer 10");
  EXPECT_EQ(Book.Get("B20"), "One");
  EXPECT_EQ(Book.Get("B21"), "Two");
  // Four formulas with different queries used the RSS feed, so it is the reply that is shared and
  // not the result of a query.
  EXPECT_EQ(Server.Requests("/rss"), 1);
  EXPECT_EQ(Book.Eval1("=IMPORTFEED(" + rss + ",\"whatever\")"), "Title") << "unknown queries lay out items";
}

TEST_F(TWebFunctions, ImportFeedOfHugeOrBrokenReplies) {
  THttpReply huge;
  // The size cap must also hold when the fetch starts from a formula. Far less than the announced
  // 1 GiB may leave the server.
  huge.StreamBytes = uint64_t{1} << 30;
  Server.Serve("/huge", huge);
  // The channel and rss elements are never closed. The item before the break is complete, yet
  // nothing of it is returned.
  Server.Serve("/broken", {200, "application/xml", "<rss><channel><item><title>x</title></item>"});
  // A well-formed feed without items gives #N/A for the items, which keeps it apart from the
  // #VALUE! of a broken one, and its title can still be read.
  Server.Serve("/empty", {200, "application/xml", "<rss><channel><title>t</title></channel></rss>"});
  EXPECT_EQ(Book.Eval1("=IMPORTFEED(" + Url("/huge") + ")"), "#VALUE!");
  EXPECT_LT(Server.BytesSent(), uint64_t{64} << 20);
  EXPECT_EQ(Book.Eval1("=IMPORTFEED(" + Url("/broken") + ")"), "#VALUE!");
  EXPECT_EQ(Book.Eval1("=IMPORTFEED(" + Url("/empty") + ")"), "#N/A");
  EXPECT_EQ(Book.Eval1("=IMPORTFEED(" + Url("/empty") + ",\"feed title\")"), "t");
}

TEST(FilterXml, SelectsNodeTextsAndRefusesDocumentTypes) {
  TWebBook book(false);
  book.Put("A1", "=FILTERXML(\"<t><s>1</s><s>two</s><s>3.5</s></t>\",\"//s\")");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Value("A1").Kind, cvkNumber) << "node texts that read as numbers are numbers";
  EXPECT_EQ(book.Get("A2"), "two");
  EXPECT_EQ(book.Value("A3").Number, 3.5);
  // No match, broken XML, an invalid expression, one that yields a number and not nodes, and an
  // empty document all give #VALUE!. Predefined and numeric character references are decoded, but
  // a document type is refused in either letter case, even when it declares nothing.
  struct {
    const char* Formula;
    const char* Result;
  } const cases[] = {
      {"=FILTERXML(\"<a><b>x</b></a>\",\"//b\")", "x"},
      {"=FILTERXML(\"<a><b>x</b></a>\",\"//c\")", "#VALUE!"},
      {"=FILTERXML(\"<a><b>x</b>\",\"//b\")", "#VALUE!"},
      {"=FILTERXML(\"<a/>\",\"//[\")", "#VALUE!"},
      {"=FILTERXML(\"<a><b>x</b></a>\",\"count(//b)\")", "#VALUE!"},
      {"=FILTERXML(\"\",\"//b\")", "#VALUE!"},
      {"=FILTERXML(\"<a>&lt;&#233;</a>\",\"/a\")", "<é"},
      {"=FILTERXML(\"<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>\",\"/a\")", "#VALUE!"},
      {"=FILTERXML(\"<!doctype a><a>ok</a>\",\"/a\")", "#VALUE!"},
      {"=FILTERXML(1/0,\"/a\")", "#DIV/0!"},
      {"=FILTERXML(\"<a/>\")", "#VALUE!"},
  };
  for (const auto& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Result) << c.Formula;
}

TEST(WebProviders, TranslationAndImportRangeGoThroughTheWorkbooksProviders) {
  struct TTranslate : IQuadrivonTranslateProvider {
    std::u16string Asked;
    bool TranslateText(const std::u16string& AText, const std::u16string& ASource, const std::u16string& ATarget,
                       std::u16string& AOut) override {
      // The language pair is noted before the failing cases, so the test can read what was passed
      // on after any call.
      Asked = ASource + u">" + ATarget;
      if (AText == u"fail") return false;
      if (AText == u"throw") throw std::runtime_error("provider failed");
      AOut = u"[" + AText + u"]";
      return true;
    }
    bool DetectLanguage(const std::u16string& AText, std::u16string& ALanguage) override {
      ALanguage = AText.empty() ? u"" : u"fr";
      return !AText.empty();
    }
  };
  // The range name selects the reply: one cell, no rows, a size of two by two with a single value,
  // or two rows of one column. Since it returns true each time, the formula itself has to check
  // the size against the number of values.
  struct TRanges : IQuadrivonImportRangeProvider {
    bool ImportRange(const std::u16string&, const std::u16string& ARange, int32_t& ARows, int32_t& ACols,
                     std::vector<TCellValue>& AValues) override {
      if (ARange == u"one") {
        ARows = ACols = 1;
        AValues = {TCellValue::FromNumber(42)};
      } else if (ARange == u"none") {
        ARows = 0;
        ACols = 1;
      } else if (ARange == u"short") {
        ARows = ACols = 2;
        AValues = {TCellValue::FromNumber(1)};
      } else {
        ARows = 2;
        ACols = 1;
        AValues = {TCellValue::FromText(u"a"), TCellValue::FromText(u"b")};
      }
      return true;
    }
  };
  // The first two formulas run before any provider is set. Even the empty text gives #N/A then.
  TWebBook book(false);
  EXPECT_EQ(book.Eval1("=TRANSLATE(\"\")"), "#N/A") << "no provider";
  EXPECT_EQ(book.Eval1("=IMPORTRANGE(\"u\",\"one\")"), "#N/A");
  auto translate = std::make_shared<TTranslate>();
  book.Book.SetTranslateProvider(translate);
  book.Book.SetImportRangeProvider(std::make_shared<TRanges>());
  EXPECT_EQ(book.Eval1("=TRANSLATE(\"hi\")"), "[hi]");
  // Without language arguments the provider is asked to translate from auto to en.
  EXPECT_EQ(U8(translate->Asked), "auto>en");
  EXPECT_EQ(book.Eval1("=GOOGLETRANSLATE(\"hi\",\"en\",\"de\")"), "[hi]");
  EXPECT_EQ(U8(translate->Asked), "en>de");
  EXPECT_EQ(book.Eval1("=TRANSLATE(\"fail\")"), "#N/A");
  // An exception from the provider ends like a plain refusal and does not leave the evaluation.
  EXPECT_EQ(book.Eval1("=TRANSLATE(\"throw\")"), "#N/A");
  EXPECT_EQ(book.Eval1("=DETECTLANGUAGE(\"bonjour\")"), "fr");
  EXPECT_EQ(book.Eval1("=DETECTLANGUAGE(\"\")"), "#N/A");
  EXPECT_EQ(book.Eval1("=IMPORTRANGE(\"u\",\"one\")"), "42");
  EXPECT_EQ(book.Eval1("=IMPORTRANGE(\"u\",\"none\")"), "#N/A");
  EXPECT_EQ(book.Eval1("=IMPORTRANGE(\"u\",\"short\")"), "#N/A") << "too few values for the size";
  // The provider would answer a blank name with two rows, so #VALUE! shows that the formula
  // refused the range itself.
  EXPECT_EQ(book.Eval1("=IMPORTRANGE(\"u\",\" \")"), "#VALUE!");
  // The name two falls to the provider's last branch, whose two rows spill down into A2.
  book.Put("A1", "=IMPORTRANGE(\"u\",\"two\")");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A2"), "b");
}
