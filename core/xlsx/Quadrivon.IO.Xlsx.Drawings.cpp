#include "Quadrivon.IO.Xlsx.Drawings.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Quadrivon.IO.Xlsx.Charts.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Ink.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// The last direct child with the local name.
TXmlNode LastChild(TXmlNode ANode, std::string_view AName) {
  TXmlNode last;
  for (TXmlNode c : ANode.children())
    if (c.type() == pugi::node_element && XmlLocalNameIs(c, AName)) last = c;
  return last;
}

int64_t Int64Of(std::u16string_view AText, int64_t ADefault) {
  int64_t v = 0;
  return TryParseInt64(TrimBlanks(AText), v) ? v : ADefault;
}

bool IsTrueWord(std::u16string_view AText) {
  const std::u16string v = AsciiLowerCase(TrimBlanks(AText));
  return v == u"1" || v == u"true" || v == u"on";
}

bool IsOneOrTrue(std::u16string_view AText) {
  const std::u16string v = AsciiLowerCase(TrimBlanks(AText));
  return v == u"1" || v == u"true";
}

std::u16string MediaContentType(std::string_view APath) {
  std::string lower;
  for (char c : APath) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return u"image/jpeg";
  if (lower.ends_with(".gif")) return u"image/gif";
  if (lower.ends_with(".emf")) return u"image/x-emf";
  if (lower.ends_with(".wmf")) return u"image/x-wmf";
  return u"image/png";
}

struct TRel {
  std::u16string Type;
  std::u16string Target;
  bool External = false;
};
using TRelMap = std::map<std::u16string, TRel>;
using TRelList = std::vector<std::pair<std::u16string, TRel>>;

// In document order; entries without an id or a target are left out.
TRelList ParseRelsList(const std::vector<uint8_t>& ABytes) {
  TRelList list;
  if (ABytes.empty()) return list;
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  for (TXmlNode rel : doc->document_element().children()) {
    if (rel.type() != pugi::node_element) continue;
    std::u16string id = XlsxAttr(rel, u"Id", u""), target = XlsxAttr(rel, u"Target", u"");
    if (id.empty() || target.empty()) continue;
    list.emplace_back(std::move(id), TRel{XlsxAttr(rel, u"Type", u""), std::move(target),
                                          SameTextAscii(XlsxAttr(rel, u"TargetMode", u""), u"External")});
  }
  return list;
}

// A repeated id keeps its last target.
TRelMap ParseRels(const std::vector<uint8_t>& ABytes) {
  TRelMap map;
  for (auto& [id, rel] : ParseRelsList(ABytes)) map[id] = std::move(rel);
  return map;
}

struct TReadContext {
  TXlsxArchive& Archive;
  TWorksheet& Sheet;
  const TQuadrivonTheme* Theme;
  std::vector<std::string>* Messages;
  std::string DrawingPath;
  TRelMap Rels;
  // A chart part that several frames name is parsed once; its frames take copies of the result,
  // whose cached values count against one budget for the sheet.
  std::map<std::string, std::shared_ptr<const TSheetDrawing>> Charts;
  int64_t ChartPointsLeft = ChartMaxTotalPoints;
  int32_t Groups = 0;         // group shapes read so far on the sheet
  bool GroupsFolded = false;  // a group sat deeper than a drawing keeps, and that was said
  bool ObjectsLeftOut = false;  // an object that cannot be kept was met, and that was said
  bool LayoutsClamped = false;  // a chart's manual layout out of range was met, and that was said

  TXlsxPictureBudget* Pictures = nullptr;

  TSharedBytes ReadShared(const std::string& APath) { return TSharedBytes(Archive.ReadSharedPart(APath)); }

  void Note(std::string AText) {
    if (Messages) Messages->push_back("Sheet \"" + Utf16ToUtf8(Sheet.Name()) + "\": " + std::move(AText));
  }
  // The part a relationship of the drawing part reaches; empty for none or an external target.
  std::string PathOf(std::u16string_view AId) const {
    const auto it = Rels.find(std::u16string(AId));
    if (it == Rels.end() || it->second.External) return {};
    return ResolveXlsxPartPath(DrawingPath, it->second.Target);
  }
};

// ---- anchors ----

// A drawing coordinate as the format can hold it: 0 up to its largest EMU value (negative ones
// count as 0 here, as they always have).
constexpr int64_t MaxDrawingCoordEmu = 27273042316900;
int64_t DrawingCoord(int64_t AEmu) { return std::clamp<int64_t>(AEmu, 0, MaxDrawingCoordEmu); }

void ReadMarker(TXmlNode AMarker, int32_t& ACol, int32_t& ARow, int64_t& AColOff, int64_t& ARowOff) {
  auto cell = [&](std::u16string_view AName, int32_t AMax) {
    const int64_t v = Int64Of(XlsxNodeText(Child(AMarker, AName)), 0);
    return static_cast<int32_t>(std::clamp<int64_t>(v + 1, 1, AMax));
  };
  // A negative or out-of-sheet cell clamps to the sheet; a negative offset counts as 0.
  ACol = cell(u"col", MaxColumns);
  ARow = cell(u"row", MaxRows);
  AColOff = DrawingCoord(Int64Of(XlsxNodeText(Child(AMarker, u"colOff")), 0));
  ARowOff = DrawingCoord(Int64Of(XlsxNodeText(Child(AMarker, u"rowOff")), 0));
}

void ReadExt(TXmlNode AExt, int64_t& ACx, int64_t& ACy) {
  ACx = DrawingCoord(Int64Of(XlsxAttr(AExt, u"cx", u"0"), 0));
  ACy = DrawingCoord(Int64Of(XlsxAttr(AExt, u"cy", u"0"), 0));
}

TDrawingAnchor ReadAnchor(TXmlNode AAnchor, const std::u16string& ALowerName) {
  TDrawingAnchor a = TDrawingAnchor::Empty();
  if (ALowerName == u"absoluteanchor") {
    a.Kind = dakAbsolute;
    const TXmlNode pos = Child(AAnchor, u"pos");
    a.PosXEmu = DrawingCoord(Int64Of(XlsxAttr(pos, u"x", u"0"), 0));
    a.PosYEmu = DrawingCoord(Int64Of(XlsxAttr(pos, u"y", u"0"), 0));
    ReadExt(Child(AAnchor, u"ext"), a.ExtCxEmu, a.ExtCyEmu);
    return a;
  }
  ReadMarker(Child(AAnchor, u"from"), a.FromCol, a.FromRow, a.FromColOffEmu, a.FromRowOffEmu);
  if (ALowerName == u"onecellanchor") {
    a.Kind = dakOneCell;
    ReadExt(Child(AAnchor, u"ext"), a.ExtCxEmu, a.ExtCyEmu);
  } else {
    a.Kind = dakTwoCell;
    ReadMarker(Child(AAnchor, u"to"), a.ToCol, a.ToRow, a.ToColOffEmu, a.ToRowOffEmu);
  }
  return a;
}

void ReadNameAndHidden(TXmlNode AElement, TSheetDrawing& D) {
  TXmlNode found;
  XmlWalkDescendants(AElement, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "cNvPr") &&
        (!XlsxAttr(n, u"name", u"").empty() || IsTrueWord(XlsxAttr(n, u"hidden", u"0")))) {
      found = n;
      return xwsStop;
    }
    return xwsEnterChildren;
  });
  D.Name = found ? XlsxAttr(found, u"name", u"") : u"";
  D.Hidden = found && IsTrueWord(XlsxAttr(found, u"hidden", u"0"));
}

// Whole degrees of a transform's rotation.
int32_t RotationOf(TXmlNode AXfrm) {
  const int64_t rot = Int64Of(XlsxAttr(AXfrm, u"rot", u"0"), 0);
  const int64_t degrees = std::llabs(rot) >= 60000 ? rot / 60000 : rot;
  return static_cast<int32_t>(std::clamp<int64_t>(degrees, INT32_MIN, INT32_MAX));
}

void ReadTransform(TXmlNode AElement, TSheetDrawing& D) {
  const TXmlNode xfrm = ChildElseDesc(AElement, u"xfrm");
  if (!xfrm) return;
  D.Rotation = RotationOf(xfrm);
  D.FlipH = IsOneOrTrue(XlsxAttr(xfrm, u"flipH", u"0"));
  D.FlipV = IsOneOrTrue(XlsxAttr(xfrm, u"flipV", u"0"));
  const TXmlNode ext = ChildElseDesc(xfrm, u"ext");
  const int64_t cx = Int64Of(XlsxAttr(ext, u"cx", u"0"), 0), cy = Int64Of(XlsxAttr(ext, u"cy", u"0"), 0);
  if (ext && cx >= 1 && cy >= 1) {
    D.Anchor.ExtCxEmu = cx;
    D.Anchor.ExtCyEmu = cy;
  }
}

// ---- links and macros ----

// The macro the object runs and the link it follows when clicked (on its non-visual properties).
void ReadLinkAndMacro(const TReadContext& C, TXmlNode AObject, TSheetDrawing& D) {
  D.Macro = XlsxAttr(AObject, u"macro", u"");
  D.LinkTarget.clear();
  D.LinkExternal = false;
  D.LinkXml.clear();
  TXmlNode properties;
  for (TXmlNode n : AObject.children())
    if (n.type() == pugi::node_element && XlsxLocalNameOf(n).starts_with(u"nv")) {
      properties = Child(n, u"cNvPr");
      break;
    }
  TXmlNode link = Child(properties, u"hlinkClick");
  if (!link) return;
  std::u16string id;
  pugi::xml_attribute idAttribute;
  for (pugi::xml_attribute a : link.attributes())
    if (std::string_view(a.name()).ends_with(":id")) {
      id = Utf8ToUtf16(a.value());
      idAttribute = a;
    }
  // A link whose relationship is missing goes nowhere: there is nothing to keep.
  const auto rel = id.empty() ? C.Rels.end() : C.Rels.find(id);
  if (rel == C.Rels.end() || rel->second.Target.empty()) return;
  D.LinkTarget = rel->second.Target;
  D.LinkExternal = rel->second.External;
  link.remove_attribute(idAttribute);
  D.LinkXml = XlsxStandaloneElementXml(link);
}

// ---- shapes ----

std::u16string ParagraphText(TXmlNode AElement) {
  if (XmlLocalNameIs(AElement, "t")) return XlsxNodeText(AElement);
  std::u16string out;
  // Runs hold their "t" one or two levels down; walking keeps deep nesting off the stack.
  XmlWalkDescendants(AElement, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "t")) {
      out += XlsxNodeText(n);
      return xwsSkipChildren;
    }
    return xwsEnterChildren;
  });
  return out;
}

