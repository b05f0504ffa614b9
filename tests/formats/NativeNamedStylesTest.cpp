// The named styles and column formats of a native document: a workbook without them is written as
// before, and bad ones are read as far as they make sense, each kind of fault told once.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace NativeNamedStylesTestFile {

using namespace Quadrivon;

namespace {

std::string Saved(const TWorkbook& ABook) {
  std::ostringstream out;
  TQdvIO::SaveToStream(ABook, out);
  return out.str();
}

// Returns what the reader reported, so an empty vector means the text was read without complaint.
std::vector<std::string> Load(TWorkbook& ABook, const std::string& AText) {
  std::istringstream in(AText);
  std::vector<std::string> messages;
  TQdvIO::LoadFromStream(ABook, in, &messages);
  return messages;
}

std::string Joined(const std::vector<std::string>& ALines) {
  std::string all;
  for (const std::string& line : ALines) all += line + '\n';
  return all;
}

}  // namespace

TEST(NativeNamedStyles, AWorkbookWithoutThemWritesNoNewMembers) {
  TWorkbook book;
  const std::string text = Saved(book);
  for (const char* key : {"cellStyleXfs", "styleXfApply", "cellXfStyleIds", "cellStyles", "columnFormats"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  // Best fit alone is a column format too.
  book.GetSheet(0)->Sizing().SetColumnFormat(2, 3, 0, true);
  TWorkbook loaded;
  EXPECT_TRUE(Load(loaded, Saved(book)).empty());
  EXPECT_TRUE(loaded.GetSheet(0)->Sizing().IsColBestFit(3));
  // Column 4 lies just past the range 2 to 3, so this catches an end taken one too far.
  EXPECT_FALSE(loaded.GetSheet(0)->Sizing().IsColBestFit(4));
}

TEST(NativeNamedStyles, BadStylesAndColumnFormatsAreReadAsFarAsTheyMakeSense) {
  // Each entry carries its own kind of fault. "NORMAL" repeats "Normal" only when case is ignored,
  // "Lost" points to style format 9 of two, and the plain 7 and "x" are not objects at all. The
  // sound entries among them must still be read.
  const std::string document = R"({"styles":{"cellXfs":[{"font":{}},{"font":{"bold":true}}],)"
                               R"("cellStyleXfs":[{"font":{}},{"font":{"bold":true}}],"styleXfApply":[63,999],)"
                               R"("cellXfStyleIds":[0,1,5,1],)"
                               R"("cellStyles":[{"name":"Normal","xfId":0,"builtinId":0},{"name":"Lost","xfId":9},)"
                               R"({"name":"NORMAL","xfId":1},{"name":"Heading","xfId":1,"builtinId":16},7]},)"
                               R"("sheets":[{"name":"S","sizing":{"columnFormats":[{"first":5,"last":3,"style":1},)"
                               R"({"first":2,"last":20000,"style":1},{"first":4,"last":6,"style":1,"bestFit":true},)"
                               R"({"first":8,"last":8,"style":7},"x"]}}]})";
  TWorkbook book;
  const std::string said = Joined(Load(book, document));
  // Messages are looked up as parts of the joined text, so their order does not matter. The two
  // overlaps are columns 4 to 6 and column 8, both inside the range that starts at 2.
  for (const char* message : {
           "Styles: 2 cell formats name a style format the workbook does not have; they belong to Normal",
           "Styles: 1 named styles point to no style format; they are left out",
           "Styles: 1 named styles repeat an earlier name; they are left out",
           "Sheet \"S\": 1 column formats end before they start; they are left out",
           "Sheet \"S\": 1 column formats reach outside columns 1 to 16384; the columns outside are left out",
           "Sheet \"S\": 2 column formats overlap earlier ones; the later one is taken for the shared columns",
           "Sheet \"S\": 1 column formats name a style the workbook does not have; they take the default format",
       })
    EXPECT_NE(said.find(message), std::string::npos) << message << "\n" << said;

  const TQuadrivonStyleSheet& styles = book.StyleSheet();
  ASSERT_EQ(styles.CellStyleXfs().size(), 2u);
  // The document gives 999 for this entry, and it is read as all flags.
  EXPECT_EQ(styles.CellStyleXfApply(1), safAll);
  EXPECT_EQ(styles.CellXfStyleId(1), 1);
  ASSERT_EQ(styles.CellStyles().size(), 2u);
  // "Lost" and "NORMAL" are dropped, so "Heading" moves up from the fourth place to index 1.
  EXPECT_EQ(styles.CellStyles()[1].Name, u"Heading");
  EXPECT_EQ(styles.CellStyles()[1].BuiltinId, 16);
  // The first "Normal" wins. Had "NORMAL" replaced it, the font would come from style format 1,
  // which is bold.
  EXPECT_TRUE(styles.NormalFont().Bold == false);

  const TRowColSizing& z = book.GetSheet(0)->Sizing();
  EXPECT_EQ(z.GetColStyle(1), 0);
  EXPECT_EQ(z.GetColStyle(2), 1);
  EXPECT_TRUE(z.IsColBestFit(5));
  // Column 7 follows the 4 to 6 range and falls back to the wide one, which has no best fit.
  EXPECT_FALSE(z.IsColBestFit(7));
  // Style 7 does not exist, so column 8 takes format 0 and not the style 1 of the range around it.
  EXPECT_EQ(z.GetColStyle(8), 0);
  // The range ending at 20000 is cut at the last column rather than dropped.
  EXPECT_EQ(z.GetColStyle(MaxColumns), 1);

  // What was read saves and reads back without a word.
  const std::string saved = Saved(book);
  // The first load has already repaired the document, so a second one must find nothing to report,
  // and saving again must give the very same text.
  TWorkbook again;
  EXPECT_TRUE(Load(again, saved).empty());
  EXPECT_EQ(again.GetSheet(0)->Sizing().ColumnFormats(), z.ColumnFormats());
  EXPECT_EQ(again.StyleSheet().CellStyles(), styles.CellStyles());
  EXPECT_EQ(Saved(again), saved);
}

}  // namespace NativeNamedStylesTestFile
