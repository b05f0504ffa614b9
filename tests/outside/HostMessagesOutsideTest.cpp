// The example hosts in real GTK windows under a private Xvfb display: a workbook named on the
// command line that leaves the reader something to say brings up a message box over the host's
// window, read back from the X server with xwd; Return closes it and the host goes on.

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "NotedDocuments.hpp"
#include "OutsideTools.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST)

namespace HostMessagesOutsideTestFile {

using namespace OutsideTest;

// Pixels darker than mid grey: the text of the box.
int DarkPixels(const TXwdImage& AImage) {
  int dark = 0;
  for (const uint32_t pixel : AImage.Pixels)
    if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 128) ++dark;
  return dark;
}

TEST(HostsGtk, WhatTheFileCouldNotHoldShowsInAMessageBox) {
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd"))
    GTEST_SKIP() << "xdotool or xwd (x11-apps) is not installed";
  TTempFolder folder;
  const std::string fixture = folder / "noted.xlsx";
  QdvTest::WriteNotedXlsx(fixture);
  for (const char* program : {QDV_VCLHOST, QDV_FMXHOST}) {
    SCOPED_TRACE(program);
    // A server of its own for each host: it ends when its last client does.
    TXvfb server;
    if (!server.Start()) GTEST_SKIP() << server.Error();
    const pid_t host = SpawnProgram({program, fixture, "--size", "640x400"});
    ASSERT_GT(host, 0);
    const TProgramGuard end(host);
    const std::string box = FindWindowId("^Quadrivon$", folder / "box.txt");
    ASSERT_FALSE(box.empty()) << "no message box showed";
    Xdo({"windowraise", box});
    Pause(300);
    const std::string shot = folder / "box.xwd";
    ASSERT_EQ(RunQuiet({"xwd", "-silent", "-id", box, "-out", shot}), 0);
    TXwdImage image;
    std::string why;
    ASSERT_TRUE(ReadXwd(shot, image, why)) << why;
    // Two lines of text, the second naming the missing part, and the OK button.
    EXPECT_GT(image.Width, 400);
    EXPECT_GT(DarkPixels(image), 400);

    ASSERT_EQ(Xdo({"windowfocus", "--sync", box}), 0);
    ASSERT_EQ(Xdo({"key", "Return"}), 0);
    Pause(500);
    EXPECT_NE(RunQuiet({"xdotool", "search", "--onlyvisible", "--name", "^Quadrivon$"}, folder / "gone.txt"), 0)
        << "the message box stayed";
    EXPECT_FALSE(FindWindowId(fixture.substr(fixture.rfind('/') + 1), folder / "main.txt").empty());
    kill(host, SIGTERM);
    EXPECT_EQ(WaitPumping(
                  host, [] {}, 20000),
              0);
  }
}

}  // namespace HostMessagesOutsideTestFile

#endif
