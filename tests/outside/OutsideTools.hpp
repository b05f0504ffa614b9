#pragma once
// Running the outside programs (openpyxl under Debian's Python, LibreOffice headless) from a
// test: a private temporary folder per test, the helper scripts, and a conversion with its own
// LibreOffice profile and a time limit, so that parallel tests neither collide nor hang.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace OutsideTest {

namespace fs = std::filesystem;

// The time limit of every outside program a test runs (LibreOffice, openpyxl scripts, pdftotext,
// sqlite...): it ends a hang, nothing else. Sized for a machine ten times slower than the longest
// run on a quiet one (LibreOffice computing a large book, about a minute), and below the test's
// own limit, so that a hang fails with the program's output rather than a killed test.
inline constexpr const char* HangGuard = "timeout 600 ";

inline const char* const Python = "/usr/bin/python3";
inline const char* const Soffice = "/usr/bin/soffice";

inline bool HaveProgram(const char* APath) { return ::access(APath, X_OK) == 0; }

inline bool HaveOpenpyxl() {
  return HaveProgram(Python) && std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qdv-outside-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    if (!FPath.empty()) fs::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const fs::path& Path() const noexcept { return FPath; }
  std::string operator/(const std::string& AName) const { return (FPath / AName).string(); }

 private:
  fs::path FPath;
};

// Single quotes for the shell.
inline std::string Quoted(const std::string& AText) {
  std::string s = "'";
  for (char c : AText) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + '\'';
}

inline std::string ReadText(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A LibreOffice profile in AFolder/lo-profile that recalculates every formula of the files it
// opens, so that what it shows is what it computes from the file's formulas, not the results the
// file kept.
inline void RecalculatingProfile(const TTempFolder& AFolder) {
  fs::create_directories(AFolder.Path() / "lo-profile" / "user");
  std::ofstream out(AFolder / "lo-profile/user/registrymodifications.xcu");
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  for (const char* mode : {"OOXMLRecalcMode", "ODFRecalcMode"})
    out << "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"" << mode
        << "\" oor:op=\"fuse\"><value>0</value></prop></item>\n";
  out << "</oor:items>\n";
}

// Runs one of our helper scripts; on failure the test fails with the script's own output.
inline bool RunScript(const TTempFolder& AFolder, const std::string& AScript,
                      std::initializer_list<std::string> AArgs) {
  std::string command =
      std::string(HangGuard) + Python + ' ' + Quoted(std::string(QDV_OUTSIDE_SCRIPTS) + '/' + AScript);
  for (const std::string& arg : AArgs) command += ' ' + Quoted(arg);
  const std::string log = AFolder / "script.log";
  const int status = std::system((command + " >" + Quoted(log) + " 2>&1").c_str());
  if (status != 0) ADD_FAILURE() << AScript << " failed (" << status << "):\n" << ReadText(log);
  return status == 0;
}

// Converts AInput with LibreOffice headless into AOutDir (the format named by ATarget, e.g.
// "xlsx"). LibreOffice takes seconds to start on a busy machine, hence the generous limit.
inline bool ConvertWithLibreOffice(const TTempFolder& AFolder, const std::string& AInput, const std::string& AOutDir,
                                   const std::string& ATarget = "xlsx", const std::string& AInFilter = "") {
  const std::string profile = "file://" + (AFolder / "lo-profile");
  std::string command =
      std::string(HangGuard) + Soffice + " -env:UserInstallation=" + Quoted(profile) + " --headless --norestore";
  if (!AInFilter.empty()) command += " --infilter=" + Quoted(AInFilter);
  command += " --convert-to " + ATarget + " --outdir " + Quoted(AOutDir) + ' ' + Quoted(AInput);
  const std::string log = AFolder / "soffice.log";
  const int status = std::system((command + " >" + Quoted(log) + " 2>&1").c_str());
  const fs::path produced = fs::path(AOutDir) / (fs::path(AInput).stem().string() + '.' + ATarget);
  if (status != 0 || !fs::exists(produced))
    ADD_FAILURE() << "LibreOffice did not convert " << AInput << " (" << status << "):\n" << ReadText(log);
  return status == 0 && fs::exists(produced);
}

// One CSV line into fields; double quotes enclose fields and double themselves inside.
inline std::vector<std::string> CsvFields(const std::string& ALine) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < ALine.size(); ++i) {
    const char c = ALine[i];
    if (quoted) {
      if (c == '"' && i + 1 < ALine.size() && ALine[i + 1] == '"') fields.back() += '"', ++i;
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// A CSV file (as LibreOffice writes one sheet) as rows of fields.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& AFile) {
  std::string text = ReadText(AFile);
  std::erase(text, '\r');
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    rows.push_back(CsvFields(text.substr(start, end - start)));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return rows;
}

inline nlohmann::json ReadJson(const std::string& AFile) { return nlohmann::json::parse(ReadText(AFile)); }

}  // namespace OutsideTest
