// The assistant pane's wiring shared by both hosts: the service from the command line and the
// environment, the outside-call question, and the agent's events reaching transcript and composer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Quadrivon.Frontend.Assistant.hpp"

namespace AssistantWiringTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

struct TComposerRecord {
  std::u16string Text;
  int Clears = 0;
  std::vector<bool> Busy;
  int32_t Percent = -1;
};

TAssistantComposer ComposerOver(TComposerRecord& ARecord) {
  TAssistantComposer c;
  c.Text = [&ARecord] { return ARecord.Text; };
  c.Clear = [&ARecord] {
    ++ARecord.Clears;
    ARecord.Text.clear();
  };
  c.SetText = [&ARecord](const std::u16string& AText) { ARecord.Text = AText; };
  c.SetBusy = [&ARecord](bool ABusy) { ARecord.Busy.push_back(ABusy); };
  c.SetProgress = [&ARecord](int32_t APercent, const std::u16string&, bool) { ARecord.Percent = APercent; };
  return c;
}

TEST(AssistantWiring, ServiceFromTheCommandLineAndTheKeyOnlyFromTheEnvironment) {
  setenv("QDV_AI_KEY", "k-123", 1);
  const TQuadrivonAIConfig anthropic = AssistantConfig("http://127.0.0.1:9/v1", "m1", "anthropic");
  EXPECT_EQ(anthropic.Provider, aipAnthropic);
  EXPECT_EQ(anthropic.BaseUrl, u"http://127.0.0.1:9/v1");
  EXPECT_EQ(anthropic.Model, u"m1");
  EXPECT_EQ(anthropic.ApiKey, u"k-123");
  unsetenv("QDV_AI_KEY");
  const TQuadrivonAIConfig other = AssistantConfig("", "", "openai");
  EXPECT_EQ(other.Provider, TQuadrivonAIConfig::Default().Provider);
  EXPECT_EQ(other.BaseUrl, TQuadrivonAIConfig::Default().BaseUrl);
  EXPECT_TRUE(other.ApiKey.empty());

  TQuadrivonAIChatTranscript t;
  GreetAssistantUser(anthropic, t);
  TQuadrivonAIConfig keyless = TQuadrivonAIConfig::Default();
  keyless.Provider = aipAnthropic;
  GreetAssistantUser(keyless, t);
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Items(0)->Text, u"Ask the assistant to build or change the workbook. Ctrl+Enter sends.");
  EXPECT_EQ(t.Items(1)->Text, u"Set QDV_AI_KEY to the service's key before sending.");
}

TEST(AssistantWiring, TheQuestionShowsAtMost400CharactersOfArguments) {
  const std::u16string q = OutsideCallQuestion(u"print_sheet", std::u16string(1000, u'x'));
  EXPECT_NE(q.find(u"\"print_sheet\""), std::u16string::npos);
  EXPECT_NE(q.find(std::u16string(400, u'x') + u"...\r\nAllow it?"), std::u16string::npos);
  EXPECT_EQ(q.find(std::u16string(401, u'x')), std::u16string::npos);
  EXPECT_EQ(OutsideCallQuestion(u"a", u"{}").find(u"..."), std::u16string::npos);
}

// The question says in full what the call will fetch, host first, whatever the arguments' length;
// what could reorder or hide the text is shown escaped, in the arguments too.
TEST(AssistantWiring, TheQuestionNamesWhatTheCallFetchesInFull) {
  const std::u16string url = u"https://good.example@evil.test/" + std::u16string(4000, u'x');
  const std::u16string q =
      OutsideCallQuestion(u"insert_picture", u"{\"url\":\"https://good.example/\",\"data\":\"" + url + u"\u202E\"}");
  EXPECT_NE(q.find(u"It reaches: url on host \"evil.test\": " + url + u"\\u202E\r\n"), std::u16string::npos);
  EXPECT_EQ(q.find(u'\u202E'), std::u16string::npos);
}

