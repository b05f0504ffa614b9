#pragma once
// Parts of a loaded package that no model of this system holds (macros, form controls, embedded
// objects, threaded comments and their persons, printer settings...), kept as their bytes so
// that a save writes them back unchanged with the relationships that reach them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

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

// A conditional format of a sheet's extension list that no model evaluates (the newer form of data
// bars and icon sets, rules whose formulas reach other sheets): its ranges and formulas, which
// follow the sheet's structural edits, and its XML as written, where a FormulaMark stands for the
// text of the next formula and a RangesMark for the range list (neither byte ever occurs in
// written XML). A format whose range list was not understood has no RangesMark and no Ranges: its
// list is written as it was.
struct TKeptConditionalFormat {
  static constexpr char FormulaMark = '\x01';
  static constexpr char RangesMark = '\x02';
  std::vector<TCellRange> Ranges;
  std::vector<std::u16string> Formulas;  // as written, without a leading "="
  std::string Xml;
  friend bool operator==(const TKeptConditionalFormat&, const TKeptConditionalFormat&) = default;
};

// An element of a sheet that no model holds and whose range list follows the sheet's structural
// edits (a protected range, an ignored-errors entry): its XML as written, where a RangesMark
// stands for the range list. An element whose list was not understood has no mark and no Ranges:
// it is written as it was.
struct TKeptRangedElement {
  static constexpr char RangesMark = TKeptConditionalFormat::RangesMark;
  std::vector<TCellRange> Ranges;
  std::string Xml;
  friend bool operator==(const TKeptRangedElement&, const TKeptRangedElement&) = default;
};

struct TKeptParts {
  std::vector<TKeptRelationship> Relationships;
  // The workbook: the package's own relationships to kept parts (a thumbnail, custom properties,
  // the origin of digital signatures...), relative to the package root; their parts are in Parts.
  std::vector<TKeptRelationship> PackageRelationships;
  std::vector<TKeptPart> Parts;
  // A sheet: its elements that name kept relationships (embedded objects, form controls), as
  // written, each with the namespaces it uses declared on itself; the relationship id of its
  // legacy drawing when that drawing is kept (for them, or for shapes other than notes' that it
  // holds); and that of the legacy drawing of its header and footer pictures, when kept.
  std::string SheetXml;
  std::u16string LegacyDrawingId;
  std::u16string LegacyDrawingHFId;
  std::u16string CodeName;  // the name macros know the workbook or sheet by; empty for none
  // The workbook: its "fileSharing" attributes as read (read-only recommended, the user named, the
  // password to modify as algorithm, hash, salt and spin count); empty when the file has none.
  std::vector<std::pair<std::u16string, std::u16string>> FileSharing;
  // The workbook: when its links to other workbooks are to be updated on opening ("never",
  // "always"), as the file said; empty where it said nothing.
  std::u16string UpdateLinks;
  // A sheet: the "ext" entries of its extension list that no model holds, each with its
  // namespaces declared on itself; their rules name the sheet's kept rules by the ids those keep.
  std::string SheetExtXml;
  // A sheet: the conditional formats of its extension list, in the order written.
  std::vector<TKeptConditionalFormat> ConditionalFormats;
  // A sheet: its protected ranges (names, passwords and their hashes as written) and the cells
  // whose error marks are not shown, in the order written.
  std::vector<TKeptRangedElement> ProtectedRanges;
  std::vector<TKeptRangedElement> IgnoredErrors;
  // A sheet: its custom properties element as written, which names kept relationships.
  std::string CustomPropertiesXml;

  bool empty() const noexcept {
    return Relationships.empty() && PackageRelationships.empty() && Parts.empty() && SheetXml.empty() &&
           CodeName.empty() && FileSharing.empty() && UpdateLinks.empty() && SheetExtXml.empty() &&
           ConditionalFormats.empty() && ProtectedRanges.empty() && IgnoredErrors.empty() && CustomPropertiesXml.empty();
  }
  void clear() { *this = TKeptParts(); }

  // The kept conditional formats, protected ranges and ignored-errors entries after rows or
  // columns of their own sheet were inserted, deleted or moved: the rules of the sheet's own
  // conditional formats (a range partly deleted shrinks, an element left without ranges goes). Formulas are rewritten for the edit by AdjustFormulas; here
  // only when the first cell of a format's ranges is deleted: their relative references then
  // count from the cell that comes first after the edit.
  void ShiftRanges(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void MoveRanges(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  // Their formulas after rows or columns of sheet ATargetSheet were inserted, deleted or moved
  // (AOnTargetSheet: these parts belong to that sheet), as cell formulas are rewritten: a
  // reference to a deleted cell becomes "#REF!".
  void AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, TShiftAxis AAxis, int32_t AStart,
                      int32_t ADelta);
  void AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, TShiftAxis AAxis, int32_t AStart,
                             int32_t ACount, int32_t AFinalStart);
  // The kept conditional formats' formulas, the formulas of the kept extension entries (such as
  // sparkline ranges) and the cell links of kept form controls through ARewrite (see
  // RewriteFormulasInKeptXml), as a rename of a sheet or a defined name rewrites them; true when
  // any changed.
  bool RewriteFormulas(const TFormulaRewriter& ARewrite);
  friend bool operator==(const TKeptParts&, const TKeptParts&) = default;
};

}  // namespace Quadrivon
