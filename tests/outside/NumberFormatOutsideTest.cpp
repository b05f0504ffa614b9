// Number formats with literal text inside scientific and fraction codes, against the texts
// LibreOffice shows for the same codes in a workbook written by openpyxl. The codes are those on
// which LibreOffice agrees with mainstream programs; where it does not (it drops a decimal point
// with no digit after it, 1e0 for the mainstream 1.e0 under "#.#e+0", refuses "#,e-#" and
// "#\:#=/=?", writes an exponent's sign before literal text that mainstream programs write it
// after, as under "0.0|e-|0", and shows zero as 0.0E+0 under "##0.0E+0", where mainstream
// programs show every integer place), the unit tests hold the mainstream texts. Fraction codes with a decimal point,
// which mainstream programs refuse, show as General there as here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Strings.hpp"

namespace NumberFormatOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

const std::vector<std::string> Codes = {
    "?.?e-?",      "0.0e+00",     "0.00e-00",
    "0e+#",        "0.00E+#",     "0.0E-?",      "#e-#",          "0.0e-0 \"u\"", "#\\:#/#",
    "#-#-#\\:#/#", "# ?/?",       "0\\:?/?",     "#\" and \"#/#", "?\\:?\?/??",    "#\\:##/##",
    "# #/#",       "0 #/#",       "#\" r \"?/?", "#\" r \"#/#",   "?\\:#/#",      "#\\:?/?",
    "# ?/?\" x\"", "# #/#\" x\"", "0\\:0/0",     "?/?",           "#\\:#/4",      "#\\ #/#",
    "0.0 ?/?",     "?/9.5",       "# ?/?.",      "0.00 ?\?/??;[Red]0",
};
const std::vector<double> Values = {12345.678, -12345.678, 0, 42, 0.000123, 1.5, -0.75, 0.5, -3, 123.5, 1234567};

// The rows of a tab-separated file, each split at its tabs.
std::vector<std::vector<std::string>> ReadTabbed(const std::string& AText) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(AText);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', at)) {
      fields.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    fields.push_back(line.substr(at));
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace

TEST(NumberFormatOutsideTest, LiteralsInScientificAndFractionCodesShowAsInLibreOffice) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice)) GTEST_SKIP() << "openpyxl or LibreOffice is not installed";
  TTempFolder folder;
  const std::string codes = folder / "codes.json", values = folder / "values.json", book = folder / "formats.xlsx";
  std::ofstream(codes) << nlohmann::json(Codes).dump();
  std::ofstream(values) << nlohmann::json(Values).dump();
  ASSERT_TRUE(RunScript(folder, "number_format_book.py", {codes, values, book}));
  // Tab-separated, UTF-8 (76), English, every cell as shown.
  const std::string profile = "file://" + (folder / "lo-profile");
  const std::string command = std::string(HangGuard) + Soffice + " -env:UserInstallation=" + Quoted(profile) +
                              " --headless --norestore --convert-to " +
                              Quoted("csv:Text - txt - csv (StarCalc):9,34,76,1,,1033,false,true,true") + " --outdir " +
                              Quoted(folder.Path().string()) + ' ' + Quoted(book) + " >" +
                              Quoted(folder / "soffice.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "soffice.log");
  const auto rows = ReadTabbed(ReadText(folder / "formats.csv"));
  ASSERT_EQ(rows.size(), Codes.size());
  for (size_t r = 0; r < Codes.size(); ++r) {
    ASSERT_EQ(rows[r].size(), Values.size()) << Codes[r];
    for (size_t c = 0; c < Values.size(); ++c)
      EXPECT_EQ(Utf16ToUtf8(FormatNumber(Values[c], Utf8ToUtf16(Codes[r]))), rows[r][c])
          << Values[c] << " with " << Codes[r];
  }
}

}  // namespace NumberFormatOutsideTestFile
