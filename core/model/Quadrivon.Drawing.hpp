#pragma once
// The floating objects of a sheet: pictures, ink, shapes and charts, each anchored to cells or
// to an absolute position. Positions and sizes are EMU (914400 per inch, 12700 per point, 9525
// per pixel at 96 DPI); colours are 0x00BBGGRR like every drawing and chart colour; rotations
// are whole clockwise degrees. A drawing's index in its list is its identity for undo, hit
// testing and the assistant's tools.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

using TBytes = std::vector<uint8_t>;

// Bytes that many holders share without a copy: a media or chart part that several drawings of
// a package name is read once and held once. Never changed in place; assigning replaces.
class TSharedBytes {
 public:
  TSharedBytes() = default;
  TSharedBytes(TBytes ABytes)  // NOLINT: implicit by design, as the bytes it replaces
      : FBytes(ABytes.empty() ? nullptr : std::make_shared<const TBytes>(std::move(ABytes))) {}
  explicit TSharedBytes(std::shared_ptr<const TBytes> ABytes) : FBytes(std::move(ABytes)) {}
  TSharedBytes& operator=(TBytes ABytes) { return *this = TSharedBytes(std::move(ABytes)); }

  const TBytes& Bytes() const noexcept { return FBytes ? *FBytes : Empty(); }
  operator const TBytes&() const noexcept { return Bytes(); }  // NOLINT
  bool empty() const noexcept { return !FBytes || FBytes->empty(); }
  std::size_t size() const noexcept { return FBytes ? FBytes->size() : 0; }
  const uint8_t* data() const noexcept { return Bytes().data(); }
  const uint8_t* begin() const noexcept { return data(); }
  const uint8_t* end() const noexcept { return data() + size(); }
  void clear() noexcept { FBytes.reset(); }
  // The same bytes (not merely equal ones): what two holders of one part have in common.
  bool SameAs(const TSharedBytes& AOther) const noexcept { return FBytes && FBytes == AOther.FBytes; }
  const void* Identity() const noexcept { return FBytes.get(); }
  friend bool operator==(const TSharedBytes& A, const TSharedBytes& B) { return A.Bytes() == B.Bytes(); }

 private:
  static const TBytes& Empty() noexcept {
    static const TBytes none;
    return none;
  }
  std::shared_ptr<const TBytes> FBytes;
};

constexpr int64_t EmuPerInch = 914400;

enum TDrawingAnchorKind : uint8_t { dakTwoCell = 0, dakOneCell = 1, dakAbsolute = 2 };

// Fields a kind does not use are kept as they are; a file may carry them.
struct TDrawingAnchor {
  TDrawingAnchorKind Kind = dakTwoCell;
  int32_t FromCol = 0;  // 1-based cell of the top-left corner (two-cell and one-cell)
  int32_t FromRow = 0;
  int64_t FromColOffEmu = 0;  // from that cell's left and top edge
  int64_t FromRowOffEmu = 0;
  int32_t ToCol = 0;  // 1-based cell of the bottom-right corner (two-cell only)
  int32_t ToRow = 0;
  int64_t ToColOffEmu = 0;
  int64_t ToRowOffEmu = 0;
  int64_t ExtCxEmu = 0;  // size (one-cell and absolute)
  int64_t ExtCyEmu = 0;
  int64_t PosXEmu = 0;  // from the top-left of the cell area (absolute only)
  int64_t PosYEmu = 0;

  // Two-cell from (1, 1) to (2, 2), every EMU value 0.
  static TDrawingAnchor Empty() noexcept;
  // The largest coordinate a file format holds, in EMU.
  static constexpr int64_t MaxCoordEmu = 27273042316900;
  // The anchor with its cells inside the sheet and every coordinate from 0 to MaxCoordEmu.
  TDrawingAnchor ClampedToSheet() const noexcept;
  friend bool operator==(const TDrawingAnchor&, const TDrawingAnchor&) = default;
};

// One group shape around a drawing, with its own transform as the file gave it: its box in the
// coordinates of the group around it (the outermost: of its anchor), and the box its children's
// coordinates fill. Members carry their own place on the sheet, so the file writers frame each
// group around its members and map their coordinates one to one, keeping its rotation and flips;
// the transform as read is kept for the native file.
struct TDrawingGroup {
  int32_t Id = 0;  // above 0; the members of this group on the sheet share it
  std::u16string Name;
  bool HasTransform = false;
  int64_t OffXEmu = 0;
  int64_t OffYEmu = 0;
  int64_t ExtCxEmu = 0;
  int64_t ExtCyEmu = 0;
  int64_t ChildOffXEmu = 0;
  int64_t ChildOffYEmu = 0;
  int64_t ChildExtCxEmu = 0;
  int64_t ChildExtCyEmu = 0;
  int32_t Rotation = 0;
  bool FlipH = false;
  bool FlipV = false;

