#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Files.hpp"

using namespace Quadrivon;
namespace fs = std::filesystem;

namespace {

class SafeSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdv_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    Target = (Dir / "book.csv").string();
  }
  void TearDown() override { fs::remove_all(Dir); }

  static std::string ReadAll(const std::string& AName) {
    std::ifstream in(AName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteText(const std::string& AName, const std::string& AText) {
    SaveToFileViaTemp(AName, [&](std::ostream& AOut) { AOut << AText; });
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Dir;
  std::string Target;
};

TEST_F(SafeSaving, NewTargetLeavesOnlyTheTarget) {
  WriteText(Target, "a,b\n");
  EXPECT_EQ(ReadAll(Target), "a,b\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"book.csv"});
}

TEST_F(SafeSaving, ReplacesExistingTargetAndKeepsItsPermissions) {
  WriteText(Target, "old");
  ::chmod(Target.c_str(), 0640);
  WriteText(Target, "new contents");
  EXPECT_EQ(ReadAll(Target), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(Target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"book.csv"});
}

TEST_F(SafeSaving, FailingWriterLeavesTargetUntouched) {
  WriteText(Target, "previous");
  EXPECT_THROW(SaveToFileViaTemp(Target,
                                 [](std::ostream& AOut) {
                                   AOut << "partial";
                                   throw std::runtime_error("writer failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(ReadAll(Target), "previous");
  EXPECT_EQ(Entries(), std::vector<std::string>{"book.csv"});
}

TEST_F(SafeSaving, StaleTemporaryFileIsReplaced) {
  { std::ofstream(SaveTempFileName(Target)) << "stale junk from a crash"; }
  WriteText(Target, "fresh");
  EXPECT_EQ(ReadAll(Target), "fresh");
  EXPECT_FALSE(fs::exists(SaveTempFileName(Target)));
}

TEST_F(SafeSaving, TargetThatCannotBeReplacedKeepsNewContentsInTemp) {
  // A directory in the target's place cannot be renamed over: the save reports where the
  // new contents went.
  fs::create_directory(Target);
  fs::create_directory(Dir / "book.csv" / "inside");
  try {
    WriteText(Target, "the new contents");
    FAIL() << "expected an exception";
  } catch (const EInOutError& e) {
    std::string temp = SaveTempFileName(Target);
    EXPECT_EQ(std::string(e.what()), "Cannot save to \"" + Target +
                                         "\" because it is open in another program.\r\nYour changes were saved to:\r\n" +
                                         temp);
    EXPECT_EQ(ReadAll(temp), "the new contents");
  }
}

TEST_F(SafeSaving, MissingFolderRaisesAClearError) {
  std::string target = (Dir / "no-such-folder" / "x.csv").string();
  try {
    WriteText(target, "x");
    FAIL() << "expected an exception";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos);
  }
}

// A child saves over an existing file and is killed at a random moment; the target must be
// the old or the new contents, never anything else.
TEST_F(SafeSaving, KilledSaveLeavesOldOrNewFile) {
  const std::string oldText(300000, 'o');
  const std::string newText(300000, 'n');
  std::mt19937 rng(12345);
  int sawNew = 0;
  for (int run = 0; run < 40; ++run) {
    WriteText(Target, oldText);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        SaveToFileViaTemp(Target, [&](std::ostream& AOut) {
          for (std::size_t i = 0; i < newText.size(); i += 4096) AOut.write(newText.data() + i, static_cast<std::streamsize>(std::min<std::size_t>(4096, newText.size() - i)));
        });
      }
    }
    ::usleep(static_cast<useconds_t>(rng() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string now = ReadAll(Target);
    ASSERT_TRUE(now == oldText || now == newText)
        << "run " << run << ": target has " << now.size() << " bytes";
    if (now == newText) ++sawNew;
  }
  std::printf("killed saves: %d of 40 runs had finished a save\n", sawNew);
}

TEST(SharedReading, MissingFileRaisesFileNotFound) {
  std::unique_ptr<std::istream> s;
  bool isCopy = true;
  try {
    OpenSharedReadStream("/tmp/definitely/not/here.csv", s, isCopy);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File not found: /tmp/definitely/not/here.csv");
  }
  EXPECT_FALSE(isCopy);
  EXPECT_EQ(s, nullptr);
}

TEST_F(SafeSaving, SharedReadReadsTheFileItself) {
  WriteText(Target, "1,2,3");
  std::unique_ptr<std::istream> s;
  bool isCopy = true;
  EXPECT_TRUE(OpenSharedReadStream(Target, s, isCopy));
  EXPECT_FALSE(isCopy);
  std::string text;
  std::getline(*s, text);
  EXPECT_EQ(text, "1,2,3");
}

}  // namespace
