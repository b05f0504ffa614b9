/*
 * Builds the values the assistant passes around: a default configuration, image attachments and
 * conversation messages, plus small checks on a reply. An image on disk goes through FromFile,
 * which checks and reads it, then through FromBytes, which checks the size again and encodes it;
 * DataUrl later turns the stored Base64 into a URL. The message factories set a role and the
 * fields that go with it, leaving the rest at their defaults. Missing, empty or oversized images
 * raise EQuadrivonAIError, while a file that exists but cannot be read raises EInOutError.
 */
#include "Quadrivon.AI.Types.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Json.hpp"

namespace Quadrivon {

namespace {

bool StartsWithBytes(const TBytes& ABytes, std::string_view APrefix, std::size_t AOffset = 0) {
  // The length test comes first, so the loop cannot read past the end of a short buffer.
  if (ABytes.size() < AOffset + APrefix.size()) return false;
  // The prefix character is cast to uint8_t because char may be signed: 0xFF would then compare as
  // -1 and never equal the byte 255.
  for (std::size_t i = 0; i < APrefix.size(); ++i)
    if (ABytes[AOffset + i] != static_cast<uint8_t>(APrefix[i])) return false;
  return true;
}

// Keeps the dot in the result. A dot before the last separator belongs to a folder, so
// "pics.old/photo" gives empty text.
std::u16string ExtensionLower(std::u16string_view APath) {
  const std::size_t dot = APath.find_last_of(u'.');
  const std::size_t sep = APath.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (sep != std::u16string_view::npos && sep > dot)) return {};
  return AsciiLowerCase(APath.substr(dot));
}

std::u16string FileNamePart(std::u16string_view APath) {
  const std::size_t sep = APath.find_last_of(u"/\\");
  return std::u16string(sep == std::u16string_view::npos ? APath : APath.substr(sep + 1));
}

// Rounds up to whole megabytes, so a refused size never prints as the limit itself: 8388609 bytes
// is one over 8 MB and is reported as 9 MB.
[[noreturn]] void RaiseTooLarge(uint64_t ASize) {
  const uint64_t mb = (ASize + 1048575) / 1048576;
  throw EQuadrivonAIError("Image is too large (" + std::to_string(mb) + " MB). Max is " +
                          std::to_string(TQuadrivonAIImagePart::MaxBytes / 1048576) + " MB.");
}

}  // namespace

// The base class stores narrow text, so what() returns the message as UTF-8.
EQuadrivonAIError::EQuadrivonAIError(std::u16string_view AMessage) : std::runtime_error(Utf16ToUtf8(AMessage)) {}

// DeadlineMs is left at 0, which stands for QuadrivonAIDefaultDeadlineMs, so the whole exchange is
// still bounded.
TQuadrivonAIConfig TQuadrivonAIConfig::Default() {
  TQuadrivonAIConfig c;
  c.Provider = aipOpenAICompatible;
  c.BaseUrl = u"https://api.openai.com/v1";
  c.MaxTokens = 0;
  c.Temperature = 0.2;
  c.MaxToolRounds = 40;
  c.TimeoutMs = 120000;
  return c;
}

std::u16string TQuadrivonAIImagePart::GuessMime(std::u16string_view APath, const TBytes& ABytes) {
  // Content wins over the extension: a PNG named "a.jpg" gives "image/png". Data under 3 bytes is
  // judged by its extension alone.
  if (ABytes.size() >= 3) {
    if (StartsWithBytes(ABytes, "\xFF\xD8\xFF")) return u"image/jpeg";
    if (ABytes.size() >= 8 && StartsWithBytes(ABytes, "\x89PNG")) return u"image/png";
    if (StartsWithBytes(ABytes, "GIF")) return u"image/gif";
    if (StartsWithBytes(ABytes, "BM")) return u"image/bmp";
    // RIFF is a container shared with other formats, so the form name at offset 8 has to be WEBP
    // as well.
    if (ABytes.size() >= 12 && StartsWithBytes(ABytes, "RIFF") && StartsWithBytes(ABytes, "WEBP", 8))
      return u"image/webp";
  }
  const std::u16string ext = ExtensionLower(APath);
  if (ext == u".jpg" || ext == u".jpeg") return u"image/jpeg";
  if (ext == u".gif") return u"image/gif";
  if (ext == u".bmp") return u"image/bmp";
  if (ext == u".webp") return u"image/webp";
  return u"image/png";
}