int32_t FirstAdjustValue(TXmlNode APrstGeom) {
  const TXmlNode list = ChildElseDesc(APrstGeom, u"avLst");
  for (TXmlNode gd : list.children()) {
    if (gd.type() != pugi::node_element || !XmlLocalNameIs(gd, "gd")) continue;
    if (!StartsWithAscii(XlsxAttr(gd, u"name", u""), u"adj")) continue;
    int32_t v = XlsxAttrInt(gd, u"val", 0);
    if (v == 0) {
      const std::u16string fmla = AsciiLowerCase(TrimBlanks(XlsxAttr(gd, u"fmla", u"")));
      const std::size_t at = fmla.find(u"val ");
      if (at != std::u16string::npos) {
        int64_t n = 0;
        v = TryParseInt64(TrimBlanks(std::u16string_view(fmla).substr(at + 4)), n)
                ? static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX))
                : 0;
      }
    }
    return v;
  }
  return 0;
}

TChartColor ColorIn(TXmlNode ANode, const TQuadrivonTheme* ATheme, TChartColor ADefault, bool* AFound = nullptr) {
  bool found = false;
  const uint32_t c = XlsxParseDrawingMlColorEx(ANode, ATheme, ADefault, found);
  if (AFound) *AFound = found;
  return c;
}

// A shape's text and text settings as one text: while it is what it was when read, the text
// body as read says what the shape says.
std::string ShapeTextKey(const TSheetDrawing& D) {
  std::string key = Utf16ToUtf8(D.Text);
  for (int64_t v :
       {int64_t{D.TextBold}, int64_t{D.TextColor}, int64_t{D.TextHAlign}, int64_t{D.TextVAlign}, int64_t{D.TextWrap},
        D.TextInsetLeftEmu, D.TextInsetTopEmu, D.TextInsetRightEmu, D.TextInsetBottomEmu})
    key += '\x1F' + std::to_string(v);
  return key + '\x1F' + DoubleToShortest(D.TextSize);
}

// The text body as read, while it stands alone and names no other part; else empty.
std::string KeptTextBody(std::string_view AXml) {
  if (AXml.empty() || AXml.find(DocRelNamespace) != std::string_view::npos) return {};
  std::size_t leftOut = 0;
  const std::string kept = XlsxWellFormedElements(AXml, leftOut);
  pugi::xml_document doc;
  if (leftOut != 0 || kept.size() != AXml.size() ||
      !doc.load_buffer(kept.data(), kept.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8) ||
      !XmlLocalNameIs(doc.first_child(), "txBody") || doc.first_child().next_sibling())
    return {};
  return kept;
}

void ReadShape(TXmlNode AElement, TSheetDrawing& D, const TQuadrivonTheme* ATheme) {
  const bool connector = XmlLocalNameIs(AElement, "cxnSp");
  D.TextBodyXml.clear();
  D.TextBodyKey.clear();
  D.Kind = sdkShape;
  D.PresetGeom = u"rect";
  D.HasFill = !connector;
  D.FillColor = 0xFFFFFF;
  D.HasLine = true;
  D.LineColor = 0;
  D.LineWidthEmu = 12700;
  D.Text.clear();
  D.TextBold = false;
  D.TextSize = 11;
  D.TextColor = 0;
  D.TextHAlign = 0;
  D.TextVAlign = 0;
  D.TextWrap = true;
  D.IsTextBox = false;
  D.TextInsetLeftEmu = D.TextInsetRightEmu = 91440;
  D.TextInsetTopEmu = D.TextInsetBottomEmu = 45720;
  D.GeomAdj1 = 0;
  const TXmlNode cNvSpPr = ChildElseDesc(ChildElseDesc(AElement, u"nvSpPr"), u"cNvSpPr");
  const std::u16string txBox = AsciiLowerCase(TrimBlanks(XlsxAttr(cNvSpPr, u"txBox", u"")));
  D.IsTextBox = txBox == u"1" || txBox == u"true";
  bool lineExplicit = false, widthExplicit = false;
  if (const TXmlNode spPr = ChildElseDesc(AElement, u"spPr")) {
    if (const TXmlNode geom = Desc(spPr, u"prstGeom")) {
      D.PresetGeom = AsciiLowerCase(XlsxAttr(geom, u"prst", u"rect"));
      D.GeomAdj1 = FirstAdjustValue(geom);
    }
    ReadTransform(spPr, D);
    if (Child(spPr, u"noFill")) D.HasFill = false;
    else if (const TXmlNode solid = Child(spPr, u"solidFill")) D.FillColor = ColorIn(solid, ATheme, 0xFFFFFF);
    if (const TXmlNode ln = Child(spPr, u"ln")) {
      lineExplicit = true;
      if (Child(ln, u"noFill")) {
        D.HasLine = false;
      }
      if (XmlFindAttribute(ln, "w")) {
        widthExplicit = true;
        D.LineWidthEmu = std::max<int64_t>(Int64Of(XlsxAttr(ln, u"w", u""), 12700), 0);
      }
      if (!Child(ln, u"noFill"))
        if (const TXmlNode solid = Child(ln, u"solidFill")) D.LineColor = ColorIn(solid, ATheme, 0);
    }
  }
  const TXmlNode style = ChildElseDesc(AElement, u"style");
  if (const TXmlNode lnRef = Desc(style, u"lnRef")) {
    const int32_t idx = XlsxAttrInt(lnRef, u"idx", 0);
    if (!lineExplicit) {
      D.HasLine = idx >= 1;
      if (D.HasLine) D.LineColor = ColorIn(lnRef, ATheme, 0);
    }
    if (!widthExplicit && idx >= 1)
      D.LineWidthEmu = idx == 2 ? 19050 : idx == 3 ? 25400 : idx == 4 || idx == 5 ? 38100 : 12700;
  }
  if (connector) {
    D.HasFill = false;
    if (D.PresetGeom.empty() || D.PresetGeom == u"rect") D.PresetGeom = u"straightConnector1";
  }
  const TXmlNode body = ChildElseDesc(AElement, u"txBody");
  if (!body) return;
  std::u16string text;
  for (TXmlNode p : body.children()) {
    if (p.type() != pugi::node_element || !XmlLocalNameIs(p, "p")) continue;
    const std::u16string line(TrimBlanks(ParagraphText(p)));
    if (line.empty()) continue;
    if (!text.empty()) text += u"\r\n";
    text += line;
  }
  if (text.empty()) text = std::u16string(TrimBlanks(XlsxNodeText(body)));
  D.Text = text;
  const TXmlNode bodyPr = ChildElseDesc(body, u"bodyPr");
  const std::u16string anchor = AsciiLowerCase(TrimBlanks(XlsxAttr(bodyPr, u"anchor", u"t")));
  D.TextVAlign = anchor == u"ctr" ? 1 : anchor == u"b" ? 2 : 0;
  D.TextInsetLeftEmu = Int64Of(XlsxAttr(bodyPr, u"lIns", u""), 91440);
  D.TextInsetTopEmu = Int64Of(XlsxAttr(bodyPr, u"tIns", u""), 45720);
  D.TextInsetRightEmu = Int64Of(XlsxAttr(bodyPr, u"rIns", u""), 91440);
  D.TextInsetBottomEmu = Int64Of(XlsxAttr(bodyPr, u"bIns", u""), 45720);
  const std::u16string wrap = AsciiLowerCase(TrimBlanks(XlsxAttr(bodyPr, u"wrap", u"")));
  D.TextWrap = !(wrap == u"none" || wrap == u"0" || wrap == u"false");
  if (const TXmlNode pPr = Desc(body, u"pPr")) {
    const std::u16string algn = AsciiLowerCase(TrimBlanks(XlsxAttr(pPr, u"algn", u"l")));
    D.TextHAlign = algn == u"ctr" ? 1 : algn == u"r" || algn == u"right" ? 2 : 0;
  }
  const uint32_t f = D.FillColor;
  const double luma = 0.299 * (f & 0xFF) + 0.587 * ((f >> 8) & 0xFF) + 0.114 * ((f >> 16) & 0xFF);
  D.TextColor = luma > 140 ? 0 : 0xFFFFFF;
  bool runColor = false;
  if (const TXmlNode rPr = Desc(body, u"rPr")) {
    D.TextBold = IsOneOrTrue(XlsxAttr(rPr, u"b", u"0"));
    const float size = static_cast<float>(XlsxAttrInt(rPr, u"sz", 2200) / 100.0);
    D.TextSize = size < 1 ? 11.0f : size;
    if (const TXmlNode solid = ChildElseDesc(rPr, u"solidFill"))
      D.TextColor = ColorIn(solid, ATheme, D.TextColor, &runColor);
  }
  if (!runColor)
    if (const TXmlNode fontRef = Desc(style, u"fontRef")) D.TextColor = ColorIn(fontRef, ATheme, D.TextColor);
  D.TextBodyXml = KeptTextBody(XlsxStandaloneElementXml(body));
  // A key without a body: the body as read cannot be kept, which a save tells while the text stays.
  D.TextBodyKey = ShapeTextKey(D);
}

// ---- pictures, charts, ink ----

// The media part a picture shows; empty for none.
std::string PictureMedia(const TReadContext& C, TXmlNode APic) {
  std::u16string embed;
  XmlWalkDescendants(APic, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "blip") && XmlFindAttribute(n, "embed")) {
      embed = XlsxAttr(n, u"embed", u"");
      return xwsStop;
    }
    return xwsEnterChildren;
  });
  return C.PathOf(embed);
}

// False for a picture of a media part past the load's budget: it is left out and counted.
bool TakePicture(TReadContext& C, TXmlNode APic) {
  if (!C.Pictures) return true;
  const std::string media = PictureMedia(C, APic);
  if (media.empty() || C.Pictures->Media.count(media)) return true;
  if (C.Pictures->Media.size() >= TXlsxPictureBudget::MaxMediaParts) {
    ++C.Pictures->LeftOut;
    return false;
  }
  C.Pictures->Media.insert(media);
  return true;
}

