#pragma once
// Parts of a loaded package that no model of this system holds (macros, form controls, embedded
// objects, threaded comments and their persons, printer settings...), kept as their bytes so
// that a save writes them back unchanged with the relationships that reach them.

#include <string>
#include <vector>

#include "Quadrivon.Drawing.hpp"

namespace Quadrivon {

// A relationship of the owning part (the workbook or a sheet) to a kept part or an external target.
struct TKeptRelationship {
  std::u16string Id;
  std::u16string Type;
  std::u16string Target;  // relative to the owning part's folder, as a relationship gives it
  bool External = false;
  friend bool operator==(const TKeptRelationship&, const TKeptRelationship&) = default;
};

// One kept part by its package path ("xl/vbaProject.bin"); a part's own relationship part is kept
// as another entry (no content type).
struct TKeptPart {
  std::u16string Path;
  std::u16string ContentType;
  TSharedBytes Bytes;
  friend bool operator==(const TKeptPart&, const TKeptPart&) = default;
};

struct TKeptParts {
  std::vector<TKeptRelationship> Relationships;
  // The workbook: the package's own relationships to kept parts (a thumbnail, custom properties,
  // the origin of digital signatures...), relative to the package root; their parts are in Parts.
  std::vector<TKeptRelationship> PackageRelationships;
  std::vector<TKeptPart> Parts;
  // A sheet: its elements that name kept relationships (embedded objects, form controls), as
  // written, each with the namespaces it uses declared on itself; and the relationship id of its
  // legacy drawing when that drawing is kept for them.
  std::string SheetXml;
  std::u16string LegacyDrawingId;
  std::u16string CodeName;  // the name macros know the workbook or sheet by; empty for none
  // A sheet: the "ext" entries of its extension list that no model holds, each with its
  // namespaces declared on itself; their rules name the sheet's kept rules by the ids those keep.
  std::string SheetExtXml;

  bool empty() const noexcept {
    return Relationships.empty() && PackageRelationships.empty() && Parts.empty() && SheetXml.empty() &&
           CodeName.empty() && SheetExtXml.empty();
  }
  void clear() { *this = TKeptParts(); }
  friend bool operator==(const TKeptParts&, const TKeptParts&) = default;
};

}  // namespace Quadrivon
