#pragma once
// Plain data of the AI assistant: the configuration an application fills in, conversation
// messages, tool calls and tool definitions, a parsed chat reply, model information, image
// attachments, the agent's six event types and the assistant's exception class.
// Everything here is copied by value and holds no state.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TQuadrivonAIProvider : uint8_t { aipOpenAICompatible = 0, aipAnthropic = 1 };
enum TQuadrivonAIRole : uint8_t { airSystem = 0, airUser = 1, airAssistant = 2, airTool = 3 };

// Raised by the client, the agent and the image functions; carries only its message, which
// never holds an API key.
class EQuadrivonAIError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  explicit EQuadrivonAIError(std::u16string_view AMessage);
};

inline constexpr int32_t QuadrivonAIDefaultDeadlineMs = 600000;

struct TQuadrivonAIConfig {
  TQuadrivonAIProvider Provider = aipOpenAICompatible;
  std::u16string BaseUrl;
  std::u16string ApiKey;  // never logged; there is no built-in key
  std::u16string Model;
  int32_t MaxTokens = 0;  // 0 or less: the client works the reply limit out
  double Temperature = 0.0;
  int32_t MaxToolRounds = 0;  // below 1 counts as 1
  int32_t TimeoutMs = 0;      // connection and response time-out
  // Longest whole exchange, however the bytes trickle in; 0 or less takes
  // QuadrivonAIDefaultDeadlineMs. A request past it ends with an error.
  int32_t DeadlineMs = 0;
  std::u16string ReasoningEffort;

  // The public OpenAI-compatible service over https, temperature 0.2, 40 rounds, 120 s.
  // Model and ApiKey stay empty.
  static TQuadrivonAIConfig Default();
};

struct TQuadrivonAIToolCall {
  std::u16string Id;
  std::u16string Name;
  std::u16string ArgumentsJson;  // a JSON object's text; "{}" when the service gave none
};

struct TQuadrivonAIToolDef {
  std::u16string Name;
  std::u16string Description;
  std::u16string ParametersJsonSchema;
};

using TBytes = std::vector<uint8_t>;

struct TQuadrivonAIImagePart {
  static constexpr std::size_t MaxBytes = 8388608;  // 8 MiB, inclusive

  std::u16string MimeType;
  std::u16string Base64Data;  // MIME form: CR LF after every 76 characters
  std::u16string FileName;    // without folder; may be empty

  // By content (JPEG, PNG, GIF, BMP, WEBP signatures), then by the extension of APath;
  // "image/png" when neither tells.
  static std::u16string GuessMime(std::u16string_view APath, const TBytes& ABytes);
  // Raises EQuadrivonAIError for no bytes or more than MaxBytes.
  static TQuadrivonAIImagePart FromBytes(const TBytes& ABytes, std::u16string_view AMimeType,
                                         std::u16string_view AFileName);
  // APath is a UTF-8 file name. Raises "Image file not found: ..." when it does not exist
  // and refuses files above MaxBytes before reading them.
  static TQuadrivonAIImagePart FromFile(const std::string& APath);
  // "data:<mime>;base64,<data>" with the Base64 unbroken (line breaks are not allowed in a URL).
  std::u16string DataUrl() const;
};

struct TQuadrivonAIMessage {
  TQuadrivonAIRole Role = airSystem;
  std::u16string Content;
  std::u16string ToolCallId;                    // airTool: the call answered
  std::u16string ToolName;                      // airTool: the tool's name
  std::vector<TQuadrivonAIToolCall> ToolCalls;  // airAssistant
  std::vector<TQuadrivonAIImagePart> Images;    // airUser attachments

  static TQuadrivonAIMessage System(std::u16string_view AText);
  static TQuadrivonAIMessage User(std::u16string_view AText);
  static TQuadrivonAIMessage UserWithImages(std::u16string_view AText,
                                            const std::vector<TQuadrivonAIImagePart>& AImages);
  static TQuadrivonAIMessage Assistant(std::u16string_view AText);
  static TQuadrivonAIMessage AssistantTools(std::u16string_view AText, const std::vector<TQuadrivonAIToolCall>& ACalls);
  static TQuadrivonAIMessage ToolResult(std::u16string_view AToolCallId, std::u16string_view AToolName,
                                        std::u16string_view AContent);

  bool HasImages() const noexcept { return !Images.empty(); }
};

struct TQuadrivonAIChatResponse {
  std::u16string Content;
  std::u16string ReasoningContent;
  std::vector<TQuadrivonAIToolCall> ToolCalls;
  std::u16string FinishReason;  // as the service sent it; empty when absent
  std::u16string RawJson;       // the whole response body

  bool HasToolCalls() const noexcept { return !ToolCalls.empty(); }
  // No tool calls and only blanks in Content; reasoning text does not count.
  bool IsEmpty() const noexcept;
  // "length" (OpenAI-compatible) or "max_tokens" (Anthropic), in any letter case.
  bool WasTruncated() const noexcept;
};

struct TQuadrivonAIModelInfo {
  std::u16string Id;
  int32_t ContextLength = 0;  // 0 when no list reports one
};

// True when the JSON text nests arrays and objects at most AMax deep (strings skipped); checked
// before parsing, so that neither the parser nor writing a value back can exhaust the stack.
bool QuadrivonAIJsonNestingWithin(std::string_view AText, int AMax) noexcept;

// "system", "user", "assistant", "tool"; any other value gives "user".
std::u16string QuadrivonAIRoleToString(TQuadrivonAIRole ARole);

// ---- events of the agent (the sender is the agent) ----
using TQuadrivonAIStatusEvent =
    std::function<void(TObject* Sender, int32_t APercent, const std::u16string& AStatus, bool AIndeterminate)>;
using TQuadrivonAIMessageEvent =
    std::function<void(TObject* Sender, TQuadrivonAIRole ARole, const std::u16string& AText)>;
using TQuadrivonAIToolStartEvent = std::function<void(TObject* Sender, TQuadrivonAIToolCall& ACall)>;
using TQuadrivonAIToolCallEvent =
    std::function<void(TObject* Sender, TQuadrivonAIToolCall& ACall, const std::u16string& AResult)>;
// True lets the tool run.
using TQuadrivonAIConfirmToolEvent =
    std::function<bool(TObject* Sender, const std::u16string& AToolName, const std::u16string& AArgumentsJson)>;
using TQuadrivonAIFinishedEvent =
    std::function<void(TObject* Sender, const std::u16string& AFinalText, const std::u16string& AError)>;

}  // namespace Quadrivon