bool ReadPicture(TReadContext& C, TXmlNode APic, TXmlNode AAnchor, TSheetDrawing& D) {
  D.Kind = sdkPicture;
  const std::string media = PictureMedia(C, APic);
  if (!media.empty()) {
    const TSharedBytes bytes = C.ReadShared(media);
    const std::u16string sniffed = SniffImageContentType(bytes);
    if (!bytes.empty() && sniffed.empty()) {
      C.Note("the picture \"" + media + "\" is not an image; a placeholder stands in its place");
      D.Kind = sdkUnknown;
      return false;
    }
    // The bytes say what they are; a name's extension can be wrong (a BMP named ".png").
    D.SetImage(bytes, sniffed.empty() ? MediaContentType(media) : sniffed);
  }
  if (const TXmlNode alt = Child(AAnchor, u"AlternateContent")) {
    TXmlNode part;
    for (TXmlNode choice : alt.children()) {
      if (choice.type() != pugi::node_element || !XmlLocalNameIs(choice, "choice")) continue;
      const TXmlNode cp = Desc(choice, u"contentPart");
      if (cp && !XlsxAttr(cp, u"id", u"").empty()) {
        part = cp;
        break;
      }
    }
    const std::string inkPath = part ? C.PathOf(XlsxAttr(part, u"id", u"")) : std::string();
    if (!inkPath.empty()) {
      const TSharedBytes ink = C.ReadShared(inkPath);
      if (!ink.empty()) {
        D.SetInkMl(ink);
        const std::u16string lower =
            AsciiLowerCase(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(ink.data()), ink.size())));
        if (lower.find(u"rasterop") != std::u16string::npos && lower.find(u"maskpen") != std::u16string::npos)
          D.ImageOpacity = 128;
        TInkData data;
        try {
          if (ParseInkMl(ink, data)) {
            D.InkTipWidthCm = data.Brush.WidthCm;
            D.InkTipHeightCm = data.Brush.HeightCm;
          }
        } catch (const std::exception&) {
          C.Note("the ink part \"" + inkPath + "\" could not be read; its bytes are kept");
        }
      }
    }
  }
  ReadTransform(ChildElseDesc(APic, u"spPr"), D);
  return true;
}

// The drawing as a placeholder, keeping what its anchor element said.
void MakePlaceholder(TSheetDrawing& D) {
  const TDrawingAnchor anchor = D.Anchor;
  const std::u16string name = D.Name;
  const bool hidden = D.Hidden;
  const int32_t z = D.ZOrder;
  D = TSheetDrawing();
  D.Anchor = anchor;
  D.Name = name;
  D.Hidden = hidden;
  D.ZOrder = z;
  D.Kind = sdkUnknown;
}

// The chart of a part read before, over the frame's own anchor, name and order.
void TakeChart(const TSheetDrawing& AChart, TSheetDrawing& D) {
  TSheetDrawing chart = AChart;
  chart.Anchor = D.Anchor;
  chart.Name = D.Name;
  chart.Hidden = D.Hidden;
  chart.ZOrder = D.ZOrder;
  chart.Groups = D.Groups;
  D = std::move(chart);
}

int64_t ChartPointCount(const TSheetDrawing& D) {
  int64_t n = 0;
  for (const TSheetChartSeries& s : D.Series())
    n += static_cast<int64_t>(s.Categories.size() + s.Values.size() + s.XValues.size() + s.Sizes.size() +
                              s.Style.PointFills.size() + s.Style.PointStrokes.size() + s.PointColors.size());
  return n;
}

void ParseChartPart(TReadContext& C, const std::string& APath, TSheetDrawing& D) {
  const TSharedBytes bytes = C.ReadShared(APath);
  C.Sheet.Drawings().Bag().AddPart(Utf8ToUtf16(APath), bytes);
  try {
    ParseChartSpace(bytes, &D, C.Theme);
    D.ChartSpaceXml = bytes;
    if (!C.LayoutsClamped) {
      bool clamped = false;
      (void)ChartXmlWithLayoutsInRange(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &clamped);
      if (clamped) {
        C.LayoutsClamped = true;
        C.Note("manual chart layouts with positions or sizes outside -1..1, or that are no numbers, are held "
               "within -1..1 or left to the chart");
      }
    }
    const TRelMap chartRels = ParseRels(C.Archive.ReadPart(XlsxRelationshipPartOf(APath)));
    if (chartRels.empty()) return;
    for (const auto& [relId, rel] : chartRels) {
      if (rel.External) continue;
      const std::string target = ResolveXlsxPartPath(APath, rel.Target);
      // A chart that names itself or its drawing adds nothing new.
      if (SameTextAscii(Utf8ToUtf16(target), Utf8ToUtf16(APath)) ||
          SameTextAscii(Utf8ToUtf16(target), Utf8ToUtf16(C.DrawingPath)))
        continue;
      const TSharedBytes part = C.ReadShared(target);
      if (part.empty()) continue;
      C.Sheet.Drawings().Bag().AddPart(Utf8ToUtf16(target), part);
      const std::u16string lower = AsciiLowerCase(rel.Target);
      if (lower.find(u"color") != std::u16string::npos) D.ChartColorsXml = part;
      else if (lower.find(u"style") != std::u16string::npos) D.ChartStyleXml = part;
    }
    try {
      ParseChartStyleParts(D.ChartStyleXml, D.ChartColorsXml, &D, C.Theme);
    } catch (const EXmlParseError& e) {
      // The chart stands without its style: the damaged parts are not kept either.
      C.Note("the style or colours part of the chart \"" + APath + "\" is damaged (" + e.what() +
             "); the chart keeps its own look");
      D.ChartStyleXml.clear();
      D.ChartColorsXml.clear();
    }
  } catch (const EXmlParseError& e) {
    C.Note("the chart part \"" + APath + "\" is damaged (" + e.what() + "); a placeholder stands in its place");
    MakePlaceholder(D);
  }
}

void ReadChart(TReadContext& C, TXmlNode AFrame, TSheetDrawing& D) {
  D.Kind = sdkChart;
  std::u16string id;
  XmlWalkDescendants(AFrame, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "chart") && XmlFindAttribute(n, "id")) {
      id = XlsxAttr(n, u"id", u"");
      return xwsStop;
    }
    return xwsEnterChildren;
  });
  const std::string path = C.PathOf(id);
  if (!path.empty()) {
    const std::string key = Utf16ToUtf8(AsciiLowerCase(Utf8ToUtf16(path)));
    if (const auto it = C.Charts.find(key); it != C.Charts.end()) {
      TakeChart(*it->second, D);
    } else {
      ParseChartPart(C, path, D);
      C.Charts.emplace(key, std::make_shared<const TSheetDrawing>(D));
    }
    if (D.Kind != sdkChart) return;
    const int64_t points = ChartPointCount(D);
    if (points > C.ChartPointsLeft) {
      C.Note("the chart \"" + path + "\" is left out: the charts of the sheet hold more than " +
             std::to_string(ChartMaxTotalPoints) + " cached values; a placeholder stands in its place");
      MakePlaceholder(D);
      return;
    }
    C.ChartPointsLeft -= points;
  }
  if (ChildElseDesc(AFrame, u"xfrm")) ReadTransform(AFrame, D);
}

void FinishAnchor(TXmlNode AAnchor, std::unique_ptr<TSheetDrawing> D, TWorksheet& ASheet) {
  if (SameTextAscii(XlsxAttr(AAnchor, u"editAs", u""), u"oneCell") && D->Anchor.Kind == dakTwoCell &&
      D->Anchor.ExtCxEmu > 0 && D->Anchor.ExtCyEmu > 0)
    D->Anchor.Kind = dakOneCell;
  ASheet.Drawings().Add(std::move(D));
}

// Where a group's children stand on the sheet: a child's coordinates map to the sheet's as
// X = A + B * x (and so for y), through every group around it.
struct TGroupMap {
  double Ax = 0, Bx = 1, Ay = 0, By = 1;
  bool Known = false;  // false: a group without a transform; its members take the group's anchor
};

struct TXfrm {
  double X = 0, Y = 0, Cx = 0, Cy = 0, ChX = 0, ChY = 0, ChCx = 0, ChCy = 0;
  bool HasOff = false, HasExt = false, HasChild = false;
};

TXfrm ReadXfrm(TXmlNode AXfrm) {
  TXfrm t;
  if (!AXfrm) return t;
  auto pair = [&](std::u16string_view AName, const char16_t* A1, const char16_t* A2, double& V1, double& V2) {
    const TXmlNode n = Child(AXfrm, AName);
    if (!n) return false;
    V1 = static_cast<double>(Int64Of(XlsxAttr(n, A1, u"0"), 0));
    V2 = static_cast<double>(Int64Of(XlsxAttr(n, A2, u"0"), 0));
    return true;
  };
  t.HasOff = pair(u"off", u"x", u"y", t.X, t.Y);
  t.HasExt = pair(u"ext", u"cx", u"cy", t.Cx, t.Cy) && t.Cx > 0 && t.Cy > 0;
  t.HasChild = pair(u"chOff", u"x", u"y", t.ChX, t.ChY) && pair(u"chExt", u"cx", u"cy", t.ChCx, t.ChCy) && t.ChCx > 0 &&
               t.ChCy > 0;
  return t;
}

// The map of a group's children, given the map the group itself stands in.
TGroupMap ChildMap(const TGroupMap& AParent, TXmlNode AGroup) {
  const TXfrm t = ReadXfrm(ChildElseDesc(Child(AGroup, u"grpSpPr"), u"xfrm"));
  if (!AParent.Known || !t.HasOff || !t.HasExt || !t.HasChild) return TGroupMap{};
  const double sx = t.Cx / t.ChCx, sy = t.Cy / t.ChCy;
  TGroupMap m;
  m.Ax = AParent.Ax + AParent.Bx * (t.X - t.ChX * sx);
  m.Bx = AParent.Bx * sx;
  m.Ay = AParent.Ay + AParent.By * (t.Y - t.ChY * sy);
  m.By = AParent.By * sy;
  m.Known = std::isfinite(m.Ax) && std::isfinite(m.Ay) && std::isfinite(m.Bx) && std::isfinite(m.By);
  return m;
}

// A member's own anchor: its place within the group's, moving with the group's first cell.
TDrawingAnchor MemberAnchor(const TDrawingAnchor& AGroupAnchor, const TGroupMap& AMap, double AOriginX, double AOriginY,
                            TXmlNode AMember) {
  const TXfrm t = ReadXfrm(ChildElseDesc(ChildElseDesc(AMember, u"spPr"), u"xfrm"));
  if (!AMap.Known || !t.HasOff || !t.HasExt) return AGroupAnchor;
  constexpr double Limit = 1e15;  // far beyond any sheet, well inside int64_t
  const double dx = std::clamp(AMap.Ax + AMap.Bx * t.X - AOriginX, 0.0, Limit);
  const double dy = std::clamp(AMap.Ay + AMap.By * t.Y - AOriginY, 0.0, Limit);
  const double cx = std::clamp(AMap.Bx * t.Cx, 1.0, Limit), cy = std::clamp(AMap.By * t.Cy, 1.0, Limit);
  TDrawingAnchor a = AGroupAnchor;
  a.ExtCxEmu = static_cast<int64_t>(std::llround(cx));
  a.ExtCyEmu = static_cast<int64_t>(std::llround(cy));
  if (a.Kind == dakAbsolute) {
    a.PosXEmu += static_cast<int64_t>(std::llround(dx));
    a.PosYEmu += static_cast<int64_t>(std::llround(dy));
    return a;
  }
  a.Kind = dakOneCell;
  a.FromColOffEmu += static_cast<int64_t>(std::llround(dx));
  a.FromRowOffEmu += static_cast<int64_t>(std::llround(dy));
  a.ToCol = TDrawingAnchor::Empty().ToCol;  // no end of its own
  a.ToRow = TDrawingAnchor::Empty().ToRow;
  a.ToColOffEmu = a.ToRowOffEmu = 0;
  return a;
}

