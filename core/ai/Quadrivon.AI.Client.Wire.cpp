// Request bodies and reply readers of the two chat dialects (part of TQuadrivonAIClient).

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Client.hpp"

namespace Quadrivon {

namespace {

using TJson = nlohmann::ordered_json;

// Replies are nested a handful of levels; anything far deeper is refused before parsing so
// that neither the parser nor writing a value back can exhaust the stack.
constexpr int MaxJsonDepth = 256;

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, at most
// U+10FFFF.
bool IsValidUtf8(std::string_view AText) {
  std::size_t i = 0;
  const std::size_t n = AText.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(AText[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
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
TJson ParseLenient(std::string_view AUtf8) {
  if (!QuadrivonAIJsonNestingWithin(AUtf8, MaxJsonDepth)) return TJson(TJson::value_t::discarded);
  if (IsValidUtf8(AUtf8)) return TJson::parse(AUtf8.begin(), AUtf8.end(), nullptr, false);
  const std::string clean = Utf16ToUtf8(Utf8ToUtf16(AUtf8));
  return TJson::parse(clean, nullptr, false);
}

std::string Dump(const TJson& AValue, std::size_t AExpectedSize = 0) {
  // Written into a buffer reserved up front: growing a large body a character at a time
  // costs more than building it.
  std::string out;
  out.reserve(AExpectedSize);
  nlohmann::detail::serializer<TJson> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                             TJson::error_handler_t::replace);
  writer.dump(AValue, false, false, 0);
  return out;
}

// A generous guess of a body's size: the texts plus room for the JSON around them.
std::size_t ExpectedBodySize(const std::vector<TQuadrivonAIMessage>& AMessages,
                             const std::vector<TQuadrivonAIToolDef>& ATools) {
  std::size_t size = 1024;
  for (const auto& m : AMessages) {
    size += m.Content.size() + 96;
    for (const auto& c : m.ToolCalls) size += c.Id.size() + c.Name.size() + c.ArgumentsJson.size() * 2 + 96;
  }
  for (const auto& t : ATools) size += t.Name.size() + t.Description.size() + t.ParametersJsonSchema.size() + 96;
  return size + size / 4;
}

std::string U8(std::u16string_view AText) { return Utf16ToUtf8(AText); }

std::u16string U16(const std::string& AText) { return Utf8ToUtf16(AText); }

const TJson* Member(const TJson& AObject, const char* AKey) {
  if (!AObject.is_object()) return nullptr;
  const auto it = AObject.find(AKey);
  return it == AObject.end() ? nullptr : &*it;
}

// The string member, or empty when missing, null or of another type.
std::u16string StringMember(const TJson& AObject, const char* AKey) {
  const TJson* v = Member(AObject, AKey);
  return v && v->is_string() ? U16(v->get_ref<const std::string&>()) : std::u16string();
}

// A non-negative integer member that fits 32 bits; 0 otherwise.
int32_t IntMember(const TJson& AObject, const char* AKey) {
  const TJson* v = Member(AObject, AKey);
  if (!v) return 0;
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
    if (!(d >= 0.0)) return 0;
    return d >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(d);
  }
  return 0;
}

TJson SchemaOf(const TQuadrivonAIToolDef& ADef) {
  TJson schema = ParseLenient(U8(ADef.ParametersJsonSchema));
  if (schema.is_object()) {
    if (!schema.contains("type")) schema["type"] = "object";
    return schema;
  }
  TJson fallback = TJson::object();
  fallback["type"] = "object";
  fallback["properties"] = TJson::object();
  return fallback;
}

bool HasName(const TQuadrivonAIToolDef& ADef) { return !TrimBlanks(ADef.Name).empty(); }

TJson OpenAITools(const std::vector<TQuadrivonAIToolDef>& ATools) {
  TJson tools = TJson::array();
  for (const auto& def : ATools) {
    if (!HasName(def)) continue;
    TJson fn = TJson::object();
    fn["name"] = U8(def.Name);
    fn["description"] = U8(def.Description);
    fn["parameters"] = SchemaOf(def);
    TJson tool = TJson::object();
    tool["type"] = "function";
    tool["function"] = std::move(fn);
    tools.push_back(std::move(tool));
  }
  return tools;
}

TJson AnthropicTools(const std::vector<TQuadrivonAIToolDef>& ATools) {
  TJson tools = TJson::array();
  for (const auto& def : ATools) {
    if (!HasName(def)) continue;
    TJson tool = TJson::object();
    tool["name"] = U8(def.Name);
    tool["description"] = U8(def.Description);
    tool["input_schema"] = SchemaOf(def);
    tools.push_back(std::move(tool));
  }
  return tools;
}

TJson OpenAIMessage(const TQuadrivonAIMessage& AMessage) {
  TJson m = TJson::object();
  m["role"] = U8(QuadrivonAIRoleToString(AMessage.Role));
  if (AMessage.Role == airTool) m["tool_call_id"] = U8(AMessage.ToolCallId);
  m["content"] = U8(AMessage.Content);
  if (AMessage.Role == airAssistant && !AMessage.ToolCalls.empty()) {
    TJson calls = TJson::array();
    for (const auto& call : AMessage.ToolCalls) {
      TJson fn = TJson::object();
      fn["name"] = U8(call.Name);
      fn["arguments"] = U8(call.ArgumentsJson);
      TJson c = TJson::object();
      c["id"] = U8(call.Id);
      c["type"] = "function";
      c["function"] = std::move(fn);
      calls.push_back(std::move(c));
    }
    m["tool_calls"] = std::move(calls);
  }
  return m;
}

TJson TextBlock(std::u16string_view AText) {
  TJson b = TJson::object();
  b["type"] = "text";
  b["text"] = U8(AText);
  return b;
}

TJson AnthropicMessage(const TQuadrivonAIMessage& AMessage) {
  TJson blocks = TJson::array();
  if (AMessage.Role == airTool) {
    TJson b = TJson::object();
    b["type"] = "tool_result";
    b["tool_use_id"] = U8(AMessage.ToolCallId);
    b["content"] = U8(AMessage.Content);
    blocks.push_back(std::move(b));
  } else if (AMessage.Role == airAssistant && !AMessage.ToolCalls.empty()) {
    if (!TrimBlanks(AMessage.Content).empty()) blocks.push_back(TextBlock(AMessage.Content));
    for (const auto& call : AMessage.ToolCalls) {
      TJson input = ParseLenient(U8(call.ArgumentsJson));
      if (input.is_discarded()) input = TJson::object();
      TJson b = TJson::object();
      b["type"] = "tool_use";
      b["id"] = U8(call.Id);
      b["name"] = U8(call.Name);
      b["input"] = std::move(input);
      blocks.push_back(std::move(b));
    }
  } else {
    blocks.push_back(TextBlock(AMessage.Content));
  }
  TJson m = TJson::object();
  m["role"] = AMessage.Role == airAssistant ? "assistant" : "user";
  m["content"] = std::move(blocks);
  return m;
}

TJson ParseReplyObject(std::string_view ABody, const char* AInvalidMessage) {
  TJson root = ParseLenient(ABody);
  if (!root.is_object()) throw EQuadrivonAIError(AInvalidMessage);
  return root;
}

}  // namespace

std::string TQuadrivonAIClient::BuildOpenAIBody(const TQuadrivonAIConfig& AConfig,
                                                const std::vector<TQuadrivonAIMessage>& AMessages,
                                                const std::vector<TQuadrivonAIToolDef>& ATools, int32_t AMaxTokens) {
  TJson body = TJson::object();
  body["model"] = U8(AConfig.Model);
  body["temperature"] = AConfig.Temperature;
  body["max_tokens"] = AMaxTokens;
  std::u16string effort(TrimBlanks(AConfig.ReasoningEffort));
  if (effort.empty() && !ATools.empty()) effort = u"low";
  if (!effort.empty()) body["reasoning_effort"] = U8(effort);
  if (!ATools.empty()) body["chat_template_kwargs"] = TJson{{"enable_thinking", false}};
  TJson messages = TJson::array();
  for (const auto& m : AMessages) messages.push_back(OpenAIMessage(m));
  body["messages"] = std::move(messages);
  if (!ATools.empty()) body["tools"] = OpenAITools(ATools);
  return Dump(body, ExpectedBodySize(AMessages, ATools));
}

std::string TQuadrivonAIClient::BuildAnthropicBody(const TQuadrivonAIConfig& AConfig,
                                                   const std::vector<TQuadrivonAIMessage>& AMessages,
                                                   const std::vector<TQuadrivonAIToolDef>& ATools, int32_t AMaxTokens) {
  TJson body = TJson::object();
  body["model"] = U8(AConfig.Model);
  body["max_tokens"] = AMaxTokens;
  body["temperature"] = AConfig.Temperature;
  std::u16string system;
  for (const auto& m : AMessages) {
    if (m.Role != airSystem) continue;
    if (!system.empty()) system += u"\r\n";
    system += m.Content;
  }
  if (!system.empty()) body["system"] = U8(system);
  TJson messages = TJson::array();
  for (const auto& m : AMessages)
    if (m.Role != airSystem) messages.push_back(AnthropicMessage(m));
  body["messages"] = std::move(messages);
  if (!ATools.empty()) body["tools"] = AnthropicTools(ATools);
  return Dump(body, ExpectedBodySize(AMessages, ATools));
}

std::string TQuadrivonAIClient::ToolsToOpenAIJson(const std::vector<TQuadrivonAIToolDef>& ATools) {
  return Dump(OpenAITools(ATools));
}

std::string TQuadrivonAIClient::ToolsToAnthropicJson(const std::vector<TQuadrivonAIToolDef>& ATools) {
  return Dump(AnthropicTools(ATools));
}

TQuadrivonAIChatResponse TQuadrivonAIClient::ParseOpenAIResponse(std::string_view ABody) {
  TQuadrivonAIChatResponse r;
  r.RawJson = Utf8ToUtf16(ABody);
  const TJson root = ParseReplyObject(ABody, "Invalid OpenAI JSON response");
  const TJson* choices = Member(root, "choices");
  if (!choices || !choices->is_array() || choices->empty()) throw EQuadrivonAIError("OpenAI response missing choices");
  const TJson& choice = (*choices)[0];
  r.FinishReason = StringMember(choice, "finish_reason");
  const TJson* message = Member(choice, "message");
  if (!message || !message->is_object()) return r;
  r.Content = StringMember(*message, "content");
  r.ReasoningContent = StringMember(*message, "reasoning_content");
  const TJson* calls = Member(*message, "tool_calls");
  if (!calls || !calls->is_array()) return r;
  for (const TJson& element : *calls) {
    if (!element.is_object()) continue;  // nothing to answer: a call needs an identity
    TQuadrivonAIToolCall call;
    call.Id = StringMember(element, "id");
    call.ArgumentsJson = u"{}";
    const TJson* fn = Member(element, "function");
    if (fn && fn->is_object()) {
      call.Name = StringMember(*fn, "name");
      const TJson* args = Member(*fn, "arguments");
      if (args && args->is_string()) call.ArgumentsJson = U16(args->get_ref<const std::string&>());
      else if (args && args->is_object()) call.ArgumentsJson = U16(Dump(*args));  // some servers send the object
    }
    r.ToolCalls.push_back(std::move(call));
  }
  return r;
}

TQuadrivonAIChatResponse TQuadrivonAIClient::ParseAnthropicResponse(std::string_view ABody) {
  TQuadrivonAIChatResponse r;
  r.RawJson = Utf8ToUtf16(ABody);
  const TJson root = ParseReplyObject(ABody, "Invalid Anthropic JSON response");
  r.FinishReason = StringMember(root, "stop_reason");
  const TJson* content = Member(root, "content");
  if (!content || !content->is_array()) return r;
  for (const TJson& block : *content) {
    const std::u16string type = StringMember(block, "type");
    if (type == u"text") {
      const TJson* text = Member(block, "text");
      if (!text || !text->is_string()) continue;
      if (!r.Content.empty()) r.Content += u"\r\n";
      r.Content += U16(text->get_ref<const std::string&>());
    } else if (type == u"tool_use") {
      TQuadrivonAIToolCall call;
      call.Id = StringMember(block, "id");
      call.Name = StringMember(block, "name");
      const TJson* input = Member(block, "input");
      call.ArgumentsJson = input && input->is_object() ? U16(Dump(*input)) : u"{}";
      r.ToolCalls.push_back(std::move(call));
    }
  }
  return r;
}

std::vector<std::u16string> TQuadrivonAIClient::ParseModelsList(std::string_view ABody) {
  const TJson root = ParseLenient(ABody);
  if (!root.is_object()) throw EQuadrivonAIError("Invalid models JSON response");
  const TJson* data = Member(root, "data");
  if (!data || !data->is_array()) throw EQuadrivonAIError("Models response missing data array");
  std::vector<std::u16string> ids;
  std::map<std::u16string, bool> seen;  // lower-cased
  for (const TJson& element : *data) {
    std::u16string id = StringMember(element, "id");
    if (id.empty()) continue;
    if (!seen.emplace(AsciiLowerCase(id), true).second) continue;
    ids.push_back(std::move(id));
  }
  std::stable_sort(ids.begin(), ids.end(), [](const std::u16string& A, const std::u16string& B) {
    return AsciiLowerCase(A) < AsciiLowerCase(B);
  });
  return ids;
}

void TQuadrivonAIClient::ParseLmStudioModelsJson(std::string_view ABody, TContextCache& ACache) {
  const TJson root = ParseLenient(ABody);
  const TJson* models = Member(root, "models");
  if (!models || !models->is_array()) return;
  for (const TJson& model : *models) {
    if (!model.is_object()) continue;
    std::u16string name = StringMember(model, "key");
    if (name.empty()) name = StringMember(model, "id");
    if (name.empty()) continue;
    int32_t length = 0;
    std::u16string instanceId;
    const TJson* loaded = Member(model, "loaded_instances");
    if (loaded && loaded->is_array() && !loaded->empty()) {
      const TJson& first = (*loaded)[0];
      instanceId = StringMember(first, "id");
      const TJson* config = Member(first, "config");
      if (config) length = IntMember(*config, "context_length");
    }
    if (length < 1) length = IntMember(model, "max_context_length");
    if (length <= 0) continue;
    ACache[AsciiLowerCase(name)] = length;
    if (!instanceId.empty()) ACache[AsciiLowerCase(instanceId)] = length;
  }
}

void TQuadrivonAIClient::ParseOpenAIModelsContextJson(std::string_view ABody, TContextCache& ACache) {
  const TJson root = ParseLenient(ABody);
  const TJson* data = Member(root, "data");
  if (!data || !data->is_array()) return;
  for (const TJson& model : *data) {
    const std::u16string id = StringMember(model, "id");
    int32_t length = IntMember(model, "context_length");
    if (length < 1) length = IntMember(model, "max_context_length");
    if (!id.empty() && length >= 1) ACache[AsciiLowerCase(id)] = length;
  }
}

bool QuadrivonAIJsonNestingWithin(std::string_view AText, int AMax) noexcept {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > AMax) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace Quadrivon
