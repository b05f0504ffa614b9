#pragma once
// Documents that leave a load or a save something to tell: a small XLSX file whose workbook names
// a part of a kind no reader models ("xl/custom/part1.xml") that is missing from the package, and
// a workbook that keeps a macro project, which a file named .xlsx cannot hold.
#include <fstream>
#include <string>

#include "Quadrivon.IO.ZipWriter.hpp"
#include "Quadrivon.Workbook.hpp"

namespace QdvTest {

inline constexpr const char* NotedXlsxMissingPart = "xl/custom/part1.xml";

inline void WriteNotedXlsx(const std::string& AFileName) {
  std::ofstream out(AFileName, std::ios::binary);
  Quadrivon::TZipStreamWriter zip(out);
  zip.AddEntry("[Content_Types].xml",
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "</Types>");
  zip.AddEntry("_rels/.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"xl/workbook.xml\"/></Relationships>");
  zip.AddEntry("xl/workbook.xml",
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  zip.AddEntry("xl/_rels/workbook.xml.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"worksheets/sheet1.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"http://example.org/relationships/custom\" "
               "Target=\"custom/part1.xml\"/></Relationships>");
  zip.AddEntry("xl/worksheets/sheet1.xml",
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData></worksheet>");
  zip.Close();
}

// The macro project as a loaded .xlsm file leaves it in the workbook's kept parts.
inline void AddMacroProject(Quadrivon::TWorkbook& ABook) {
  Quadrivon::TKeptParts& kept = ABook.KeptParts();
  kept.Relationships.push_back(
      {u"rIdVba", u"http://schemas.microsoft.com/office/2006/relationships/vbaProject", u"vbaProject.bin", false});
  kept.Parts.push_back(
      {u"xl/vbaProject.bin", u"application/vnd.ms-office.vbaProject", Quadrivon::TBytes{0xD0, 0xCF, 0x11, 0xE0, 0, 1}});
}

}  // namespace QdvTest
