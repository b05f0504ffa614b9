#pragma once
// A private X display for the tests that open real windows: Xvfb on a free display number
// (-displayfd), ending by itself when the test's last connection closes (-terminate) and after
// ten minutes at most. Outside programs (xdotool, xclip) are started and waited for while the
// test's own event loop keeps running, since they talk to our windows and clipboard.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace OutsideTest {

// Starts AArgs with stdout to AOutFile (when given); the child's pid, or -1.
inline pid_t SpawnProgram(const std::vector<std::string>& AArgs, const std::string& AOutFile = "", int AExtraFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!AOutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, AOutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  (void)AExtraFd;
  std::vector<char*> argv;
  for (const std::string& arg : AArgs) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the child while APump turns the event loop; its exit status, or -1 after ATimeoutMs
// (the child is then ended). The default only guards a hang, on a machine ten times slower.
inline int WaitPumping(pid_t APid, const std::function<void()>& APump, int ATimeoutMs = 100000) {
  if (APid <= 0) return -1;
  for (int waited = 0; waited < ATimeoutMs; waited += 2) {
    int status = 0;
    if (waitpid(APid, &status, WNOHANG) == APid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    APump();
    usleep(2000);
  }
  kill(APid, SIGTERM);
  waitpid(APid, nullptr, 0);
  return -1;
}

class TXvfb {
 public:
  // False, with the reason in Error(), when Xvfb is not installed or does not come up.
  bool Start() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      FError = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"timeout", "600",         "/usr/bin/Xvfb", "-displayfd", fd.c_str(),   "-screen",
                          "0",       "1024x768x24", "-nolisten",     "tcp",        "-terminate", nullptr};
    const int spawned = posix_spawnp(&FPid, "timeout", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      FError = "Xvfb could not be started";
      return false;
    }
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    while (poll(&waiting, 1, 15000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      FError = "Xvfb did not report a display";
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    return true;
  }
  const std::string& Error() const noexcept { return FError; }

 private:
  pid_t FPid = -1;
  std::string FError;
};

// One private display for the whole test program, started on first use: every window of the
// program, and the outside programs it runs, talk to the same server. False (with the reason) when
// it does not come up. A test that started a server of its own since has DISPLAY pointing there;
// each call points it back, so that the outside programs reach our windows.
inline bool SharedDisplay(std::string& AWhy) {
  static TXvfb server;
  static const bool started = server.Start();
  static const std::string display = started && std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  AWhy = server.Error();
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  return started;
}

// Runs a program to its end (no event loop of our own to serve); its exit status or -1.
inline int RunQuiet(const std::vector<std::string>& AArgs, const std::string& AOut = "", int ATimeoutMs = 10000) {
  return WaitPumping(
      SpawnProgram(AArgs, AOut), [] {}, ATimeoutMs);
}

// A program started for a test, ended (SIGKILL) when the test leaves its scope still running.
class TProgramGuard {
 public:
  explicit TProgramGuard(pid_t APid) : FPid(APid) {}
  ~TProgramGuard() {
    if (FPid > 0 && waitpid(FPid, nullptr, WNOHANG) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  TProgramGuard(const TProgramGuard&) = delete;
  TProgramGuard& operator=(const TProgramGuard&) = delete;

 private:
  pid_t FPid;
};

// The X id of the first visible window whose title holds AName, waiting for it to show (xdotool
// writes it to AIdFile); empty when none showed.
inline std::string FindWindowId(const std::string& AName, const std::string& AIdFile, int ATimeoutMs = 10000) {
  if (RunQuiet({"xdotool", "search", "--sync", "--onlyvisible", "--name", AName}, AIdFile, ATimeoutMs) != 0) return {};
  std::ifstream in(AIdFile);
  std::string id;
  std::getline(in, id);
  return id;
}

// Runs xdotool with AArgs (quietly); its exit status.
inline int Xdo(const std::vector<std::string>& AArgs) {
  std::vector<std::string> args{"xdotool"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  return RunQuiet(args);
}

inline void Pause(int AMs) { usleep(static_cast<useconds_t>(AMs) * 1000); }

// A left click at (AX, AY) of the window AId, with a moment for the program to answer it.
inline void ClickAt(const std::string& AId, int32_t AX, int32_t AY) {
  ASSERT_EQ(Xdo({"mousemove", "--window", AId, std::to_string(AX), std::to_string(AY)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(300);
}

// `demo --dump` of AFile into ADumpFile: its non-empty lines without their last column (the shown
// text), one per cell (sheet, address, kind, value, formula). Empty when the demo failed.
inline std::set<std::string> DumpedCells(const std::string& ADemo, const std::string& AFile,
                                         const std::string& ADumpFile) {
  std::set<std::string> lines;
  if (RunQuiet({ADemo, AFile, "--dump"}, ADumpFile) != 0) return lines;
  std::ifstream dump(ADumpFile);
  for (std::string line; std::getline(dump, line);)
    if (!line.empty()) lines.insert(line.substr(0, line.rfind('\t')));
  return lines;
}

}  // namespace OutsideTest