// A group's own record: its name and its transform as written.
TDrawingGroup GroupRecord(TXmlNode AGroup, int32_t AId) {
  TDrawingGroup g;
  g.Id = AId;
  g.Name = XlsxAttr(Child(Child(AGroup, u"nvGrpSpPr"), u"cNvPr"), u"name", u"");
  const TXmlNode xfrm = ChildElseDesc(Child(AGroup, u"grpSpPr"), u"xfrm");
  if (!xfrm) return g;
  g.Rotation = RotationOf(xfrm);
  g.FlipH = IsOneOrTrue(XlsxAttr(xfrm, u"flipH", u"0"));
  g.FlipV = IsOneOrTrue(XlsxAttr(xfrm, u"flipV", u"0"));
  const TXmlNode off = Child(xfrm, u"off"), ext = Child(xfrm, u"ext");
  const TXmlNode chOff = Child(xfrm, u"chOff"), chExt = Child(xfrm, u"chExt");
  g.HasTransform = off && ext && chOff && chExt;
  auto value = [](TXmlNode ANode, const char16_t* AName) { return Int64Of(XlsxAttr(ANode, AName, u"0"), 0); };
  g.OffXEmu = value(off, u"x");
  g.OffYEmu = value(off, u"y");
  g.ExtCxEmu = value(ext, u"cx");
  g.ExtCyEmu = value(ext, u"cy");
  g.ChildOffXEmu = value(chOff, u"x");
  g.ChildOffYEmu = value(chOff, u"y");
  g.ChildExtCxEmu = value(chExt, u"cx");
  g.ChildExtCyEmu = value(chExt, u"cy");
  return g;
}

// An object element read here: a picture, shape, connector, group, or a frame that shows a chart.
bool IsReadableObject(TXmlNode ANode) {
  if (ANode.type() != pugi::node_element) return false;
  const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(ANode));
  if (name == u"pic" || name == u"sp" || name == u"cxnsp" || name == u"grpsp") return true;
  if (name != u"graphicframe") return false;
  bool chart = false;
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "chart") && XmlFindAttribute(n, "id")) {
      chart = true;
      return xwsStop;
    }
    return xwsEnterChildren;
  });
  return chart;
}

// The object of a markup-compatibility block that is read here: that of the first choice or
// fallback holding one (the ink of a picture stands in a choice, its picture in the fallback).
TXmlNode ReadableAlternative(TXmlNode AAlt) {
  for (TXmlNode branch : AAlt.children()) {
    if (branch.type() != pugi::node_element) continue;
    if (!XmlLocalNameIs(branch, "Choice") && !XmlLocalNameIs(branch, "Fallback")) continue;
    for (TXmlNode n : branch.children())
      if (IsReadableObject(n)) return n;
  }
  return {};
}

// An object no model here holds keeps its element as read, to be written back as it stood, unless
// it names parts through relationships (they are not carried) or is not well-formed on its own.
bool TryKeepObject(TXmlNode AObject, TSheetDrawing& D) {
  if (!AObject) return false;
  std::string xml = XlsxStandaloneElementXml(AObject);
  if (xml.find("officeDocument/2006/relationships\"") != std::string::npos ||
      xml.find("purl.oclc.org/ooxml/officeDocument/relationships\"") != std::string::npos)
    return false;
  std::size_t illFormed = 0;
  xml = XlsxWellFormedElements(xml, illFormed);
  if (illFormed > 0 || xml.empty()) return false;
  D.KeptObjectXml = std::move(xml);
  return true;
}

// The object element of an anchor: its first child other than the anchor's own.
TXmlNode AnchorObject(TXmlNode AAnchor) {
  for (TXmlNode n : AAnchor.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(n));
    if (name != u"from" && name != u"to" && name != u"pos" && name != u"ext" && name != u"clientdata") return n;
  }
  return {};
}

// The first alternative of a markup-compatibility block (its first choice).
TXmlNode FirstAlternative(TXmlNode AAlt) {
  for (TXmlNode branch : AAlt.children())
    if (branch.type() == pugi::node_element) return branch;
  return {};
}

// Groups are walked with a stack of their children, so that nesting never reaches the call stack.
// Each member keeps its own place and size within the group, its own kind (a picture stays a
// picture) and the chain of groups around it; groups deeper than a drawing keeps count as part
// of the deepest kept one.
void ReadGroup(TReadContext& C, TXmlNode AGroup, const TDrawingAnchor& AAnchor, int32_t AZOrder) {
  int32_t z = AZOrder;
  TGroupMap sheetMap;
  sheetMap.Known = true;
  const TGroupMap outer = ChildMap(sheetMap, AGroup);
  const TXfrm outerXfrm = ReadXfrm(ChildElseDesc(Child(AGroup, u"grpSpPr"), u"xfrm"));
  // The groups met, each with the index of the group around it (-1 for the outermost).
  std::vector<std::pair<TDrawingGroup, int32_t>> groups;
  groups.emplace_back(GroupRecord(AGroup, ++C.Groups), -1);
  // The children still to visit, the next one last; a nested group puts its children on top.
  struct TPending {
    TXmlNode Node;
    TGroupMap Map;
    int32_t Group;  // the innermost kept group around the node
    int32_t Depth;  // the groups kept around it
  };
  std::vector<TPending> pending;
  for (TXmlNode c = AGroup.last_child(); c; c = c.previous_sibling()) pending.push_back({c, outer, 0, 1});
  while (!pending.empty()) {
    const TPending p = pending.back();
    pending.pop_back();
    const TXmlNode n = p.Node;
    if (n.type() != pugi::node_element) continue;
    const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(n));
    if (name == u"grpsp") {
      const TGroupMap inner = ChildMap(p.Map, n);
      int32_t group = p.Group, depth = p.Depth;
      if (depth < MaxDrawingGroupDepth) {
        groups.emplace_back(GroupRecord(n, ++C.Groups), p.Group);
        group = static_cast<int32_t>(groups.size()) - 1;
        ++depth;
      } else if (!C.GroupsFolded) {
        C.GroupsFolded = true;
        C.Note("groups nested more than " + std::to_string(MaxDrawingGroupDepth) +
               " deep are read as part of the group at that depth");
      }
      for (TXmlNode c = n.last_child(); c; c = c.previous_sibling()) pending.push_back({c, inner, group, depth});
      continue;
    }
    if (name == u"alternatecontent") {
      if (const TXmlNode chosen = ReadableAlternative(n)) pending.push_back({chosen, p.Map, p.Group, p.Depth});
      continue;
    }
    if (name != u"sp" && name != u"cxnsp" && name != u"pic" && name != u"graphicframe") continue;
    auto d = std::make_unique<TSheetDrawing>();
    d->Anchor = AAnchor;
    d->ZOrder = z++;
    d->Groups.resize(static_cast<std::size_t>(p.Depth));
    for (int32_t g = p.Group, k = p.Depth - 1; g >= 0 && k >= 0; g = groups[static_cast<std::size_t>(g)].second, --k)
      d->Groups[static_cast<std::size_t>(k)] = groups[static_cast<std::size_t>(g)].first;
    ReadNameAndHidden(n, *d);
    if (name == u"pic") {
      if (!TakePicture(C, n)) continue;
      if (d->Name.empty()) d->Name = u"Picture";
      ReadPicture(C, n, n, *d);
    } else if (name == u"graphicframe") {
      ReadChart(C, n, *d);
    } else {
      ReadShape(n, *d, C.Theme);
    }
    ReadLinkAndMacro(C, n, *d);
    d->Anchor = MemberAnchor(d->Anchor, p.Map, outerXfrm.X, outerXfrm.Y, n);
    C.Sheet.Drawings().Add(std::move(d));
  }
}

void ReadAnchorContent(TReadContext& C, TXmlNode AAnchor, const std::u16string& ALowerName, int32_t AZOrder);

// A part that the package cannot give (past a size cap, damaged in the archive) costs only the
// drawing that needs it, which stays as a placeholder.
void ReadOneAnchor(TReadContext& C, TXmlNode AAnchor, const std::u16string& ALowerName, int32_t AZOrder) {
  const int32_t before = C.Sheet.Drawings().Count();
  try {
    ReadAnchorContent(C, AAnchor, ALowerName, AZOrder);
  } catch (const EXlsxPackageError& e) {
    while (C.Sheet.Drawings().Count() > before) C.Sheet.Drawings().Delete(C.Sheet.Drawings().Count() - 1);
    auto d = std::make_unique<TSheetDrawing>();
    d->Anchor = ReadAnchor(AAnchor, ALowerName);
    d->ZOrder = AZOrder;
    ReadNameAndHidden(AAnchor, *d);
    d->Kind = sdkUnknown;
    C.Sheet.Drawings().Add(std::move(d));
    C.Note(std::string("a drawing could not be read (") + e.what() + "); a placeholder stands in its place");
  }
}

void ReadAnchorContent(TReadContext& C, TXmlNode AAnchor, const std::u16string& ALowerName, int32_t AZOrder) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Anchor = ReadAnchor(AAnchor, ALowerName);
  d->ZOrder = AZOrder;
  ReadNameAndHidden(AAnchor, *d);
  TXmlNode pic = LastChild(AAnchor, "pic");
  TXmlNode frame = LastChild(AAnchor, "graphicFrame");
  TXmlNode sp = LastChild(AAnchor, "sp");
  TXmlNode cxn = LastChild(AAnchor, "cxnSp");
  TXmlNode grp = LastChild(AAnchor, "grpSp");
  const TXmlNode alt = LastChild(AAnchor, "AlternateContent");
  if (frame && !IsReadableObject(frame)) frame = {};
  if (!pic && !frame && !sp && !cxn && !grp && alt) {
    // A shape with newer features (or a picture beside its ink) stands in a markup-compatibility
    // block: the first alternative whose object is read here counts. When the first choice holds
    // an object of a kind not read here (a slicer), the block is kept whole where it can be, so that
    // programs that know that kind still find it.
    const TXmlNode chosen = ReadableAlternative(alt);
    if ((!chosen || chosen.parent() != FirstAlternative(alt)) && TryKeepObject(alt, *d)) {
      d->Kind = sdkUnknown;
      C.Sheet.Drawings().Add(std::move(d));
      return;
    }
    const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(chosen));
    if (name == u"pic") pic = chosen;
    else if (name == u"graphicframe") frame = chosen;
    else if (name == u"sp") sp = chosen;
    else if (name == u"cxnsp") cxn = chosen;
    else if (name == u"grpsp") grp = chosen;
  }
  if (pic) {
    if (!TakePicture(C, pic)) return;
    ReadPicture(C, pic, AAnchor, *d);
  } else if (frame) {
    ReadChart(C, frame, *d);
  } else if (sp || cxn) {
    ReadShape(sp ? sp : cxn, *d, C.Theme);
  } else if (grp) {
    ReadGroup(C, grp, d->Anchor, AZOrder);
    return;
  } else {
    d->Kind = sdkUnknown;
    const TXmlNode object = AnchorObject(AAnchor);
    if (object && !TryKeepObject(object, *d) && !C.ObjectsLeftOut) {
      C.ObjectsLeftOut = true;
      C.Note("objects of a kind not read here that name other parts, or that are not well-formed, are shown as "
             "placeholders and not saved");
    }
    C.Sheet.Drawings().Add(std::move(d));
    return;
  }
  ReadLinkAndMacro(C, pic ? pic : frame ? frame : sp ? sp : cxn, *d);
  FinishAnchor(AAnchor, std::move(d), C.Sheet);
}

