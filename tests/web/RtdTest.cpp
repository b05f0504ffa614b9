// RTD through the real-time-data hub with in-process servers registered by name.

#include <gtest/gtest.h>

#include <map>

#include "Quadrivon.Formula.Rtd.hpp"
#include "Quadrivon.Platform.Com.hpp"
#include "WebTestSupport.hpp"

using namespace Quadrivon;
using namespace Quadrivon::Platform;
using namespace QdvTest;

namespace {

// Quotes by topic; SetQuote changes one and tells the hub.
class TQuoteServer : public IRtdServer {
 public:
  // The callback is kept as a plain pointer that this class does not own, and SetQuote uses it
  // later. TRefusing overrides this method, so its Callback stays null.
  bool ServerStart(IRtdUpdateEvent* ACallback) override {
    Callback = ACallback;
    ++Starts;
    return true;
  }
  // The topic is recorded before the special names are tested, so even BAD, which throws, leaves
  // its id in Topics. At least one string is required because front() is called without a check.
  TComVariant ConnectData(int32_t ATopicId, const std::vector<std::u16string>& AStrings, bool&) override {
    ++Connects;
    Topics[ATopicId] = AStrings.front();
    if (AStrings.front() == u"BAD") throw std::runtime_error("no such topic");
    if (AStrings.front() == u"DATE") return TComVariant::FromDate(45000.5);
    if (AStrings.front() == u"NAME") return TComVariant::FromText(u"Acme");
    if (AStrings.front() == u"NOTHING") return TComVariant();
    // Looking up an unknown topic adds it to Quotes with the value 0, so it connects as 0 and does
    // not fail.
    return TComVariant::FromDouble(Quotes[AStrings.front()]);
  }
  // Reports a value for each connected id whose topic changed since the last call, then forgets
  // the changes. A second call without a new SetQuote returns an empty list but still counts in
  // Refreshes, which lets a test see needless questions.
  std::vector<std::pair<int32_t, TComVariant>> RefreshData() override {
    ++Refreshes;
    std::vector<std::pair<int32_t, TComVariant>> changed;
    for (const auto& [id, topic] : Topics)
      if (Changed.count(topic)) changed.emplace_back(id, TComVariant::FromDouble(Quotes[topic]));
    Changed.clear();
    return changed;
  }
  void DisconnectData(int32_t) override {}
  void ServerTerminate() override { ++Terminates; }

  // The value and the change mark are stored before the notice goes out, so a refresh made at any
  // moment after it finds both.
  void SetQuote(const std::u16string& ATopic, double AValue) {
    Quotes[ATopic] = AValue;
    Changed.insert(ATopic);
    if (Callback) Callback->UpdateNotify();
  }

  IRtdUpdateEvent* Callback = nullptr;
  std::map<std::u16string, double> Quotes{{u"AAA", 10}, {u"BBB", 20}};
  std::map<int32_t, std::u16string> Topics;
  std::set<std::u16string> Changed;
  int Starts = 0, Connects = 0, Refreshes = 0, Terminates = 0;
};

class TRtd : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_shared<TQuoteServer>();
    // The factory captures the shared pointer and hands out that same object each time, so the
    // counters the test reads belong to the server the hub uses.
    TComServerRegistry::Register(u"Test.Quotes", [server = Server] { return server; });
    TComServerRegistry::Register(u"Test.Refuses", [] {
      // Only the start differs from the quote server. It throws where a server could also return
      // false, so the hub has to cope with an exception.
      struct TRefusing : TQuoteServer {
        bool ServerStart(IRtdUpdateEvent*) override { throw std::runtime_error("cannot start"); }
      };
      return std::make_shared<TRefusing>();
    });
  }
  void TearDown() override {
    // The registrations are made without a registry object and would outlast this test, so both
    // names are taken out again.
    TComServerRegistry::Unregister(u"Test.Quotes");
    TComServerRegistry::Unregister(u"Test.Refuses");
  }
  std::shared_ptr<TQuoteServer> Server;
};

}  // namespace

