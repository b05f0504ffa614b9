#pragma once
// The drawing part of a worksheet: pictures, charts, shapes, connectors, text boxes, the members
// of group shapes and ink, read into the sheet's drawing list with their anchors, and written
// back from that list.
//
// Reading keeps the drawing part, its relationships and the parts they reach (chart parts and
// their style and colours parts; pictures' media only in the drawings, read once) in the sheet's
// drawing bag. A broken object does not stop the load: a drawing part that is not well-formed
// leaves the sheet without drawings, a chart part that is not well-formed or a picture whose
// bytes are no image becomes a placeholder (kind sdkUnknown), and each gets a message.
//
// Writing rebuilds every sheet's bag from its drawing list before the package is written: the
// drawing part "xl/drawings/drawingN.xml" (N the sheet's number), media "xl/media/imageM.ext"
// and charts "xl/charts/chartK.xml" numbered across the whole workbook. A chart keeps the chart
// part it was loaded with while its model is unchanged (its manual layouts held within -1..1; a
// part breaking the rules of namespaces is written from the model instead, as other readers refuse
// it); an edited chart is written from the model. An object no model holds goes back as its
// element was read (see TSheetDrawing::KeptObjectXml); shapes with newer features inside a
// markup-compatibility block are read from the first alternative that holds one.

#include <cstdint>
#include <map>
#include <string>
#include <set>
#include <tuple>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// The pictures of one load: past MaxMediaParts distinct media parts, pictures of further parts
// are left out and counted, for one message at the end (pictures sharing a part count once).
struct TXlsxPictureBudget {
  static constexpr std::size_t MaxMediaParts = 10000;
  std::set<std::string> Media;
  std::size_t LeftOut = 0;
  // The message for the pictures left out; empty when none were.
  std::string Message() const;
};

// Reads the sheet's drawing, if any. AMessages (may be null) receives one line per object that
// could not be read. ATheme and APictures may be null.
void LoadSheetDrawings(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TWorksheet& ASheet,
                       const TQuadrivonTheme* ATheme, std::vector<std::string>* AMessages,
                       TXlsxPictureBudget* APictures = nullptr);

// The parts the drawing bags of one package hold so far: pictures that share their bytes, and
// chart frames that share their loaded chart part and still show the same chart, refer to one
// part, on whichever sheet it was written first.
struct TXlsxDrawingParts {
  struct TChart {
    const TSheetDrawing* Model = nullptr;  // the frame the part was written for
    std::string Number;                    // chart<Number>.xml
  };
  int32_t Charts = 0;
  int32_t Images = 0;
  // By the bytes' identity and the file extension: the part's name under xl/media.
  std::map<std::pair<const void*, std::string>, std::string> Media;
  // By the identities of the loaded chart, style and colours parts.
  std::map<std::tuple<const void*, const void*, const void*>, TChart> ChartParts;
  // Kept chart parts that could not be written as read (see the writing note above).
  std::size_t ChartsRewritten = 0;
  // Kept chart style and colours parts left out for the same reason.
  std::size_t StylePartsLeftOut = 0;
  // Shapes whose text body as read could not be kept, written from the model instead.
  std::size_t ShapeTextsFromModel = 0;
  // The workbook whose cells refill the caches of kept charts; null: the charts' own series data.
  const TWorkbook* Book = nullptr;
};

// Rebuilds the drawing bag of every sheet from its drawing list. AMessages (may be null) is told
// of kept chart parts written anew because other readers would refuse them as they were, and of
// shapes' text bodies that could not be kept as read.
void EnsureWorkbookDrawingBagsFromOverlays(TWorkbook& AWorkbook, std::vector<std::string>* AMessages = nullptr);
// AParts is shared by all the sheets of one package.
void BuildSheetDrawingBag(TWorksheet& ASheet, int32_t ASheetIndex, TXlsxDrawingParts& AParts,
                          const TQuadrivonTheme* ATheme);

// A package path that may become a ZIP entry name: relative, without "..", ".", empty segments,
// backslashes, drive letters or control characters.
bool IsSafePackagePartPath(std::u16string_view APath);

// The content type of picture bytes from their first bytes ("image/png", "image/jpeg",
// "image/gif", "image/bmp", "image/x-emf", "image/x-wmf", "image/tiff"); empty when the bytes are
// no picture this system knows.
std::u16string SniffImageContentType(std::span<const uint8_t> ABytes);

// A preset shape name ("roundrect", "ROUNDRECT") spelt as DrawingML spells it ("roundRect");
// empty for a name that is no preset shape.
std::u16string CanonicalPresetShapeName(std::u16string_view APreset);

}  // namespace Quadrivon