void ReadDrawingPart(TReadContext& C, const std::string& APath, const std::u16string& ARelId) {
  TBytes bytes = C.Archive.ReadPart(APath);
  if (bytes.empty()) return;
  TSheetDrawingBag& bag = C.Sheet.Drawings().Bag();
  bag.SheetRelId = ARelId;
  const std::string relsPath = XlsxRelationshipPartOf(APath);
  const TBytes rels = C.Archive.ReadPart(relsPath);
  C.DrawingPath = APath;
  try {
    C.Rels = ParseRels(rels);
    const TXmlDocument doc = LoadXmlDocument(bytes);
    bag.SetDrawingPart(Utf8ToUtf16(APath), bytes);
    if (!rels.empty()) bag.SetDrawingRels(Utf8ToUtf16(relsPath), rels);
    const TXmlNode root = doc->document_element();
    int32_t number = 0;
    for (TXmlNode n : root.children()) {
      if (n.type() != pugi::node_element) continue;
      const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(n));
      if (name != u"twocellanchor" && name != u"onecellanchor" && name != u"absoluteanchor") continue;
      ReadOneAnchor(C, n, name, number++);
    }
  } catch (const EXmlParseError& e) {
    C.Sheet.Drawings().Clear();
    C.Note("the drawing part \"" + APath + "\" is damaged (" + e.what() + "); its drawings are left out");
  }
}

void ReadDrawingPartSafely(TReadContext& C, const std::string& APath, const std::u16string& ARelId) {
  try {
    ReadDrawingPart(C, APath, ARelId);
  } catch (const EXlsxPackageError& e) {
    C.Sheet.Drawings().Clear();
    C.Note("the drawing part \"" + APath + "\" could not be read (" + e.what() + "); its drawings are left out");
  }
}

// ---- writing ----

std::string Num(int64_t AValue) { return std::to_string(AValue); }

std::string DrawingHexRgb(TChartColor AColor) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const uint8_t rgb[3] = {static_cast<uint8_t>(AColor & 0xFF), static_cast<uint8_t>((AColor >> 8) & 0xFF),
                          static_cast<uint8_t>((AColor >> 16) & 0xFF)};
  std::string out;
  for (uint8_t b : rgb) {
    out += Hex[b >> 4];
    out += Hex[b & 15];
  }
  return out;
}

std::u16string ImageExtForContentType(std::u16string_view AType) {
  const std::u16string t = AsciiLowerCase(TrimBlanks(AType));
  if (t == u"image/jpeg" || t == u"image/jpg") return u".jpg";
  if (t == u"image/gif") return u".gif";
  if (t == u"image/bmp") return u".bmp";
  if (t == u"image/x-emf" || t == u"image/emf") return u".emf";
  if (t == u"image/x-wmf" || t == u"image/wmf") return u".wmf";
  if (t == u"image/tiff") return u".tiff";
  return u".png";
}

// The preset shapes of DrawingML as the format spells them; a name is matched ignoring case.
constexpr std::string_view PresetShapeNames[] = {
    "line",
    "lineInv",
    "triangle",
    "rtTriangle",
    "rect",
    "diamond",
    "parallelogram",
    "trapezoid",
    "nonIsoscelesTrapezoid",
    "pentagon",
    "hexagon",
    "heptagon",
    "octagon",
    "decagon",
    "dodecagon",
    "star4",
    "star5",
    "star6",
    "star7",
    "star8",
    "star10",
    "star12",
    "star16",
    "star24",
    "star32",
    "roundRect",
    "round1Rect",
    "round2SameRect",
    "round2DiagRect",
    "snipRoundRect",
    "snip1Rect",
    "snip2SameRect",
    "snip2DiagRect",
    "plaque",
    "ellipse",
    "teardrop",
    "homePlate",
    "chevron",
    "pieWedge",
    "pie",
    "blockArc",
    "donut",
    "noSmoking",
    "rightArrow",
    "leftArrow",
    "upArrow",
    "downArrow",
    "stripedRightArrow",
    "notchedRightArrow",
    "bentUpArrow",
    "leftRightArrow",
    "upDownArrow",
    "leftUpArrow",
    "leftRightUpArrow",
    "quadArrow",
    "leftArrowCallout",
    "rightArrowCallout",
    "upArrowCallout",
    "downArrowCallout",
    "leftRightArrowCallout",
    "upDownArrowCallout",
    "quadArrowCallout",
    "bentArrow",
    "uturnArrow",
    "circularArrow",
    "leftCircularArrow",
    "leftRightCircularArrow",
    "curvedRightArrow",
    "curvedLeftArrow",
    "curvedUpArrow",
    "curvedDownArrow",
    "swooshArrow",
    "cube",
    "can",
    "lightningBolt",
    "heart",
    "sun",
    "moon",
    "smileyFace",
    "irregularSeal1",
    "irregularSeal2",
    "foldedCorner",
    "bevel",
    "frame",
    "halfFrame",
    "corner",
    "diagStripe",
    "chord",
    "arc",
    "leftBracket",
    "rightBracket",
    "leftBrace",
    "rightBrace",
    "bracketPair",
    "bracePair",
    "straightConnector1",
    "bentConnector2",
    "bentConnector3",
    "bentConnector4",
    "bentConnector5",
    "curvedConnector2",
    "curvedConnector3",
    "curvedConnector4",
    "curvedConnector5",
    "callout1",
    "callout2",
    "callout3",
    "accentCallout1",
    "accentCallout2",
    "accentCallout3",
    "borderCallout1",
    "borderCallout2",
    "borderCallout3",
    "accentBorderCallout1",
    "accentBorderCallout2",
    "accentBorderCallout3",
    "wedgeRectCallout",
    "wedgeRoundRectCallout",
    "wedgeEllipseCallout",
    "cloudCallout",
    "cloud",
    "ribbon",
    "ribbon2",
    "ellipseRibbon",
    "ellipseRibbon2",
    "leftRightRibbon",
    "verticalScroll",
    "horizontalScroll",
    "wave",
    "doubleWave",
    "plus",
    "flowChartProcess",
    "flowChartDecision",
    "flowChartInputOutput",
    "flowChartPredefinedProcess",
    "flowChartInternalStorage",
    "flowChartDocument",
    "flowChartMultidocument",
    "flowChartTerminator",
    "flowChartPreparation",
    "flowChartManualInput",
    "flowChartManualOperation",
    "flowChartConnector",
    "flowChartPunchedCard",
    "flowChartPunchedTape",
    "flowChartSummingJunction",
    "flowChartOr",
    "flowChartCollate",
    "flowChartSort",
    "flowChartExtract",
    "flowChartMerge",
    "flowChartOfflineStorage",
    "flowChartOnlineStorage",
    "flowChartMagneticTape",
    "flowChartMagneticDisk",
    "flowChartMagneticDrum",
    "flowChartDisplay",
    "flowChartDelay",
    "flowChartAlternateProcess",
    "flowChartOffpageConnector",
    "actionButtonBlank",
    "actionButtonHome",
    "actionButtonHelp",
    "actionButtonInformation",
    "actionButtonForwardNext",
    "actionButtonBackPrevious",
    "actionButtonEnd",
    "actionButtonBeginning",
    "actionButtonReturn",
    "actionButtonDocument",
    "actionButtonSound",
    "actionButtonMovie",
    "gear6",
    "gear9",
    "funnel",
    "mathPlus",
    "mathMinus",
    "mathMultiply",
    "mathDivide",
    "mathEqual",
    "mathNotEqual",
    "cornerTabs",
    "squareTabs",
    "plaqueTabs",
    "chartX",
    "chartStar",
    "chartPlus",
};

}  // namespace

std::u16string CanonicalPresetShapeName(std::u16string_view APreset) {
  const std::u16string lower = AsciiLowerCase(TrimBlanks(APreset));
  for (std::string_view name : PresetShapeNames)
    if (lower == AsciiLowerCase(Utf8ToUtf16(name))) return Utf8ToUtf16(name);
  return {};
}

