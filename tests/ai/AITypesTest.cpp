/*
 * Checks the value types of the AI layer: the default configuration, image parts, chat messages,
 * responses and role names. The image tests follow one path: raw bytes or a file become a part
 * with a MIME type, a file name and line-broken Base64, from which a data URL is then built.
 * Refusals are compared by their exact error text, so rewording a message breaks these tests. The
 * tests share two small helpers but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "Quadrivon.AI.Types.hpp"

using namespace Quadrivon;

namespace {

TBytes Bytes(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

// Turns a thrown EQuadrivonAIError into its text so that it can be compared directly. Other
// exception types pass through and fail the test, and an action that doesn't throw yields "(no
// error)", which matches no expected message.
std::string Message(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQuadrivonAIError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(AITypes, DefaultConfigHasNoKeyAndFixedValues) {
  const TQuadrivonAIConfig c = TQuadrivonAIConfig::Default();
  EXPECT_EQ(c.Provider, aipOpenAICompatible);
  // Only the scheme and the path ending are pinned, so the host can change without breaking this
  // test.
  EXPECT_TRUE(c.BaseUrl.starts_with(u"https://"));
  EXPECT_TRUE(c.BaseUrl.ends_with(u"/v1"));
  EXPECT_TRUE(c.ApiKey.empty());
  EXPECT_TRUE(c.Model.empty());
  EXPECT_EQ(c.MaxTokens, 0);
  EXPECT_DOUBLE_EQ(c.Temperature, 0.2);
  EXPECT_EQ(c.MaxToolRounds, 40);
  EXPECT_EQ(c.TimeoutMs, 120000);
  EXPECT_TRUE(c.ReasoningEffort.empty());
}

TEST(AITypes, GuessMimeContentFirstThenExtension) {
  struct Case {
    std::u16string Path;
    // A plain literal converts to a string only up to its first zero byte, so the RIFF rows pass
    // an explicit length to keep their embedded zeros.
    std::string Data;
    std::u16string Mime;
  } cases[] = {
      {u"photo.png", "\xFF\xD8\xFF\xE0", u"image/jpeg"},  // content wins over extension
      {u"x", std::string("\x89PNG\r\n\x1A\n", 8), u"image/png"},
      {u"x.jpg", "\x89PNG", u"image/jpeg"},  // PNG needs 8 bytes: falls to the extension
      {u"x", "GIF89a", u"image/gif"},
      {u"x", "BMxx", u"image/bmp"},
      {u"x.gif", "BM", u"image/gif"},                            // two bytes: too short for content
      {u"x", std::string("RIFF\0\0\0\0WEB", 11), u"image/png"},  // 12 bytes needed
      {u"x", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), u"image/webp"},
      {u"scan.tiff", "II*\0", u"image/png"},
      {u"A.JPEG", "", u"image/jpeg"},
      {u"dir.bmp/file", "", u"image/png"},  // a dot in a folder is no extension
      {u"a.WebP", "", u"image/webp"},
      {u"", "", u"image/png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TQuadrivonAIImagePart::GuessMime(c.Path, Bytes(c.Data)), c.Mime) << std::string(c.Data);
}

TEST(AITypes, FromBytesLimitsAndFields) {
  EXPECT_EQ(Message([] { TQuadrivonAIImagePart::FromBytes({}, u"", u""); }), "Image data is empty");
  TBytes exact(TQuadrivonAIImagePart::MaxBytes, 0x41);
  EXPECT_NO_THROW(TQuadrivonAIImagePart::FromBytes(exact, u"image/png", u""));
  // One byte over the limit is reported as 9 MB, so the size in the message is rounded up; exactly
  // MaxBytes is still accepted.
  exact.push_back(0x41);
  EXPECT_EQ(Message([&] { TQuadrivonAIImagePart::FromBytes(exact, u"", u""); }),
            "Image is too large (9 MB). Max is 8 MB.");

  // A blank MIME type counts as missing and is guessed; the leading FF D8 FF gives JPEG despite
  // the .png name.
  const auto part = TQuadrivonAIImagePart::FromBytes(Bytes("\xFF\xD8\xFFhello"), u"  ", u"a.png");
  EXPECT_EQ(part.MimeType, u"image/jpeg");
  EXPECT_EQ(part.FileName, u"a.png");
  EXPECT_EQ(part.Base64Data, u"/9j/aGVsbG8=");
  // A given type is trimmed and kept, even though the data is no GIF.
  EXPECT_EQ(TQuadrivonAIImagePart::FromBytes(Bytes("x"), u" image/gif ", u"").MimeType, u"image/gif");
}

TEST(AITypes, Base64BreaksLinesButDataUrlDoesNot) {
  const auto part = TQuadrivonAIImagePart::FromBytes(TBytes(120, 0), u"image/png", u"");
  EXPECT_EQ(part.Base64Data.substr(76, 2), u"\r\n");
  // 120 bytes encode to 120 / 3 * 4 = 160 characters; two CRLF pairs add 4, leaving a last line of
  // 8.
  EXPECT_EQ(part.Base64Data.size(), 160u + 4u);  // breaks after 76 and 152
  const std::u16string url = part.DataUrl();
  EXPECT_TRUE(url.starts_with(u"data:image/png;base64,AAAA"));
  EXPECT_EQ(url.find(u'\r'), std::u16string::npos);
  EXPECT_EQ(url.size(), std::u16string(u"data:image/png;base64,").size() + 160u);
}

TEST(AITypes, FromFileReadsNameMimeAndRefusesMissingOrHugeFiles) {
  // The process id keeps parallel test runs out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("qdv-ai-types-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "pic.PNG";
  { std::ofstream(file, std::ios::binary) << "GIF89a..."; }
  const auto part = TQuadrivonAIImagePart::FromFile(file.string());
  EXPECT_EQ(part.MimeType, u"image/gif");
  EXPECT_EQ(part.FileName, u"pic.PNG");

  const std::string missing = (dir / "none.png").string();
  EXPECT_EQ(Message([&] { TQuadrivonAIImagePart::FromFile(missing); }), "Image file not found: " + missing);

  const auto big = dir / "big.bin";
  { std::ofstream create(big, std::ios::binary); }
  // Sets the length without writing 20 MB of data; an exact multiple is reported as 20, not
  // rounded further.
  std::filesystem::resize_file(big, 20u * 1024 * 1024);
  EXPECT_EQ(Message([&] { TQuadrivonAIImagePart::FromFile(big.string()); }),
            "Image is too large (20 MB). Max is 8 MB.");
  // EXPECT failures don't leave the test, so the folder is removed even after one.
  std::filesystem::remove_all(dir);
}

TEST(AITypes, MessageConstructorsAndResponseQueries) {
  const auto tool = TQuadrivonAIMessage::ToolResult(u"c1", u"write", u"ok");
  EXPECT_EQ(tool.Role, airTool);
  EXPECT_EQ(tool.ToolCallId, u"c1");
  EXPECT_EQ(tool.ToolName, u"write");
  EXPECT_EQ(tool.Content, u"ok");
  const auto withCalls = TQuadrivonAIMessage::AssistantTools(u"", {{u"1", u"a", u"{}"}});
  EXPECT_EQ(withCalls.Role, airAssistant);
  EXPECT_EQ(withCalls.ToolCalls.size(), 1u);
  EXPECT_FALSE(TQuadrivonAIMessage::User(u"x").HasImages());
  // A default-constructed part with no data is enough for HasImages.
  EXPECT_TRUE(TQuadrivonAIMessage::UserWithImages(u"x", {TQuadrivonAIImagePart{}}).HasImages());

  TQuadrivonAIChatResponse r;
  r.Content = u"  \r\n\t";
  r.ReasoningContent = u"thinking";
  // Whitespace-only content counts as empty and reasoning text doesn't change that, whereas a
  // single tool call, even a blank one, does.
  EXPECT_TRUE(r.IsEmpty());
  r.ToolCalls.push_back({});
  EXPECT_FALSE(r.IsEmpty());
  for (const char16_t* reason : {u"length", u"LENGTH", u"max_tokens", u"Max_Tokens"}) {
    r.FinishReason = reason;
    EXPECT_TRUE(r.WasTruncated());
  }
  // "lengths" shows that the whole reason must match, not just its beginning.
  for (const char16_t* reason : {u"", u"stop", u"tool_calls", u"end_turn", u"lengths"}) {
    r.FinishReason = reason;
    EXPECT_FALSE(r.WasTruncated());
  }
}

TEST(AITypes, RoleNames) {
  EXPECT_EQ(QuadrivonAIRoleToString(airSystem), u"system");
  EXPECT_EQ(QuadrivonAIRoleToString(airUser), u"user");
  EXPECT_EQ(QuadrivonAIRoleToString(airAssistant), u"assistant");
  EXPECT_EQ(QuadrivonAIRoleToString(airTool), u"tool");
  // A value outside the four roles falls back to "user" instead of failing.
  EXPECT_EQ(QuadrivonAIRoleToString(static_cast<TQuadrivonAIRole>(9)), u"user");
}
