// The ODS targets' shared step: a package of the given parts (after its mimetype) loads or raises
// the reader's own errors, and leaves at least one sheet either way.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Workbook.hpp"

inline void LoadOdsPartsOrTrap(std::initializer_list<std::pair<const char*, std::string>> AParts) {
  using namespace Quadrivon;
  std::ostringstream out(std::ios::binary);
  TOdsZipWriter zip(out);
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  for (const auto& [name, bytes] : AParts) zip.AddDeflated(name, bytes);
  zip.Close();
  const std::string package = out.str();
  TWorkbook book;
  try {
    TOdsReader::LoadFromBytes(book, std::vector<uint8_t>(package.begin(), package.end()), 0);
  } catch (const EOdsFormatError&) {
  } catch (const EXmlParseError&) {
  } catch (const EXlsxPackageError&) {
  }
  if (book.SheetCount() < 1) __builtin_trap();
}
