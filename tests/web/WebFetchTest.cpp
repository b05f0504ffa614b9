// The HTTP GET of the function library against a server on loopback: statuses, time-out, the
// size cap, redirects, character sets, address rules and the workbook's external-data switch.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <sstream>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Http.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "WebTestSupport.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// A default policy refuses loopback addresses, so the tests that use the local server start from
// this one.
TWebFetchPolicy Loopback() {
  TWebFetchPolicy policy;
  policy.AllowLoopback = true;
  return policy;
}

// The defaults suit a small reply from the local server. Tests of the deadline, the size cap or
// the address rules pass their own values for the last three parameters.
bool Get(const std::string& AUrl, std::u16string& ABody, int32_t& AStatus, int32_t ATimeoutMs = 5000,
         std::size_t AMaxChars = TQuadrivonHttp::DefaultMaxChars, TWebFetchPolicy APolicy = Loopback()) {
  return TQuadrivonHttp::GetText(U16(AUrl), ATimeoutMs, ABody, AStatus, APolicy, AMaxChars);
}

// ru_maxrss is a high-water mark, in KiB on Linux, and does not fall when memory is freed. The
// difference of two readings is therefore the growth beyond any earlier peak of this process, not
// the memory in use.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

TEST(WebFetch, StatusCodesDecideSuccessAndKeepTheBody) {
  TLoopbackHttpServer server;
  server.Serve("/ok", {200, "text/plain", "fine"});
  server.Serve("/empty", {204, "text/plain", ""});
  server.Serve("/missing", {404, "text/html", "<h1>gone</h1>"});
  server.Serve("/broken", {500, "text/plain", "oops"});
  struct {
    const char* Path;
    bool Ok;
    int32_t Status;
    const char16_t* Body;
  } const cases[] = {{"/ok", true, 200, u"fine"},
                     {"/empty", true, 204, u""},
                     {"/missing", false, 404, u"<h1>gone</h1>"},
                     {"/broken", false, 500, u"oops"}};
  for (const auto& c : cases) {
    std::u16string body;
    // A start value that no reply carries shows that the call really writes the status, on failure
    // too.
    int32_t status = -1;
    EXPECT_EQ(Get(server.Url(c.Path), body, status), c.Ok) << c.Path;
    EXPECT_EQ(status, c.Status) << c.Path;
    EXPECT_EQ(body, c.Body) << c.Path;
  }
  // Without any HTTP reply the status has to become 0 and the old text has to go, so a caller
  // cannot take a stale body for a new one.
  std::u16string body = u"stale";
  int32_t status = -1;
  EXPECT_FALSE(Get("http://127.0.0.1:1/nothing-listens", body, status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(body.empty());
}

TEST(WebFetch, TimeOutIsADeadlineForTheWholeExchange) {
  TLoopbackHttpServer server;
  THttpReply slow{200, "text/plain", "late"};
  slow.DelayMs = 60000;  // ends with the server, as soon as the test is done
  server.Serve("/slow", slow);
  std::u16string body;
  int32_t status = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get(server.Url("/slow"), body, status, 300));
  // The deadline, not the server's answer a minute later, ends the exchange: sized for a machine
  // ten times slower than a quiet one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The reply did not arrive before the deadline, so there is no status to report, as with a
  // refused connection.
  EXPECT_EQ(status, 0);
}

TEST(WebFetch, AHugeBodyIsAbortedAsSoonAsItPassesTheCap) {
  TLoopbackHttpServer server;
  THttpReply huge;
  huge.StreamBytes = uint64_t{1} << 30;  // 1 GiB announced and streamed
  server.Serve("/huge", huge);
  // Read before the transfer, because the peak can only be compared with an earlier one.
  const long rssBefore = PeakRssKiB();
  std::u16string body;
  int32_t status = -1;
  // The cap is 1 << 20 characters, about a thousandth of what the server offers. The long time-out
  // of 20 seconds leaves the cap, not the deadline, to end the transfer.
  EXPECT_FALSE(Get(server.Url("/huge"), body, status, 20000, 1u << 20));
  EXPECT_TRUE(body.empty());
  // The limit of 64 MiB is far above the cap because the server may already have sent data that
  // waits in socket buffers when the client stops reading. It is still only a sixteenth of the
  // whole body.
  EXPECT_LT(server.BytesSent(), uint64_t{64} << 20) << "the transfer went on after the cap";
  EXPECT_LT(PeakRssKiB() - rssBefore, 64 * 1024) << "peak memory grew by more than 64 MiB";

  // A body of exactly the limit passes; one character more does not.
  server.Serve("/exact", {200, "text/plain", std::string(1000, 'a')});
  server.Serve("/over", {200, "text/plain", std::string(1001, 'a')});
  EXPECT_TRUE(Get(server.Url("/exact"), body, status, 5000, 1000));
  EXPECT_EQ(body.size(), 1000u);
  EXPECT_FALSE(Get(server.Url("/over"), body, status, 5000, 1000));
  // The body that is over the limit is dropped altogether and not cut to its first 1000
  // characters.
  EXPECT_TRUE(body.empty());
}

TEST(WebFetch, RedirectsStayOnHttpAndStopAfterFive) {
  TLoopbackHttpServer server;
  server.Serve("/target", {200, "text/plain", "arrived"});
  // Each hop points to the one below it and hop1 to the target, so the number in the path is the
  // number of redirects: hop5 goes through 4, 3, 2 and 1 and arrives with the fifth.
  for (int i = 1; i <= 6; ++i) {
    THttpReply hop{302, "text/plain", ""};
    hop.Location = i == 1 ? server.Url("/target") : server.Url("/hop" + std::to_string(i - 1));
    server.Serve("/hop" + std::to_string(i), hop);
  }
  // These schemes are refused as redirect targets, though the first address was plain HTTP. The
  // path is served anew for each scheme.
  for (const char* scheme : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    THttpReply away{301, "text/plain", ""};
    away.Location = scheme;
    server.Serve("/away", away);
    std::u16string body;
    int32_t status = -1;
    EXPECT_FALSE(Get(server.Url("/away"), body, status)) << scheme;
  }
  std::u16string body;
  int32_t status = -1;
  EXPECT_TRUE(Get(server.Url("/hop5"), body, status)) << "five redirects are followed";
  EXPECT_EQ(body, u"arrived");
  EXPECT_FALSE(Get(server.Url("/hop6"), body, status)) << "the sixth is not";
  // The scheme rule also holds for the address the caller gives, not only for redirects.
  EXPECT_FALSE(Get("ftp://127.0.0.1/file", body, status));
}

TEST(WebFetch, BodiesAreDecodedByTheirCharacterSet) {
  TLoopbackHttpServer server;
  // Byte 0x80 is a control character in ISO-8859-1 but the euro sign in Windows-1252. The expected
  // text has the euro sign, so the label is read as Windows-1252.
  server.Serve("/latin1", {200, "text/plain; charset=ISO-8859-1", "caf\xE9 \x80"});
  server.Serve("/utf8", {200, "text/plain; charset=\"utf-8\"", "caf\xC3\xA9 \xE2\x82\xAC"});
  // The literal is split after the byte-order mark because a hex escape takes in every hex digit
  // that follows, and the c, a and f of the text are hex digits. The mark itself must not appear
  // in the decoded text.
  server.Serve("/bare-utf8", {200, "text/plain",
                              "\xEF\xBB\xBF"
                              "caf\xC3\xA9"});
  // A lone 0xE9 is not valid UTF-8, so a body without a label falls back to a single-byte
  // character set.
  server.Serve("/bare-latin1", {200, "text/plain", "caf\xE9"});
  // The length is given because the text contains zero bytes, and a plain C string would end at
  // the first one. Four UTF-16 units make 8 bytes.
  server.Serve("/utf16", {200, "text/plain; charset=utf-16le", std::string("c\0a\0f\0\xE9\0", 8)});
  // A byte-order mark says more than the label: a UTF-16 CSV file served as UTF-8 or Latin-1.
  server.Serve("/marked-le", {200, "text/csv; charset=utf-8", std::string("\xFF\xFEx\0,\0\xE9\0\n\0", 10)});
  server.Serve("/marked-be", {200, "text/csv; charset=ISO-8859-1", std::string("\xFE\xFF\0x\0,\0\xE9\0\n", 10)});
  struct {
    const char* Path;
    const char16_t* Text;
  } const cases[] = {{"/latin1", u"café €"},
                     {"/utf8", u"café €"},
                     {"/bare-utf8", u"café"},
                     {"/bare-latin1", u"café"},
                     {"/utf16", u"café"},
                     {"/marked-le", u"x,é\n"},
                     {"/marked-be", u"x,é\n"}};
  for (const auto& c : cases) {
    std::u16string body;
    int32_t status = -1;
    EXPECT_TRUE(Get(server.Url(c.Path), body, status)) << c.Path;
    EXPECT_EQ(body, c.Text) << c.Path;
  }
}

TEST(WebFetch, LoopbackAndPrivateAddressesNeedTheHostsConsent) {
  TLoopbackHttpServer server;
  server.Serve("/ok", {200, "text/plain", "fine"});
  std::u16string body;
  int32_t status = -1;
  // A policy as constructed, with no consent set. The three addresses below all lead to this
  // machine: by number, by name and through 0.0.0.0.
  TWebFetchPolicy publicOnly;
  EXPECT_FALSE(Get(server.Url("/ok"), body, status, 5000, 1000, publicOnly));
  EXPECT_FALSE(Get("http://localhost:" + std::to_string(server.Port()) + "/ok", body, status, 5000, 1000, publicOnly));
  EXPECT_FALSE(Get("http://0.0.0.0:" + std::to_string(server.Port()) + "/ok", body, status, 5000, 1000, publicOnly));
  EXPECT_EQ(server.TotalRequests(), 0) << "a refused address is never connected to";
  TWebFetchPolicy privateNetwork;
  privateNetwork.AllowPrivateNetwork = true;
  // Consent for the private network covers loopback as well, so AllowLoopback is not needed here.
  EXPECT_TRUE(Get(server.Url("/ok"), body, status, 5000, 1000, privateNetwork));
  TWebFetchPolicy blocked = Loopback();
  // Allowed is the master switch: with it off, the loopback consent from the helper has no effect.
  blocked.Allowed = false;
  EXPECT_FALSE(Get(server.Url("/ok"), body, status, 5000, 1000, blocked));
  // Only the request under the private network policy arrived.
  EXPECT_EQ(server.TotalRequests(), 1);

  // The same through a formula: without the workbook's consent nothing is asked.
  TWebBook strict(false);
  EXPECT_EQ(strict.Eval1("=WEBSERVICE(\"" + server.Url("/ok") + "\")"), "#VALUE!");
  EXPECT_EQ(server.TotalRequests(), 1);
}

TEST(WebFetch, AWorkbookFromAFileAsksNothingUntilTheHostAllowsIt) {
  TLoopbackHttpServer server;
  server.Serve("/ok", {200, "text/plain", "fine"});
  TWebBook made;
  EXPECT_TRUE(made.Book.ExternalDataAllowed()) << "a new workbook may use external data";
  made.Put("A1", "=WEBSERVICE(\"" + server.Url("/ok") + "\")");
  // The book is saved to memory and read into a second one. The first is never recalculated, so
  // any request the server counts would come from the loaded book.
  std::stringstream file;
  TQdvIO::SaveToStream(made.Book, file);

  TWebBook loaded;
  TQdvIO::LoadFromStream(loaded.Book, file);
  // The file does not carry the consent over: the saving book had it, and the loaded one has to be
  // given it again by the host.
  EXPECT_FALSE(loaded.Book.ExternalDataAllowed());
  loaded.Eval.RecalculateAll();
  EXPECT_EQ(loaded.Get("A1"), "#VALUE!");
  EXPECT_EQ(server.TotalRequests(), 0);
  loaded.Book.SetExternalDataAllowed(true);
  // The earlier #VALUE! must not stick, so the formula has to be evaluated anew once the switch is
  // on.
  loaded.Eval.RecalculateAll();
  EXPECT_EQ(loaded.Get("A1"), "fine");
  EXPECT_EQ(server.TotalRequests(), 1);
}

TEST(WebFetch, TwoFormulasOnOneUrlMakeOneRequestPerRecalculation) {
  TLoopbackHttpServer server;
  server.Serve("/data", {200, "text/csv", "1,2\n3,4\n"});
  server.Serve("/Data", {200, "text/csv", "5,6\n"});
  TWebBook book;
  book.Put("A1", "=IMPORTDATA(\"" + server.Url("/data") + "\")");
  book.Put("D1", "=IMPORTDATA(\"" + server.Url("/data") + "\")");
  book.Put("G1", "=IMPORTDATA(\"" + server.Url("/Data") + "\")");
  // Nothing is served under this path, so the fetch fails. Two different functions ask for it,
  // which shows that they share the failure as well as the successes.
  book.Put("A5", "=WEBSERVICE(\"" + server.Url("/down") + "\")");
  book.Put("B5", "=IMPORTXML(\"" + server.Url("/down") + "\",\"//a\")");
  book.Eval.RecalculateAll();
  // The two-by-two reply spills from A1 to B2 and from D1 to E2, so both formulas got the whole
  // body out of the one request.
  EXPECT_EQ(book.Get("B2"), "4");
  EXPECT_EQ(book.Get("E2"), "4");
  EXPECT_EQ(book.Get("G1"), "5");
  EXPECT_EQ(server.Requests("/data"), 1);
  EXPECT_EQ(server.Requests("/Data"), 1) << "URLs differing in case are different keys";
  EXPECT_EQ(server.Requests("/down"), 1) << "a failure is not asked again within one recalculation";
  EXPECT_EQ(book.Get("A5"), "#VALUE!");
  EXPECT_EQ(book.Get("B5"), "#VALUE!");
  // The second pass separates the two kinds of entry: a cached body survives from one
  // recalculation to the next, a remembered failure lasts only for its own.
  book.Eval.RecalculateAll();
  EXPECT_EQ(server.Requests("/data"), 1) << "a success stays cached";
  EXPECT_EQ(server.Requests("/down"), 2) << "a failure is asked again in the next recalculation";
}

TEST(WebFetch, TheWebCacheKeepsTheRecentlyUsedWithinItsBytes) {
  TWebCache cache;
  cache.SetLimitBytes(100);                   // 50 UTF-16 units
  // The key counts towards the size: (1 + 19) characters of 2 bytes each make 40. Two entries take
  // 80 of the 100 bytes.
  cache.Put(u"a", std::u16string(19, u'x'));  // 40 bytes each with its key
  cache.Put(u"b", std::u16string(19, u'y'));
  std::u16string body;
  // Reading an entry also renews it. Without this call a would be the oldest and would be dropped
  // in place of b.
  EXPECT_TRUE(cache.TryGet(u"a", body));  // a is now the most recent
  // A third entry would bring the total to 120 bytes, so one has to go, which leaves 80.
  cache.Put(u"c", std::u16string(19, u'z'));
  EXPECT_TRUE(cache.TryGet(u"a", body));
  EXPECT_FALSE(cache.TryGet(u"b", body)) << "the least recently used entry goes first";
  EXPECT_TRUE(cache.TryGet(u"c", body));
  EXPECT_LE(cache.SizeBytes(), 100u);
  // Key and text take 408 bytes. The entry is turned away without emptying the cache to make room,
  // so a and c are still counted below.
  cache.Put(u"huge", std::u16string(200, u'h'));
  EXPECT_FALSE(cache.TryGet(u"huge", body)) << "an entry above the whole bound is not kept";
  EXPECT_EQ(cache.Count(), 2u);
  // Storing under a known key replaces the old text. The true result of TryGet is what tells an
  // empty reply from a missing entry.
  cache.Put(u"a", u"");
  EXPECT_TRUE(cache.TryGet(u"a", body));
  EXPECT_TRUE(body.empty()) << "an empty reply is cached too";
}

TEST(WebFetch, WebUrlTestAndPercentEncoding) {
  EXPECT_TRUE(IsWebUrl(u"HTTPS://example.com"));
  EXPECT_TRUE(IsWebUrl(u"http://" + std::u16string(2041, u'a')));  // 2048 characters
  EXPECT_FALSE(IsWebUrl(u"http://" + std::u16string(2042, u'a')));
  // The test does not trim, so a leading space is enough to refuse an address.
  EXPECT_FALSE(IsWebUrl(u" http://example.com"));
  EXPECT_FALSE(IsWebUrl(u"ftp://example.com"));
  EXPECT_FALSE(IsWebUrl(u""));
  // Characters are encoded byte by byte from their UTF-8 form, so é becomes the two escapes
  // %C3%A9. The tilde is unreserved and stays as it is.
  EXPECT_EQ(EncodeUrlComponent(u"a é~/?&=#%"), u"a%20%C3%A9~%2F%3F%26%3D%23%25");
}