namespace {

bool IsConnectorPreset(std::u16string_view APreset) {
  const std::u16string p = AsciiLowerCase(APreset);
  return p == u"line" || p.find(u"connector") != std::u16string::npos;
}

void Escaped(std::string& AOut, std::u16string_view AText) { AppendXlsxEscaped(AOut, AText, true); }

void WriteMarker(std::string& X, std::string_view ATag, int32_t ACol, int32_t ARow, int64_t AColOff, int64_t ARowOff) {
  X += "<xdr:";
  X += ATag;
  X += "><xdr:col>" + Num(std::clamp(ACol, 1, MaxColumns) - 1) + "</xdr:col><xdr:colOff>" + Num(DrawingCoord(AColOff)) +
       "</xdr:colOff><xdr:row>" + Num(std::clamp(ARow, 1, MaxRows) - 1) + "</xdr:row><xdr:rowOff>" +
       Num(DrawingCoord(ARowOff)) + "</xdr:rowOff></xdr:";
  X += ATag;
  X += '>';
}

bool EndsBeforeStart(const TDrawingAnchor& A) { return A.ToCol < A.FromCol || A.ToRow < A.FromRow; }

// A one-cell anchor made without an end keeps the blank end of a new anchor (B2, no offsets);
// that end belongs to no object, so an object at A1, A2 or B1 is not stretched to it.
bool HasBlankEnd(const TDrawingAnchor& A) {
  const TDrawingAnchor blank = TDrawingAnchor::Empty();
  return A.ToCol == blank.ToCol && A.ToRow == blank.ToRow && A.ToColOffEmu == 0 && A.ToRowOffEmu == 0;
}

// One-cell anchors that also carry a sensible end cell keep it: they are written as two-cell
// anchors that move with their top-left cell, which reads back as the same one-cell anchor.
bool OneCellWithEnd(const TDrawingAnchor& A) {
  return A.Kind == dakOneCell && !EndsBeforeStart(A) && !HasBlankEnd(A) &&
         (A.ToCol != A.FromCol || A.ToRow != A.FromRow) && A.ExtCxEmu > 0 && A.ExtCyEmu > 0;
}

std::string AnchorOpen(const TDrawingAnchor& A) {
  std::string x;
  const int64_t cx = A.ExtCxEmu < 1 ? 1828800 : DrawingCoord(A.ExtCxEmu),
                cy = A.ExtCyEmu < 1 ? 1371600 : DrawingCoord(A.ExtCyEmu);
  if (A.Kind == dakAbsolute) {
    x += "<xdr:absoluteAnchor><xdr:pos x=\"" + Num(DrawingCoord(A.PosXEmu)) + "\" y=\"" + Num(DrawingCoord(A.PosYEmu)) +
         "\"/><xdr:ext cx=\"" + Num(cx) + "\" cy=\"" + Num(cy) + "\"/>";
  } else if (A.Kind == dakOneCell && !OneCellWithEnd(A)) {
    x += "<xdr:oneCellAnchor>";
    WriteMarker(x, "from", A.FromCol, A.FromRow, A.FromColOffEmu, A.FromRowOffEmu);
    x += "<xdr:ext cx=\"" + Num(cx) + "\" cy=\"" + Num(cy) + "\"/>";
  } else {
    x += A.Kind == dakOneCell ? "<xdr:twoCellAnchor editAs=\"oneCell\">" : "<xdr:twoCellAnchor>";
    WriteMarker(x, "from", A.FromCol, A.FromRow, A.FromColOffEmu, A.FromRowOffEmu);
    if (EndsBeforeStart(A))
      WriteMarker(x, "to", static_cast<int32_t>(std::min<int64_t>(int64_t{A.FromCol} + 4, MaxColumns)),
                  static_cast<int32_t>(std::min<int64_t>(int64_t{A.FromRow} + 10, MaxRows)), A.ToColOffEmu,
                  A.ToRowOffEmu);
    else WriteMarker(x, "to", A.ToCol, A.ToRow, A.ToColOffEmu, A.ToRowOffEmu);
  }
  return x;
}

std::string AnchorClose(const TDrawingAnchor& A) {
  const std::string tag = A.Kind == dakAbsolute                        ? "absoluteAnchor"
                          : A.Kind == dakOneCell && !OneCellWithEnd(A) ? "oneCellAnchor"
                                                                       : "twoCellAnchor";
  return "<xdr:clientData/></xdr:" + tag + ">";
}

// ALink: the object's link element (LinkElement), or empty.
void CNvPr(std::string& X, const TSheetDrawing& D, int32_t AId, std::string_view ALink) {
  X += "<xdr:cNvPr id=\"" + Num(AId) + "\" name=\"";
  Escaped(X, D.Name);
  X += '"';
  if (D.Hidden) X += " hidden=\"1\"";
  if (ALink.empty()) {
    X += "/>";
    return;
  }
  X += '>';
  X += ALink;
  X += "</xdr:cNvPr>";
}

// The object's macro attribute; nothing for none unless AAlways.
void MacroAttr(std::string& X, const TSheetDrawing& D, bool AAlways) {
  if (D.Macro.empty() && !AAlways) return;
  X += " macro=\"";
  Escaped(X, D.Macro);
  X += '"';
}

// The link element as read, naming the relationship ARelId; empty for an object without a link.
std::string LinkElement(const TSheetDrawing& D, const std::string& ARelId) {
  if (D.LinkXml.empty() || D.LinkTarget.empty()) return {};
  std::string x = D.LinkXml;
  const std::size_t nameEnd = x.find_first_of(" \t\r\n/>", 1);
  if (x.empty() || x.front() != '<' || nameEnd == std::string::npos) return {};
  std::string id = " r:id=\"" + ARelId + '"';
  if (x.find("xmlns:r=") == std::string::npos)
    id.insert(0, " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
  x.insert(nameEnd, id);
  return x;
}

// The transform: rotation, flips, and the anchor's size where it has one (a size of 1 by 1 would
// read back as the drawing's size).
void Xfrm(std::string& X, std::string_view APrefix, const TSheetDrawing& D, int64_t AOffX = 0, int64_t AOffY = 0) {
  X += "<";
  X += APrefix;
  X += ":xfrm";
  if (D.Rotation != 0) X += " rot=\"" + Num(static_cast<int64_t>(D.Rotation) * 60000) + '"';
  if (D.FlipH) X += " flipH=\"1\"";
  if (D.FlipV) X += " flipV=\"1\"";
  X += "><a:off x=\"" + Num(AOffX) + "\" y=\"" + Num(AOffY) + "\"/><a:ext cx=\"" +
       Num(std::max<int64_t>(D.Anchor.ExtCxEmu, 0)) + "\" cy=\"" + Num(std::max<int64_t>(D.Anchor.ExtCyEmu, 0)) +
       "\"/></";
  X += APrefix;
  X += ":xfrm>";
}

void WritePicture(std::string& X, const TSheetDrawing& D, int32_t AId, const std::string& ARelId, int64_t AOffX = 0,
                  int64_t AOffY = 0, std::string_view ALink = {}) {
  X += "<xdr:pic";
  MacroAttr(X, D, false);
  X += "><xdr:nvPicPr>";
  CNvPr(X, D, AId, ALink);
  X += "<xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" +
       ARelId + "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>";
  Xfrm(X, "a", D, AOffX, AOffY);
  X += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>";
}

void WriteChartFrame(std::string& X, const TSheetDrawing& D, int32_t AId, const std::string& ARelId, int64_t AOffX = 0,
                     int64_t AOffY = 0, std::string_view ALink = {}) {
  X += "<xdr:graphicFrame";
  MacroAttr(X, D, true);
  X += "><xdr:nvGraphicFramePr>";
  CNvPr(X, D, AId, ALink);
  X += "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>";
  Xfrm(X, "xdr", D, AOffX, AOffY);
  X += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"" +
       ARelId + "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
}

std::vector<std::u16string_view> Lines(std::u16string_view AText) {
  std::vector<std::u16string_view> out;
  std::size_t start = 0;
  while (start <= AText.size()) {
    std::size_t end = AText.find(u'\n', start);
    if (end == std::u16string_view::npos) end = AText.size();
    std::u16string_view line = AText.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// False when the text body as read cannot be kept although the shape's text is still what was
// read, and the text went in from the model.
bool WriteShape(std::string& X, const TSheetDrawing& D, int32_t AId, int64_t AOffX = 0, int64_t AOffY = 0,
                std::string_view ALink = {}) {
  // Other programs refuse a preset name in other letter case or outside the list.
  std::u16string preset = CanonicalPresetShapeName(D.PresetGeom);
  if (preset.empty()) preset = u"rect";
  const bool connector = IsConnectorPreset(preset);
  if (connector) {
    X += "<xdr:cxnSp";
    MacroAttr(X, D, true);
    X += "><xdr:nvCxnSpPr>";
    CNvPr(X, D, AId, ALink);
    X += "<xdr:cNvCxnSpPr/></xdr:nvCxnSpPr>";
  } else {
    X += "<xdr:sp";
    MacroAttr(X, D, true);
    X += " textlink=\"\"><xdr:nvSpPr>";
    CNvPr(X, D, AId, ALink);
    X += D.IsTextBox ? "<xdr:cNvSpPr txBox=\"1\"/>" : "<xdr:cNvSpPr/>";
    X += "</xdr:nvSpPr>";
  }
  X += "<xdr:spPr>";
  Xfrm(X, "a", D, AOffX, AOffY);
  X += "<a:prstGeom prst=\"";
  Escaped(X, preset);
  X += "\"><a:avLst>";
  if (D.GeomAdj1 != 0) X += "<a:gd name=\"adj\" fmla=\"val " + Num(D.GeomAdj1) + "\"/>";
  X += "</a:avLst></a:prstGeom>";
  if (!connector)
    X += D.HasFill ? "<a:solidFill><a:srgbClr val=\"" + DrawingHexRgb(D.FillColor) + "\"/></a:solidFill>"
                   : "<a:noFill/>";
  X += "<a:ln w=\"" + Num(std::max<int64_t>(D.LineWidthEmu, 0)) + "\">";
  X += D.HasLine ? "<a:solidFill><a:srgbClr val=\"" + DrawingHexRgb(D.LineColor) + "\"/></a:solidFill>" : "<a:noFill/>";
  X += "</a:ln></xdr:spPr>";
  // The text body as read, runs and all, while the shape's text is still what it was read as.
  const bool asRead = !connector && !D.TextBodyKey.empty() && D.TextBodyKey == ShapeTextKey(D);
  const std::string keptBody = asRead ? KeptTextBody(D.TextBodyXml) : std::string();
  if (!keptBody.empty()) {
    X += keptBody;
  } else if (!connector && !D.Text.empty()) {
    X += "<xdr:txBody><a:bodyPr";
    X += " wrap=\"" + std::string(D.TextWrap ? "square" : "none") + "\"";
    X += " lIns=\"" + Num(D.TextInsetLeftEmu) + "\" tIns=\"" + Num(D.TextInsetTopEmu) + "\" rIns=\"" +
         Num(D.TextInsetRightEmu) + "\" bIns=\"" + Num(D.TextInsetBottomEmu) + "\"";
    X += std::string(" anchor=\"") + (D.TextVAlign == 1 ? "ctr" : D.TextVAlign == 2 ? "b" : "t") + "\"";
    X += "/><a:lstStyle/>";
    const char* algn = D.TextHAlign == 1 ? "ctr" : D.TextHAlign == 2 ? "r" : "l";
    const double size = std::isfinite(D.TextSize) ? std::clamp<double>(D.TextSize, 1, 4000) : 11;
    for (std::u16string_view line : Lines(D.Text)) {
      X += std::string("<a:p><a:pPr algn=\"") + algn + "\"/><a:r><a:rPr lang=\"en-US\"";
      if (D.TextBold) X += " b=\"1\"";
      X += " sz=\"" + Num(static_cast<int64_t>(std::nearbyint(size * 100))) + "\">";
      X += "<a:solidFill><a:srgbClr val=\"" + DrawingHexRgb(D.TextColor) + "\"/></a:solidFill></a:rPr><a:t>";
      AppendXlsxEscaped(X, line, false);
      X += "</a:t></a:r></a:p>";
    }
    X += "</xdr:txBody>";
  }
  X += connector ? "</xdr:cxnSp>" : "</xdr:sp>";
  return !asRead || !keptBody.empty();
}

// Where a group member stands within the group's frame: its offsets in its cell, or on the sheet.
int64_t MemberX(const TDrawingAnchor& A) { return A.Kind == dakAbsolute ? A.PosXEmu : A.FromColOffEmu; }
int64_t MemberY(const TDrawingAnchor& A) { return A.Kind == dakAbsolute ? A.PosYEmu : A.FromRowOffEmu; }

// The box around members AFirst..ALast, in the coordinates of their offsets.
TDrawingAnchor MembersBox(const TSheetDrawingList& AList, int32_t AFirst, int32_t ALast) {
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (int32_t k = AFirst; k <= ALast; ++k) {
    const TDrawingAnchor& a = AList.GetItem(k)->Anchor;
    minX = std::min(minX, MemberX(a));
    minY = std::min(minY, MemberY(a));
    maxX = std::max(maxX, MemberX(a) + a.ExtCxEmu);
    maxY = std::max(maxY, MemberY(a) + a.ExtCyEmu);
  }
  TDrawingAnchor box = AList.GetItem(AFirst)->Anchor;
  (box.Kind == dakAbsolute ? box.PosXEmu : box.FromColOffEmu) = minX;
  (box.Kind == dakAbsolute ? box.PosYEmu : box.FromRowOffEmu) = minY;
  box.ExtCxEmu = maxX - minX;
  box.ExtCyEmu = maxY - minY;
  return box;
}

// The frame of group members AFirst..ALast: the box around them, when they all still stand in
// one cell (one-cell anchors) or on the sheet (absolute anchors) with sizes of their own, as a
// group's members are read; or the two-cell anchor they all share, as the members of a group
// without a transform of its own are read. Members moved apart since are written as single objects.
bool GroupFrame(const TSheetDrawingList& AList, int32_t AFirst, int32_t ALast, TDrawingAnchor& AFrame) {
  const TSheetDrawing* first = AList.GetItem(AFirst);
  if (first->Anchor.Kind == dakTwoCell) {
    for (int32_t k = AFirst + 1; k <= ALast; ++k) {
      const TDrawingAnchor& a = AList.GetItem(k)->Anchor;
      const TDrawingAnchor& f = first->Anchor;
      if (a.Kind != dakTwoCell || a.FromCol != f.FromCol || a.FromRow != f.FromRow || a.ToCol != f.ToCol ||
          a.ToRow != f.ToRow || a.FromColOffEmu != f.FromColOffEmu || a.FromRowOffEmu != f.FromRowOffEmu ||
          a.ToColOffEmu != f.ToColOffEmu || a.ToRowOffEmu != f.ToRowOffEmu)
        return false;
    }
    AFrame = first->Anchor;
    return true;
  }
  for (int32_t k = AFirst; k <= ALast; ++k) {
    const TDrawingAnchor& a = AList.GetItem(k)->Anchor;
    if (a.Kind != first->Anchor.Kind || a.Kind == dakTwoCell || a.ExtCxEmu < 1 || a.ExtCyEmu < 1) return false;
    if (a.Kind == dakOneCell &&
        (a.FromCol != first->Anchor.FromCol || a.FromRow != first->Anchor.FromRow || !HasBlankEnd(a)))
      return false;
    const int64_t x = MemberX(a), y = MemberY(a);
    if (x < 0 || y < 0 || x > MaxDrawingCoordEmu || y > MaxDrawingCoordEmu || a.ExtCxEmu > MaxDrawingCoordEmu ||
        a.ExtCyEmu > MaxDrawingCoordEmu)
      return false;
  }
  AFrame = MembersBox(AList, AFirst, ALast);
  return true;
}

// A group's own properties, its rotation and flips as read. Its children keep the coordinates of
// their anchors' offsets, so its transform maps them one to one. A group over a two-cell anchor
// its members share has no transform: they fill the group's cells.
void WriteGroupOpen(std::string& X, const TDrawingGroup& AGroup, int32_t AId, const TDrawingAnchor& AFrame) {
  X += "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"" + Num(AId) + "\" name=\"";
  Escaped(X, AGroup.Name.empty() ? std::u16string(u"Group ") + Utf8ToUtf16(Num(AId)) : AGroup.Name);
  X += "\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>";
  if (AFrame.Kind == dakTwoCell) {
    X += "<xdr:grpSpPr/>";
    return;
  }
  const std::string off = "x=\"" + Num(MemberX(AFrame)) + "\" y=\"" + Num(MemberY(AFrame)) + "\"";
  const std::string ext = "cx=\"" + Num(AFrame.ExtCxEmu) + "\" cy=\"" + Num(AFrame.ExtCyEmu) + "\"";
  X += "<xdr:grpSpPr><a:xfrm";
  if (AGroup.Rotation % 360 != 0) X += " rot=\"" + Num(static_cast<int64_t>(AGroup.Rotation % 360) * 60000) + '"';
  if (AGroup.FlipH) X += " flipH=\"1\"";
  if (AGroup.FlipV) X += " flipV=\"1\"";
  X += "><a:off " + off + "/><a:ext " + ext + "/><a:chOff " + off + "/><a:chExt " + ext + "/></a:xfrm></xdr:grpSpPr>";
}

TBytes ToBytes(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

// A kept object's element with the shape ids of the package written: each of its objects takes
// the next number after AShapeId, so that no two objects of the drawing share one.
std::string KeptObjectElement(const std::string& AXml, int32_t& AShapeId) {
  pugi::xml_document doc;
  if (!doc.load_buffer(AXml.data(), AXml.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8))
    return {};
  const auto renumber = [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "cNvPr"))
      if (pugi::xml_attribute id = n.attribute("id")) id.set_value(Num(++AShapeId).c_str());
    return xwsEnterChildren;
  };
  std::ostringstream out;
  for (TXmlNode n : doc.children()) {
    if (n.type() != pugi::node_element) continue;
    XmlWalkDescendants(n, renumber);
    n.print(out, "", pugi::format_raw);
  }
  return out.str();
}

std::string Rel(const std::string& AId, std::string_view AType, const std::string& ATarget) {
  return "<Relationship Id=\"" + AId + "\" Type=\"" + std::string(AType) + "\" Target=\"" + ATarget + "\"/>";
}

constexpr std::string_view RelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// The chart part to write: the kept bytes while the model still says what they say (with the
// caches of cell data renewed where only those changed), else the model. Kept bytes go out with
// their manual layouts held within range; kept bytes that break the rules of namespaces (which
// other readers refuse) are not written: the chart is written from the model, and AParts counts it.
std::string ChartPartOf(const TSheetDrawing& D, const TWorksheet& ASheet, const TQuadrivonTheme* ATheme,
                        TXlsxDrawingParts& AParts) {
  if (!D.ChartSpaceXml.empty()) {
    bool unchanged = false;
    try {
      TSheetDrawing fresh;
      ParseChartSpace(D.ChartSpaceXml, &fresh, ATheme);
      if (!D.ChartStyleXml.empty() || !D.ChartColorsXml.empty())
        ParseChartStyleParts(D.ChartStyleXml, D.ChartColorsXml, &fresh, ATheme);
      unchanged = SameChartModel(fresh, D);
      const bool onlyData = !unchanged && SameChartButSeriesData(fresh, D);
      if ((unchanged || onlyData) && XlsxPartStandsWellFormed(D.ChartSpaceXml)) {
        const std::string kept = onlyData ? ChartXmlWithSeriesData(D.ChartSpaceXml, D, AParts.Book, &ASheet)
                                          : std::string(D.ChartSpaceXml.begin(), D.ChartSpaceXml.end());
        return ChartXmlWithLayoutsInRange(
            ChartXmlWithoutPartReferences(std::span(reinterpret_cast<const uint8_t*>(kept.data()), kept.size())));
      }
      if (unchanged || onlyData) ++AParts.ChartsRewritten;
    } catch (const EXmlParseError&) {
    }
  }
  return BuildChartSpaceXml(&D);
}

}  // namespace

bool IsSafePackagePartPath(std::u16string_view APath) {
  if (APath.empty() || APath.size() > 1024) return false;
  if (APath.front() == u'/' || (APath.size() >= 2 && APath[1] == u':')) return false;
  for (char16_t c : APath)
    if (c == u'\\' || c < 0x20 || c == 0x7F || c == u':') return false;
  std::size_t start = 0;
  while (start <= APath.size()) {
    std::size_t end = APath.find(u'/', start);
    if (end == std::u16string_view::npos) end = APath.size();
    const std::u16string_view seg = APath.substr(start, end - start);
    if (seg.empty() || seg == u"." || seg == u"..") return false;
    start = end + 1;
  }
  return true;
}

std::u16string SniffImageContentType(std::span<const uint8_t> B) {
  auto starts = [&](std::initializer_list<uint8_t> AMagic) {
    return B.size() >= AMagic.size() && std::equal(AMagic.begin(), AMagic.end(), B.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return u"image/png";
  if (starts({0xFF, 0xD8, 0xFF})) return u"image/jpeg";
  if (starts({'G', 'I', 'F', '8'})) return u"image/gif";
  if (starts({'B', 'M'})) return u"image/bmp";
  if (starts({0x01, 0x00, 0x00, 0x00}) && B.size() >= 44 && B[40] == ' ' && B[41] == 'E' && B[42] == 'M' &&
      B[43] == 'F')
    return u"image/x-emf";
  if (starts({0xD7, 0xCD, 0xC6, 0x9A}) || starts({0x01, 0x00, 0x09, 0x00}) || starts({0x02, 0x00, 0x09, 0x00}))
    return u"image/x-wmf";
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return u"image/tiff";
  return {};
}

std::string TXlsxPictureBudget::Message() const {
  if (LeftOut == 0) return {};
  return "The package holds pictures of more than " + std::to_string(MaxMediaParts) + " media parts; " +
         std::to_string(LeftOut) + " more pictures are left out";
}

void LoadSheetDrawings(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TWorksheet& ASheet,
                       const TQuadrivonTheme* ATheme, std::vector<std::string>* AMessages,
                       TXlsxPictureBudget* APictures) {
  TReadContext context{AArchive, ASheet, ATheme, AMessages, {}, {}, {}, ChartMaxTotalPoints};
  context.Pictures = APictures;
  TRelList sheetRels;
  try {
    sheetRels = ParseRelsList(AArchive.ReadPart(XlsxRelationshipPartOf(ASheetPartPath)));
  } catch (const EXmlParseError& e) {
    context.Note(std::string("the relationships of the sheet part are damaged (") + e.what() +
                 "); its drawings are left out");
    return;
  }
  // The first drawing relationship counts; legacy (VML) drawings are not read here.
  for (const auto& [id, rel] : sheetRels) {
    const std::u16string type = AsciiLowerCase(rel.Type);
    if (rel.External || type.find(u"/drawing") == std::u16string::npos || type.find(u"vml") != std::u16string::npos)
      continue;
    ReadDrawingPartSafely(context, ResolveXlsxPartPath(ASheetPartPath, rel.Target), id);
    return;
  }
}

void BuildSheetDrawingBag(TWorksheet& ASheet, int32_t ASheetIndex, TXlsxDrawingParts& AParts,
                          const TQuadrivonTheme* ATheme) {
  TSheetDrawingList& list = ASheet.Drawings();
  TSheetDrawingBag& bag = list.Bag();
  // A kept bag without drawings would name parts that are no longer written.
  bag.Clear();
  if (list.Count() == 0) return;
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">";
  std::string rels(RelsHead);
  const std::string relBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  int32_t shapeId = 0, relNumber = 0;
  bool any = false;
  int32_t& AImageCounter = AParts.Images;
  std::map<std::pair<const void*, std::string>, std::string>& mediaNames = AParts.Media;
  // One object's element, its parts and relationships; empty for an object that is not written.
  // AOffX and AOffY place a group member within its group.
  auto elementOf = [&](const TSheetDrawing* d, int64_t AOffX, int64_t AOffY) {
    std::string element;
    if (!d) return element;
    const int32_t id = shapeId + 1;
    // The object's link, with its relationship: for the kinds written here.
    const auto linkOf = [&]() {
      if (d->LinkXml.empty() || d->LinkTarget.empty()) return std::string();
      const std::string linkRelId = "rId" + Num(++relNumber);
      rels += "<Relationship Id=\"" + linkRelId + "\" Type=\"" + relBase + "hyperlink\" Target=\"";
      AppendXlsxEscaped(rels, d->LinkTarget, true);
      rels += d->LinkExternal ? "\" TargetMode=\"External\"/>" : "\"/>";
      return LinkElement(*d, linkRelId);
    };
    if (d->Kind == sdkPicture && !d->ImageBytes().empty()) {
      const std::string relId = "rId" + Num(++relNumber);
      // Pictures that share their bytes share one media part.
      const std::string ext = Utf16ToUtf8(ImageExtForContentType(d->ContentType()));
      auto [media, added] = mediaNames.try_emplace({d->SharedImageBytes().Identity(), ext}, std::string());
      if (added) {
        media->second = "image" + Num(++AImageCounter) + ext;
        bag.AddPart(Utf8ToUtf16("xl/media/" + media->second), d->SharedImageBytes());
      }
      const std::string& name = media->second;
      rels += Rel(relId, relBase + "image", "../media/" + name);
      if (d->InkMlBytes().empty()) {
        WritePicture(element, *d, id, relId, AOffX, AOffY, linkOf());
      } else {
        // Ink: the strokes for programs that read them, the picture for the others.
        const std::string inkRelId = "rId" + Num(++relNumber);
        const std::string inkName = "ink" + Num(added ? AImageCounter : ++AImageCounter) + ".xml";
        bag.AddPart(Utf8ToUtf16("xl/ink/" + inkName), d->InkMlBytes());
        rels += Rel(inkRelId, relBase + "customXml", "../ink/" + inkName);
        element +=
            "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
            "<mc:Choice xmlns:xdr14=\"http://schemas.microsoft.com/office/excel/2010/spreadsheetDrawing\" "
            "Requires=\"xdr14\"><xdr14:contentPart r:id=\"" +
            inkRelId +
            "\"><xdr14:nvContentPartPr>"
            "<xdr14:cNvPr id=\"" +
            Num(id) + "\" name=\"";
        Escaped(element, d->Name);
        element += std::string("\"") + (d->Hidden ? " hidden=\"1\"" : "") +
                   "/><xdr14:cNvContentPartPr/></xdr14:nvContentPartPr><xdr14:nvPr macro=\"\"/>";
        Xfrm(element, "xdr14", *d, AOffX, AOffY);
        element += "</xdr14:contentPart></mc:Choice><mc:Fallback>";
        WritePicture(element, *d, id, relId, AOffX, AOffY, linkOf());
        element += "</mc:Fallback></mc:AlternateContent>";
      }
    } else if (d->Kind == sdkChart) {
      const std::string relId = "rId" + Num(++relNumber);
      // Frames that share a loaded chart part and still show the same chart share its part.
      TXlsxDrawingParts::TChart* shared = nullptr;
      if (!d->ChartSpaceXml.empty()) {
        auto [it, added] = AParts.ChartParts.try_emplace(
            {d->ChartSpaceXml.Identity(), d->ChartStyleXml.Identity(), d->ChartColorsXml.Identity()});
        if (added || SameChartModel(*it->second.Model, *d)) shared = &it->second;
      }
      const bool written = shared && shared->Model;
      const std::string n = written ? shared->Number : Num(++AParts.Charts);
      if (shared && !written) *shared = {d, n};
      rels += Rel(relId, relBase + "chart", "../charts/chart" + n + ".xml");
      if (!written) bag.AddPart(Utf8ToUtf16("xl/charts/chart" + n + ".xml"), ToBytes(ChartPartOf(*d, ASheet, ATheme, AParts)));
      // Style and colours parts that other readers would refuse are left out: the chart keeps its
      // own look without them.
      const auto fit = [&](const TSharedBytes& APart) {
        if (APart.empty()) return false;
        if (XlsxPartStandsWellFormed(APart)) return true;
        ++AParts.StylePartsLeftOut;
        return false;
      };
      const bool style = !written && fit(d->ChartStyleXml), colors = !written && fit(d->ChartColorsXml);
      if (style || colors) {
        std::string chartRels(RelsHead);
        if (style) {
          bag.AddPart(Utf8ToUtf16("xl/charts/style" + n + ".xml"), d->ChartStyleXml);
          chartRels +=
              Rel("rId1", "http://schemas.microsoft.com/office/2011/relationships/chartStyle", "style" + n + ".xml");
        }
        if (colors) {
          bag.AddPart(Utf8ToUtf16("xl/charts/colors" + n + ".xml"), d->ChartColorsXml);
          chartRels += Rel("rId2", "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle",
                           "colors" + n + ".xml");
        }
        chartRels += "</Relationships>";
        bag.AddPart(Utf8ToUtf16("xl/charts/_rels/chart" + n + ".xml.rels"), ToBytes(chartRels));
      }
      WriteChartFrame(element, *d, id, relId, AOffX, AOffY, linkOf());
    } else if (d->Kind == sdkShape) {
      if (!WriteShape(element, *d, id, AOffX, AOffY, linkOf())) ++AParts.ShapeTextsFromModel;
    } else if (d->Kind == sdkUnknown && !d->KeptObjectXml.empty()) {
      element = KeptObjectElement(d->KeptObjectXml, shapeId);
      return element;
    } else {
      return element;
    }
    shapeId = id;
    return element;
  };
  auto memberElement = [&](int32_t AIndex) {
    const TSheetDrawing* d = list.GetItem(AIndex);
    const TDrawingAnchor& a = d->Anchor;
    return a.Kind == dakTwoCell ? elementOf(d, 0, 0) : elementOf(d, MemberX(a), MemberY(a));
  };
  auto depthOf = [&](int32_t AIndex) {
    return std::min(static_cast<int32_t>(list.GetItem(AIndex)->Groups.size()), MaxDrawingGroupDepth);
  };
  // Members AFirst..ALast share the groups of their chains above ALevel; each run of them that
  // also shares the group at ALevel is written inside it. A group none of whose members is
  // written is left out.
  auto groupContent = [&](auto& ASelf, int32_t ALevel, int32_t AFirst, int32_t ALast) -> std::string {
    std::string out;
    for (int32_t k = AFirst; k <= ALast;) {
      if (depthOf(k) <= ALevel) {
        out += memberElement(k++);
        continue;
      }
      const TDrawingGroup& group = list.GetItem(k)->Groups[static_cast<std::size_t>(ALevel)];
      int32_t end = k;
      while (end < ALast && depthOf(end + 1) > ALevel &&
             list.GetItem(end + 1)->Groups[static_cast<std::size_t>(ALevel)].Id == group.Id)
        ++end;
      const int32_t groupShapeId = ++shapeId;
      const std::string inner = ASelf(ASelf, ALevel + 1, k, end);
      if (!inner.empty()) {
        const TDrawingAnchor frame =
            list.GetItem(k)->Anchor.Kind == dakTwoCell ? list.GetItem(k)->Anchor : MembersBox(list, k, end);
        WriteGroupOpen(out, group, groupShapeId, frame);
        out += inner;
        out += "</xdr:grpSp>";
      }
      k = end + 1;
    }
    return out;
  };
  auto writeAlone = [&](const TSheetDrawing* d) {
    const std::string element = elementOf(d, 0, 0);
    if (element.empty()) return;
    any = true;
    x += AnchorOpen(d->Anchor);
    x += element;
    x += AnchorClose(d->Anchor);
  };
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TSheetDrawing* d = list.GetItem(i);
    if (!d) continue;
    if (d->GroupId() <= 0) {
      writeAlone(d);
      continue;
    }
    // The members of a group that still share one frame go back as one group shape, with the
    // groups nested in it around their own members; members moved apart since go back alone.
    int32_t last = i;
    while (last + 1 < list.Count() && list.GetItem(last + 1) && list.GetItem(last + 1)->GroupId() == d->GroupId())
      ++last;
    TDrawingAnchor groupAnchor;
    if (!GroupFrame(list, i, last, groupAnchor)) {
      for (; i <= last; ++i) writeAlone(list.GetItem(i));
      i = last;
      continue;
    }
    const std::string members = groupContent(groupContent, 0, i, last);
    i = last;
    if (members.empty()) continue;
    any = true;
    x += AnchorOpen(groupAnchor);
    x += members;
    x += AnchorClose(groupAnchor);
  }
  x += "</xdr:wsDr>";
  rels += "</Relationships>";
  if (!any) {
    bag.Clear();
    return;
  }
  const std::string n = Num(static_cast<int64_t>(ASheetIndex) + 1);
  bag.SheetRelId = u"rId1";
  bag.SetDrawingPart(Utf8ToUtf16("xl/drawings/drawing" + n + ".xml"), ToBytes(x));
  bag.SetDrawingRels(Utf8ToUtf16("xl/drawings/_rels/drawing" + n + ".xml.rels"), ToBytes(rels));
}

void EnsureWorkbookDrawingBagsFromOverlays(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  TXlsxDrawingParts parts;
  parts.Book = &AWorkbook;
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i)
    BuildSheetDrawingBag(*AWorkbook.GetSheet(i), i, parts, &AWorkbook.Theme());
  if (parts.ChartsRewritten > 0 && AMessages)
    AMessages->push_back(std::to_string(parts.ChartsRewritten) +
                         " chart part(s) as read do not follow the rules of XML namespaces; those charts are "
                         "written anew from what was read of them");
  if (parts.ShapeTextsFromModel > 0 && AMessages)
    AMessages->push_back(std::to_string(parts.ShapeTextsFromModel) +
                         " shape text(s) as read cannot be kept; their text is written plain, without the runs' "
                         "own formats");
  if (parts.StylePartsLeftOut > 0 && AMessages)
    AMessages->push_back(std::to_string(parts.StylePartsLeftOut) +
                         " chart style or colours part(s) as read do not follow the rules of XML namespaces; they "
                         "are left out");
}

}  // namespace Quadrivon
