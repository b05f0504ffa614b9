// What LibreOffice reads from an ODS we write, against what it reads from the XLSX we write of the
// same workbook: cell lines (merged cells too), number formats, manual page breaks, column widths,
// the default row height, and the spreadsheet forms of CEILING and FLOOR.
//
// Consumer: both files converted by LibreOffice to XLSX, read by our XLSX reader (lines, formats,
// formulas, breaks), and the ODS converted by LibreOffice to ODS, read by our ODS reader (sizes,
// which LibreOffice keeps there as lengths: held against the character-to-centimetre rule).

#include <cmath>
#include <filesystem>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace OdsKeepsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

namespace {

const char16_t* const Codes[] = {u"0.00_);[Red](0.00)",
                                 u"#,##0.00 \"EUR\"",
                                 u"# ?/?",
                                 u"0.0??",
                                 u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
                                 u"[$-409]mmmm d, yyyy",
                                 u"dd/mm/yyyy hh:mm",
                                 u"0.00E+00",
                                 u"@",
                                 u"[h]:mm:ss",
                                 u"#,##0;[Red]-#,##0",
                                 u"0.0%",
                                 u"\"Total: \"0",
                                 u"yyyy-mm-dd",
                                 u"[$$-409]#,##0.00",
                                 u"#,##0.00 [$€-407]",
                                 u"mm:ss.0",
                                 u"0.000,,"};
const TBorderLineStyle Lines[] = {blsThin,         blsMedium,   blsThick,         blsDashed,     blsDotted,
                                  blsDouble,       blsHair,     blsMediumDashed,  blsDashDot,    blsMediumDashDot,
                                  blsDashDotDot,   blsMediumDashDotDot, blsSlantDashDot};

void Put(TWorksheet& ASheet, int32_t ACol, int32_t ARow, TCellValue AValue, const TCellFormat& AFormat) {
  TCell c;
  c.Value = std::move(AValue);
  c.FormatOverride = AFormat;
  c.HasFormatOverride = true;
  ASheet.SetCell(TCellAddress::Create(ACol, ARow), c);
}

void BuildBook(TWorkbook& ABook) {
  ABook.NewWorkbook();
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Look");
  int32_t row = 1;
  for (const char16_t* code : Codes) {
    TCellFormat f = TCellFormat::Default();
    f.NumberFormat = code;
    Put(s, 1, row++, TCellValue::FromNumber(1234.5678), f);
  }
  row = 1;
  for (TBorderLineStyle line : Lines) {
    TCellFormat f = TCellFormat::Default();
    const TBorderSide side{line, TColorRef::FromARGB(0xFF1F4E79u)};
    f.Border.Left = f.Border.Right = f.Border.Top = f.Border.Bottom = side;
    Put(s, 3, row, TCellValue::FromText(u"line"), f);
    row += 2;
  }
  // A merged block with a frame around it, given cell by cell as spreadsheet files give it.
  const TBorderSide frame{blsMedium, TColorRef::FromARGB(0xFFC00000u)};
  for (int32_t r = 2; r <= 3; ++r)
    for (int32_t c = 5; c <= 6; ++c) {
      TCellFormat f = TCellFormat::Default();
      if (c == 5) f.Border.Left = frame;
      if (c == 6) f.Border.Right = frame;
      if (r == 2) f.Border.Top = frame;
      if (r == 3) f.Border.Bottom = frame;
      Put(s, c, r, r == 2 && c == 5 ? TCellValue::FromText(u"merged") : TCellValue::Empty(), f);
    }
  s.Merges().Add(TMergedRange::Create(5, 2, 6, 3));
  TCell ceiling;
  ceiling.Value = TCellValue::FromFormula(u"=CEILING(-2.5,2)");
  ceiling.SetCachedResult(TCellValue::FromNumber(-2));
  s.SetCell(TCellAddress::FromA1(u"H1"), ceiling);
  TCell floor;
  floor.Value = TCellValue::FromFormula(u"=FLOOR(-2.5,2)");
  floor.SetCachedResult(TCellValue::FromNumber(-4));
  s.SetCell(TCellAddress::FromA1(u"H2"), floor);
  s.Sizing().SetColWidthChars(2, 12.5);
  s.Sizing().SetColWidthChars(3, 20);
  s.Sizing().SetColWidthChars(4, 5);
  s.Sizing().SetColWidthChars(8, 40.25);
  s.Sizing().SetDefaultRowHeight(20);
  s.Sizing().SetRowHeightPt(4, 30);
  s.PageSetup().AddRowBreak(10);
  s.PageSetup().AddColBreak(4);
}

// The workbook as LibreOffice reads the file AFile (our ODS or XLSX), saved again as ATarget
// ("xlsx" or "ods") and read by our reader of that format.
void ThroughLibreOffice(const TTempFolder& AFolder, const std::string& AFile, const std::string& ATarget,
                        TWorkbook& ABook) {
  const std::string dir =
      AFolder / ("from-" + std::filesystem::path(AFile).extension().string().substr(1) + "-to-" + ATarget);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(ConvertWithLibreOffice(AFolder, AFile, dir, ATarget));
  const std::string saved = dir + "/" + std::filesystem::path(AFile).stem().string() + "." + ATarget;
  if (ATarget == "ods") TOdsReader::LoadFromFile(ABook, saved);
  else TXlsxReader::LoadFromFile(ABook, saved);
}

// The texts a code shows for a few numbers.
std::string Shown(const std::u16string& ACode) {
  std::string out;
  for (double v : {1234.5678, -1234.5678, 0.25}) {
    std::u16string text;
    out += (TryFormatNumber(v, ACode, text) ? U8(text) : std::string("?")) + "|";
  }
  return out;
}

}  // namespace

