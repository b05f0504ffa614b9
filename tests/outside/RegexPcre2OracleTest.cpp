// REGEXTEST, REGEXEXTRACT (first match, every match, groups) checked against pcre2test, the
// PCRE2 project's own test program, in its 16-bit UTF mode: the same engine driven by code we
// did not write, over patterns with groups, optional groups, alternations that match empty,
// case-insensitivity, multi-line mode and characters beyond the basic plane.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FormulaArgs.hpp"
#include "OutsideTools.hpp"

namespace RegexPcre2OracleTestFile {

using namespace Quadrivon;
using namespace QdvTest;
using namespace OutsideTest;

namespace {

const char* const Pcre2Test = "/usr/bin/pcre2test";

struct TOracleCase {
  const char* Pattern;  // in PCRE2 syntax, no "/"
  bool IgnoreCase;
  std::vector<const char*> Subjects;  // UTF-8, not empty
};

const std::vector<TOracleCase>& Cases() {
  static const std::vector<TOracleCase> cases = {
      {"[0-9]+", false, {"abc123def45", "none", "7"}},
      {"([a-z])([0-9])", false, {"abc123", "A1", "z9z8"}},
      {"(\\d+)-(\\d+)?", false, {"12-", "12-34 56-", "-"}},
      {"(a)|(b)", false, {"b", "ab", "cc"}},
      {"a*", false, {"baaac", "xyz"}},
      {"|a", false, {"aa", "ba"}},
      {"x*?", false, {"xx"}},
      {"stra(ss|\\x{df})e", true, {"Die STRAßE", "strasse", "STRAE"}},
      {"\\bcaf\\x{e9}\\b", false, {"un café noir", "cafés"}},
      {"^\\s*(\\w+)\\s*$", false, {"  word  ", "two words"}},
      {"[\\x{1F600}-\\x{1F64F}]+", false, {"hi 😀😃 there", "none"}},
      {".", false, {"aé😀"}},
      {"(?<year>\\d{4})-(?<m>\\d\\d)(?:-(?<d>\\d\\d))?", false, {"on 2024-05-17", "from 1999-12 on", "24-5"}},
      {"(?m)^(\\w+)$", false, {"one\ntwo", "one two"}},
      {"^(\\w+)$", false, {"one\ntwo"}},
      {"(?i)ABC", false, {"xabcx", "ABD"}},
      {"ABC", false, {"abc"}},
      {"ABC", true, {"abc"}},
      {"(?:(a)|b)+", false, {"abab", "ba"}},
      {"(\\w)\\1", false, {"hello", "abc"}},
      {"\\p{Lu}{2,}", false, {"abcDEFghIJ", "Ünïcode ÜÖ"}},
  };
  return cases;
}

// pcre2test reads escapes in subject lines: every character but letters and digits as \x{...}.
std::string EscapeSubject(const std::u16string& AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    char32_t c = AText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size()) c = 0x10000 + ((c - 0xD800) << 10) + (AText[++i] - 0xDC00);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      std::ostringstream hex;
      hex << std::hex << static_cast<uint32_t>(c);
      out += "\\x{" + hex.str() + "}";
    }
  }
  return out;
}

// pcre2test writes characters beyond printable ASCII as \x{...} (or \xhh).
std::u16string Unescape(const std::string& AText) {
  std::string utf8;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == '\\' && i + 1 < AText.size() && AText[i + 1] == 'x') {
      std::size_t start = i + 2, end;
      if (start < AText.size() && AText[start] == '{') {
        end = AText.find('}', start);
        AppendUtf8(utf8, static_cast<char32_t>(std::stoul(AText.substr(start + 1, end - start - 1), nullptr, 16)));
        i = end;
        continue;
      }
      AppendUtf8(utf8, static_cast<char32_t>(std::stoul(AText.substr(start, 2), nullptr, 16)));
      i = start + 1;
      continue;
    }
    utf8 += AText[i];
  }
  return U16(utf8);
}

// What pcre2test found for one subject: every match with its groups (as printed; "<unset>"
// groups as null), or an error.
struct TFound {
  std::vector<std::vector<std::optional<std::u16string>>> Matches;
  bool Failed = false;
};

