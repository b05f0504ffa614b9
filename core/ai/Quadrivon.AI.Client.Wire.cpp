// Request bodies and reply readers of the two chat dialects (part of TQuadrivonAIClient).

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Client.hpp"

namespace Quadrivon {

namespace {

using TWireJson = nlohmann::ordered_json;

// Replies are nested a handful of levels; anything far deeper is refused before parsing so
// that neither the parser nor writing a value back can exhaust the stack.
constexpr int MaxJsonDepth = 256;

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, at most
// U+10FFFF.
bool IsValidUtf8(std::string_view AText) {
  // Each pass reads one character: its first byte fixes the length and the range allowed for the
  // second byte, and further bytes need only be 0x80 to 0xBF. Plain ASCII takes the short way out
  // at the top.
  std::size_t i = 0;
  const std::size_t n = AText.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(AText[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // These bounds apply to the second byte only, which is where overlong forms, surrogates and
    // values that are too large show. E0 A0 80 is U+0800, the smallest three-byte character, so E0
    // 9F is refused; ED 9F BF is U+D7FF, the last before the surrogates; F4 8F BF BF is U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only spell characters below 0x80. They fall to the
    // final else, together with stray continuation bytes and everything from F5 up.
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the reads below could run
    // past the end.
    if (i + len > n) return false;
    const auto b1 = static_cast<unsigned char>(AText[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto bk = static_cast<unsigned char>(AText[i + k]);
      if (bk < 0x80 || bk > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

// Parses UTF-8 text; invalid sequences become U+FFFD first. A discarded value on failure.
TWireJson ParseLenient(std::string_view AUtf8) {
  // The depth check must come before either parse call. A discarded value is not an object, so
  // callers that test is_object() handle refused and malformed text in the same way.
  if (!QuadrivonAIJsonNestingWithin(AUtf8, MaxJsonDepth)) return TWireJson(TWireJson::value_t::discarded);
  // The final false turns exceptions off, so a syntax error comes back as a discarded value. Text
  // that is already valid is parsed where it lies, without the two conversions below.
  if (IsValidUtf8(AUtf8)) return TWireJson::parse(AUtf8.begin(), AUtf8.end(), nullptr, false);
  const std::string clean = Utf16ToUtf8(Utf8ToUtf16(AUtf8));
  return TWireJson::parse(clean, nullptr, false);
}

// AExpectedSize is only a hint for the reservation: a wrong guess costs time or memory, never
// output.
std::string Dump(const TWireJson& AValue, std::size_t AExpectedSize = 0) {
  // Written into a buffer reserved up front: growing a large body a character at a time
  // costs more than building it.
  std::string out;
  out.reserve(AExpectedSize);
  // This serializer sits in nlohmann's detail namespace, not its public interface, so recheck this
  // call when the library is upgraded. The replace handler writes U+FFFD for bad UTF-8 inside a
  // string, where the strict handler would throw.
  nlohmann::detail::serializer<TWireJson> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                 TWireJson::error_handler_t::replace);
  writer.dump(AValue, false, false, 0);
  return out;
}

// A generous guess of a body's size: the texts plus room for the JSON around them.
std::size_t ExpectedBodySize(const std::vector<TQuadrivonAIMessage>& AMessages,
                             const std::vector<TQuadrivonAIToolDef>& ATools) {
  // Lengths are counted in UTF-16 units while the body is UTF-8, so text outside ASCII can still
  // outgrow the guess; the string then simply grows. One message of 1000 units and no tools gives
  // 1024 + 1000 + 96 = 2120, plus a quarter, 2650.
  std::size_t size = 1024;
  for (const auto& m : AMessages) {
    size += m.Content.size() + 96;
    // Arguments count double because the OpenAI dialect sends them as a string inside JSON, where
    // each quote gains a backslash.
    for (const auto& c : m.ToolCalls) size += c.Id.size() + c.Name.size() + c.ArgumentsJson.size() * 2 + 96;
  }
  for (const auto& t : ATools) size += t.Name.size() + t.Description.size() + t.ParametersJsonSchema.size() + 96;
  return size + size / 4;
}

std::string U8(std::u16string_view AText) { return Utf16ToUtf8(AText); }

std::u16string U16(const std::string& AText) { return Utf8ToUtf16(AText); }

// The pointer leads into AObject, so it is good only while that value lives unchanged. A member
// that is present but null gives a pointer to a null value, not nullptr, which is why callers test
// the type as well.
const TWireJson* WireMember(const TWireJson& AObject, const char* AKey) {
  if (!AObject.is_object()) return nullptr;
  const auto it = AObject.find(AKey);
  return it == AObject.end() ? nullptr : &*it;
}

// The string member, or empty when missing, null or of another type.
std::u16string StringMember(const TWireJson& AObject, const char* AKey) {
  const TWireJson* v = WireMember(AObject, AKey);
  return v && v->is_string() ? U16(v->get_ref<const std::string&>()) : std::u16string();
}

// A non-negative integer member that fits 32 bits; 0 otherwise.
int32_t IntMember(const TWireJson& AObject, const char* AKey) {
  // Values that are too large are capped, not dropped: 3000000000 gives 2147483647, while -5 gives
  // 0 and 4096.7 gives 4096.
  const TWireJson* v = WireMember(AObject, AKey);
  if (!v) return 0;
  // The unsigned test has to come first: is_number_integer() is true for unsigned numbers too, and
  // one above the int64_t range would then be read as negative.
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u > 2147483647u ? 2147483647 : static_cast<int32_t>(u);
  }
  if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    return i < 0 ? 0 : (i > 2147483647 ? 2147483647 : static_cast<int32_t>(i));
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Written as a negation so that a NaN would also end up as 0.
    if (!(d >= 0.0)) return 0;
    // The range is tested before the cast because converting a double that does not fit int32_t is
    // undefined behaviour.
    return d >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(d);
  }
  return 0;
}

// The result is an object whatever the tool definition holds. Empty text, malformed text and JSON
// that is not an object all end in the fallback, a schema without parameters.
TWireJson SchemaOf(const TQuadrivonAIToolDef& ADef) {
  TWireJson schema = ParseLenient(U8(ADef.ParametersJsonSchema));
  if (schema.is_object()) {
    if (!schema.contains("type")) schema["type"] = "object";
    return schema;
  }
  TWireJson fallback = TWireJson::object();
  fallback["type"] = "object";
  fallback["properties"] = TWireJson::object();
  return fallback;
}

// Both tool builders skip definitions with a blank name, so the array they return can be shorter
// than the list they were given.
bool HasName(const TQuadrivonAIToolDef& ADef) { return !TrimBlanks(ADef.Name).empty(); }

// Members are written in the order they are added, since TWireJson keeps insertion order. This
// dialect wraps each definition in a "function" object.
TWireJson OpenAITools(const std::vector<TQuadrivonAIToolDef>& ATools) {
  TWireJson tools = TWireJson::array();
  for (const auto& def : ATools) {
    if (!HasName(def)) continue;
    TWireJson fn = TWireJson::object();
    fn["name"] = U8(def.Name);
    fn["description"] = U8(def.Description);
    fn["parameters"] = SchemaOf(def);
    TWireJson tool = TWireJson::object();
    tool["type"] = "function";
    tool["function"] = std::move(fn);
    tools.push_back(std::move(tool));
  }
  return tools;
}

// Here the definition is flat, and the same schema goes under "input_schema" instead of
// "parameters".
TWireJson AnthropicTools(const std::vector<TQuadrivonAIToolDef>& ATools) {
  TWireJson tools = TWireJson::array();
  for (const auto& def : ATools) {
    if (!HasName(def)) continue;
    TWireJson tool = TWireJson::object();
    tool["name"] = U8(def.Name);
    tool["description"] = U8(def.Description);
    tool["input_schema"] = SchemaOf(def);
    tools.push_back(std::move(tool));
  }
  return tools;
}

TWireJson OpenAIMessage(const TQuadrivonAIMessage& AMessage) {
  TWireJson m = TWireJson::object();
  m["role"] = U8(QuadrivonAIRoleToString(AMessage.Role));
  if (AMessage.Role == airTool) m["tool_call_id"] = U8(AMessage.ToolCallId);
  m["content"] = U8(AMessage.Content);
  // Tool calls are written for the assistant role only; on a message of another role they are
  // ignored.
  if (AMessage.Role == airAssistant && !AMessage.ToolCalls.empty()) {
    TWireJson calls = TWireJson::array();
    for (const auto& call : AMessage.ToolCalls) {
      TWireJson fn = TWireJson::object();
      fn["name"] = U8(call.Name);
      // The arguments travel as a string, not as nested JSON: {"a":1} is sent as "{\"a\":1}". They
      // are not parsed here, so the text goes out as it was stored.
      fn["arguments"] = U8(call.ArgumentsJson);
      TWireJson c = TWireJson::object();
      c["id"] = U8(call.Id);
      c["type"] = "function";
      c["function"] = std::move(fn);
      calls.push_back(std::move(c));
    }
    m["tool_calls"] = std::move(calls);
  }
  return m;
}

TWireJson TextBlock(std::u16string_view AText) {
  TWireJson b = TWireJson::object();
  b["type"] = "text";
  b["text"] = U8(AText);
  return b;
}

// A message becomes a list of blocks in one of three shapes: a tool result, an assistant turn with
// calls, or plain text. A system message would come out as a user turn, so BuildAnthropicBody
// filters those out first.
TWireJson AnthropicMessage(const TQuadrivonAIMessage& AMessage) {
  TWireJson blocks = TWireJson::array();
  if (AMessage.Role == airTool) {
    TWireJson b = TWireJson::object();
    b["type"] = "tool_result";
    b["tool_use_id"] = U8(AMessage.ToolCallId);
    b["content"] = U8(AMessage.Content);
    blocks.push_back(std::move(b));
  } else if (AMessage.Role == airAssistant && !AMessage.ToolCalls.empty()) {
    // Text goes ahead of the calls, and blank text is left out, so a turn that only calls tools
    // has no empty text block.
    if (!TrimBlanks(AMessage.Content).empty()) blocks.push_back(TextBlock(AMessage.Content));
    for (const auto& call : AMessage.ToolCalls) {
      // This dialect takes the arguments as real JSON, so the stored text is parsed; text that
      // does not parse is sent as an empty object.
      TWireJson input = ParseLenient(U8(call.ArgumentsJson));
      if (input.is_discarded()) input = TWireJson::object();
      TWireJson b = TWireJson::object();
      b["type"] = "tool_use";
      b["id"] = U8(call.Id);
      b["name"] = U8(call.Name);
      b["input"] = std::move(input);
      blocks.push_back(std::move(b));
    }
  } else {
    blocks.push_back(TextBlock(AMessage.Content));
  }
  TWireJson m = TWireJson::object();
  // Tool results also go out under "user", because only the assistant role is mapped to
  // "assistant".
  m["role"] = AMessage.Role == airAssistant ? "assistant" : "user";
  m["content"] = std::move(blocks);
  return m;
}

TWireJson ParseReplyObject(std::string_view ABody, const char* AInvalidMessage) {
  TWireJson root = ParseLenient(ABody);
  // This single test covers malformed text, text nested too deeply and valid JSON of another type.
  if (!root.is_object()) throw EQuadrivonAIError(AInvalidMessage);
  return root;
}

}  // namespace

std::string TQuadrivonAIClient::BuildOpenAIBody(const TQuadrivonAIConfig& AConfig,
                                                const std::vector<TQuadrivonAIMessage>& AMessages,
                                                const std::vector<TQuadrivonAIToolDef>& ATools, int32_t AMaxTokens) {
  TWireJson body = TWireJson::object();
  body["model"] = U8(AConfig.Model);
  body["temperature"] = AConfig.Temperature;
  body["max_tokens"] = AMaxTokens;
  std::u16string effort(TrimBlanks(AConfig.ReasoningEffort));
  // A configured effort wins. When it is blank, a request with tools asks for "low" and one
  // without tools leaves the field out.
  if (effort.empty() && !ATools.empty()) effort = u"low";
  if (!effort.empty()) body["reasoning_effort"] = U8(effort);
  // nlohmann reads a list holding one pair that starts with a string as an object, so this yields
  // {"enable_thinking":false}.
  if (!ATools.empty()) body["chat_template_kwargs"] = TWireJson{{"enable_thinking", false}};
  TWireJson messages = TWireJson::array();
  for (const auto& m : AMessages) messages.push_back(OpenAIMessage(m));
  body["messages"] = std::move(messages);
  if (!ATools.empty()) body["tools"] = OpenAITools(ATools);
  return Dump(body, ExpectedBodySize(AMessages, ATools));
}

std::string TQuadrivonAIClient::BuildAnthropicBody(const TQuadrivonAIConfig& AConfig,
                                                   const std::vector<TQuadrivonAIMessage>& AMessages,
                                                   const std::vector<TQuadrivonAIToolDef>& ATools, int32_t AMaxTokens) {
  TWireJson body = TWireJson::object();
  body["model"] = U8(AConfig.Model);
  body["max_tokens"] = AMaxTokens;
  body["temperature"] = AConfig.Temperature;
  // System messages are gathered from anywhere in the history into one top-level field, joined by
  // line breaks: "A" and "B" become "A\r\nB". One standing between two turns therefore moves ahead
  // of the conversation.
  std::u16string system;
  for (const auto& m : AMessages) {
    if (m.Role != airSystem) continue;
    if (!system.empty()) system += u"\r\n";
    system += m.Content;
  }
  if (!system.empty()) body["system"] = U8(system);
  TWireJson messages = TWireJson::array();
  for (const auto& m : AMessages)
    if (m.Role != airSystem) messages.push_back(AnthropicMessage(m));
  body["messages"] = std::move(messages);
  if (!ATools.empty()) body["tools"] = AnthropicTools(ATools);
  return Dump(body, ExpectedBodySize(AMessages, ATools));
}

// Uses the same builder as the request body, so the text shows what a chat would send as its
// tools; without named tools it is "[]".
std::string TQuadrivonAIClient::ToolsToOpenAIJson(const std::vector<TQuadrivonAIToolDef>& ATools) {
  return Dump(OpenAITools(ATools));
}

std::string TQuadrivonAIClient::ToolsToAnthropicJson(const std::vector<TQuadrivonAIToolDef>& ATools) {
  return Dump(AnthropicTools(ATools));
}

// Only a body that is not an object, or one without choices, throws. Past that point missing parts
// leave their fields empty. The result may still hold an echoed key; Chat passes it through
// WithoutKey.
TQuadrivonAIChatResponse TQuadrivonAIClient::ParseOpenAIResponse(std::string_view ABody) {
  TQuadrivonAIChatResponse r;
  r.RawJson = Utf8ToUtf16(ABody);
  const TWireJson root = ParseReplyObject(ABody, "Invalid OpenAI JSON response");
  const TWireJson* choices = WireMember(root, "choices");
  if (!choices || !choices->is_array() || choices->empty()) throw EQuadrivonAIError("OpenAI response missing choices");
  // Only the first choice is read.
  const TWireJson& choice = (*choices)[0];
  r.FinishReason = StringMember(choice, "finish_reason");
  const TWireJson* message = WireMember(choice, "message");
  if (!message || !message->is_object()) return r;
  r.Content = StringMember(*message, "content");
  r.ReasoningContent = StringMember(*message, "reasoning_content");
  const TWireJson* calls = WireMember(*message, "tool_calls");
  if (!calls || !calls->is_array()) return r;
  for (const TWireJson& element : *calls) {
    if (!element.is_object()) continue;  // nothing to answer: a call needs an identity
    TQuadrivonAIToolCall call;
    call.Id = StringMember(element, "id");
    // This default stays when the function or its arguments are missing, null or of an unexpected
    // type. A string replaces it unparsed, so even malformed arguments reach the caller as they
    // came.
    call.ArgumentsJson = u"{}";
    const TWireJson* fn = WireMember(element, "function");
    if (fn && fn->is_object()) {
      call.Name = StringMember(*fn, "name");
      const TWireJson* args = WireMember(*fn, "arguments");
      if (args && args->is_string()) call.ArgumentsJson = U16(args->get_ref<const std::string&>());
      else if (args && args->is_object()) call.ArgumentsJson = U16(Dump(*args));  // some servers send the object
    }
    r.ToolCalls.push_back(std::move(call));
  }
  return r;
}

// Text blocks are merged into Content and tool calls collected in reply order; blocks of other
// types are ignored. A reply without a content array is not an error here and keeps its finish
// reason.
TQuadrivonAIChatResponse TQuadrivonAIClient::ParseAnthropicResponse(std::string_view ABody) {
  TQuadrivonAIChatResponse r;
  r.RawJson = Utf8ToUtf16(ABody);
  const TWireJson root = ParseReplyObject(ABody, "Invalid Anthropic JSON response");
  r.FinishReason = StringMember(root, "stop_reason");
  const TWireJson* content = WireMember(root, "content");
  if (!content || !content->is_array()) return r;
  for (const TWireJson& block : *content) {
    // A block that is not an object yields an empty type, so it matches neither branch and is
    // skipped.
    const std::u16string type = StringMember(block, "type");
    if (type == u"text") {
      const TWireJson* text = WireMember(block, "text");
      if (!text || !text->is_string()) continue;
      if (!r.Content.empty()) r.Content += u"\r\n";
      r.Content += U16(text->get_ref<const std::string&>());
    } else if (type == u"tool_use") {
      TQuadrivonAIToolCall call;
      call.Id = StringMember(block, "id");
      call.Name = StringMember(block, "name");
      const TWireJson* input = WireMember(block, "input");
      // The input object is written back to text so that both dialects hand over arguments in the
      // same form.
      call.ArgumentsJson = input && input->is_object() ? U16(Dump(*input)) : u"{}";
      r.ToolCalls.push_back(std::move(call));
    }
  }
  return r;
}

// Unlike the two context readers below, this throws on an unusable reply, so ListModels fails
// instead of returning an empty list.
std::vector<std::u16string> TQuadrivonAIClient::ParseModelsList(std::string_view ABody) {
  const TWireJson root = ParseLenient(ABody);
  if (!root.is_object()) throw EQuadrivonAIError("Invalid models JSON response");
  const TWireJson* data = WireMember(root, "data");
  if (!data || !data->is_array()) throw EQuadrivonAIError("Models response missing data array");
  std::vector<std::u16string> ids;
  std::map<std::u16string, bool> seen;  // lower-cased
  for (const TWireJson& element : *data) {
    std::u16string id = StringMember(element, "id");
    if (id.empty()) continue;
    // emplace reports false when the key is already there, so the first spelling wins: after
    // "Model-A", a later "model-a" is dropped.
    if (!seen.emplace(AsciiLowerCase(id), true).second) continue;
    ids.push_back(std::move(id));
  }
  // No two ids are equal when lower-cased by now, so the result does not depend on the order of
  // the reply.
  std::stable_sort(ids.begin(), ids.end(), [](const std::u16string& A, const std::u16string& B) {
    return AsciiLowerCase(A) < AsciiLowerCase(B);
  });
  return ids;
}

// Context lengths are optional knowledge, so an unusable reply just leaves the cache as it was.
void TQuadrivonAIClient::ParseLmStudioModelsJson(std::string_view ABody, TContextCache& ACache) {
  const TWireJson root = ParseLenient(ABody);
  const TWireJson* models = WireMember(root, "models");
  if (!models || !models->is_array()) return;
  for (const TWireJson& model : *models) {
    if (!model.is_object()) continue;
    std::u16string name = StringMember(model, "key");
    if (name.empty()) name = StringMember(model, "id");
    if (name.empty()) continue;
    int32_t length = 0;
    std::u16string instanceId;
    const TWireJson* loaded = WireMember(model, "loaded_instances");
    // The length a loaded instance is configured with takes precedence over the model's maximum:
    // loaded with 8192 out of a possible 131072, the model is cached with 8192. Only the first
    // instance counts.
    if (loaded && loaded->is_array() && !loaded->empty()) {
      const TWireJson& first = (*loaded)[0];
      instanceId = StringMember(first, "id");
      const TWireJson* config = WireMember(first, "config");
      if (config) length = IntMember(*config, "context_length");
    }
    if (length < 1) length = IntMember(model, "max_context_length");
    // Unknown lengths are not stored, so an entry in the cache means a usable positive number.
    if (length <= 0) continue;
    // Keys are lower-cased because GetModelContextLength lower-cases the name it looks up. The
    // instance id below becomes a second key for the same length.
    ACache[AsciiLowerCase(name)] = length;
    if (!instanceId.empty()) ACache[AsciiLowerCase(instanceId)] = length;
  }
}

// RefreshModelContextCache runs this after the LM Studio reader on the same cache, so a length
// found here replaces the earlier one, while a model without a length leaves it standing.
void TQuadrivonAIClient::ParseOpenAIModelsContextJson(std::string_view ABody, TContextCache& ACache) {
  const TWireJson root = ParseLenient(ABody);
  const TWireJson* data = WireMember(root, "data");
  if (!data || !data->is_array()) return;
  for (const TWireJson& model : *data) {
    const std::u16string id = StringMember(model, "id");
    int32_t length = IntMember(model, "context_length");
    if (length < 1) length = IntMember(model, "max_context_length");
    if (!id.empty() && length >= 1) ACache[AsciiLowerCase(id)] = length;
  }
}

// One pass without recursion, so the check itself needs no stack however deep the text is. It only
// counts brackets and does not match their kinds; syntax is left to the parser. Scanning bytes is
// enough because no byte of a multi-byte UTF-8 character equals a quote, bracket or backslash.
bool QuadrivonAIJsonNestingWithin(std::string_view AText, int AMax) noexcept {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string. A backslash at the very
      // end moves i past the size, which simply ends the loop.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // A depth equal to AMax still passes: with AMax 1, "[1]" is accepted and "[[1]]" fails at
      // its second bracket.
      if (++depth > AMax) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace Quadrivon
