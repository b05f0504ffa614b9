// The chat client against a loopback server that speaks both dialects.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "MockChatServer.hpp"
#include "Quadrivon.AI.Client.hpp"

namespace AIClientTestFile {

using namespace Quadrivon;
using QuadrivonTest::TMockChatServer;
using QuadrivonTest::TScriptedReply;

namespace {

// The arguments member is a string that holds JSON, not a nested object.
const char* const OpenAIReply =
    R"({"choices":[{"finish_reason":"tool_calls","message":{"content":"ok","tool_calls":[{"id":"c1","type":"function","function":{"name":"write","arguments":"{}"}}]}}]})";
const char* const AnthropicReply = R"({"stop_reason":"end_turn","content":[{"type":"text","text":"hello"}]})";

TScriptedReply Json(const std::string& ABody, int AStatus = 200) {
  TScriptedReply r;
  r.Status = AStatus;
  r.Body = ABody;
  return r;
}

// The fixed MaxTokens matters to tests that count requests: with a value above zero a chat sends
// only its own request, while zero makes the client work out a budget from the model lists.
TQuadrivonAIConfig ConfigFor(const TMockChatServer& AServer, const std::string& APath = "/v1",
                             TQuadrivonAIProvider AProvider = aipOpenAICompatible) {
  TQuadrivonAIConfig c = TQuadrivonAIConfig::Default();
  c.Provider = AProvider;
  c.BaseUrl = Utf8ToUtf16(AServer.Url(APath));
  c.Model = u"test-model";
  c.MaxTokens = 100;
  c.TimeoutMs = 5000;
  return c;
}

// Catches the client's own error type alone, so an exception of another type escapes and fails the
// test. The fixed text for success lets a caller compare results without a separate flag.
std::string ErrorOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQuadrivonAIError& e) {
    return e.what();
  }
  return "(no error)";
}

std::vector<TQuadrivonAIMessage> Hello() { return {TQuadrivonAIMessage::User(u"hi")}; }

// The steady clock is not moved by changes to the system time. If the action throws, no duration
// comes back, so callers wrap it in ErrorOf first.
double SecondsOf(const std::function<void()>& AAction) {
  const auto start = std::chrono::steady_clock::now();
  AAction();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Blanks and trailing slashes are trimmed before a path is added. An address that already ends in
// the wanted path is kept, one ending in /v1 (any case) gets the rest, and others get /v1 as well.
// ModelsUrl does not strip a chat path, hence /v1/chat/completions/v1/models. The root drops /v1
// for both dialects, but a full chat path only for the OpenAI one.
TEST(AIClient, AddressTable) {
  struct Case {
    TQuadrivonAIProvider Provider;
    std::u16string Base, Chat, Models, Root;
  } cases[] = {
      {aipOpenAICompatible, u" http://h:1/v1/ ", u"http://h:1/v1/chat/completions", u"http://h:1/v1/models",
       u"http://h:1"},
      {aipOpenAICompatible, u"http://h:1/v1/chat/completions", u"http://h:1/v1/chat/completions",
       u"http://h:1/v1/chat/completions/v1/models", u"http://h:1"},
      {aipOpenAICompatible, u"http://h:1", u"http://h:1/v1/chat/completions", u"http://h:1/v1/models", u"http://h:1"},
      {aipOpenAICompatible, u"http://h/V1", u"http://h/V1/chat/completions", u"http://h/V1/models", u"http://h"},
      {aipOpenAICompatible, u"http://h/api/models", u"http://h/api/models/v1/chat/completions", u"http://h/api/models",
       u"http://h/api/models"},
      {aipAnthropic, u"https://a/v1", u"https://a/v1/messages", u"https://a/v1/models", u"https://a"},
      {aipAnthropic, u"https://a/v1/messages", u"https://a/v1/messages", u"https://a/v1/messages/v1/models",
       u"https://a/v1/messages"},
      {aipAnthropic, u"https://a//", u"https://a/v1/messages", u"https://a/v1/models", u"https://a"},
      {static_cast<TQuadrivonAIProvider>(5), u"https://o/v1", u"https://o/v1/chat/completions",
       u"https://o/v1/v1/models", u"https://o"},
  };
  for (const auto& c : cases) {
    TQuadrivonAIConfig config;
    config.Provider = c.Provider;
    config.BaseUrl = c.Base;
    EXPECT_EQ(TQuadrivonAIClient::ChatUrl(config), c.Chat) << Utf16ToUtf8(c.Base);
    EXPECT_EQ(TQuadrivonAIClient::ModelsUrl(config), c.Models) << Utf16ToUtf8(c.Base);
    EXPECT_EQ(TQuadrivonAIClient::ServerRootUrl(config), c.Root) << Utf16ToUtf8(c.Base);
    EXPECT_EQ(TQuadrivonAIClient::LmStudioModelsUrl(config), c.Root + u"/api/v1/models");
  }
  TQuadrivonAIConfig empty;
  // Nothing is left of this after trimming. Building a request address then throws, whereas
  // ServerRootUrl returns an empty text.
  empty.BaseUrl = u"  / ";
  EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient::ModelsUrl(empty); }), "AI base URL is empty");
  EXPECT_EQ(TQuadrivonAIClient::ServerRootUrl(empty), u"");
}

