/*
 * Prints, for each line of /tmp/nf-cases.txt that holds a number, a tab and a format code, the
 * text TryFormatNumber produces or #VALUE! when it reports failure; nothing is asserted.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include "QdvTest.hpp"
#include "Quadrivon.NumberFormat.hpp"
using namespace Quadrivon;
TEST(ZzScratch, Print) {
  std::ifstream in("/tmp/nf-cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    double v = std::stod(line.substr(0, tab));
    std::string code = line.substr(tab + 1);
    std::u16string out;
    bool ok = TryFormatNumber(v, QdvTest::U16(code), out);
    std::cout << line.substr(0, tab) << "\t" << code << "\t[" << (ok ? QdvTest::U8(out) : std::string("#VALUE!")) << "]\n";
  }
}
