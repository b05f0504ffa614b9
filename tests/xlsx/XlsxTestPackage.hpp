#pragma once
// Builds small XLSX packages in memory for the reader's tests.

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace XlsxTest {

using TParts = std::vector<std::pair<std::string, std::string>>;

inline const std::string RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline const std::string MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

inline std::string Rels(const std::string& AItems) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + AItems +
         "</Relationships>";
}

inline std::string Rel(const std::string& AId, const std::string& AType, const std::string& ATarget) {
  return "<Relationship Id=\"" + AId + "\" Type=\"" + RelNs + AType + "\" Target=\"" + ATarget + "\"/>";
}

inline void AddWorkbookRel(TParts& AParts, const std::string& ARel) {
  for (auto& [name, content] : AParts)
    if (name == "xl/_rels/workbook.xml.rels") content.insert(content.find("</Relationships>"), ARel);
}

// The parts as a ZIP archive (Deflate), in the order given.
inline std::vector<uint8_t> MakeZip(const TParts& AParts) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qdv-xlsx-test-" + std::to_string(::getpid()) + ".zip");
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : AParts) {
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // A part of many megabytes (a crafted one, mostly the same few bytes) at the fastest level:
    // the default level spends seconds matching repeats that the fastest one finds as well.
    if (index >= 0 && content.size() > (std::size_t(16) << 20))
      zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  }
  zip_close(z);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return bytes;
}

// The entry names of a ZIP package, each once per occurrence.
inline std::vector<std::string> EntryNames(std::string_view APackage) {
  std::vector<std::string> names;
  zip_error_t error;
  zip_source_t* src = zip_source_buffer_create(APackage.data(), APackage.size(), 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.emplace_back(zip_get_name(z, i, 0));
  zip_discard(z);
  return names;
}

inline const char* WorksheetOpen =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

// A workbook of the sheets (name, worksheet XML), each at xl/worksheets/sheetN.xml, with the
// optional shared strings and styles parts.
inline TParts Book(const std::vector<std::pair<std::string, std::string>>& ASheets,
                   const std::string& ASharedStrings = {}, const std::string& AStyles = {},
                   const std::string& AWorkbookExtra = {}) {
  std::string sheets, rels;
  TParts parts;
  for (std::size_t i = 0; i < ASheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sheets += "<sheet name=\"" + ASheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", ASheets[i].second});
  }
  parts.push_back({"xl/workbook.xml",
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
                       sheets + "</sheets>" + AWorkbookExtra + "</workbook>"});
  parts.push_back({"xl/_rels/workbook.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                       "</Relationships>"});
  if (!ASharedStrings.empty()) parts.push_back({"xl/sharedStrings.xml", ASharedStrings});
  if (!AStyles.empty()) parts.push_back({"xl/styles.xml", AStyles});
  return parts;
}

// One sheet "Sheet1" whose sheetData holds ARows.
inline TParts OneSheet(const std::string& ARows, const std::string& ASharedStrings = {},
                       const std::string& AStyles = {}, const std::string& AAfterData = {}) {
  return Book(
      {{"Sheet1", std::string(WorksheetOpen) + "<sheetData>" + ARows + "</sheetData>" + AAfterData + "</worksheet>"}},
      ASharedStrings, AStyles);
}

// ADefinedNames ("<definedName ...>...</definedName>" elements) as the workbook part's definedNames.
inline void AddDefinedNames(TParts& AParts, const std::string& ADefinedNames) {
  for (auto& part : AParts)
    if (part.first == "xl/workbook.xml")
      part.second.insert(part.second.rfind("</workbook>"), "<definedNames>" + ADefinedNames + "</definedNames>");
}

}  // namespace XlsxTest