TEST(AIClient, ChatsAtTheRightPathWithTheRightHeaders) {
  TMockChatServer server;
  server.Route("/v1/chat/completions", Json(OpenAIReply));
  server.Route("/v1/messages", Json(AnthropicReply));
  // Four spellings of the base address must all end at the same chat path.
  for (const std::string base : {"/v1", "/v1/", "", "/v1/chat/completions"}) {
    TQuadrivonAIClient client(ConfigFor(server, base));
    const auto r = client.Chat(Hello(), {});
    EXPECT_EQ(r.Content, u"ok") << base;
    ASSERT_EQ(r.ToolCalls.size(), 1u);
    EXPECT_EQ(r.ToolCalls[0].Name, u"write");
  }
  // Runs before the chats with a key are sent, so these requests are the four keyless ones; moving
  // it down would break the Authorization check.
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/v1/chat/completions");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("Accept"), "application/json");
    EXPECT_FALSE(request.HasHeader("Authorization"));  // blank key: no header at all
    // With an Expect header the client would wait for an interim reply before it sends the body.
    EXPECT_FALSE(request.HasHeader("Expect"));
    // The body is compared byte for byte with the builder's output. The last argument, 100, is the
    // MaxTokens set by ConfigFor.
    EXPECT_EQ(request.Body, TQuadrivonAIClient::BuildOpenAIBody(ConfigFor(server), Hello(), {}, 100));
  }

  auto keyed = ConfigFor(server);
  keyed.ApiKey = u"sk-local-1";
  TQuadrivonAIClient(keyed).Chat(Hello(), {});
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer sk-local-1");

  // The Anthropic dialect carries the key in x-api-key and sends a version header, so
  // Authorization must stay absent even though a key is set.
  auto anthropic = ConfigFor(server, "/v1", aipAnthropic);
  anthropic.ApiKey = u"ak-1";
  TQuadrivonAIClient a(anthropic);
  EXPECT_EQ(a.Chat(Hello(), {}).Content, u"hello");
  const auto last = server.Requests().back();
  EXPECT_EQ(last.Path, "/v1/messages");
  EXPECT_EQ(last.Header("x-api-key"), "ak-1");
  EXPECT_EQ(last.Header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(last.HasHeader("Authorization"));
  EXPECT_EQ(last.Body, TQuadrivonAIClient::BuildAnthropicBody(anthropic, Hello(), {}, 100));
}

// Each configuration has one defect, so the message shows which check fired. All checks come
// before any network use, which the final request count of 0 confirms.
TEST(AIClient, ChatPreconditions) {
  TMockChatServer server;
  auto c = ConfigFor(server);
  c.Model = u"  ";
  EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient(c).Chat(Hello(), {}); }), "AI model is empty");
  c = ConfigFor(server);
  c.BaseUrl = u" ";
  EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient(c).Chat(Hello(), {}); }), "AI base URL is empty");
  c = ConfigFor(server, "/v1", aipAnthropic);
  EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient(c).Chat(Hello(), {}); }), "Anthropic requires an API key");
  EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient(c).ListModels(); }), "Anthropic requires an API key");
  c = ConfigFor(server);
  c.Provider = static_cast<TQuadrivonAIProvider>(7);
  EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient(c).Chat(Hello(), {}); }), "Unknown AI provider");
  TQuadrivonAIClient cancelled(ConfigFor(server));
  // A cancel made before the call still counts: Chat does not clear the flag on entry, unlike
  // ListModels.
  cancelled.Cancel();
  EXPECT_EQ(ErrorOf([&] { cancelled.Chat(Hello(), {}); }), "AI request cancelled");
  cancelled.ResetCancel();
  EXPECT_EQ(server.RequestCount(), 0u);
}

