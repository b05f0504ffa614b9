/*
 * Checks that saving through a temporary file leaves either the complete old or the complete new
 * contents in the target, and that opening a file for shared reading reports its result correctly.
 * Each SafeSaving test works in its own temporary folder, writes with SaveToFileViaTemp and then
 * compares the target's contents and often the folder's entries, so a leftover temporary file
 * shows up as an extra name. Child processes are used where a test needs an ended process, a file
 * size limit, competing processes or a kill in the middle of a save. Such children leave through
 * _exit or a signal, so they do not run the rest of the test program.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Files.hpp"

using namespace Quadrivon;
namespace fs = std::filesystem;

namespace {

class SafeSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, because mkdtemp replaces the X characters in place with the name
    // it created.
    char pattern[] = "/tmp/qdv_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    Target = (Dir / "book.csv").string();
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Binary mode compares the exact bytes. A missing file reads as empty text, so a comparison with
  // non-empty contents still fails.
  static std::string ReadAll(const std::string& AName) {
    std::ifstream in(AName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteText(const std::string& AName, const std::string& AText) {
    SaveToFileViaTemp(AName, [&](std::ostream& AOut) { AOut << AText; });
  }
  // Directory iteration has no defined order; sorting lets the result be compared with a fixed
  // list.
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
  // The second save has to carry mode 0640 over to the new file, since a newly created temporary
  // file would otherwise bring its own permissions.
  WriteText(Target, "new contents");
  EXPECT_EQ(ReadAll(Target), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(Target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"book.csv"});
}

TEST_F(SafeSaving, FailingWriterLeavesTargetUntouched) {
  WriteText(Target, "previous");
  // The writer fails after it has already produced output. Its exception must reach the caller
  // unchanged, the partial text must not reach the target, and the temporary file must be gone.
  EXPECT_THROW(SaveToFileViaTemp(Target,
                                 [](std::ostream& AOut) {
                                   AOut << "partial";
                                   throw std::runtime_error("writer failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(ReadAll(Target), "previous");
  EXPECT_EQ(Entries(), std::vector<std::string>{"book.csv"});
}

TEST_F(SafeSaving, OnlyTemporaryFilesOfEndedSavesAreRemoved) {
  // While a save writes, its own temporary file is the one beside the target; its name gives
  // this machine's part of the names.
  std::vector<std::string> during;
  // The writer callback runs while the temporary file exists, which makes it the place to observe
  // the file's name.
  SaveToFileViaTemp(Target, [&](std::ostream& AOut) {
    during = SaveTempFilesOf(Target);
    AOut << "first";
  });
  ASSERT_EQ(during.size(), 1u);
  const std::string own = fs::path(during[0]).filename().string();  // book.csv.<host>-<pid>-<hex>.quadrivon.tmp
  // The host part is the eight characters after the target's name. In the next check, the last 30
  // characters are 16 hex digits plus the 14 of ".quadrivon.tmp".
  const std::string host = own.substr(std::string("book.csv.").size(), 8);
  EXPECT_EQ(own, "book.csv." + host + "-" + std::to_string(::getpid()) + "-" + own.substr(own.size() - 30, 16) +
                     ".quadrivon.tmp");
  EXPECT_TRUE(SaveTempFilesOf(Target).empty());

  // A save whose process has ended left its file; a running one (this process) still writes; a
  // file of another machine cannot be judged from here.
  pid_t ended = ::fork();
  // The child exits at once and waitpid collects it. Until it is collected, its process id would
  // still exist and the file made for it below could pass for that of a running save.
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // Picks a host part that is certain to differ from this machine's, even if that one happens to
  // be all zeros.
  const std::string other = host == "00000000" ? "00000001" : "00000000";
  const std::string stale = Target + "." + host + "-" + std::to_string(ended) + "-00000000000000ab.quadrivon.tmp";
  const std::string running =
      Target + "." + host + "-" + std::to_string(::getpid()) + "-00000000000000cd.quadrivon.tmp";
  const std::string elsewhere = Target + "." + other + "-" + std::to_string(ended) + "-00000000000000ef.quadrivon.tmp";
  // Shares the target's prefix and the ending but lacks the host, process and hex parts, so it
  // must neither be listed nor deleted.
  const std::string foreign = Target + ".backup.quadrivon.tmp";
  for (const std::string& name : {stale, running, elsewhere, foreign}) std::ofstream(name) << "junk";
  std::vector<std::string> expected{stale, running, elsewhere};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SaveTempFilesOf(Target), expected);
  // An ordinary save does the clearing up: of the four files, just the one with this host and an
  // ended process may disappear.
  WriteText(Target, "fresh");
  EXPECT_EQ(ReadAll(Target), "fresh");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::exists(foreign));
}

// Targets a save must refuse: the message names the file and the cause on one line, the target
// stays as it was and no temporary file is left. A read-only file is refused even though its
// folder would let it be replaced (and even for the superuser).
TEST_F(SafeSaving, RefusedTargetsGiveTheCauseAndLeaveNoTemporaryFile) {
  struct TCase {
    const char* Name;
    // Runs inside the loop, right before the case is tried, since each case needs its own state in
    // the folder.
    std::function<std::string()> Prepare;  // returns the target
    std::string Cause;
  };
  const std::vector<TCase> cases = {
      {"read-only",
       [&] {
         WriteText(Target, "kept");
         ::chmod(Target.c_str(), 0444);
         return Target;
       },
       " because it is read-only."},
      {"folder",
       [&] {
         // The folder gets an entry of its own, so it is not an empty one that a rename could
         // replace.
         fs::create_directory(Target);
         fs::create_directory(Dir / "book.csv" / "inside");
         return Target;
       },
       " because it is a folder."},
      {"missing folder", [&] { return (Dir / "no-such-folder" / "x.csv").string(); },
       " because its folder does not exist."},
      {"link loop",
       [&] {
         // Each link points to the other, so following them never arrives at a file.
         fs::create_symlink("loop-b", Dir / "loop-a");
         fs::create_symlink("loop-a", Dir / "loop-b");
         return (Dir / "loop-a").string();
       },
       " because its links form a loop."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string target = c.Prepare();
    // Taken after Prepare, so the comparison shows what the refused save itself added or removed.
    const std::vector<std::string> before = Entries();
    try {
      WriteText(target, "the new contents");
      ADD_FAILURE() << "saved";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot save to \"" + target + "\"" + c.Cause);
    }
    EXPECT_EQ(Entries(), before);
    std::error_code ec;
    // Applies to the read-only case, the one whose target is a regular file. The error code
    // overload is needed because asking about the link loop would otherwise throw.
    if (fs::is_regular_file(target, ec)) {
      EXPECT_EQ(ReadAll(target), "kept");
    }
    // Empties the folder for the next case. The read-only file can be deleted because that depends
    // on the folder's permissions and not on the file's.
    fs::remove_all(Dir);
    fs::create_directory(Dir);
  }
}

TEST_F(SafeSaving, FailedWriteRemovesTheTemporaryFileAndNamesTheCause) {
  WriteText(Target, "previous");
  // The child's file size limit stands in for a disk that fills up during the write.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Exceeding the limit normally ends the process with SIGXFSZ. With the signal ignored, the write
  // returns an error instead and the save can clean up and report it. Setting the limit in the
  // child keeps it away from the remaining tests.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 1000 bytes is far below the 300000 written, so the save fails partway through.
    struct rlimit limit {
      1000, 1000
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code carries the outcome to the parent: 7 for the expected message, 8 for a
    // different one, 9 if the save succeeded.
    try {
      WriteText(Target, std::string(300000, 'x'));
    } catch (const EInOutError& e) {
      ::_exit(std::string(e.what()) == "Cannot save to \"" + Target + "\" because the file is too large for the disk."
                  ? 7
                  : 8);
    }
    ::_exit(9);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked before the exit code is read, which has a meaning only if the child was not ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(ReadAll(Target), "previous");
  EXPECT_EQ(Entries(), std::vector<std::string>{"book.csv"});
}

TEST_F(SafeSaving, LinksAreFollowedAndKept) {
  fs::create_directory(Dir / "real");
  const fs::path file = Dir / "real" / "data.csv";
  std::ofstream(file) << "old";
  // The link's text is relative to the folder holding the link, not to the current directory, so
  // the save has to resolve it from there.
  fs::create_symlink("real/data.csv", Dir / "link.csv");
  const std::string link = (Dir / "link.csv").string();
  WriteText(link, "through the link");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(file.string()), "through the link");
  // Lists just the outer folder: no temporary file may be left beside the link, and the link must
  // not have been replaced by a second file.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.csv", "real"}));
  // A link to a file that does not exist yet creates that file.
  fs::create_symlink("real/new.csv", Dir / "dangling.csv");
  WriteText((Dir / "dangling.csv").string(), "created");
  EXPECT_TRUE(fs::is_symlink(Dir / "dangling.csv"));
  EXPECT_EQ(ReadAll((Dir / "real" / "new.csv").string()), "created");
}

// Two saves of different contents to one target at once, many times, from two threads (two
// controls on one file) and from two processes: every save reports success, and the target is
// always one of the two complete files.
TEST_F(SafeSaving, ConcurrentSavesToOneTargetLeaveOneCompleteFile) {
  // Different letters and different lengths make a mixture recognisable, including a shorter text
  // written over the start of a longer one.
  const std::string first(200000, 'a');
  const std::string second(150000, 'b');
  auto save = [&](const std::string& AText) {
    SaveToFileViaTemp(Target, [&](std::ostream& AOut) {
      // Writing in pieces of 8192 bytes and yielding after each gives the two saves many chances
      // to interleave. The last piece is cut to what is left.
      for (std::size_t i = 0; i < AText.size(); i += 8192) {
        AOut.write(AText.data() + i, static_cast<std::streamsize>(std::min<std::size_t>(8192, AText.size() - i)));
        std::this_thread::yield();
      }
    });
  };
  int sawFirst = 0, sawSecond = 0;
  for (int run = 0; run < 150; ++run) {
    // Both threads count themselves in and spin until the other has arrived, so their saves start
    // as close together as possible.
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    auto body = [&](const std::string& AText) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      // An exception leaving a thread function would end the whole program, so failures are
      // counted here and checked after both threads have joined.
      try {
        save(AText);
      } catch (...) {
        failures.fetch_add(1);
      }
    };
    std::thread one(body, std::cref(first)), two(body, std::cref(second));
    one.join();
    two.join();
    ASSERT_EQ(failures.load(), 0) << "run " << run;
    const std::string now = ReadAll(Target);
    ASSERT_TRUE(now == first || now == second) << "run " << run << ": target has " << now.size() << " bytes";
    (now == first ? sawFirst : sawSecond)++;
    ASSERT_EQ(Entries(), std::vector<std::string>{"book.csv"}) << "run " << run;
  }
  // Separate processes share no memory, so a lock held inside one process could not keep these two
  // saves apart.
  for (int run = 0; run < 40; ++run) {
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
      children[k] = ::fork();
      ASSERT_GE(children[k], 0);
      if (children[k] == 0) {
        // The child reports through its exit code; an exception must not escape into the copied
        // test runner.
        try {
          save(k == 0 ? first : second);
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
    }
    // Both children must have ended before the target and the folder are examined, or a save still
    // running could be seen halfway.
    for (pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
    }
    const std::string now = ReadAll(Target);
    ASSERT_TRUE(now == first || now == second) << "process run " << run << ": target has " << now.size() << " bytes";
    ASSERT_EQ(Entries(), std::vector<std::string>{"book.csv"}) << "process run " << run;
  }
  // Which save wins depends on scheduling, so the counts are printed for information and not
  // checked.
  std::printf("concurrent saves: first won %d, second won %d of 150 thread runs\n", sawFirst, sawSecond);
}

// A child saves over an existing file and is killed at a random moment; the target must be
// the old or the new contents, never anything else.
TEST_F(SafeSaving, KilledSaveLeavesOldOrNewFile) {
  const std::string oldText(300000, 'o');
  const std::string newText(300000, 'n');
  // The fixed seed repeats the same sequence of delays in each run of the test, though the point a
  // save has reached when the kill arrives still varies.
  std::mt19937 rng(12345);
  int sawNew = 0;
  for (int run = 0; run < 40; ++run) {
    // Restores the old contents, because the previous child may have finished a save. A killed
    // child can also leave its temporary file behind, so this test does not check the folder's
    // entries.
    WriteText(Target, oldText);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves again and again until killed, so the signal, sent after a delay below 20
      // milliseconds, can hit any stage of a first or a later save.
      for (;;) {
        SaveToFileViaTemp(Target, [&](std::ostream& AOut) {
          for (std::size_t i = 0; i < newText.size(); i += 4096)
            AOut.write(newText.data() + i,
                       static_cast<std::streamsize>(std::min<std::size_t>(4096, newText.size() - i)));
        });
      }
    }
    ::usleep(static_cast<useconds_t>(rng() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string now = ReadAll(Target);
    // A target of any other length or a mixture of both letters would mean that the file had been
    // changed in place.
    ASSERT_TRUE(now == oldText || now == newText) << "run " << run << ": target has " << now.size() << " bytes";
    if (now == newText) ++sawNew;
  }
  std::printf("killed saves: %d of 40 runs had finished a save\n", sawNew);
}

TEST(SharedReading, MissingFileRaisesFileNotFound) {
  std::unique_ptr<std::istream> s;
  // Starts as true so that the check at the end proves the call reset it even though it failed.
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

// The opposite case: a file nobody else has open is read directly, so the call succeeds and isCopy
// goes from true to false.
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