// Runs pcre2test over every case, once for the first match and once with global matching; the
// results per subject in case order.
bool RunOracle(const TTempFolder& AFolder, bool AGlobal, std::vector<TFound>& AResults) {
  const std::string input = AFolder / (AGlobal ? "global.in" : "first.in");
  const std::string output = AFolder / (AGlobal ? "global.out" : "first.out");
  {
    std::ofstream in(input);
    for (const TOracleCase& c : Cases()) {
      in << "/" << c.Pattern << "/" << (c.IgnoreCase ? "i," : "") << (AGlobal ? "g," : "") << "utf,match_invalid_utf\n";
      for (const char* subject : c.Subjects) in << "    " << EscapeSubject(U16(subject)) << "\n";
      in << "\n";
    }
  }
  const std::string command = std::string(HangGuard) + Pcre2Test + " -16 -q " + Quoted(input) + " " + Quoted(output);
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "pcre2test failed:\n" << ReadText(output);
    return false;
  }
  std::istringstream lines(ReadText(output));
  std::string line;
  TFound* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) {
      current = &AResults.emplace_back();
      continue;
    }
    if (!current) continue;
    if (line.rfind("Failed", 0) == 0) {
      current->Failed = true;
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon > 3) continue;
    const int group = std::atoi(line.substr(0, colon).c_str());
    const std::string text = line.substr(colon + 2);
    if (group == 0) current->Matches.emplace_back();
    if (current->Matches.empty()) continue;
    auto& groups = current->Matches.back();
    groups.resize(static_cast<std::size_t>(group) + 1);
    groups[static_cast<std::size_t>(group)] = text == "<unset>" ? std::nullopt : std::optional(Unescape(text));
  }
  return true;
}

TFormulaArg ExtractArray(const char* APattern, bool AIgnoreCase, const std::u16string& ASubject, int AMode) {
  const TFormulaContext context;
  std::vector<TFormulaArg> args = {Arg(TCellValue::FromText(ASubject)), Str(APattern), Num(AMode),
                                   Num(AIgnoreCase ? 1 : 0)};
  return EvaluateCoreFunctionArray(FindCoreFunction(u"REGEXEXTRACT"), args, context);
}

}  // namespace

TEST(RegexPcre2Oracle, MatchesAndExtractionsAgreeWithPcre2test) {
  if (!HaveProgram(Pcre2Test)) GTEST_SKIP() << "pcre2test (pcre2-utils) is not installed";
  TTempFolder folder;
  std::vector<TFound> first, global;
  ASSERT_TRUE(RunOracle(folder, false, first));
  ASSERT_TRUE(RunOracle(folder, true, global));
  std::size_t index = 0, matched = 0;
  for (const TOracleCase& c : Cases())
    for (const char* subjectUtf8 : c.Subjects) {
      ASSERT_LT(index, first.size());
      ASSERT_LT(index, global.size());
      const TFound& once = first[index];
      const TFound& all = global[index++];
      const std::u16string subject = U16(subjectUtf8);
      const std::string where = std::string("/") + c.Pattern + "/ on \"" + subjectUtf8 + "\"";
      ASSERT_FALSE(once.Failed) << where;
      const bool found = !once.Matches.empty();
      matched += found;
      EXPECT_EQ(Call("REGEXTEST", {Arg(TCellValue::FromText(subject)), Str(c.Pattern), Num(c.IgnoreCase ? 1 : 0)}),
                V(found))
          << where;
      if (!found) {
        EXPECT_EQ(ExtractArray(c.Pattern, c.IgnoreCase, subject, 0).First(), Err(ceNA)) << where;
        continue;
      }
      // The first match, and its groups (unset ones and those past the last printed are empty).
      const auto& groups = once.Matches.front();
      EXPECT_EQ(ExtractArray(c.Pattern, c.IgnoreCase, subject, 0).First(), TCellValue::FromText(*groups[0])) << where;
      const TFormulaArg row = ExtractArray(c.Pattern, c.IgnoreCase, subject, 2);
      if (groups.size() > 1) {
        ASSERT_TRUE(row.IsRange) << where;
        for (int32_t g = 1; g <= row.ColCount; ++g) {
          const std::size_t gi = static_cast<std::size_t>(g);
          const std::u16string want = gi < groups.size() && groups[gi] ? *groups[gi] : u"";
          EXPECT_EQ(row.CellAt(0, g - 1), TCellValue::FromText(want)) << where << " group " << g;
        }
      }
      // Every match, walked as PCRE2's global matching walks, along a row.
      const TFormulaArg every = ExtractArray(c.Pattern, c.IgnoreCase, subject, 1);
      ASSERT_EQ(every.IsRange ? every.ColCount : 1, static_cast<int32_t>(all.Matches.size())) << where;
      for (std::size_t m = 0; m < all.Matches.size(); ++m)
        EXPECT_EQ(every.IsRange ? every.CellAt(0, static_cast<int32_t>(m)) : every.Scalar,
                  TCellValue::FromText(*all.Matches[m][0]))
            << where << " match " << m;
    }
  EXPECT_EQ(index, first.size());
  EXPECT_GT(matched, 20u);  // the oracle did find matches: the comparison is not vacuous
}

}  // namespace RegexPcre2OracleTestFile
