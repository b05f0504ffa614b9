// Request bodies compared byte for byte with golden files; reply parsing of both dialects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Quadrivon.AI.Client.hpp"

namespace AIWireTestFile {

using namespace Quadrivon;

namespace {

// The golden folder is reached from the test data folder by going up one level, so
// QDV_TEST_DATA_DIR must have a sibling folder "ai".
std::filesystem::path GoldenDir() { return std::filesystem::path(QDV_TEST_DATA_DIR) / ".." / "ai" / "golden"; }

// Binary mode keeps line endings as stored, and the trailing ones are then dropped because update
// mode writes one newline after the body. A file that can't be opened reads as empty text, so the
// comparison fails instead of throwing.
std::string ReadGolden(const std::string& AName) {
  std::ifstream in(GoldenDir() / AName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The fixed model name keeps the golden bytes independent of the default model. AEffort is stored
// untrimmed, so the client itself has to deal with a value like " high ".
TQuadrivonAIConfig Config(std::u16string_view AEffort = u"") {
  TQuadrivonAIConfig c = TQuadrivonAIConfig::Default();
  c.Model = u"gpt-test";
  c.ReasoningEffort = std::u16string(AEffort);
  return c;
}

// Each entry brings a different schema or name to the body builders: properties without a type, a
// blank name, an array, a complete object, and text that is not JSON. Changing the order or
// wording changes the golden files.
std::vector<TQuadrivonAIToolDef> Tools() {
  return {
      {u"write_cells", u"Writes cells", u"{\"properties\":{\"range\":{\"type\":\"string\"}},\"required\":[\"range\"]}"},
      {u"   ", u"blank name: left out", u"{}"},
      {u"list_sheets", u"Lists sheets", u"[1,2]"},
      {u"clear", u"Clears", u"{\"type\":\"object\",\"properties\":{}}"},
      {u"broken", u"Bad schema", u"{not json"},
  };
}

// Covers what the two dialects write differently: system messages at two places, two calls in one
// message, call arguments that are not JSON, results tied to calls by id, and an empty assistant
// message at the end. The quotes and non-ASCII letters exercise escaping and UTF-8 output.
std::vector<TQuadrivonAIMessage> Conversation() {
  return {
      TQuadrivonAIMessage::System(u"A"),
      TQuadrivonAIMessage::User(u"Fill A1 with \"caf\u00e9\" \u20ac"),
      TQuadrivonAIMessage::System(u"B"),
      TQuadrivonAIMessage::AssistantTools(u"", {{u"call_1", u"write_cells", u"{\"range\":\"A1\",\"values\":[[1]]}"},
                                                {u"call_2", u"clear", u"not json"}}),
      TQuadrivonAIMessage::ToolResult(u"call_1", u"write_cells", u"Wrote 1 cell"),
      TQuadrivonAIMessage::ToolResult(u"call_2", u"clear", u"Error: bad range"),
      TQuadrivonAIMessage::AssistantTools(u"Checking", {{u"call_3", u"list_sheets", u"{}"}}),
      TQuadrivonAIMessage::Assistant(u""),
  };
}

struct GoldenCase {
  const char* File;
  std::function<std::string()> Build;
};

// Only EQuadrivonAIError is turned into text; another exception type escapes and fails the test.
// The fixed text for success lets one comparison cover both outcomes.
std::string ErrorOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQuadrivonAIError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(AIWire, RequestBodiesMatchGoldenFiles) {
  const std::vector<TQuadrivonAIMessage> simple = {TQuadrivonAIMessage::System(u"Be brief"),
                                                   TQuadrivonAIMessage::User(u"Hi")};
  const GoldenCase cases[] = {
      {"openai-no-tools.json", [&] { return TQuadrivonAIClient::BuildOpenAIBody(Config(), simple, {}, 1000); }},
      {"openai-no-tools-effort.json",
       [&] { return TQuadrivonAIClient::BuildOpenAIBody(Config(u" high "), simple, {}, 1000); }},
      {"openai-tools.json",
       [] { return TQuadrivonAIClient::BuildOpenAIBody(Config(), Conversation(), Tools(), 6488); }},
      {"openai-tools-effort-none.json",
       [] {
         return TQuadrivonAIClient::BuildOpenAIBody(Config(u"none"), {TQuadrivonAIMessage::User(u"x")}, Tools(), 256);
       }},
      {"anthropic-tools.json",
       [] { return TQuadrivonAIClient::BuildAnthropicBody(Config(u"high"), Conversation(), Tools(), 8192); }},
      {"anthropic-no-system.json",
       [] { return TQuadrivonAIClient::BuildAnthropicBody(Config(), {TQuadrivonAIMessage::User(u"")}, {}, 1024); }},
  };
  // Only the presence of the variable counts, so even an empty value turns updating on.
  const bool update = std::getenv("QDV_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    const std::string body = c.Build();
    // The temporary stream is closed at the end of this statement, so ReadGolden below already
    // sees the new text. In update mode the comparison therefore checks a body against itself, and
    // the changed files have to be judged by their diff.
    if (update) std::ofstream(GoldenDir() / c.File, std::ios::binary) << body << "\n";
    EXPECT_EQ(body, ReadGolden(c.File)) << c.File;
  }
}

TEST(AIWire, UnpairedSurrogatesGoOutAsValidUtf8) {
  std::u16string text = u"a";
  // A lone high surrogate is appended as a number because a string literal cannot hold one. It
  // must come out as EF BF BD, the UTF-8 form of U+FFFD; the expected literal is split before "b",
  // which would otherwise be read as another hex digit.
  text.push_back(char16_t(0xD800));
  text += u"b";
  const std::string body = TQuadrivonAIClient::BuildOpenAIBody(Config(), {TQuadrivonAIMessage::User(text)}, {}, 10);
  EXPECT_NE(body.find("\"content\":\"a\xEF\xBF\xBD"
                      "b\""),
            std::string::npos)
      << body;
}

TEST(AIWire, ParsesOpenAIReplies) {
  // One reply holds four call shapes: arguments as text, no arguments, no function object, and
  // arguments as an object. Null content must read as empty text, and the second choice must not
  // leak into the result.
  const auto r = TQuadrivonAIClient::ParseOpenAIResponse(
      R"({"choices":[{"finish_reason":"tool_calls","message":{"content":null,"reasoning_content":"hmm",)"
      R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"write","arguments":"{\"a\":1}"}},)"
      R"({"id":"c2","function":{"name":"list"}},{"id":"c3"},{"id":"c4","function":{"name":"obj","arguments":{"x":[1]}}}]}},)"
      R"({"message":{"content":"second choice ignored"}}]})");
  EXPECT_EQ(r.FinishReason, u"tool_calls");
  EXPECT_EQ(r.Content, u"");
  EXPECT_EQ(r.ReasoningContent, u"hmm");
  ASSERT_EQ(r.ToolCalls.size(), 4u);
  EXPECT_EQ(r.ToolCalls[0].Id, u"c1");
  EXPECT_EQ(r.ToolCalls[0].Name, u"write");
  EXPECT_EQ(r.ToolCalls[0].ArgumentsJson, u"{\"a\":1}");
  EXPECT_EQ(r.ToolCalls[1].ArgumentsJson, u"{}");  // no arguments
  EXPECT_EQ(r.ToolCalls[2].Name, u"");             // no function object
  EXPECT_EQ(r.ToolCalls[2].ArgumentsJson, u"{}");
  EXPECT_EQ(r.ToolCalls[3].ArgumentsJson, u"{\"x\":[1]}");  // an object is written back as text
  EXPECT_TRUE(r.RawJson.starts_with(u"{\"choices\""));