// With MaxTokens 0 the budget is the context length less a share for the prompt. Here 1704 tokens
// are held back: 8192 - 1704 = 6488 for big. For small, 1500 - 1704 is negative, so the floor of
// 1024 applies. A model without a known length gets 8192, and an explicit 256 is sent unchanged.
TEST(AIClient, ReplyTokenBudgets) {
  TMockChatServer server;
  server.Route("/v1/chat/completions", Json(OpenAIReply));
  server.Route("/v1/models",
               Json(R"({"data":[{"id":"big","context_length":8192},{"id":"small","context_length":1500}]})"));
  const std::vector<TQuadrivonAIMessage> long3000 = {TQuadrivonAIMessage::User(std::u16string(3000, u'x'))};
  struct Case {
    std::u16string Model;
    int32_t MaxTokens;
    int Expected;
  } cases[] = {{u"big", 0, 6488}, {u"small", 0, 1024}, {u"unknown", 0, 8192}, {u"big", 256, 256}};
  for (const auto& c : cases) {
    auto config = ConfigFor(server);
    config.Model = c.Model;
    config.MaxTokens = c.MaxTokens;
    TQuadrivonAIClient client(config);
    client.Chat(long3000, {});
    // The chat request is the last one, because a lookup of the context length has to come before
    // it.
    const std::string body = server.Requests().back().Body;
    // The comma closes the number, so 256 cannot match the start of 2560.
    EXPECT_NE(body.find("\"max_tokens\":" + std::to_string(c.Expected) + ","), std::string::npos)
        << Utf16ToUtf8(c.Model);
  }
}

// The length a loaded instance runs with, 16384, outranks the model's maximum of 32768.
TEST(AIClient, ContextLengthsFromBothListsAndTheSuffixMatch) {
  TMockChatServer server;
  server.Route(
      "/api/v1/models",
      Json(
          R"({"models":[{"key":"qwen3-8b","max_context_length":32768,"loaded_instances":[{"id":"qwen-live","config":{"context_length":16384}}]}]})"));
  server.Route("/v1/models",
               Json(R"({"data":[{"id":"gpt-x","context_length":128000},{"id":"Qwen3-8B"},{"id":"gpt-x"}]})"));
  auto config = ConfigFor(server);
  // Matches qwen3-8b only after the blanks are trimmed, the part up to the slash is dropped and
  // case is ignored.
  config.Model = u"  Publisher/QWEN3-8B ";
  TQuadrivonAIClient client(config);
  EXPECT_EQ(client.ActiveModelContextLength(), 16384);
  const std::size_t afterFirst = server.RequestCount();
  EXPECT_EQ(afterFirst, 2u);  // one refresh: both lists

  // The id of the loaded instance is a key of its own in the cache, and UpdateConfig must not
  // empty that cache when only the model changes.
  config.Model = u"QWEN-LIVE";
  client.UpdateConfig(config);
  EXPECT_EQ(client.ActiveModelContextLength(), 16384);
  EXPECT_EQ(server.RequestCount(), afterFirst);  // found in the cache: no new request

  // The second gpt-x has no length and must neither add an entry nor erase 128000. Qwen3-8B has no
  // length in this list either and takes 16384 from the other one, matched without regard to case.
  const auto infos = client.ListModelInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].Id, u"gpt-x");
  EXPECT_EQ(infos[0].ContextLength, 128000);
  EXPECT_EQ(infos[1].Id, u"Qwen3-8B");
  EXPECT_EQ(infos[1].ContextLength, 16384);
  for (const auto& r : server.Requests()) {
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_FALSE(r.HasHeader("Content-Type"));
  }
}