TQuadrivonAIImagePart TQuadrivonAIImagePart::FromBytes(const TBytes& ABytes, std::u16string_view AMimeType,
                                                       std::u16string_view AFileName) {
  if (ABytes.empty()) throw EQuadrivonAIError("Image data is empty");
  if (ABytes.size() > MaxBytes) RaiseTooLarge(ABytes.size());
  TQuadrivonAIImagePart part;
  part.MimeType = std::u16string(TrimBlanks(AMimeType));
  // Guesses only when the caller gave no type; a given type is kept without comparing it to the
  // bytes.
  if (part.MimeType.empty()) part.MimeType = GuessMime(AFileName, ABytes);
  part.Base64Data = Widen(BytesToBase64(ABytes));
  part.FileName = std::u16string(AFileName);
  return part;
}

TQuadrivonAIImagePart TQuadrivonAIImagePart::FromFile(const std::string& APath) {
  namespace fs = std::filesystem;
  // The char8_t cast makes the path read the bytes as UTF-8; plain char would be taken in the
  // platform's own narrow encoding, which on Windows need not be UTF-8.
  const fs::path path(reinterpret_cast<const char8_t*>(APath.c_str()));
  std::error_code ec;
  // The error_code overload does not throw on a file system error; a folder also ends up here as
  // not found.
  if (APath.empty() || !fs::is_regular_file(path, ec)) throw EQuadrivonAIError("Image file not found: " + APath);
  // Refuse a huge file before reading it rather than after.
  const uintmax_t size = fs::file_size(path, ec);
  // Must precede the size test: a failed file_size returns the largest uintmax_t, which would look
  // like a huge image.
  if (ec) throw EInOutError("Cannot read image file: " + APath);
  if (size > MaxBytes) RaiseTooLarge(size);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError("Cannot open image file: " + APath);
  TBytes bytes(static_cast<std::size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // Also catches a file that shrank after its size was taken, since a short read sets the fail
  // state.
  if (!in) throw EInOutError("Cannot read image file: " + APath);
  const std::u16string wide = Utf8ToUtf16(APath);
  // An empty file gets this far and is refused by FromBytes.
  return FromBytes(bytes, GuessMime(wide, bytes), FileNamePart(wide));
}

std::u16string TQuadrivonAIImagePart::DataUrl() const {
  std::u16string out = u"data:" + MimeType + u";base64,";
  out.reserve(out.size() + Base64Data.size());
  // Only the copy loses its line breaks; Base64Data keeps them, so the reserved length is slightly
  // more than needed.
  for (char16_t c : Base64Data)
    if (c != u'\r' && c != u'\n') out.push_back(c);
  return out;
}

TQuadrivonAIMessage TQuadrivonAIMessage::System(std::u16string_view AText) {
  TQuadrivonAIMessage m;
  m.Role = airSystem;
  m.Content = std::u16string(AText);
  return m;
}

TQuadrivonAIMessage TQuadrivonAIMessage::User(std::u16string_view AText) {
  TQuadrivonAIMessage m;
  m.Role = airUser;
  m.Content = std::u16string(AText);
  return m;
}

TQuadrivonAIMessage TQuadrivonAIMessage::UserWithImages(std::u16string_view AText,
                                                        const std::vector<TQuadrivonAIImagePart>& AImages) {
  TQuadrivonAIMessage m = User(AText);
  m.Images = AImages;
  return m;
}

TQuadrivonAIMessage TQuadrivonAIMessage::Assistant(std::u16string_view AText) {
  TQuadrivonAIMessage m;
  m.Role = airAssistant;
  m.Content = std::u16string(AText);
  return m;
}

TQuadrivonAIMessage TQuadrivonAIMessage::AssistantTools(std::u16string_view AText,
                                                        const std::vector<TQuadrivonAIToolCall>& ACalls) {
  // Starts from Assistant, so any text the model sent along with its calls stays in the same
  // message.
  TQuadrivonAIMessage m = Assistant(AText);
  m.ToolCalls = ACalls;
  return m;
}

TQuadrivonAIMessage TQuadrivonAIMessage::ToolResult(std::u16string_view AToolCallId, std::u16string_view AToolName,
                                                    std::u16string_view AContent) {
  TQuadrivonAIMessage m;
  m.Role = airTool;
  m.ToolCallId = std::u16string(AToolCallId);
  m.ToolName = std::u16string(AToolName);
  m.Content = std::u16string(AContent);
  return m;
}

bool TQuadrivonAIChatResponse::IsEmpty() const noexcept { return ToolCalls.empty() && TrimBlanks(Content).empty(); }

bool TQuadrivonAIChatResponse::WasTruncated() const noexcept {
  return SameTextAscii(FinishReason, u"length") || SameTextAscii(FinishReason, u"max_tokens");
}

std::u16string QuadrivonAIRoleToString(TQuadrivonAIRole ARole) {
  switch (ARole) {
    case airSystem: return u"system";
    case airUser: return u"user";
    case airAssistant: return u"assistant";
    case airTool: return u"tool";
  }
  // Reached only by a value outside the four enumerators, which the uint8_t base type allows.
  return u"user";
}

}  // namespace Quadrivon
