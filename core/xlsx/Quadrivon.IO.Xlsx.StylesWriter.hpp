#pragma once
// Writing of the workbook's style sheet as the styles part of an XLSX package. The model keeps
// every cell format whole; the part wants shared tables referred to by id. The writer builds
// de-duplicated tables of fonts, fills and borders and a table of custom number formats from the
// style sheet's cell formats, then writes one "xf" per cell format in model order, so that a
// style index of the model is the same style index in the file.
//
// Beyond the shared tables, each font carries its superscript or subscript ("vertAlign") and each
// cell format whose protection differs from the default (locked, not hidden) carries a
// "protection" element, so that both survive a save.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.StyleSheet.hpp"

namespace Quadrivon {

class TXlsxStylesWriter {
 public:
  // Borrows the style sheet, which must outlive the writer.
  // ADxfsXml: the differential formats of the conditional formats, written as they stand.
  explicit TXlsxStylesWriter(const TQuadrivonStyleSheet& AStyleSheet, std::string ADxfsXml = {})
      : FStyleSheet(AStyleSheet), FDxfsXml(std::move(ADxfsXml)) {}

  // The whole part, with its XML declaration.
  void Write(TXlsxXmlWriter& AWriter) const;
  void SaveToStream(std::ostream& AStream) const;

 private:
  const TQuadrivonStyleSheet& FStyleSheet;
  std::string FDxfsXml;
};

// The number-format id a code gets in a styles part: 0 for an empty code or "General" (any
// case), else the built-in id 1..49 whose code equals it ignoring case, else -1 (a custom code).
int32_t XlsxBuiltInNumFmtId(std::u16string_view ACode);

}  // namespace Quadrivon
