// The distribution functions and their inverses against two independent references, mpmath at
// 40 digits and SciPy, over a grid that reaches far into the tails: every result within 1e-12
// relative of the references (the script prints the worst case per function).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OutsideTools.hpp"

namespace DistributionsReferenceOutsideTestFile {

using namespace OutsideTest;

namespace {

bool HaveReferences() {
  return HaveProgram(Python) &&
         std::system("/usr/bin/python3 -c 'import mpmath, scipy.special, scipy.stats' >/dev/null 2>&1") == 0;
}

TEST(DistributionsReferenceOutsideTest, EveryFunctionWithinTheToleranceOfMpmathAndScipy) {
  if (!HaveReferences()) GTEST_SKIP() << "python3-mpmath or python3-scipy is not installed";
  ASSERT_TRUE(HaveProgram(QDV_FORMULA_EVAL)) << QDV_FORMULA_EVAL;
  TTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // About five seconds alone; the limit leaves room for a machine busy with other tests.
  const std::string log = folder / "distributions.log";
  const std::string command = std::string(HangGuard) + Python + ' ' +
                              Quoted(std::string(QDV_OUTSIDE_SCRIPTS) + "/distributions_reference.py") + " --eval " +
                              Quoted(QDV_FORMULA_EVAL) + " >" + Quoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadText(log);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find(" 0 beyond 1e-12 against both references"), std::string::npos) << output;
}

}  // namespace

}  // namespace DistributionsReferenceOutsideTestFile