TEST(AssistantWiring, EventsReachTheTranscriptAndARunEndsBusy) {
  TQuadrivonAIAgent agent(TQuadrivonAIConfig::Default());
  TQuadrivonAIChatTranscript t;
  TComposerRecord record;
  ConnectAssistant(
      agent, [&t]() -> TQuadrivonAIChatTranscript& { return t; }, ComposerOver(record));
  agent.OnMessage(nullptr, airUser, u"hello");
  agent.OnStatus(nullptr, 40, u"Thinking", false);
  EXPECT_EQ(record.Percent, 40);
  agent.OnMessage(nullptr, airAssistant, u"");  // an empty reply adds nothing
  agent.OnMessage(nullptr, airAssistant, u"done");
  agent.OnFinished(nullptr, u"", u"the service refused");
  std::vector<TQuadrivonAIChatItemKind> kinds;
  for (int32_t i = 0; i < t.Count(); ++i) kinds.push_back(t.Items(i)->Kind);
  EXPECT_EQ(kinds, (std::vector<TQuadrivonAIChatItemKind>{cikUser, cikAssistant, cikError}));
  EXPECT_EQ(record.Busy, std::vector<bool>{false});
}

TEST(AssistantWiring, ABlankPromptStartsNothing) {
  TQuadrivonAIAgent agent(TQuadrivonAIConfig::Default());
  TQuadrivonAIChatTranscript t;
  TComposerRecord record;
  record.Text = u"  \r\n ";
  SendAssistantPrompt(agent, t, ComposerOver(record));
  EXPECT_EQ(record.Clears, 0);
  EXPECT_TRUE(record.Busy.empty());
  EXPECT_EQ(t.Count(), 0);
}

// No model and no service to list one: the request is not sent and stays in the composer, and the
// transcript says why.
TEST(AssistantWiring, WithoutAModelAnUnreadableModelListKeepsTheRequest) {
  TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
  config.BaseUrl = u"http://127.0.0.1:1/v1";  // nothing listens on port 1
  config.Model.clear();
  config.TimeoutMs = 2000;
  TQuadrivonAIAgent agent(config);
  TQuadrivonAIChatTranscript t;
  TComposerRecord record;
  record.Text = u"sum column B";
  SendAssistantPrompt(agent, t, ComposerOver(record));
  EXPECT_EQ(record.Text, u"sum column B");
  EXPECT_EQ(record.Clears, 0);
  EXPECT_TRUE(record.Busy.empty());
  ASSERT_EQ(t.Count(), 1);
  EXPECT_EQ(t.Items(0)->Kind, cikError);
  EXPECT_NE(t.Items(0)->Text.find(u"model list could not be read"), std::u16string::npos);
  EXPECT_TRUE(agent.Config().Model.empty());
}

// A run that ends in an error gives its request back to an empty composer, not over new text.
TEST(AssistantWiring, AFailedRunPutsItsRequestBack) {
  TQuadrivonAIAgent agent(TQuadrivonAIConfig::Default());
  TQuadrivonAIChatTranscript t;
  TComposerRecord record;
  const TAssistantComposer composer = ComposerOver(record);
  ConnectAssistant(
      agent, [&t]() -> TQuadrivonAIChatTranscript& { return t; }, composer);
  *composer.Pending = u"first request";
  agent.OnFinished(nullptr, u"", u"AI model is empty");
  EXPECT_EQ(record.Text, u"first request");
  EXPECT_TRUE(composer.Pending->empty());

  *composer.Pending = u"second request";
  record.Text = u"typed meanwhile";
  agent.OnFinished(nullptr, u"", u"LLM HTTP 500: down");
  EXPECT_EQ(record.Text, u"typed meanwhile");

  *composer.Pending = u"third request";
  record.Text.clear();
  agent.OnFinished(nullptr, u"done", u"");  // a run that succeeded gives nothing back
  EXPECT_TRUE(record.Text.empty());
  EXPECT_TRUE(composer.Pending->empty());
}

}  // namespace AssistantWiringTestFile
