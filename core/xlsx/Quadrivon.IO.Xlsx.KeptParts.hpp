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

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// How many parts a load keeps in all (each owner's, their relationship parts and what they
// reach): past the cap the rest are left out and counted, for one message at the end.
struct TXlsxKeptBudget {
  static constexpr std::size_t MaxParts = 10000;
  std::size_t Kept = 0;
  std::size_t LeftOut = 0;
  // The parts kept or counted as left out: past the cap each counts once, however many owners
  // reach it.
  std::set<std::string> Counted;
  // The name each kept part is written under, by its name in the package, and those names
  // lower-cased: no two parts are written under one name.
  std::map<std::string, std::string> KeptNames;
  std::set<std::string> TakenNames;
  // The message for the parts left out; empty when none were.
  std::string Message() const;
};

// Keeps the relationships of AOwnerPath (the workbook or a sheet part) that no reader models and
// the parts they reach. For a sheet, AKept.SheetXml and LegacyDrawingId come from the sheet part
// first (ReadXlsxKeptSheetElements): its legacy drawing is kept for the controls and objects the
// sheet part names, or for shapes other than notes' that it holds (on a sheet with notes, only
// when it is XML the notes' shapes can be written into).
void ReadXlsxKeptParts(TXlsxArchive& AArchive, const TXlsxContentTypes& ATypes, std::string_view AOwnerPath,
                       bool ASheet, TKeptParts& AKept, TXlsxKeptBudget& ABudget, std::vector<std::string>* AMessages);
// The package's own relationships that no reader models (thumbnail, custom properties, the origin
// of digital signatures, custom XML...) with the parts they reach, into the workbook's AKept.
void ReadXlsxKeptPackageParts(TXlsxArchive& AArchive, const TXlsxContentTypes& ATypes, TKeptParts& AKept,
                              TXlsxKeptBudget& ABudget, std::vector<std::string>* AMessages);
// The sheet part's embedded objects and form controls (plain or inside markup-compatibility
// wrappers), its legacy drawing id, its code name and the entries of its extension list that no
// reader models (the newer conditional formats and data bars, slicer lists...); its protected
// ranges, ignored-errors entries and custom properties element.
void ReadXlsxKeptSheetElements(TXmlNode ARoot, TKeptParts& AKept);
// The kept elements inside a list element of that name ("protectedRanges"), their current
// ranges put back in; empty for none.
std::string XlsxKeptRangedListXml(std::string_view AList, const std::vector<TKeptRangedElement>& AElements);

// AXml, a run of elements kept as written, without those that are not well-formed standing
// alone (a prefix nothing declares, a character XML forbids, a name of two colons, a prefix
// declared empty, the "xml" or "xmlns" prefix bound otherwise than XML allows); ALeftOut counts
// those.
std::string XlsxWellFormedElements(std::string_view AXml, std::size_t& ALeftOut);
// A whole part by the same rules; false also for one that is not XML at all.
bool XlsxPartStandsWellFormed(std::span<const uint8_t> ABytes);

// The element as written, declaring on itself every namespace it inherits, so that it reads the
// same wherever it is put.
std::string XlsxStandaloneElementXml(TXmlNode ANode);

// The namespaces declared on a node and its ancestors, gathered once for the many elements below
// it that are to stand alone: each then costs what it and its own ancestors up to that node
// declare, not what the whole part declares.
class TXlsxNamespaceScope {
 public:
  explicit TXlsxNamespaceScope(TXmlNode ABase);
  // ANode, below the base node, as XlsxStandaloneElementXml gives it. With AWithNamedPrefixes
  // the prefixes that markup-compatibility attributes name in their values ("Requires",
  // "Ignorable"...) are declared too.
  std::string StandaloneXml(TXmlNode ANode, bool AWithNamedPrefixes = false) const;

 private:
  struct TDeclaration {
    std::string Name;  // "xmlns" or "xmlns:p"
    std::string Namespace;
  };
  TXmlNode FBase;
  std::unordered_map<std::string, TDeclaration> FByPrefix;  // the nearest declaration of each prefix
};

// The content types of the kept parts, as Override elements. A part kept by several owners (two
// sheets sharing one printer-settings part) is one part of the package: AWritten holds the
// lower-cased paths written so far, and a path in it is passed over.
void AppendXlsxKeptContentTypes(std::string& AOut, const TKeptParts& AKept, std::set<std::string>& AWritten);
// The kept relationships as Relationship elements; AIdPrefix non-empty renames their ids
// (AIdPrefix + number), for an owner whose other ids might clash.
void AppendXlsxKeptRelationships(std::string& AOut, const TKeptParts& AKept, std::string_view AIdPrefix = {});
void AppendXlsxKeptRelationships(std::string& AOut, const std::vector<TKeptRelationship>& ARelationships,
                                 std::string_view AIdPrefix);
// The kept parts whose paths AWritten does not hold yet (see AppendXlsxKeptContentTypes).
void WriteXlsxKeptParts(TZipStreamWriter& AArchive, const TKeptParts& AKept, std::set<std::string>& AWritten);
// The macro project's relationship type; a workbook keeping one is macro-enabled.
bool HasXlsxMacroProject(const TKeptParts& AKept);
// The workbook's kept parts without its macro project: the relationship to it, the project, its
// relationship part and the signatures it reaches.
TKeptParts XlsxKeptPartsWithoutMacros(const TKeptParts& AKept);

}  // namespace Quadrivon