TEST(OdsKeepsOutside, LibreOfficeReadsOurOdsAsOurXlsx) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildBook(book);
  const std::string ods = folder / "look.ods";
  const std::string xlsx = folder / "look.xlsx";
  TOdsWriter::SaveToFile(book, ods);
  TXlsxWriter::SaveToFile(book, xlsx);
  TWorkbook fromOds, fromXlsx;
  ThroughLibreOffice(folder, ods, "xlsx", fromOds);
  ThroughLibreOffice(folder, xlsx, "xlsx", fromXlsx);
  ASSERT_GE(fromOds.SheetCount(), 1);
  ASSERT_GE(fromXlsx.SheetCount(), 1);
  const TWorksheet& o = *fromOds.GetSheet(0);
  const TWorksheet& x = *fromXlsx.GetSheet(0);
  auto format = [](const TWorkbook& ABook, const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
    return ASheet.ResolveFormat(TCellAddress::Create(ACol, ARow), &ABook.StyleSheet());
  };
  // What each code shows (LibreOffice spells some apart: "_)" comes back from an ODS as "\ ").
  for (int32_t r = 1; r <= static_cast<int32_t>(std::size(Codes)); ++r)
    EXPECT_EQ(Shown(format(fromOds, o, 1, r).NumberFormat), Shown(format(fromXlsx, x, 1, r).NumberFormat))
        << U8(Codes[r - 1]) << " as " << U8(format(fromOds, o, 1, r).NumberFormat);
  auto sides = [](const TCellFormat& F) {
    return std::to_string(F.Border.Left.Style) + "/" + std::to_string(F.Border.Top.Style) + "/" +
           std::to_string(F.Border.Right.Style) + "/" + std::to_string(F.Border.Bottom.Style);
  };
  for (int32_t r = 1; r <= 2 * static_cast<int32_t>(std::size(Lines)); r += 2)
    EXPECT_EQ(sides(format(fromOds, o, 3, r)), sides(format(fromXlsx, x, 3, r))) << "C" << r;
  for (int32_t r = 2; r <= 3; ++r)
    for (int32_t c = 5; c <= 6; ++c)
      EXPECT_EQ(sides(format(fromOds, o, c, r)), sides(format(fromXlsx, x, c, r))) << c << "," << r;
  // LibreOffice's own name for OpenFormula's CEILING would be CEILING.MATH.
  EXPECT_EQ(U8(o.GetCell(TCellAddress::FromA1(u"H1")).Value.Formula), "=CEILING(-2.5,2)");
  EXPECT_EQ(U8(o.GetCell(TCellAddress::FromA1(u"H2")).Value.Formula), "=FLOOR(-2.5,2)");
  EXPECT_EQ(o.PageSetup().RowBreaks(), std::vector<int32_t>{10});
  EXPECT_EQ(o.PageSetup().ColBreaks(), std::vector<int32_t>{4});

  // Sizes as LibreOffice keeps them.
  TWorkbook sizedOds;
  ThroughLibreOffice(folder, ods, "ods", sizedOds);
  const TRowColSizing& so = sizedOds.GetSheet(0)->Sizing();
  // Widths in digits of the default font, as LibreOffice counts them: they come back as they were.
  for (int32_t c : {1, 2, 3, 4, 8}) {
    const double chars = book.GetSheet(0)->Sizing().GetColWidthChars(c);
    EXPECT_NEAR(so.GetColWidthChars(c), chars, 0.01) << "column " << c;
  }
  EXPECT_NEAR(so.GetRowHeightPt(4), 30, 0.1);
  EXPECT_NEAR(so.GetRowHeightPt(20), 20, 0.1);
  EXPECT_NEAR(so.GetRowHeightPt(5000), 20, 0.1);
  EXPECT_NEAR(so.DefaultRowHeight(), 20, 0.1);
}

}  // namespace OdsKeepsOutsideTestFile