  friend bool operator==(const TDrawingGroup&, const TDrawingGroup&) = default;
};

// The groups a drawing keeps around it; the readers fold groups nested deeper into the deepest
// kept one, so a hostile file cannot make every drawing carry thousands of them.
constexpr int32_t MaxDrawingGroupDepth = 32;

// An ink drawing is an sdkPicture with InkMl bytes; sdkUnknown is kept and shown as a placeholder.
enum TSheetDrawingKind : uint8_t { sdkPicture = 0, sdkChart = 1, sdkShape = 2, sdkUnknown = 3 };

// A DPI below 1 counts as 96.
float EmuToPixels(int64_t AEmu, int32_t ADpi) noexcept;
// Rounded to the nearest EMU, halves to even.
int64_t PixelsToEmu(float APixels, int32_t ADpi) noexcept;

// One class serves every kind; the fields of the other kinds keep their defaults. Fields are
// public and read and written directly, in the order the file formats expect; the image, ink
// and series data are set only through their setters, which copy.
class TSheetDrawing : public TObject {
 public:
  TDrawingAnchor Anchor = TDrawingAnchor::Empty();
  TSheetDrawingKind Kind = sdkUnknown;
  std::u16string Name;
  std::u16string LinkedPivotName;  // pivot chart: the pivot table that feeds the first series
  bool Hidden = false;             // kept and saved, but neither painted nor hit
  int32_t ZOrder = 0;              // as the file gave it
  // The groups around the drawing, outermost first; empty: the drawing stands alone. A member
  // of an inner group keeps its place in that group.
  std::vector<TDrawingGroup> Groups;

 private:
  TSharedBytes FImageBytes;     // PNG, JPEG, GIF, BMP, EMF or WMF
  std::u16string FContentType;  // e.g. "image/png"

 public:
  uint8_t ImageOpacity = 255;
  TSheetChartType ChartType = sctUnknown;
  bool Stacked = false;
  std::u16string Title;  // empty: no title
  bool ShowLegend = true;
  bool ShowDataTable = false;
  bool DataTableShowKeys = true;
  TSheetChartLegendPos LegendPos = clpBottom;
  int32_t GapWidth = 150;
  int32_t Overlap = 0;
  bool ChartIs3D = false;
  int32_t ViewRotX = 15;
  int32_t ViewRotY = 20;
  int32_t ViewPerspective = 30;
  bool ViewRightAngleAxes = true;

 private:
  // Always every series of the chart; the plot groups hold their own copies, and whatever
  // changes series data changes both.
  std::vector<TSheetChartSeries> FSeries;
  std::vector<TSheetChartSubplot> FSubplots;

 public:
  std::u16string PresetGeom = u"rect";
  TChartColor FillColor = 0xFFFFFF;
  bool HasFill = true;
  TChartColor LineColor = 0;
  bool HasLine = true;
  int64_t LineWidthEmu = 12700;
  int32_t Rotation = 0;
  bool FlipH = false;
  bool FlipV = false;
  std::u16string Text;
  bool TextBold = false;
  float TextSize = 11.0f;  // points
  TChartColor TextColor = 0;
  int32_t TextHAlign = 0;  // 0 left, 1 centre, 2 right
  int32_t TextVAlign = 0;  // 0 top, 1 middle, 2 bottom
  bool TextWrap = true;
  bool IsTextBox = false;
  int64_t TextInsetLeftEmu = 91440;
  int64_t TextInsetTopEmu = 45720;
  int64_t TextInsetRightEmu = 91440;
  int64_t TextInsetBottomEmu = 45720;
  int32_t GeomAdj1 = 0;  // adj / adj1 guide of the preset geometry; 0 when not given

 private:
  TSharedBytes FInkMlBytes;

