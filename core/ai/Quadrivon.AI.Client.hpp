#pragma once
// The assistant's only network component: one chat request at a time to an OpenAI-compatible
// chat-completions endpoint or to the Anthropic messages endpoint, the services' model lists
// with their context lengths, and the reply token limit of each request.
//
// Synchronous: every operation blocks until its exchange is over. Cancel may come from any
// thread and ends a waiting exchange within a fraction of a second.
//
// Safety rules the client keeps on top of the HTTP layer:
// - the API key never appears in an exception text (every quote of a reply is masked);
// - a key holding a control character is refused without repeating it;
// - chat and model-list requests follow no redirect, so the key never goes to another host;
// - a key travels over plain http only to this computer (127.0.0.0/8, ::1, localhost); without
//   a key plain http may also reach private-network addresses, never public ones.
//
// The request builders and reply parsers are static: they read only the configuration they
// are given and can be used and tested without a network.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.AI.Types.hpp"

namespace Quadrivon {

namespace Platform {
struct THttpResponse;
}
using Platform::THttpResponse;
class TQuadrivonHttpSession;

class TQuadrivonAIClient {
 public:
  using TContextCache = std::map<std::u16string, int32_t>;  // lower-cased model id -> context length

  explicit TQuadrivonAIClient(const TQuadrivonAIConfig& AConfig);
  ~TQuadrivonAIClient();
  TQuadrivonAIClient(const TQuadrivonAIClient&) = delete;
  TQuadrivonAIClient& operator=(const TQuadrivonAIClient&) = delete;

  const TQuadrivonAIConfig& Config() const noexcept { return FConfig; }
  // Replaces the configuration copy; the context cache is kept.
  void UpdateConfig(const TQuadrivonAIConfig& AConfig);
  void Cancel() noexcept { FCancel.store(true); }
  void ResetCancel() noexcept { FCancel.store(false); }

  TQuadrivonAIChatResponse Chat(const std::vector<TQuadrivonAIMessage>& AMessages,
                                const std::vector<TQuadrivonAIToolDef>& ATools);
  // Sorted without regard to case, ids differing only in case once; refreshes the cache.
  std::vector<std::u16string> ListModels();
  std::vector<TQuadrivonAIModelInfo> ListModelInfos();
  int32_t ActiveModelContextLength();

  // ---- addresses ----
  // Trimmed, without trailing "/".
  static std::u16string NormalizeBaseUrl(std::u16string_view ABaseUrl);
  static std::u16string ChatUrl(const TQuadrivonAIConfig& AConfig);
  // Raises "AI base URL is empty" for an empty base.
  static std::u16string ModelsUrl(const TQuadrivonAIConfig& AConfig);
  static std::u16string ServerRootUrl(const TQuadrivonAIConfig& AConfig);
  static std::u16string LmStudioModelsUrl(const TQuadrivonAIConfig& AConfig);

  // ---- token budget ----
  static int32_t EstimatePromptTokens(const std::vector<TQuadrivonAIMessage>& AMessages,
                                      const std::vector<TQuadrivonAIToolDef>& ATools);

  // ---- wire formats: compact UTF-8 JSON text, members in a fixed order ----
  static std::string BuildOpenAIBody(const TQuadrivonAIConfig& AConfig,
                                     const std::vector<TQuadrivonAIMessage>& AMessages,
                                     const std::vector<TQuadrivonAIToolDef>& ATools, int32_t AMaxTokens);
  static std::string BuildAnthropicBody(const TQuadrivonAIConfig& AConfig,
                                        const std::vector<TQuadrivonAIMessage>& AMessages,
                                        const std::vector<TQuadrivonAIToolDef>& ATools, int32_t AMaxTokens);
  static std::string ToolsToOpenAIJson(const std::vector<TQuadrivonAIToolDef>& ATools);
  static std::string ToolsToAnthropicJson(const std::vector<TQuadrivonAIToolDef>& ATools);
  // The body is UTF-8 (invalid sequences read as U+FFFD). Raise EQuadrivonAIError for a body
  // that is not a JSON object (also one nested too deeply) or lacks the reply's core.
  static TQuadrivonAIChatResponse ParseOpenAIResponse(std::string_view ABody);
  static TQuadrivonAIChatResponse ParseAnthropicResponse(std::string_view ABody);
  static std::vector<std::u16string> ParseModelsList(std::string_view ABody);
  // Add entries to the cache; a body of another shape adds nothing.
  static void ParseLmStudioModelsJson(std::string_view ABody, TContextCache& ACache);
  static void ParseOpenAIModelsContextJson(std::string_view ABody, TContextCache& ACache);

  // Every echo of the key (as configured and trimmed) replaced by "***": as it stands, with any
  // character written as a JSON escape (also escaped twice), an HTML character reference or
  // percent-encoded, and the whole key in Base64. Chat masks its replies so.
  static std::u16string MaskSecret(std::u16string_view AText, std::u16string_view AKey);

 private:
  TQuadrivonAIChatResponse WithoutKey(TQuadrivonAIChatResponse AReply) const;
  TQuadrivonAIConfig FConfig;
  std::unique_ptr<TQuadrivonHttpSession> FHttp;
  std::atomic<bool> FCancel{false};
  TContextCache FContextCache;

  std::vector<std::pair<std::string, std::string>> AuthHeaders() const;
  void CheckUrlAllowed(const std::string& AUrl) const;
  THttpResponse Perform(const std::u16string& AUrl, const std::string* ABody);
  void CheckStatus(const THttpResponse& AResponse) const;
  std::string PostJson(const std::u16string& AUrl, const std::string& ABody);
  std::string GetJson(const std::u16string& AUrl);
  bool TryGetJson(const std::u16string& AUrl, std::string& ABody);
  void RefreshModelContextCache();
  int32_t GetModelContextLength(std::u16string_view AModel);
  int32_t ResolveMaxTokens(const std::vector<TQuadrivonAIMessage>& AMessages,
                           const std::vector<TQuadrivonAIToolDef>& ATools);
};

}  // namespace Quadrivon
