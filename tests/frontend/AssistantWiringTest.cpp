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
  c.Clear = [&ARecord] { ++ARecord.Clears; };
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

}  // namespace AssistantWiringTestFile