  const auto plain = TQuadrivonAIClient::ParseOpenAIResponse(
      R"({"choices":[{"finish_reason":null,"message":{"role":"assistant","content":"Done \u00e9"}}]})");
  EXPECT_EQ(plain.FinishReason, u"");
  EXPECT_EQ(plain.Content, u"Done \u00e9");
  EXPECT_FALSE(plain.HasToolCalls());

  // A choice without a message is no error. The finish reason "length" still marks the result as
  // truncated, so a caller can tell a cut-off reply from a plain empty one.
  const auto noMessage = TQuadrivonAIClient::ParseOpenAIResponse(R"({"choices":[{"finish_reason":"length"}]})");
  EXPECT_TRUE(noMessage.WasTruncated());
  EXPECT_TRUE(noMessage.IsEmpty());
}

TEST(AIWire, ParsesAnthropicReplies) {
  // Text blocks are joined with CRLF even when a tool call stands between them, and the thinking
  // block goes into neither Content nor ReasoningContent.
  const auto r = TQuadrivonAIClient::ParseAnthropicResponse(
      R"({"stop_reason":"tool_use","content":[{"type":"thinking","thinking":"x"},{"type":"text","text":"One"},)"
      R"({"type":"tool_use","id":"tu1","name":"write","input":{"range":"A1","v":[1,2]}},{"type":"text","text":"Two"},)"
      R"({"type":"tool_use","id":"tu2","name":"list"}]})");
  EXPECT_EQ(r.FinishReason, u"tool_use");
  EXPECT_EQ(r.Content, u"One\r\nTwo");
  EXPECT_EQ(r.ReasoningContent, u"");
  ASSERT_EQ(r.ToolCalls.size(), 2u);
  EXPECT_EQ(r.ToolCalls[0].Id, u"tu1");
  EXPECT_EQ(r.ToolCalls[0].ArgumentsJson, u"{\"range\":\"A1\",\"v\":[1,2]}");
  EXPECT_EQ(r.ToolCalls[1].ArgumentsJson, u"{}");

  const auto bare = TQuadrivonAIClient::ParseAnthropicResponse(R"({"id":"m"})");
  EXPECT_TRUE(bare.IsEmpty());
  EXPECT_EQ(bare.FinishReason, u"");
}

TEST(AIWire, BadRepliesGiveClearErrorsOrEmptyResults) {
  // These 100,000 nested arrays are well-formed JSON. Wrapped in an object they must still be
  // rejected by the Anthropic parser, which accepts other values of "choices", so it is the depth
  // that counts as invalid.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string Body;
    std::string OpenAIError;
    std::string AnthropicError;
  } cases[] = {
      {"not json", "Invalid OpenAI JSON response", "Invalid Anthropic JSON response"},
      {R"({"choices":[{"message":{"content":"trunc)", "Invalid OpenAI JSON response",
       "Invalid Anthropic JSON response"},
      {"[1,2]", "Invalid OpenAI JSON response", "Invalid Anthropic JSON response"},
      {"", "Invalid OpenAI JSON response", "Invalid Anthropic JSON response"},
      {deep, "Invalid OpenAI JSON response", "Invalid Anthropic JSON response"},
      {"{\"choices\":" + deep + "}", "Invalid OpenAI JSON response", "Invalid Anthropic JSON response"},
      {R"({"choices":[]})", "OpenAI response missing choices", "(no error)"},
      {R"({"choices":{"a":1}})", "OpenAI response missing choices", "(no error)"},
  };
  for (const auto& c : cases) {
    // Only 60 characters of the body go into a failure message, since the deep cases run to
    // 200,000 and more.
    EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient::ParseOpenAIResponse(c.Body); }), c.OpenAIError) << c.Body.substr(0, 60);
    EXPECT_EQ(ErrorOf([&] { TQuadrivonAIClient::ParseAnthropicResponse(c.Body); }), c.AnthropicError)
        << c.Body.substr(0, 60);
  }

  // Members of the wrong JSON type read as absent; elements that are not objects are skipped.
  const auto odd = TQuadrivonAIClient::ParseOpenAIResponse(
      R"({"choices":[{"finish_reason":7,"message":{"content":["x"],"tool_calls":[5,"s",{"id":9,"function":{"name":[],"arguments":3}}]}}]})");
  EXPECT_EQ(odd.Content, u"");
  EXPECT_EQ(odd.FinishReason, u"");
  // Of the three elements, 5 and "s" are skipped and the object stays as a call, although its id,
  // name and arguments all have the wrong type.
  ASSERT_EQ(odd.ToolCalls.size(), 1u);
  EXPECT_EQ(odd.ToolCalls[0].Id, u"");
  EXPECT_EQ(odd.ToolCalls[0].Name, u"");
  EXPECT_EQ(odd.ToolCalls[0].ArgumentsJson, u"{}");
  const auto oddA = TQuadrivonAIClient::ParseAnthropicResponse(
      R"({"stop_reason":null,"content":[3,{"type":"text","text":5},{"type":"tool_use","id":1,"input":[1]}]})");
  EXPECT_EQ(oddA.Content, u"");
  ASSERT_EQ(oddA.ToolCalls.size(), 1u);
  EXPECT_EQ(oddA.ToolCalls[0].ArgumentsJson, u"{}");

  // Invalid UTF-8 reads as U+FFFD instead of failing the parse.
  const auto bad =
      TQuadrivonAIClient::ParseOpenAIResponse("{\"choices\":[{\"message\":{\"content\":\"a\xC3\x28z\"}}]}");
  // C3 opens a two-byte sequence, but 28 is no continuation byte. Only C3 is replaced, and 28
  // survives as "(".
  EXPECT_EQ(bad.Content, u"a\uFFFD(z");
}

