#pragma once
// The parts of a package that no reader here models, kept through a load and a save: the macro
// project of a macro-enabled workbook (with the content type and relationship that make it one),
// the persons of threaded comments, and per sheet its form controls, embedded objects, threaded
// comments, printer settings and whatever else it relates to. Each kept part keeps its bytes and
// its own relationship part; the parts they reach are kept with them.
//
// A kept part that would land in a folder the writer fills itself (media, drawings...) is kept
// under its own name with "kept" in front, and the relationships that reach it follow. A part
// that cannot be read, or that is empty, is left out with a message and costs nothing else.

#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"
#include "Quadrivon.KeptParts.hpp"

namespace Quadrivon {

// The content types of a package, from its "[Content_Types].xml".
class TXlsxContentTypes {
 public:
  explicit TXlsxContentTypes(TXlsxArchive& AArchive);
  // The type of the part at APath ("xl/vbaProject.bin"); empty when the package names none.
  std::u16string Of(std::string_view APath) const;

 private:
  std::map<std::string, std::u16string> FDefaults;   // lower-case extension
  std::map<std::string, std::u16string> FOverrides;  // lower-case path without the leading "/"
};

// Keeps the relationships of AOwnerPath (the workbook or a sheet part) that no reader models and
// the parts they reach. For a sheet, AKept.SheetXml and LegacyDrawingId come from the sheet part
// first (ReadXlsxKeptSheetElements): its legacy drawing is kept only for the controls and objects
// the sheet part names.
void ReadXlsxKeptParts(TXlsxArchive& AArchive, const TXlsxContentTypes& ATypes, std::string_view AOwnerPath,
                       bool ASheet, TKeptParts& AKept, std::vector<std::string>* AMessages);
// The package's own relationships that no reader models (thumbnail, custom properties, the origin
// of digital signatures, custom XML...) with the parts they reach, into the workbook's AKept.
void ReadXlsxKeptPackageParts(TXlsxArchive& AArchive, const TXlsxContentTypes& ATypes, TKeptParts& AKept,
                              std::vector<std::string>* AMessages);
// The sheet part's embedded objects and form controls (plain or inside markup-compatibility
// wrappers), its legacy drawing id, its code name and the entries of its extension list that no
// reader models (the newer conditional formats and data bars, slicer lists...).
void ReadXlsxKeptSheetElements(TXmlNode ARoot, TKeptParts& AKept);

// The element as written, declaring on itself every namespace it inherits, so that it reads the
// same wherever it is put.
std::string XlsxStandaloneElementXml(TXmlNode ANode);

// The content types of the kept parts, as Override elements.
void AppendXlsxKeptContentTypes(std::string& AOut, const TKeptParts& AKept);
// The kept relationships as Relationship elements; AIdPrefix non-empty renames their ids
// (AIdPrefix + number), for an owner whose other ids might clash.
void AppendXlsxKeptRelationships(std::string& AOut, const TKeptParts& AKept, std::string_view AIdPrefix = {});
void AppendXlsxKeptRelationships(std::string& AOut, const std::vector<TKeptRelationship>& ARelationships,
                                 std::string_view AIdPrefix);
void WriteXlsxKeptParts(TZipStreamWriter& AArchive, const TKeptParts& AKept);
// The macro project's relationship type; a workbook keeping one is macro-enabled.
bool HasXlsxMacroProject(const TKeptParts& AKept);
// The workbook's kept parts without its macro project: the relationship to it, the project, its
// relationship part and the signatures it reaches.
TKeptParts XlsxKeptPartsWithoutMacros(const TKeptParts& AKept);

}  // namespace Quadrivon
