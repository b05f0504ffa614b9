#pragma once
// The section writers and readers of the native workbook format, shared by its .cpp files and
// nothing else. Writers emit one value (or, for the sheet parts, their own keys) into the
// writer; readers take a value that may be missing or of another kind and always set the whole
// output, defaults included.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// ---- one field table per record ----
// A record whose members map one to one onto JSON members lists them once, as a generic lambda
// over a visitor and the record ([](auto& AVisit, auto& ARecord) {...}, the record const when
// writing): TJsonFieldWriter writes them in that order, TJsonFieldReader reads each back, a
// missing or malformed member taking the default the table gives.
class TJsonFieldWriter {
 public:
  explicit TJsonFieldWriter(TJsonWriter& AWriter) : W(AWriter) {}
  void Bool(std::string_view AKey, bool AValue, bool) { W.MemberBool(AKey, AValue); }
  void Int(std::string_view AKey, int64_t AValue, int64_t) { W.MemberInt(AKey, AValue); }
  void Num(std::string_view AKey, double AValue, double) { W.MemberNum(AKey, AValue); }
  void Byte(std::string_view AKey, uint8_t AValue, uint8_t) { W.MemberInt(AKey, AValue); }
  template <class TEnum>
  void Enum(std::string_view AKey, TEnum AValue, TEnum, TEnum) {
    W.MemberInt(AKey, AValue);
  }
  void Str(std::string_view AKey, std::u16string_view AValue, std::u16string_view) { W.MemberStr(AKey, AValue); }
  // A colour of the chart model as its ARGB number.
  void ChartColor(std::string_view AKey, uint32_t AValue) { W.MemberUInt(AKey, AValue); }
  // A record of its own, written and read by the given functions.
  template <class T>
  void Object(std::string_view AKey, const T& AValue, void (*AWrite)(TJsonWriter&, const T&), T (*)(const TJson*)) {
    W.Key(AKey);
    AWrite(W, AValue);
  }

 private:
  TJsonWriter& W;
};

class TJsonFieldReader {
 public:
  explicit TJsonFieldReader(const TJson* AObject) : O(AObject) {}
  void Bool(std::string_view AKey, bool& AValue, bool ADefault) { AValue = GetBool(O, AKey, ADefault); }
  void Int(std::string_view AKey, int32_t& AValue, int32_t ADefault) { AValue = GetInt(O, AKey, ADefault); }
  void Int(std::string_view AKey, int64_t& AValue, int64_t ADefault) { AValue = GetInt64(O, AKey, ADefault); }
  void Num(std::string_view AKey, double& AValue, double ADefault) { AValue = GetNum(O, AKey, ADefault); }
  // Values beyond 0 to 255 take the default.
  void Byte(std::string_view AKey, uint8_t& AValue, uint8_t ADefault) {
    const int32_t v = GetInt(O, AKey, ADefault);
    AValue = v >= 0 && v <= 255 ? static_cast<uint8_t>(v) : ADefault;
  }
  void Num(std::string_view AKey, float& AValue, double ADefault) {
    AValue = static_cast<float>(GetNum(O, AKey, ADefault));
  }
  // Values beyond ALast take the default.
  template <class TEnum>
  void Enum(std::string_view AKey, TEnum& AValue, TEnum ADefault, TEnum ALast) {
    AValue = GetEnum(O, AKey, ADefault, ALast);
  }
  void Str(std::string_view AKey, std::u16string& AValue, std::u16string_view ADefault) {
    AValue = GetStr(O, AKey, ADefault);
  }
  // Colours missing or malformed are 0.
  void ChartColor(std::string_view AKey, uint32_t& AValue) { AValue = ColorFromValue(Member(O, AKey), 0); }
  template <class T>
  void Object(std::string_view AKey, T& AValue, void (*)(TJsonWriter&, const T&), T (*ARead)(const TJson*)) {
    AValue = ARead(AsJsonObject(Member(O, AKey)));
  }

 private:
  const TJson* O;
};

// An object of the members AFields lists.
template <class TRecord, class TFields>
void WriteFieldsJson(TJsonWriter& W, const TRecord& ARecord, TFields AFields) {
  W.BeginObject();
  TJsonFieldWriter fields(W);
  AFields(fields, ARecord);
  W.EndObject();
}
// ARecord with the members AFields lists read from AObject; ARecord as given when AObject is absent.
template <class TRecord, class TFields>
TRecord ReadFieldsJson(const TJson* AObject, TRecord ARecord, TFields AFields) {
  if (!AObject) return ARecord;
  TJsonFieldReader fields(AObject);
  AFields(fields, ARecord);
  return ARecord;
}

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
// Besides the cell formats, the named styles and their style formats, and which cell format
// belongs to which named style, each only when there is any. What had to be left out goes to AMessages.
void WriteStylesJson(TJsonWriter& W, const TQuadrivonStyleSheet& AStyles);
void ReadStylesJson(const TJson* AValue, TQuadrivonStyleSheet& AStyles, std::vector<std::string>* AMessages = nullptr);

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
// What had to be left out of the column formats goes to AMessages, each after ASheetLabel.
void ReadSizingJson(const TJson* AValue, TRowColSizing& ASizing, std::vector<std::string>* AMessages = nullptr,
                    std::string_view ASheetLabel = {});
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