 public:
  double InkTipWidthCm = 0.0;  // 0 when not given
  double InkTipHeightCm = 0.0;
  TSheetChartFill ChartAreaFill;
  TSheetChartStroke ChartAreaLine;
  TSheetChartFill PlotAreaFill;
  TSheetChartStroke PlotAreaLine;
  TSheetChartFont ChartTitleFont;
  std::vector<TSheetChartTextRun> ChartTitleRuns;
  TSheetChartFont ChartLegendFont;
  TSheetChartAxisInfo ChartValueAxis = DefaultChartAxisInfo();
  TSheetChartAxisInfo ChartCatAxis = DefaultChartAxisInfo();
  int32_t DoughnutHolePct = 75;
  int32_t FirstSliceAng = 0;
  std::vector<TChartColor> ChartPalette;  // by series index; 0 means not given
  TSheetChartManualLayout TitleLayout;
  TSheetChartManualLayout LegendLayout;
  TSheetChartManualLayout PlotLayout;
  bool RoundedCorners = false;
  std::u16string DispBlanksAs = u"gap";
  bool PlotVisOnly = true;
  int32_t ChartStyleId = 2;
  TSharedBytes ChartSpaceXml;  // the chart, style and colours parts as loaded, for the writers
  TSharedBytes ChartStyleXml;
  TSharedBytes ChartColorsXml;
  TSheetChartAxisInfo ChartValueAxis2 = DefaultChartAxisInfo();
  bool HasSecondaryValueAxis = false;
  bool PlotVaryColors = false;
  TSheetChartRadarStyle RadarStyle = crsMarker;
  TSheetChartScatterStyle ScatterStyle = cssLineMarker;
  bool PercentStacked = false;
  bool HasDropLines = false;
  bool HasHiLowLines = false;
  bool HasUpDownBars = false;
  TSheetChartMarkerSymbol StyleMarker = cmsDiamond;
  float StyleMarkerSizePt = 5.0f;
  TSheetChartDataLabels PlotLabels;
  // The chart part's autoTitleDeleted mark, when it gave one: whether another program may show a
  // title of its own (the series name) on a chart without one. Without it, a chart without a title
  // shows none, as we paint it.
  bool HasAutoTitleDeleted = false;
  bool AutoTitleDeleted = false;
  // The chart space's own text properties (its "c:txPr", the colour and font of every text the
  // chart's elements do not set themselves), as read, with its namespaces declared on itself.
  std::string ChartTextPropsXml;
  // A chart title linked to cells: their reference (Title holds their text as last read). The
  // title's own text properties ("c:txPr", namespaces declared on itself), as read. A title
  // without text of its own (ChartTitleAuto), which the program showing it words itself.
  std::u16string ChartTitleFormula;
  std::string ChartTitleTextPropsXml;
  bool ChartTitleAuto = false;
  // A pivot chart's "c:pivotSource" (the pivot table it shows) and "c:pivotFmts", as read.
  std::string PivotSourceXml;
  std::string PivotFormatsXml;
  // A shape's text body as read ("xdr:txBody", namespaces declared on itself: its runs with their
  // fonts, colours and languages), written back while the shape's text and text settings are those
  // it was read with (TextBodyKey, opaque to the model).
  std::string TextBodyXml;
  std::string TextBodyKey;
  // An object no model here holds (a slicer, an object of a newer kind behind its fallback...):
  // its element as read, namespaces declared on itself, so a save writes it back where it stood.
  // Empty when the object names other parts through relationships.
  std::string KeptObjectXml;
  // The macro the object runs when clicked ("Module1.Report", "[0]!CreateDOI"), as read; empty for
  // none. The link it follows when clicked: its target (a place in this workbook as "#" and the
  // place, "#Home!A1"; an address otherwise), whether its relationship named an external target,
  // and its "a:hlinkClick" element as read, less the relationship id, namespaces declared on
  // itself (tooltip and the like). Empty LinkXml: no link.
  std::u16string Macro;
  std::u16string LinkTarget;
  bool LinkExternal = false;
  std::string LinkXml;

  // The outermost group: its number (0 for none) and name.
  int32_t GroupId() const noexcept { return Groups.empty() ? 0 : Groups.front().Id; }
  const std::u16string& GroupName() const noexcept;

  const TBytes& ImageBytes() const noexcept { return FImageBytes.Bytes(); }
  const TSharedBytes& SharedImageBytes() const noexcept { return FImageBytes; }
  const std::u16string& ContentType() const noexcept { return FContentType; }
  const TBytes& InkMlBytes() const noexcept { return FInkMlBytes.Bytes(); }
  const std::vector<TSheetChartSeries>& Series() const noexcept { return FSeries; }
  const std::vector<TSheetChartSubplot>& Subplots() const noexcept { return FSubplots; }

  // The kind is not changed.
  void SetImage(const TBytes& ABytes, std::u16string_view AContentType);
  void SetImage(const TSharedBytes& ABytes, std::u16string_view AContentType);
  void SetInkMl(const TBytes& ABytes);
  void SetInkMl(const TSharedBytes& ABytes);
  // Callers that change series build new arrays and hand them here.
  void SetSeries(const std::vector<TSheetChartSeries>& ASeries);
  void SetSubplots(const std::vector<TSheetChartSubplot>& ASubplots);
};