// Sorting and comparing both ignore case, and the spelling met first is kept: Alpha stays, ALPHA
// goes.
TEST(AIClient, ListModelsSortsAndRemovesCaseDuplicates) {
  TMockChatServer server;
  server.Route("/v1/models", Json(R"({"data":[{"id":"zeta"},{"id":"Alpha"},{"id":"ALPHA"},{"id":"beta"}]})"));
  TQuadrivonAIClient client(ConfigFor(server));
  client.Cancel();  // ListModels starts by clearing the cancel flag
  const std::vector<std::u16string> expected = {u"Alpha", u"beta", u"zeta"};
  EXPECT_EQ(client.ListModels(), expected);

  // Routing the path again replaces its reply. The same client must then report the new answer, so
  // ListModels cannot serve an earlier result.
  server.Route("/v1/models", Json(R"({"object":"list"})"));
  EXPECT_EQ(ErrorOf([&] { client.ListModels(); }), "Models response missing data array");
  server.Route("/v1/models", Json("<html>"));
  EXPECT_EQ(ErrorOf([&] { client.ListModels(); }), "Invalid models JSON response");
  // The status is looked at before the body; otherwise {} would be reported as a missing data
  // array.
  server.Route("/v1/models", Json("{}", 500));
  EXPECT_EQ(ErrorOf([&] { client.ListModels(); }), "LLM HTTP 500: {}");
}

// The limit applies to the body alone: 800 of the 5000 characters follow the "LLM HTTP 400: "
// prefix.
TEST(AIClient, ErrorBodiesAreCutTo800Characters) {
  TMockChatServer server;
  server.Route("/v1/chat/completions", Json(std::string(5000, 'e'), 400));
  TQuadrivonAIClient client(ConfigFor(server));
  EXPECT_EQ(ErrorOf([&] { client.Chat(Hello(), {}); }), "LLM HTTP 400: " + std::string(800, 'e'));
}

TEST(AIClient, BadRepliesOverTheWire) {
  TMockChatServer server;
  TQuadrivonAIClient client(ConfigFor(server));
  // The nested brackets are well-formed but 100000 deep, and must come back as an ordinary error
  // instead of exhausting the stack.
  struct Case {
    TScriptedReply Reply;
    std::string Expected;  // prefix of the error, or the content
  } cases[] = {
      {Json("not json"), "Invalid OpenAI JSON response"},
      {Json(R"({"choices":[{"message":)"), "Invalid OpenAI JSON response"},
      {Json(std::string(100000, '[') + std::string(100000, ']')), "Invalid OpenAI JSON response"},
      {[] {
         // Byte E9 is a letter in the declared charset but not valid UTF-8 on its own. The body is
         // read as UTF-8 whatever the header says, so the byte turns into U+FFFD, which is EF BF
         // BD.
         TScriptedReply r = Json("{\"choices\":[{\"message\":{\"content\":\"caf\xE9\"}}]}");
         r.ContentType = "application/json; charset=iso-8859-1";
         return r;
       }(),
       "content:caf\xEF\xBF\xBD"},
      {[] {
         TScriptedReply r = Json(OpenAIReply);
         // The connection closes with the body still owed, so this is a transport error, not a
         // JSON one.
         r.CloseAfterHeaders = true;
         return r;
       }(),
       "HTTP request failed"},
      {[] {
         TScriptedReply r;
         // Without a Content-Length the end of the connection ends the body. The transfer counts
         // as complete, and the cut shows up only when the JSON is parsed.
         r.Raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"choices\":[";
         return r;
       }(),
       "Invalid OpenAI JSON response"},
  };
  // One client goes through all the cases, so a broken exchange must not spoil the next request.
  for (const auto& c : cases) {
    server.Route("/v1/chat/completions", c.Reply);
    std::string got;
    try {
      got = "content:" + Utf16ToUtf8(client.Chat(Hello(), {}).Content);
    } catch (const EQuadrivonAIError& e) {
      got = e.what();
    }
    EXPECT_TRUE(got.starts_with(c.Expected)) << got;
  }
}

