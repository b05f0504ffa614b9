// The assistant's picture insertion: from a file, Base64 text, a data URL and a loopback server.

#include <gtest/gtest.h>

#include "PngFixture.hpp"

#include "AIHostBook.hpp"

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "MockChatServer.hpp"
#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using QuadrivonTest::TMockChatServer;
using QuadrivonTest::TScriptedReply;

namespace {

std::string SmallPng() { return QdvTest::PngBytes(4, 3, CAIRO_FORMAT_ARGB32); }

struct TPictureBook : QdvTest::TAIHostBook {
  TPictureBook() {
    Quadrivon::TWebAccessOptions web = Book.WebAccess();
    web.AllowLoopback = true;  // the test server runs on this computer
    Book.SetWebAccess(web);
  }
};

// A file that lives as long as the test; the process id keeps parallel runs apart.
struct TTempFile {
  std::string Path;
  TTempFile(const std::string& AName, const std::string& ABytes)
      : Path("/tmp/qdv-aipic-" + std::to_string(::getpid()) + "-" + AName) {
    std::ofstream(Path, std::ios::binary) << ABytes;
  }
  ~TTempFile() { std::remove(Path.c_str()); }
};

}  // namespace

TEST(AIPictureActions, FromFileAndBase64) {
  TPictureBook b;
  const std::string png = SmallPng();
  TTempFile file("logo.PNG", png);
  TTempFile text("notes.png", "not a picture at all");
  const std::u16string path = Utf8ToUtf16(file.Path);
  EXPECT_EQ(b.Host.InsertPicture(path, u"C3", 40, 30),
            u"Inserted picture (" + path.substr(path.rfind(u'/') + 1) + u") at C3");
  ASSERT_EQ(b.Sheet->Drawings().Count(), 1);
  EXPECT_EQ(b.Host.InsertPicture(u"/no/such/file.png", u"A1", 0, 0), u"Error: file not found: /no/such/file.png");
  EXPECT_EQ(b.Host.InsertPicture(u"/dev/zero", u"A1", 0, 0), u"Error: file not found: /dev/zero");
  EXPECT_EQ(b.Host.InsertPicture(Utf8ToUtf16(text.Path), u"A1", 0, 0),
            u"Error: not a picture: " + Utf8ToUtf16(text.Path));

  const std::u16string b64 = Utf8ToUtf16(BytesToBase64(TBytes(png.begin(), png.end())));
  EXPECT_EQ(b.Host.InsertPictureEx(u"base64", b64, u"zz", 0, 0), u"Inserted picture (base64) at A1");
  EXPECT_EQ(b.Host.InsertPictureEx(u"data", u"data:image/png;base64," + b64, u"B2", 0, 0),
            u"Inserted picture (base64) at B2");
  EXPECT_EQ(b.Host.InsertPictureEx(u"base64", u"@@not base64@@", u"B2", 0, 0).rfind(u"Error: invalid base64: ", 0), 0u);
  EXPECT_EQ(b.Sheet->Drawings().Count(), 3);
  // One undo step each.
  b.Host.UndoEdit();
  EXPECT_EQ(b.Sheet->Drawings().Count(), 2);

  b.Host.ProtectSheet(true);
  EXPECT_EQ(b.Host.InsertPicture(path, u"C3", 40, 30), u"Error: inserting is not allowed");
}

TEST(AIPictureActions, FromTheWebWithItsSafetyChecks) {
  TPictureBook b;
  TMockChatServer server;
  const std::string png = SmallPng();
  TScriptedReply ok;
  ok.Body = png;
  ok.ContentType = "image/png";
  server.Route("/ok.png", ok);
  TScriptedReply missing;
  missing.Status = 404;
  missing.Body = "nope";
  server.Route("/missing.png", missing);
  TScriptedReply empty;
  empty.ContentType = "image/png";
  server.Route("/empty.png", empty);
  TScriptedReply toFile;
  toFile.Status = 302;
  toFile.Headers = {{"Location", "file:///etc/passwd"}};
  server.Route("/redirect.png", toFile);
  TScriptedReply huge;
  huge.ContentType = "image/png";
  huge.Body = png + std::string(9u * 1024u * 1024u, 'x');
  server.Route("/huge.png", huge);
  TScriptedReply html;
  html.ContentType = "image/png";
  html.Body = "<html><body>hello</body></html>";
  server.Route("/page.png", html);
  const std::string before = b.Dump();

  EXPECT_EQ(b.Host.InsertPictureEx(u"url", Utf8ToUtf16(server.Url("/missing.png")), u"A1", 0, 0),
            u"Error: HTTP 404 fetching image");
  for (const char* path : {"/empty.png", "/page.png", "/redirect.png", "/huge.png"}) {
    const std::u16string answer = b.Host.InsertPictureEx(u"url", Utf8ToUtf16(server.Url(path)), u"A1", 0, 0);
    EXPECT_EQ(answer.rfind(u"Error: ", 0), 0u) << path << " " << Utf16ToUtf8(answer);
  }
  EXPECT_EQ(b.Host.InsertPictureEx(u"url", u"file:///etc/hostname", u"A1", 0, 0),
            u"Error: only http and https addresses are allowed");
  EXPECT_EQ(b.Host.InsertPictureEx(u"url", u"  ", u"A1", 0, 0), u"Error: url required");
  EXPECT_EQ(b.Dump(), before);

  const std::u16string url = Utf8ToUtf16(server.Url("/ok.png"));
  EXPECT_EQ(b.Host.InsertPictureEx(u"url", url, u"D4", 64, 48), u"Inserted picture (" + url + u") at D4");
  ASSERT_EQ(b.Sheet->Drawings().Count(), 1);
  const TSheetDrawing& picture = *b.Sheet->Drawings().GetItem(0);
  EXPECT_EQ(picture.ImageBytes(), TBytes(png.begin(), png.end()));
  EXPECT_EQ(picture.Anchor.ExtCxEmu, 64 * 9525);  // 9525 EMU a pixel
  EXPECT_EQ(picture.Anchor.ExtCyEmu, 48 * 9525);

  // Without the workbook's permission the loopback address is refused before any request.
  TPictureBook strict;
  TWebAccessOptions web = strict.Book.WebAccess();
  web.AllowLoopback = false;
  strict.Book.SetWebAccess(web);
  const std::size_t requests = server.RequestCount();
  EXPECT_EQ(strict.Host.InsertPictureEx(u"url", url, u"A1", 0, 0).rfind(u"Error: ", 0), 0u);
  EXPECT_EQ(server.RequestCount(), requests);
}