TEST(AIWire, SchemaRuleAndToolArrays) {
  // A schema without a type gets "object" added after its own keys, while an empty schema becomes
  // a complete object schema with no properties.
  EXPECT_EQ(TQuadrivonAIClient::ToolsToAnthropicJson({{u"t", u"d", u"{\"properties\":{}}"}}),
            R"([{"name":"t","description":"d","input_schema":{"properties":{},"type":"object"}}])");
  EXPECT_EQ(
      TQuadrivonAIClient::ToolsToOpenAIJson({{u"t", u"d", u""}}),
      R"([{"type":"function","function":{"name":"t","description":"d","parameters":{"type":"object","properties":{}}}}])");
  EXPECT_EQ(TQuadrivonAIClient::ToolsToOpenAIJson({{u" ", u"d", u""}}), "[]");
}

TEST(AIWire, ModelListsAndContextLengths) {
  EXPECT_EQ(ErrorOf([] { TQuadrivonAIClient::ParseModelsList("[]"); }), "Invalid models JSON response");
  EXPECT_EQ(ErrorOf([] { TQuadrivonAIClient::ParseModelsList(R"({"models":[]})"); }),
            "Models response missing data array");
  const auto ids = TQuadrivonAIClient::ParseModelsList(
      R"({"data":[{"id":"beta"},{"id":"Alpha"},{"id":""},{"id":3},"x",{"id":"alpha"},{"id":"BETA-2"},{"id":"gamma"}]})");
  // Empty, non-string and non-object entries are dropped. "alpha" counts as a repeat of "Alpha",
  // whose spelling came first, and sorting ignores case: plain byte order would put "BETA-2"
  // before "beta".
  const std::vector<std::u16string> expected = {u"Alpha", u"beta", u"BETA-2", u"gamma"};
  EXPECT_EQ(ids, expected);

  TQuadrivonAIClient::TContextCache cache;
  TQuadrivonAIClient::ParseLmStudioModelsJson(
      R"({"models":[{"key":"qwen/qwen3-8b","max_context_length":32768,"loaded_instances":[{"id":"qwen3-live","config":{"context_length":8192}}]},)"
      R"({"key":"","id":"Llama-3","max_context_length":4096,"loaded_instances":[]},{"max_context_length":5},)"
      R"({"key":"zero","max_context_length":0},{"key":"huge","max_context_length":1e300}]})",
      cache);
  // The loaded instance's 8192 wins over the model's maximum of 32768 and is also stored under the
  // instance id. An empty key falls back to the id, names are found in lower case, 1e300 is capped
  // at the largest 32-bit integer, and zero leaves no entry.
  EXPECT_EQ(cache[u"qwen/qwen3-8b"], 8192);
  EXPECT_EQ(cache[u"qwen3-live"], 8192);
  EXPECT_EQ(cache[u"llama-3"], 4096);
  EXPECT_EQ(cache[u"huge"], 2147483647);
  EXPECT_EQ(cache.count(u"zero"), 0u);
  TQuadrivonAIClient::ParseOpenAIModelsContextJson(
      R"({"data":[{"id":"M1","context_length":0,"max_context_length":2048},{"id":"m2","context_length":-5},{"id":"LLAMA-3","context_length":9000}]})",
      cache);
  // A context_length of 0 is passed over for max_context_length; -5 with nothing to fall back on
  // adds no entry.
  EXPECT_EQ(cache[u"m1"], 2048);
  EXPECT_EQ(cache.count(u"m2"), 0u);
  EXPECT_EQ(cache[u"llama-3"], 9000);  // the later entry replaces the earlier one
  // Unlike ParseModelsList, the two cache fillers do not throw on input of the wrong shape; they
  // leave the number of entries as it was.
  const std::size_t before = cache.size();
  TQuadrivonAIClient::ParseOpenAIModelsContextJson(R"({"data":{"id":"x"}})", cache);
  TQuadrivonAIClient::ParseLmStudioModelsJson("garbage", cache);
  TQuadrivonAIClient::ParseLmStudioModelsJson(R"({"models":[{"key":"k","loaded_instances":[{"config":[]}]}]})", cache);
  EXPECT_EQ(cache.size(), before);
}

TEST(AIWire, PromptEstimate) {
  // The formula checked below would give (512 + 2) / 3 = 171 for an empty prompt, so 256 is a
  // lower bound. The next case adds 3000 characters and 64 for the message: (512 + 3064 + 2) / 3 =
  // 1192.
  EXPECT_EQ(TQuadrivonAIClient::EstimatePromptTokens({}, {}), 256);
  EXPECT_EQ(TQuadrivonAIClient::EstimatePromptTokens({TQuadrivonAIMessage::User(std::u16string(3000, u'x'))}, {}),
            1192);
  // The call's id, name and arguments add nothing to the estimate. The tool gives 2 + 3 + 2 + 32 =
  // 39, and the final 2 rounds the division by 3 up.
  TQuadrivonAIMessage m =
      TQuadrivonAIMessage::AssistantTools(std::u16string(1000, u'y'), {{u"id", u"n", u"{\"long\":1}"}});
  // Only Content counts of a message; tools count name, description, schema and 32.
  EXPECT_EQ(TQuadrivonAIClient::EstimatePromptTokens({m}, {{u"ab", u"cde", u"{}"}}), (512 + 1064 + 39 + 2) / 3);
}

}  // namespace AIWireTestFile
