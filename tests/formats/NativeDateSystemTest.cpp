// The native file keeps the workbook's date system: "date1904" is written only for the 1904
// system, and files without it (every file written before) count from 1900.

#include <gtest/gtest.h>

#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

TEST(NativeDateSystem, RoundTripsThe1904SystemAndReadsOldFilesAs1900) {
  TWorkbook book;
  book.SetDate1904(true);
  std::stringstream saved;
  TQdvIO::SaveToStream(book, saved);
  EXPECT_NE(saved.str().find("\"date1904\""), std::string::npos);
  TWorkbook loaded;
  TQdvIO::LoadFromStream(loaded, saved);
  EXPECT_TRUE(loaded.Date1904());
  EXPECT_EQ(loaded.GetSheet(0)->DateSystem(), ds1904);

  book.SetDate1904(false);
  std::stringstream plain;
  TQdvIO::SaveToStream(book, plain);
  EXPECT_EQ(plain.str().find("date1904"), std::string::npos);
  TQdvIO::LoadFromStream(loaded, plain);
  EXPECT_FALSE(loaded.Date1904());
  EXPECT_EQ(loaded.GetSheet(0)->DateSystem(), ds1900);
}