// The drawing parts of a loaded XLSX package that belong to one sheet, kept as bytes so a later
// save can write back what the model does not represent.
class TSheetDrawingBag {
 public:
  std::u16string SheetRelId;  // the sheet part's relationship id of its drawing part

  const std::u16string& DrawingPartPath() const noexcept { return FDrawingPartPath; }
  const TBytes& DrawingXml() const noexcept { return FDrawingXml; }
  const std::u16string& DrawingRelsPath() const noexcept { return FDrawingRelsPath; }
  const TBytes& DrawingRelsXml() const noexcept { return FDrawingRelsXml; }
  // Further parts the drawing part refers to (charts, styles, colours, media), by package path.
  const std::map<std::u16string, TSharedBytes>& Parts() const noexcept { return FParts; }

  void Clear();
  void SetDrawingPart(std::u16string_view APath, const TBytes& ABytes);
  void SetDrawingRels(std::u16string_view APath, const TBytes& ABytes);
  // Replaces an earlier entry of the same path; an empty path is ignored.
  void AddPart(std::u16string_view APath, const TSharedBytes& ABytes);
  void AddPart(std::u16string_view APath, const TBytes& ABytes) { AddPart(APath, TSharedBytes(ABytes)); }
  bool HasDrawing() const noexcept { return !FDrawingPartPath.empty() && !FDrawingXml.empty(); }

 private:
  std::u16string FDrawingPartPath;
  TBytes FDrawingXml;
  std::u16string FDrawingRelsPath;
  TBytes FDrawingRelsXml;
  std::map<std::u16string, TSharedBytes> FParts;
};

// The drawings of one sheet, owned, with the sheet's drawing bag. Structural edits of the
// sheet's rows and columns move the anchors (ShiftRows ... MoveColumns); edits of any sheet
// rewrite the series formulas of every chart (AdjustFormulas, AdjustFormulasForMove).
class TSheetDrawingList {
 public:
  TSheetDrawingList() = default;
  TSheetDrawingList(const TSheetDrawingList&) = delete;
  TSheetDrawingList& operator=(const TSheetDrawingList&) = delete;

  TSheetDrawingBag& Bag() noexcept { return FBag; }
  const TSheetDrawingBag& Bag() const noexcept { return FBag; }

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Null for an index out of range.
  TSheetDrawing* GetItem(int32_t AIndex) const noexcept;
  TSheetDrawing* Items(int32_t AIndex) const noexcept { return GetItem(AIndex); }

  // Frees every drawing and clears the bag.
  void Clear();
  // The index of the appended drawing; a null drawing is ignored and gives -1.
  int32_t Add(std::unique_ptr<TSheetDrawing> ADrawing);
  // A negative index counts as 0, one at or beyond Count appends; null is ignored.
  void Insert(int32_t AIndex, std::unique_ptr<TSheetDrawing> ADrawing);
  // Removes without freeing; null (and no change) for an index out of range. The bag stays.
  std::unique_ptr<TSheetDrawing> Extract(int32_t AIndex);
  // Frees and removes; out of range is ignored. Emptying the list this way clears the bag.
  void Delete(int32_t AIndex);

  // ADelta > 0 inserted ADelta rows (columns) in front of AStart; ADelta < 0 deleted -ADelta
  // from AStart on. Drawings whose anchoring cells are deleted go away; the bag is left alone.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  // The block of ACount rows (columns) at AStart now begins at AFinalStart. Nothing is removed.
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

  // Rewrite the four source formulas of every chart series (in the chart's series and in its
  // plot groups) after rows or columns of sheet ATargetSheet changed. AOnTargetSheet: this list
  // belongs to that sheet, so references without a sheet name point at it. Cached values stay.
  void AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                      int32_t ADelta);
  void AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                             int32_t ACount, int32_t AFinalStart);
  // The series formulas of every chart, and the formulas of a chart's kept part, through
  // ARewrite, as a rename of a sheet or a defined name rewrites them; true when any changed.
  bool RewriteFormulas(const TFormulaRewriter& ARewrite);

 private:
  void ShiftAxis(bool AIsRows, int32_t AStart, int32_t ADelta);
  void MoveAxis(bool AIsRows, int32_t AStart, int32_t ACount, int32_t AFinalStart);

  std::vector<std::unique_ptr<TSheetDrawing>> FItems;
  TSheetDrawingBag FBag;
};

}  // namespace Quadrivon
