#include "Quadrivon.AI.Client.hpp"

#include <algorithm>

#include "Quadrivon.AI.HttpSession.hpp"

namespace Quadrivon {

namespace {

constexpr std::size_t ErrorQuoteLength = 800;
constexpr int32_t DefaultReplyTokens = 8192;
constexpr int32_t MinReplyTokens = 1024;
constexpr int32_t ReplyMarginTokens = 512;

bool EndsWithCi(std::u16string_view AText, std::u16string_view ASuffix) {
  return AText.size() >= ASuffix.size() && SameTextAscii(AText.substr(AText.size() - ASuffix.size()), ASuffix);
}

std::size_t FindCi(std::u16string_view AText, std::u16string_view APart) {
  return AsciiLowerCase(AText).find(AsciiLowerCase(APart));
}

bool ContainsCi(std::u16string_view AText, std::u16string_view APart) {
  return FindCi(AText, APart) != std::u16string::npos;
}

bool HasControlChar(std::u16string_view AText) {
  return std::any_of(AText.begin(), AText.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

TQuadrivonAIClient::TQuadrivonAIClient(const TQuadrivonAIConfig& AConfig)
    : FConfig(AConfig), FHttp(std::make_unique<TQuadrivonHttpSession>()) {}

TQuadrivonAIClient::~TQuadrivonAIClient() = default;

void TQuadrivonAIClient::UpdateConfig(const TQuadrivonAIConfig& AConfig) { FConfig = AConfig; }

// ---- addresses ----

std::u16string TQuadrivonAIClient::NormalizeBaseUrl(std::u16string_view ABaseUrl) {
  std::u16string_view base = TrimBlanks(ABaseUrl);
  while (!base.empty() && base.back() == u'/') base.remove_suffix(1);
  return std::u16string(base);
}

std::u16string TQuadrivonAIClient::ChatUrl(const TQuadrivonAIConfig& AConfig) {
  const std::u16string base = NormalizeBaseUrl(AConfig.BaseUrl);
  if (AConfig.Provider == aipAnthropic) {
    if (EndsWithCi(base, u"/v1")) return base + u"/messages";
    if (ContainsCi(base, u"/messages")) return base;
    return base + u"/v1/messages";
  }
  if (ContainsCi(base, u"chat/completions")) return base;
  if (EndsWithCi(base, u"/v1")) return base + u"/chat/completions";
  return base + u"/v1/chat/completions";
}

std::u16string TQuadrivonAIClient::ModelsUrl(const TQuadrivonAIConfig& AConfig) {
  const std::u16string base = NormalizeBaseUrl(AConfig.BaseUrl);
  if (base.empty()) throw EQuadrivonAIError("AI base URL is empty");
  switch (AConfig.Provider) {
    case aipOpenAICompatible:
      if (ContainsCi(base, u"/models") && !ContainsCi(base, u"chat/completions")) return base;
      break;
    case aipAnthropic:
      if (ContainsCi(base, u"/models")) return base;
      break;
    default: return base + u"/v1/models";
  }
  if (EndsWithCi(base, u"/v1")) return base + u"/models";
  return base + u"/v1/models";
}

std::u16string TQuadrivonAIClient::ServerRootUrl(const TQuadrivonAIConfig& AConfig) {
  std::u16string root = NormalizeBaseUrl(AConfig.BaseUrl);
  const std::size_t at = FindCi(root, u"/chat/completions");
  if (at != std::u16string::npos) root.resize(at);
  if (EndsWithCi(root, u"/v1")) root.resize(root.size() - 3);
  return root;
}

std::u16string TQuadrivonAIClient::LmStudioModelsUrl(const TQuadrivonAIConfig& AConfig) {
  return ServerRootUrl(AConfig) + u"/api/v1/models";
}

namespace {

// The ways a server may echo a key percent-encoded as in a query: upper- or lower-case hex, a
// space also as "+".
std::vector<std::u16string> UrlEncodedKeyForms(std::u16string_view AKey) {
  static constexpr char16_t Upper[] = u"0123456789ABCDEF";
  static constexpr char16_t Lower[] = u"0123456789abcdef";
  std::vector<std::u16string> forms;
  for (const char16_t* hex : {Upper, Lower}) {
    for (const bool plus : {false, true}) {
      std::u16string url;
      for (const char byte : Utf16ToUtf8(AKey)) {
        const auto b = static_cast<unsigned char>(byte);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
            b == '.' || b == '~')
          url += static_cast<char16_t>(b);
        else if (b == ' ' && plus) url += u'+';
        else url += std::u16string{u'%', hex[b >> 4], hex[b & 15]};
      }
      forms.push_back(std::move(url));
    }
  }
  std::erase_if(forms, [&](const std::u16string& AForm) { return AForm == AKey; });
  return forms;
}

int HexDigit(char16_t AChar) noexcept {
  if (AChar >= u'0' && AChar <= u'9') return AChar - u'0';
  if (AChar >= u'a' && AChar <= u'f') return AChar - u'a' + 10;
  if (AChar >= u'A' && AChar <= u'F') return AChar - u'A' + 10;
  return -1;
}

// The unit a JSON escape at AAt reads as, with the escape's length; length 0 where none starts.
std::pair<char16_t, std::size_t> JsonEscapeAt(std::u16string_view AText, std::size_t AAt) noexcept {
  if (AAt + 1 >= AText.size() || AText[AAt] != u'\\') return {0, 0};
  switch (AText[AAt + 1]) {
    case u'"': return {u'"', 2};
    case u'\\': return {u'\\', 2};
    case u'/': return {u'/', 2};
    case u'b': return {u'\b', 2};
    case u'f': return {u'\f', 2};
    case u'n': return {u'\n', 2};
    case u'r': return {u'\r', 2};
    case u't': return {u'\t', 2};
    case u'u': {
      if (AAt + 6 > AText.size()) return {0, 0};
      char16_t read = 0;
      for (std::size_t k = AAt + 2; k < AAt + 6; ++k) {
        const int digit = HexDigit(AText[k]);
        if (digit < 0) return {0, 0};
        read = static_cast<char16_t>(read * 16 + digit);
      }
      return {read, 6};
    }
    default: return {0, 0};
  }
}

// The end of the key where it starts at AAt in AText as written plainly or as a JSON string may
// write it: each unit as itself or as any escape that reads as it ("\\/", "\\u002f", "\\u002F",
// "\\n", ...); npos when it does not start there. The places the key may have reached are
// followed together, so a key full of backslashes costs no more than its length times six.
std::size_t JsonEchoEnd(std::u16string_view AText, std::size_t AAt, std::u16string_view AKey) {
  std::vector<std::size_t> reached{AAt}, next;
  for (const char16_t want : AKey) {
    next.clear();
    for (const std::size_t at : reached) {
      if (at >= AText.size()) continue;
      if (AText[at] == want) next.push_back(at + 1);
      if (const auto [read, length] = JsonEscapeAt(AText, at); length > 0 && read == want) next.push_back(at + length);
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) return std::u16string_view::npos;
    reached.swap(next);
  }
  return reached.back();
}

}  // namespace

std::u16string TQuadrivonAIClient::MaskSecret(std::u16string_view AText, std::u16string_view AKey) {
  std::u16string out(AText);
  const auto mask = [&out](std::u16string_view AKeyForm) {
    if (AKeyForm.empty()) return;
    for (std::size_t at = out.find(AKeyForm); at != std::u16string::npos; at = out.find(AKeyForm, at + 3))
      out.replace(at, AKeyForm.size(), u"***");
  };
  // The key as it stands or as a JSON string may escape any of its characters.
  const auto maskJson = [&out](std::u16string_view AKeyForm) {
    if (AKeyForm.empty()) return;
    std::u16string masked;
    masked.reserve(out.size());
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out[at] == AKeyForm.front() || out[at] == u'\\' ? JsonEchoEnd(out, at, AKeyForm)
                                                                             : std::u16string_view::npos;
      if (end != std::u16string_view::npos) {
        masked += u"***";
        at = end;
      } else {
        masked += out[at++];
      }
    }
    out = std::move(masked);
  };
  for (const std::u16string_view key : {AKey, TrimBlanks(AKey)}) {
    if (key.empty()) continue;
    maskJson(key);
    for (const std::u16string& form : UrlEncodedKeyForms(key)) mask(form);
  }
  return out;
}

// ---- token budget ----

int32_t TQuadrivonAIClient::EstimatePromptTokens(const std::vector<TQuadrivonAIMessage>& AMessages,
                                                 const std::vector<TQuadrivonAIToolDef>& ATools) {
  uint64_t chars = 512;
  for (const auto& m : AMessages) chars += m.Content.size() + 64;
  for (const auto& t : ATools) chars += t.Name.size() + t.Description.size() + t.ParametersJsonSchema.size() + 32;
  const uint64_t estimate = std::max<uint64_t>((chars + 2) / 3, 256);
  return estimate > 2147483647u ? 2147483647 : static_cast<int32_t>(estimate);
}

int32_t TQuadrivonAIClient::ResolveMaxTokens(const std::vector<TQuadrivonAIMessage>& AMessages,
                                             const std::vector<TQuadrivonAIToolDef>& ATools) {
  if (FConfig.MaxTokens > 0) return FConfig.MaxTokens;
  const int32_t context = GetModelContextLength(FConfig.Model);
  if (context < 1) return DefaultReplyTokens;
  const int64_t room = int64_t(context) - EstimatePromptTokens(AMessages, ATools) - ReplyMarginTokens;
  return static_cast<int32_t>(std::max<int64_t>(room, MinReplyTokens));
}

// ---- exchanges ----

std::vector<std::pair<std::string, std::string>> TQuadrivonAIClient::AuthHeaders() const {
  const bool keyed = !TrimBlanks(FConfig.ApiKey).empty();
  if (keyed && HasControlChar(FConfig.ApiKey))
    throw EQuadrivonAIError("The AI API key holds a line break or another control character; it was not sent");
  switch (FConfig.Provider) {
    case aipOpenAICompatible:
      if (keyed) return {{"Authorization", "Bearer " + Utf16ToUtf8(FConfig.ApiKey)}};
      return {};
    case aipAnthropic: return {{"x-api-key", Utf16ToUtf8(FConfig.ApiKey)}, {"anthropic-version", "2023-06-01"}};
  }
  return {};
}

void TQuadrivonAIClient::CheckUrlAllowed(const std::string& AUrl) const {
  std::string scheme, host;
  if (!SplitUrlHost(AUrl, scheme, host) || host.empty())
    throw EQuadrivonAIError("AI base URL is not an absolute http or https address");
  if (scheme == "https") return;
  if (scheme != "http") throw EQuadrivonAIError("AI base URL must use https (or http to this computer)");
  if (!TrimBlanks(FConfig.ApiKey).empty()) {
    if (!IsLoopbackHost(host))
      throw EQuadrivonAIError("An API key is sent over plain http only to this computer; use an https address");
    return;
  }
  // A literal public address is refused here; a host name is checked on every address it
  // resolves to, before a connection is opened.
  const bool literalIp =
      host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
  if (literalIp && !IsPrivateNetworkHost(host))
    throw EQuadrivonAIError("Plain http is allowed only to this computer or the local network; use an https address");
}

THttpResponse TQuadrivonAIClient::Perform(const std::u16string& AUrl, const std::string* ABody) {
  THttpRequest request;
  request.Url = Utf16ToUtf8(AUrl);
  auto auth = AuthHeaders();
  CheckUrlAllowed(request.Url);
  request.Post = ABody != nullptr;
  if (ABody) {
    request.Body = *ABody;
    request.Headers.emplace_back("Content-Type", "application/json");
  }
  request.Headers.emplace_back("Accept", "application/json");
  for (auto& header : auth) request.Headers.push_back(std::move(header));
  request.ConnectTimeoutMs = FConfig.TimeoutMs;
  request.ResponseTimeoutMs = FConfig.TimeoutMs;
  request.OverallTimeoutMs = FConfig.DeadlineMs > 0 ? FConfig.DeadlineMs : QuadrivonAIDefaultDeadlineMs;
  request.FollowRedirects = false;
  request.CancelFlag = &FCancel;
  std::string scheme, host;
  SplitUrlHost(request.Url, scheme, host);
  // The assistant's service is the host's own choice, reached through the environment's proxy
  // over https; plain http stays on this computer or the local network, never proxied.
  request.UseProxy = scheme == "https";
  if (scheme == "http") {
    if (!TrimBlanks(FConfig.ApiKey).empty())
      request.AllowAddress = [](const sockaddr* A) { return IsLoopbackAddress(A); };
    else request.AllowAddress = [](const sockaddr* A) { return IsPrivateNetworkAddress(A); };
  }
  try {
    return FHttp->Perform(request);
  } catch (const EQuadrivonHttpError& e) {
    if (e.Kind() == THttpErrorKind::Cancelled) throw EQuadrivonAIError("AI request cancelled");
    throw EQuadrivonHttpError(e.Kind(), Utf16ToUtf8(MaskSecret(Utf8ToUtf16(e.what()), FConfig.ApiKey)));
  }
}

void TQuadrivonAIClient::CheckStatus(const THttpResponse& AResponse) const {
  if (AResponse.Status >= 200 && AResponse.Status <= 299) return;
  std::u16string quote = MaskSecret(Utf8ToUtf16(AResponse.Body), FConfig.ApiKey);
  if (quote.size() > ErrorQuoteLength) quote.resize(ErrorQuoteLength);
  throw EQuadrivonAIError(u"LLM HTTP " + IntToText(AResponse.Status) + u": " + quote);
}

std::string TQuadrivonAIClient::PostJson(const std::u16string& AUrl, const std::string& ABody) {
  if (FCancel.load()) throw EQuadrivonAIError("AI request cancelled");
  THttpResponse response = Perform(AUrl, &ABody);
  if (FCancel.load()) throw EQuadrivonAIError("AI request cancelled");
  CheckStatus(response);
  return std::move(response.Body);
}

std::string TQuadrivonAIClient::GetJson(const std::u16string& AUrl) {
  THttpResponse response = Perform(AUrl, nullptr);
  CheckStatus(response);
  return std::move(response.Body);
}

bool TQuadrivonAIClient::TryGetJson(const std::u16string& AUrl, std::string& ABody) {
  try {
    ABody = GetJson(AUrl);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- operations ----

TQuadrivonAIChatResponse TQuadrivonAIClient::Chat(const std::vector<TQuadrivonAIMessage>& AMessages,
                                                  const std::vector<TQuadrivonAIToolDef>& ATools) {
  if (FCancel.load()) throw EQuadrivonAIError("AI request cancelled");
  if (TrimBlanks(FConfig.Model).empty()) throw EQuadrivonAIError("AI model is empty");
  if (NormalizeBaseUrl(FConfig.BaseUrl).empty()) throw EQuadrivonAIError("AI base URL is empty");
  if (FConfig.Provider == aipAnthropic && TrimBlanks(FConfig.ApiKey).empty())
    throw EQuadrivonAIError("Anthropic requires an API key");
  switch (FConfig.Provider) {
    case aipOpenAICompatible: {
      const std::u16string url = ChatUrl(FConfig);
      const std::string body = BuildOpenAIBody(FConfig, AMessages, ATools, ResolveMaxTokens(AMessages, ATools));
      return ParseOpenAIResponse(PostJson(url, body));
    }
    case aipAnthropic: {
      const std::u16string url = ChatUrl(FConfig);
      const std::string body = BuildAnthropicBody(FConfig, AMessages, ATools, ResolveMaxTokens(AMessages, ATools));
      return ParseAnthropicResponse(PostJson(url, body));
    }
  }
  throw EQuadrivonAIError("Unknown AI provider");
}

std::vector<std::u16string> TQuadrivonAIClient::ListModels() {
  FCancel.store(false);
  if (FConfig.Provider == aipAnthropic && TrimBlanks(FConfig.ApiKey).empty())
    throw EQuadrivonAIError("Anthropic requires an API key");
  std::vector<std::u16string> ids = ParseModelsList(GetJson(ModelsUrl(FConfig)));
  RefreshModelContextCache();
  return ids;
}

std::vector<TQuadrivonAIModelInfo> TQuadrivonAIClient::ListModelInfos() {
  std::vector<TQuadrivonAIModelInfo> infos;
  for (auto& id : ListModels()) {
    TQuadrivonAIModelInfo info;
    info.ContextLength = GetModelContextLength(id);
    info.Id = std::move(id);
    infos.push_back(std::move(info));
  }
  return infos;
}

int32_t TQuadrivonAIClient::ActiveModelContextLength() { return GetModelContextLength(FConfig.Model); }

void TQuadrivonAIClient::RefreshModelContextCache() {
  const std::u16string modelsUrl = ModelsUrl(FConfig);  // raises for an empty base
  FContextCache.clear();
  std::string body;
  if (TryGetJson(LmStudioModelsUrl(FConfig), body)) ParseLmStudioModelsJson(body, FContextCache);
  if (TryGetJson(modelsUrl, body)) ParseOpenAIModelsContextJson(body, FContextCache);
}

int32_t TQuadrivonAIClient::GetModelContextLength(std::u16string_view AModel) {
  const std::u16string key = AsciiLowerCase(TrimBlanks(AModel));
  if (key.empty()) return 0;
  if (const auto it = FContextCache.find(key); it != FContextCache.end()) return it->second;
  RefreshModelContextCache();
  if (const auto it = FContextCache.find(key); it != FContextCache.end()) return it->second;
  for (const auto& [cached, length] : FContextCache) {
    if (cached == key) return length;
    const bool keyEndsWithCached =
        key.size() >= cached.size() && key.compare(key.size() - cached.size(), cached.size(), cached) == 0;
    const bool cachedEndsWithKey =
        cached.size() >= key.size() && cached.compare(cached.size() - key.size(), key.size(), key) == 0;
    if (keyEndsWithCached || cachedEndsWithKey) return length;
  }
  return 0;
}

}  // namespace Quadrivon
