// The vclhost example's assistant pane in a real GTK window under a private Xvfb display, started
// without a model name against the offline chat service (mock-llm), which knows one model only
// and refuses requests for any other: a request typed into the composer and sent with Ctrl+Enter
// runs with the model the service lists, and its edits are in the workbook saved on exit.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_DEMO) && defined(QDV_MOCK_LLM)

namespace HostAssistantOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

// The service's address from its first line ("listening on URL"); empty when it did not start.
std::string ServiceUrl(const std::string& AOutFile) {
  for (int waited = 0; waited < 5000; waited += 50) {
    std::ifstream in(AOutFile);
    std::string line;
    if (std::getline(in, line) && line.rfind("listening on ", 0) == 0) return line.substr(13);
    Pause(50);
  }
  return {};
}

TEST(VclHostAssistant, WithoutAModelTheServicesListedModelIsUsed) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  // A server of its own: it ends when its last client does.
  TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const pid_t service = SpawnProgram({QDV_MOCK_LLM, "--model", "listed-model-7"}, folder / "service.txt");
  ASSERT_GT(service, 0);
  const TProgramGuard endService(service);
  const std::string url = ServiceUrl(folder / "service.txt");
  ASSERT_FALSE(url.empty());

  const std::string fixture = folder / "aifixture.xlsx", saved = folder / "saved.xlsx";
  {
    TWorkbook book;
    book.GetSheet(0)->SetName(u"S1");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host = SpawnProgram(
      {QDV_VCLHOST, fixture, "--size", "900x600", "--assistant", "--ai-url", url, "--save-on-exit", saved});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FindWindowId("aifixture", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);
  // The composer's text box: in the 360 px pane at the right, above the Send button at the foot.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(900 - 180), std::to_string(600 - 132 + 60)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"type", "--delay", "30", "make a sales table"}), 0);
  ASSERT_EQ(Xdo({"key", "ctrl+Return"}), 0);
  Pause(4000);  // the list, then two chat rounds with the tools between them

  kill(host, SIGTERM);
  ASSERT_EQ(WaitPumping(
                host, [] {}, 20000),
            0);
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, folder / "dump.txt");
  EXPECT_TRUE(lines.count("S1\tA1\ttext\tRegion\t")) << ReadText(folder / "dump.txt");
  EXPECT_TRUE(lines.count("S1\tB5\tnumber\t3580\t=SUM(B2:B4)")) << ReadText(folder / "dump.txt");
}

}  // namespace HostAssistantOutsideTestFile

#endif