// All 20 chats share one client object; the connection has to stay open between its calls for the
// count to remain 1.
TEST(AIClient, ReusesOneConnection) {
  TMockChatServer server;
  server.Route("/v1/chat/completions", Json(OpenAIReply));
  TQuadrivonAIClient client(ConfigFor(server));
  for (int i = 0; i < 20; ++i) client.Chat(Hello(), {});
  EXPECT_EQ(server.RequestCount(), 20u);
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(AIClient, TimeOutAndCancel) {
  TMockChatServer server;
  TScriptedReply stall;
  stall.Stall = true;
  server.Route("/v1/chat/completions", stall);
  auto config = ConfigFor(server);
  config.TimeoutMs = 400;
  {
    TQuadrivonAIClient client(config);
    std::string error;
    const double seconds = SecondsOf([&] { error = ErrorOf([&] { client.Chat(Hello(), {}); }); });
    EXPECT_TRUE(error.starts_with("HTTP request timed out")) << error;
    // A little under the 400 ms time-out, to leave room for timer rounding, yet enough to show
    // that the client really waited.
    EXPECT_GE(seconds, 0.35);
    EXPECT_LT(seconds, 15.0);  // the stall never ends: a bound for a machine ten times slower
  }
  // With a minute to go, only the cancel can end these calls within the 15 second bound.
  config.TimeoutMs = 60000;
  // Sends 10 bytes of the body and then stops. Together with the full stall this covers a cancel
  // while waiting for the reply and one in the middle of the body.
  TScriptedReply partial = Json(OpenAIReply);
  partial.StallBody = true;
  partial.StallAfterBodyBytes = 10;
  for (const TScriptedReply& reply : {stall, partial}) {
    server.Route("/v1/chat/completions", reply);
    TQuadrivonAIClient client(config);
    // The thread uses the client by reference, so it must be joined before the client goes out of
    // scope. Destroying a thread that is still joinable would also end the program. Should the
    // cancel come before Chat starts, the error is the same, since the flag persists.
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      client.Cancel();
    });
    std::string error;
    const double seconds = SecondsOf([&] { error = ErrorOf([&] { client.Chat(Hello(), {}); }); });
    canceller.join();
    EXPECT_EQ(error, "AI request cancelled");
    EXPECT_LT(seconds, 15.0);  // well before the minute's time-out, on a machine ten times slower
  }
}

TEST(AIClient, AnswersAfterACancelAndWithinTheTimeOut) {
  TMockChatServer server;
  TScriptedReply stall;
  stall.Stall = true;
  TScriptedReply slow = Json(OpenAIReply);
  slow.DelayMs = 600;
  // The first request gets the stall and the second the reply delayed by 600 ms, well inside the
  // 3000 ms time-out.
  server.RouteSequence("/v1/chat/completions", {stall, slow});
  auto config = ConfigFor(server);
  config.TimeoutMs = 3000;
  TQuadrivonAIClient client(config);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.Cancel();
  });
  EXPECT_EQ(ErrorOf([&] { client.Chat(Hello(), {}); }), "AI request cancelled");
  canceller.join();
  // Has to follow the join: a cancel arriving after the reset would set the flag again. Without
  // the reset the second chat would fail at once as cancelled.
  client.ResetCancel();
  EXPECT_EQ(client.Chat(Hello(), {}).Content, u"ok");  // a reply slower than 0.5 s but inside the time-out
  EXPECT_EQ(server.RequestCount(), 2u);
}

// The target server has a valid reply ready, so a followed redirect would show up as "(no error)"
// and as a request counted there. Instead the 302 is reported like other error statuses, with
// nothing after the colon because its body is empty.
TEST(AIClient, RedirectsAreNotFollowed) {
  TMockChatServer elsewhere;
  elsewhere.Route("/v1/chat/completions", Json(OpenAIReply));
  TMockChatServer server;
  TScriptedReply redirect = Json("", 302);
  redirect.Headers = {{"Location", elsewhere.Url("/v1/chat/completions")}};
  server.Route("/v1/chat/completions", redirect);
  auto config = ConfigFor(server);
  config.ApiKey = u"sk-secret";
  TQuadrivonAIClient client(config);
  EXPECT_EQ(ErrorOf([&] { client.Chat(Hello(), {}); }), "LLM HTTP 302: ");
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
}

