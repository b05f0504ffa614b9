#pragma once
// The section writers and readers of the native workbook format, shared by its .cpp files and
// nothing else. Writers emit one value (or, for the sheet parts, their own keys) into the
// writer; readers take a value that may be missing or of another kind and always set the whole
// output, defaults included.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// ---- shared values ----
void WriteColorJson(TJsonWriter& W, const TColorRef& AColor);
TColorRef ReadColorJson(const TJson* AValue);  // absent: FF000000
void WriteFontJson(TJsonWriter& W, const TCellFontInfo& AFont);
TCellFontInfo ReadFontJson(const TJson* AValue);
void WriteFillJson(TJsonWriter& W, const TCellFillInfo& AFill);
TCellFillInfo ReadFillJson(const TJson* AValue);
void WriteBorderJson(TJsonWriter& W, const TCellBorderInfo& ABorder);
TCellBorderInfo ReadBorderJson(const TJson* AValue);
void WriteAlignmentJson(TJsonWriter& W, const TCellAlignmentInfo& AAlignment);
TCellAlignmentInfo ReadAlignmentJson(const TJson* AValue);
void WriteCellFormatJson(TJsonWriter& W, const TCellFormat& AFormat);
TCellFormat ReadCellFormatJson(const TJson* AValue);  // both layouts
void WriteCellValueJson(TJsonWriter& W, const TCellValue& AValue);
TCellValue ReadCellValueJson(const TJson* AValue);
void WriteRichTextJson(TJsonWriter& W, const TRichTextRuns& ARuns);
TRichTextRuns ReadRichTextJson(const TJson* AValue);
void WriteThemeJson(TJsonWriter& W, const TQuadrivonTheme& ATheme);
void ReadThemeJson(const TJson* AValue, TQuadrivonTheme& ATheme);
void WriteStylesJson(TJsonWriter& W, const TQuadrivonStyleSheet& AStyles);
void ReadStylesJson(const TJson* AValue, TQuadrivonStyleSheet& AStyles);

void WriteBytesJson(TJsonWriter& W, const TBytes& ABytes);
TBytes ReadBytesJson(const TJson* AValue);  // absent or not a string: no bytes
void WriteNumberArrayJson(TJsonWriter& W, const std::vector<double>& AValues);
std::vector<double> ReadNumberArrayJson(const TJson* AValue);
void WriteStringArrayJson(TJsonWriter& W, const std::vector<std::u16string>& AValues);
std::vector<std::u16string> ReadStringArrayJson(const TJson* AValue);
void WriteColorArrayJson(TJsonWriter& W, const std::vector<uint32_t>& AValues);
std::vector<uint32_t> ReadColorArrayJson(const TJson* AValue);
void WriteRangeJson(TJsonWriter& W, const TCellRange& ARange);
TCellRange ReadRangeJson(const TJson* AValue);  // absent: A1
void WriteRangeListJson(TJsonWriter& W, const std::vector<TCellRange>& ARanges);
std::vector<TCellRange> ReadRangeListJson(const TJson* AValue);
void WriteIndexListJson(TJsonWriter& W, const std::vector<int32_t>& AList);
std::vector<int32_t> ReadIndexListJson(const TJson* AValue);  // in file order, unsorted

// ---- sheet layout, view and page setup ----
void WriteSizingJson(TJsonWriter& W, const TRowColSizing& ASizing);
void ReadSizingJson(const TJson* AValue, TRowColSizing& ASizing);
void WriteSavedViewJson(TJsonWriter& W, const TSheetSavedView& AView);
void ReadSavedViewJson(const TJson* AValue, TSheetSavedView& AView);
void WritePageSetupJson(TJsonWriter& W, const TPageSetup& APageSetup);  // the "pageSetup" member
void ReadPageSetupJson(const TJson* ASheetObject, TPageSetup& APageSetup);

// ---- sheet parts and workbook-level pivot caches and connections ----
void WriteSheetPartsJson(TJsonWriter& W, const TWorksheet& ASheet);  // keys "hyperlinks" .. "protectionOptions"
// The "protectionOptions" member of a sheet or of the document: [name, value] pairs; left out when empty.
void WriteProtectionOptionsJson(TJsonWriter& W, const TProtectionOptions& AOptions);
TProtectionOptions ReadProtectionOptionsJson(const TJson* AObject);
void ReadSheetPartsJson(const TJson* ASheetObject, TWorksheet& ASheet);
void WritePivotCachesJson(TJsonWriter& W, const TPivotCacheList& ACaches);
void ReadPivotCachesJson(const TJson* ARootObject, TPivotCacheList& ACaches);
void WriteConnectionsJson(TJsonWriter& W, const TOlapConnectionList& AConnections);
void ReadConnectionsJson(const TJson* ARootObject, TOlapConnectionList& AConnections);

// ---- drawings ----
void WriteSheetDrawingsJson(TJsonWriter& W, const TSheetDrawingList& ADrawings);  // "drawings", "drawingBag"
void ReadSheetDrawingsJson(const TJson* ASheetObject, TSheetDrawingList& ADrawings);
// A name inside a package: relative, "/"-separated, without "." or ".." segments, empty
// segments, back slashes, a drive or control characters.
bool IsSafePackagePartName(std::u16string_view AName) noexcept;

}  // namespace Quadrivon
