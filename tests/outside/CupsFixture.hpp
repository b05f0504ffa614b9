#pragma once
// A private print spooler for the printing tests: a cupsd of the test's own, listening on a socket
// in a temporary folder, with one cups-pdf queue whose PDF files land in that folder; and the
// readers of what it wrote (pdftotext page by page). Needs root, cupsd, cups-pdf and poppler-utils.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

namespace OutsideTest {

inline void WriteFile(const std::string& APath, const std::string& AText) { std::ofstream(APath) << AText; }

inline int RunProgram(const std::vector<std::string>& AArgs, const std::string& AOut = "") {
  const pid_t pid = SpawnProgram(AArgs, AOut);
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A cupsd of the test's own, listening on a socket in its folder, with one cups-pdf queue.
class TCupsd {
 public:
  ~TCupsd() { Stop(); }
  bool Start(const std::string& AQueue) {
    for (const char* program : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf",
                                "/usr/bin/pdftotext", "/usr/bin/pdfinfo"})
      if (access(program, F_OK) != 0) return Fail(std::string(program) + " is not installed");
    if (geteuid() != 0) return Fail("cupsd and the cups-pdf backend need root");
    Dir = FFolder.Path().string();
    chmod(Dir.c_str(), 0755);
    for (const char* sub : {"spool", "cache", "state", "tmp", "out"}) {
      std::filesystem::create_directories(Dir + "/" + sub);
      chmod((Dir + "/" + sub).c_str(), std::string(sub) == "out" || std::string(sub) == "tmp" ? 01777 : 0755);
    }
    Socket = Dir + "/cups.sock";
    WriteFile(Dir + "/cupsd.conf",
              "Listen " + Socket +
                  "\nLogLevel warn\nDefaultAuthType None\nWebInterface No\nBrowsing No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    WriteFile(Dir + "/cups-files.conf",
              "ServerRoot " + Dir + "\nStateDir " + Dir + "/state\nCacheDir " + Dir + "/cache\nRequestRoot " + Dir +
                  "/spool\nTempDir " + Dir + "/tmp\nErrorLog " + Dir + "/error_log\nAccessLog " + Dir +
                  "/access_log\nPageLog " + Dir + "/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n");
    // cups-pdf reads the settings of the instance named in the device address from /etc/cups.
    Instance = "qdvtest" + std::to_string(getpid());
    InstanceConf = "/etc/cups/cups-pdf-" + Instance + ".conf";
    WriteFile(InstanceConf, "Out " + Dir + "/out\nAnonDirName " + Dir + "/out\nLabel 0\n");
    if (access(InstanceConf.c_str(), R_OK) != 0) return Fail("cannot write " + InstanceConf);
    Pid = SpawnProgram({"/usr/sbin/cupsd", "-f", "-c", Dir + "/cupsd.conf", "-s", Dir + "/cups-files.conf"});
    if (Pid <= 0) return Fail("cupsd could not be started");
    for (int i = 0; i < 100 && access(Socket.c_str(), F_OK) != 0; ++i) usleep(50000);
    if (access(Socket.c_str(), F_OK) != 0) return Fail("cupsd did not start: " + ReadText(Dir + "/error_log"));
    if (RunProgram({"/usr/sbin/lpadmin", "-h", Socket, "-p", AQueue, "-v", "cups-pdf:/" + Instance, "-E", "-P",
                    "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}) != 0)
      return Fail("lpadmin could not add the queue");
    return true;
  }
  void Stop() {
    if (Pid > 0) {
      kill(Pid, SIGCONT);
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
      Pid = -1;
    }
    if (!InstanceConf.empty()) std::remove(InstanceConf.c_str());
    InstanceConf.clear();
  }
  // The PDF files cups-pdf wrote so far.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir + "/out"))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    return files;
  }
  // Waits (running APump between looks) for cups-pdf to write its file; empty when none came.
  std::string WaitForOutput(int ASeconds, const std::function<void()>& APump) {
    for (int i = 0; i < ASeconds * 20; ++i) {
      const std::vector<std::string> files = Outputs();
      if (!files.empty()) {
        // cups-pdf creates the file first and fills it when Ghostscript is done: wait until its
        // size has stood still for a second.
        uintmax_t size = 0;
        for (int still = 0; still < 10 && i < ASeconds * 20; ++i) {
          const uintmax_t now = std::filesystem::file_size(files.front());
          still = now == size && now > 400 ? still + 1 : 0;
          size = now;
          APump();
          usleep(100000);
        }
        return files.front();
      }
      APump();
      usleep(50000);
    }
    return "";
  }
  bool Fail(const std::string& AWhy) {
    FError = AWhy;
    return false;
  }
  const std::string& Error() const noexcept { return FError; }

  std::string Dir, Socket, Instance, InstanceConf;
  pid_t Pid = -1;

 private:
  TTempFolder FFolder;
  std::string FError;
};

inline std::vector<std::string> PdfPages(const std::string& APdf, const std::string& AOutFile) {
  std::vector<std::string> pages;
  if (RunProgram({"/usr/bin/pdftotext", "-enc", "UTF-8", APdf, AOutFile}) != 0) return pages;
  const std::string text = ReadText(AOutFile);
  size_t start = 0;
  for (size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
    pages.push_back(text.substr(start, ff - start));
    start = ff + 1;
  }
  return pages;
}

}  // namespace OutsideTest