TEST(AIClient, KeyWithControlCharactersNeverReachesTheWire) {
  TMockChatServer server;
  server.Route("/v1/chat/completions", Json(OpenAIReply));
  auto config = ConfigFor(server);
  // The line break would end the Authorization header and turn the rest into a header of its own.
  // The key is refused before anything is sent, and the message names the problem without quoting
  // the key.
  config.ApiKey = u"sk-abc\r\nX-Injected: 1";
  TQuadrivonAIClient client(config);
  const std::string error = ErrorOf([&] { client.Chat(Hello(), {}); });
  EXPECT_NE(error.find("control character"), std::string::npos) << error;
  EXPECT_EQ(error.find("sk-abc"), std::string::npos);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(AIClient, PlainHttpRules) {
  struct Case {
    std::u16string Base;
    std::u16string Key;
  } refused[] = {
      {u"http://8.8.8.8:9/v1", u""},           // public address
      {u"http://192.168.1.10:9/v1", u"sk-1"},  // private network, but a key
      {u"http://10.0.0.1:9/v1", u"sk-1"},
      {u"http://example.invalid/v1", u"sk-1"},  // a name: only loopback literals may carry a key
      {u"ftp://127.0.0.1/v1", u""},
  };
  // The exact wording is left open. What matters is that the call fails, that no HTTP status came
  // back and that the key is not in the text.
  for (const auto& c : refused) {
    auto config = TQuadrivonAIConfig::Default();
    config.BaseUrl = c.Base;
    config.ApiKey = c.Key;
    config.Model = u"m";
    config.MaxTokens = 10;
    TQuadrivonAIClient client(config);
    std::string error;
    const double seconds = SecondsOf([&] { error = ErrorOf([&] { client.Chat(Hello(), {}); }); });
    EXPECT_FALSE(error.starts_with("LLM HTTP") || error == "(no error)") << Utf16ToUtf8(c.Base) << ": " << error;
    EXPECT_EQ(error.find("sk-1"), std::string::npos);
    EXPECT_LT(seconds, 2.0) << Utf16ToUtf8(c.Base);  // no connection attempt, even ten times slower
  }
  // A key over http to this computer, under the name localhost too.
  TMockChatServer server;
  // The counterpart to the refusals: a key together with plain http has to work when the server is
  // on this computer.
  server.Route("/v1/chat/completions", Json(OpenAIReply));
  auto config = ConfigFor(server);
  config.ApiKey = u"sk-1";
  config.BaseUrl = u"http://localhost:" + IntToText(server.Port()) + u"/v1";
  EXPECT_EQ(TQuadrivonAIClient(config).Chat(Hello(), {}).Content, u"ok");
}

TEST(AIClient, KeyIsMaskedInErrorTexts) {
  TMockChatServer server;
  TScriptedReply echo = Json("", 401);
  // The server returns the request headers as its body, so the key lands in the text from which
  // the error is built.
  echo.EchoHeaders = true;
  server.Route("/v1/chat/completions", echo);
  auto config = ConfigFor(server);
  config.ApiKey = u"sk-very-secret-key";
  TQuadrivonAIClient client(config);
  const std::string error = ErrorOf([&] { client.Chat(Hello(), {}); });
  EXPECT_TRUE(error.starts_with("LLM HTTP 401: ")) << error;
  EXPECT_NE(error.find("Bearer ***"), std::string::npos) << error;
  EXPECT_EQ(error.find("sk-very-secret-key"), std::string::npos);
  // The key is masked both as given and trimmed. With its blanks it matches once, giving "a***b
  // KEYKEY"; then the bare KEY matches twice, giving "a***b ******".
  EXPECT_EQ(TQuadrivonAIClient::MaskSecret(u"a KEY b KEYKEY", u" KEY "), u"a***b ******");
}

TEST(AIClient, HugeRepliesAreAborted) {
  TMockChatServer server;
  // One MiB above the cap of 32. Reading all of it would end in a JSON error instead, since the
  // body is only blanks.
  server.Route("/v1/chat/completions", Json(std::string(33u * 1024 * 1024, ' ')));
  // The cap, not the clock, must end this transfer: a loaded machine (sanitizers, parallel tests)
  // moves 32 MiB over loopback slowly, so the time-out is far away.
  TQuadrivonAIConfig config = ConfigFor(server);
  config.TimeoutMs = 120000;
  TQuadrivonAIClient client(config);
  const std::string error = ErrorOf([&] { client.Chat(Hello(), {}); });
  EXPECT_TRUE(error.starts_with("HTTP reply is larger than 32 MiB")) << error;
}

}  // namespace AIClientTestFile