TEST_F(TRtd, OneConnectionPerTopicAndUpdatesReachEveryDependentCell) {
  {
    // The book lives in an inner block so that it, and the hub with it, is destroyed before the
    // termination count is checked.
    TWebBook book(false);
    book.Put("A1", "=RTD(\"test.quotes\",\"\",\"AAA\")");
    book.Put("A2", "=RTD(\"Test.Quotes\",\"\",\"AAA\")*2");
    book.Put("A3", "=A1+1");
    book.Put("B1", "=RTD(\"TEST.QUOTES\",\"\",\"BBB\")");
    // Three RTD formulas ask for two topics, AAA twice and BBB once, so one start and two
    // connections are expected. A3 has no topic of its own and depends on A1.
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("A1"), "10");
    EXPECT_EQ(book.Get("A2"), "20");
    EXPECT_EQ(book.Get("B1"), "20");
    EXPECT_EQ(Server->Starts, 1) << "ProgIDs differing in case share one server";
    EXPECT_EQ(Server->Connects, 2) << "one connection per topic";
    book.Eval.RecalculateAll();
    EXPECT_EQ(Server->Connects, 2);

    Server->SetQuote(u"AAA", 11);
    // The notice only marks the hub as pending. The cells change when ProcessRtdServerUpdates
    // fetches the data: with 11, A1 gives 11, A2 gives 11*2 = 22 and A3 gives 11+1 = 12.
    EXPECT_TRUE(book.Eval.RtdHub()->HasPendingServerUpdates());
    book.Eval.ProcessRtdServerUpdates();
    EXPECT_EQ(book.Get("A1"), "11");
    EXPECT_EQ(book.Get("A2"), "22");
    EXPECT_EQ(book.Get("A3"), "12") << "cells that read an RTD cell follow";
    EXPECT_EQ(book.Get("B1"), "20");
    EXPECT_EQ(Server->Connects, 2) << "an update never connects again";
    EXPECT_EQ(Server->Refreshes, 1);
    book.Eval.ProcessRtdServerUpdates();
    EXPECT_EQ(Server->Refreshes, 1) << "no notice, no question";

    Server->SetQuote(u"BBB", 25);
    book.Eval.NotifyRtdUpdateAll();  // the timer's path takes pending updates too
    EXPECT_EQ(book.Get("B1"), "25");
  }
  EXPECT_EQ(Server->Terminates, 1) << "the server ends with its hub";
}

TEST_F(TRtd, ValueKindsAndFailures) {
  TWebBook book(false);
  // A date arrives as its serial number and a text as text. An empty variant, a throwing topic, a
  // missing topic, a blank ProgID, a failed start and an unknown name all end as #N/A, while an
  // error in an argument passes through as itself.
  struct {
    const char* Formula;
    const char* Result;
  } const cases[] = {
      {"=RTD(\"Test.Quotes\",\"\",\"DATE\")", "45000.5"},
      {"=RTD(\"Test.Quotes\",\"\",\"NAME\")", "Acme"},
      {"=RTD(\"Test.Quotes\",\"\",\"NOTHING\")", "#N/A"},
      {"=RTD(\"Test.Quotes\",\"\",\"BAD\")", "#N/A"},
      {"=RTD(\"Test.Quotes\",\"\")", "#N/A"},
      {"=RTD(\" \",\"\",\"AAA\")", "#N/A"},
      {"=RTD(\"Test.Refuses\",\"\",\"AAA\")", "#N/A"},
      {"=RTD(\"Not.Registered\",\"\",\"AAA\")", "#N/A"},
      {"=RTD(\"Test.Quotes\",1/0,\"AAA\")", "#DIV/0!"},
  };
  for (const auto& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Result) << c.Formula;
  // All formulas ran in one book, yet only Test.Quotes remains: the refusing server and the
  // unregistered name leave nothing behind in the hub.
  EXPECT_EQ(book.Eval.RtdHub()->StartedServerCount(), 1u) << "a server that raises on start is not kept";
}

TEST_F(TRtd, AProvidersValueComesFirstAndItsLastValueStays) {
  // The provider stands in for a host's feed. With Answer false it returns before touching AValue,
  // so a text shown after that can only be one remembered from earlier.
  struct TProvider : IQuadrivonRtdProvider {
    bool Answer = true;
    int Connects = 0;
    bool TryGetValue(const std::u16string&, const std::u16string&, const std::vector<std::u16string>& ATopics,
                     TCellValue& AValue) override {
      if (!Answer) return false;
      AValue = TCellValue::FromText(u"p:" + ATopics.front());
      return true;
    }
    void ConnectTopic(const std::u16string&, const std::u16string&, const std::vector<std::u16string>&) override {
      ++Connects;
    }
    void DisconnectTopic(const std::u16string&, const std::u16string&, const std::vector<std::u16string>&) override {}
  };
  TWebBook book(false);
  auto provider = std::make_shared<TProvider>();
  book.Book.SetRtdProvider(provider);
  // No COM server is registered under Host.Feed, so the value has to come from the provider.
  book.Put("A1", "=RTD(\"Host.Feed\",\"\",\"x\")");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A1"), "p:x");
  book.Eval.RecalculateAll();
  // Two recalculations asked for the same topic, but it was connected only once.
  EXPECT_EQ(provider->Connects, 1);
  provider->Answer = false;
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A1"), "p:x") << "the last value the provider gave";
}
