#pragma once
// Loading and saving a workbook by the file's extension, as a host application does.

#include <string>

#include "Quadrivon.Workbook.hpp"

namespace Demo {

// Raises "Unsupported file format: <name>" for an extension no reader handles, and the
// reader's own exception ("File not found: ...", a parse error) otherwise.
void LoadWorkbook(Quadrivon::TWorkbook& AWorkbook, const std::string& AFileName);
// A name ending in .pdf exports every sheet as PDF through the print engine.
void SaveWorkbook(Quadrivon::TWorkbook& AWorkbook, const std::string& AFileName);

}  // namespace Demo
