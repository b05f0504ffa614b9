#include "Quadrivon.IO.Xlsx.Reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>

#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Xlsx.ChartSheets.hpp"
#include "Quadrivon.IO.Xlsx.Comments.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"
#include "Quadrivon.IO.Xlsx.Drawings.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xlsx.Pivots.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.Xlsx.SheetParts.hpp"
#include "Quadrivon.IO.Xlsx.Styles.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

constexpr std::string_view OfficeDocumentType = "/officeDocument";

// Runs AStep and names the part in the message of an XML error it raises.
template <class F>
void InPart(std::string_view APart, F&& AStep) {
  try {
    AStep();
  } catch (const EXmlParseError& e) {
    throw EXmlParseError("Part \"" + std::string(APart) + "\" of the XLSX package: " + e.what());
  }
}

TXmlDocument LoadPart(std::string_view APart, std::span<const uint8_t> ABytes) {
  TXmlDocument doc;
  InPart(APart, [&] { doc = LoadXmlDocument(ABytes); });
  return doc;
}

// ---- theme ----

uint32_t ThemeHexColor(std::u16string_view AText) {
  AText = TrimBlanks(AText);
  if (AText.size() > 6) AText = AText.substr(AText.size() - 6);
  uint64_t v = 0;
  if (AText.size() != 6 || !TryParseHex(AText, v)) return 0xFF000000u;
  return 0xFF000000u | static_cast<uint32_t>(v);
}

uint32_t SchemeEntryColor(TXmlNode AEntry) {
  for (TXmlNode child : AEntry.children()) {
    if (child.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(child, "srgbClr")) return ThemeHexColor(XlsxAttr(child, u"val", u""));
    if (XmlLocalNameIs(child, "sysClr")) {
      const std::u16string last = XlsxAttr(child, u"lastClr", u"");
      if (!last.empty()) return ThemeHexColor(last);
    }
  }
  return 0xFF000000u;
}

TXmlNode ThemeSection(TXmlNode ARoot, std::u16string_view AName) {
  if (TXmlNode n = XlsxFindChild(XlsxFindChild(ARoot, u"themeElements"), AName)) return n;
  return XlsxFindChild(ARoot, AName);
}

// ---- workbook ----

std::string WorkbookPartPath(TXlsxArchive& AArchive) {
  const std::vector<uint8_t> bytes = AArchive.ReadPart("_rels/.rels");
  if (!bytes.empty()) {
    const TXmlDocument doc = LoadPart("_rels/.rels", bytes);
    for (TXmlNode rel : doc->document_element().children()) {
      const std::u16string type = XlsxAttr(rel, u"Type", u"");
      const std::u16string target = XlsxAttr(rel, u"Target", u"");
      if (rel.type() == pugi::node_element && !target.empty() && Utf16ToUtf8(type).ends_with(OfficeDocumentType)) {
        const std::string path = ResolveXlsxPartPath("", target);
        if (AArchive.HasPart(path)) return path;
      }
    }
  }
  return "xl/workbook.xml";
}

// The document's own properties from the package's core properties part. The part says nothing
// a sheet depends on, so a damaged one is passed over with a message.
// The package part of the relationship type ending in AType, else ADefault.
std::string PackagePropertiesPath(TXlsxArchive& AArchive, std::string_view AType, std::string_view ADefault) {
  std::string path(ADefault);
  const std::vector<uint8_t> rels = AArchive.ReadPart("_rels/.rels");
  if (!rels.empty()) {
    const TXmlDocument doc = LoadPart("_rels/.rels", rels);
    for (TXmlNode rel : doc->document_element().children()) {
      const std::u16string target = XlsxAttr(rel, u"Target", u"");
      if (rel.type() == pugi::node_element && !target.empty() &&
          Utf16ToUtf8(XlsxAttr(rel, u"Type", u"")).ends_with(AType))
        path = ResolveXlsxPartPath("", target);
    }
  }
  return path;
}

// A properties part of the package (by its relationship's type, else its usual path); null when
// there is none, or when it is no XML, which AMessages then tells with ALost. AHas: whether the
// package has the part at all.
TXmlDocument LoadPropertiesPart(TXlsxArchive& AArchive, std::string_view AType, const char* AFallback,
                                std::vector<std::string>* AMessages, const char* ALost, bool& AHas) {
  const std::string path = PackagePropertiesPath(AArchive, AType, AFallback);
  const std::vector<uint8_t> bytes = AArchive.ReadPart(path);
  AHas = !bytes.empty();
  if (bytes.empty()) return {};
  try {
    return LoadPart(path, bytes);
  } catch (const EXmlParseError& e) {
    if (AMessages) AMessages->push_back(std::string(e.what()) + "; " + ALost);
    return {};
  }
}

// The program that wrote the package, from its extended properties: a version other than digits,
// a dot and digits is no version, and a name is at most a line of text.
void ReadAppProperties(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  TDocumentProperties& props = AWorkbook.DocumentProperties();
  const TXmlDocument doc = LoadPropertiesPart(AArchive, "/extended-properties", "docProps/app.xml", AMessages,
                                              "the program that wrote the file is not known", props.WritesExtended);
  if (!doc) return;
  for (TXmlNode n : doc->document_element().children()) {
    if (n.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(n, "Application")) {
      std::u16string name(TrimBlanks(XlsxNodeText(n)));
      if (name.size() <= 255 && name.find_first_of(u"\r\n") == std::u16string::npos) props.Application = name;
    } else if (XmlLocalNameIs(n, "AppVersion")) {
      const std::u16string version(TrimBlanks(XlsxNodeText(n)));
      const std::size_t dot = version.find(u'.');
      const auto digits = [](std::u16string_view AText) {
        return !AText.empty() && AText.size() <= 8 &&
               std::all_of(AText.begin(), AText.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
      };
      if (dot != std::u16string::npos && digits(std::u16string_view(version).substr(0, dot)) &&
          digits(std::u16string_view(version).substr(dot + 1)))
        props.AppVersion = version;
    }
  }
  // A version belongs to its program; a file written here names no other.
  if (props.Application == u"Quadrivon") props.Application.clear();
  if (props.Application.empty()) props.AppVersion.clear();
}

void ReadCoreProperties(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  TDocumentProperties& props = AWorkbook.DocumentProperties();
  const TXmlDocument doc = LoadPropertiesPart(AArchive, "/core-properties", "docProps/core.xml", AMessages,
                                              "the document's properties are left out", props.WritesCore);
  if (!doc) return;
  const std::pair<std::string_view, std::u16string*> fields[] = {{"title", &props.Title},
                                                                 {"subject", &props.Subject},
                                                                 {"creator", &props.Creator},
                                                                 {"keywords", &props.Keywords},
                                                                 {"description", &props.Description},
                                                                 {"category", &props.Category},
                                                                 {"contentStatus", &props.ContentStatus},
                                                                 {"identifier", &props.Identifier},
                                                                 {"language", &props.Language},
                                                                 {"version", &props.Version},
                                                                 {"created", &props.Created}};
  for (TXmlNode n : doc->document_element().children()) {
    if (n.type() != pugi::node_element) continue;
    for (const auto& [name, field] : fields)
      if (XmlLocalNameIs(n, name)) *field = XlsxNodeText(n);
  }
}

// What the package's metadata part says of the cells (see TXlsxCellMetadata).
//
// A cell-metadata record is the dynamic-array mark when it points (its "rc": "t" counts the
// metadata types from 1, "v" the blocks of that type's future metadata from 0) at a block of the
// "XLDAPR" type whose dynamic-array properties say fDynamic.
//
// The error of a value-metadata record: newer errors (the empty array's "#CALC!", "#SPILL!" and
// others) are stored as "#VALUE!" with a rich value of the "_error" structure beside them, whose
// "errorType" names the error proper, numbered as ERROR.TYPE numbers them less one. ceNone for
// any other record.
TXlsxCellMetadata ReadCellMetadata(TXlsxArchive& AArchive) {
  TXlsxCellMetadata result;
  const std::vector<uint8_t> metadata = AArchive.ReadPart("xl/metadata.xml");
  if (metadata.empty()) return result;
  auto elements = [](TXmlNode AParent, std::string_view AName) {
    std::vector<TXmlNode> found;
    for (TXmlNode child : AParent.children())
      if (child.type() == pugi::node_element && XmlLocalNameIs(child, AName)) found.push_back(child);
    return found;
  };
  auto child = [&](TXmlNode AParent, std::string_view AName) {
    const std::vector<TXmlNode> found = elements(AParent, AName);
    return found.empty() ? TXmlNode() : found.front();
  };
  constexpr std::size_t MaxRecords = 1u << 20;
  const TXmlDocument metaDoc = LoadXmlDocument(std::span<const uint8_t>(metadata));
  const TXmlNode root = metaDoc->document_element();
  std::vector<std::string> typeNames;
  for (TXmlNode t : elements(child(root, "metadataTypes"), "metadataType"))
    typeNames.push_back(t.attribute("name").value());
  // The blocks of future metadata of each type, from the first list of its name.
  std::map<std::string, std::vector<TXmlNode>, std::less<>> futureBlocks;
  for (TXmlNode future : elements(root, "futureMetadata"))
    futureBlocks.emplace(future.attribute("name").value(), elements(future, "bk"));
  // The block of future metadata of type ATypeName that the record "rc" points at; null for none.
  auto futureBlock = [&](TXmlNode ARecord, std::string_view ATypeName) {
    const int32_t type = ARecord.attribute("t").as_int(0), v = ARecord.attribute("v").as_int(-1);
    if (type < 1 || static_cast<std::size_t>(type) > typeNames.size() ||
        typeNames[static_cast<std::size_t>(type - 1)] != ATypeName || v < 0)
      return TXmlNode();
    const auto blocks = futureBlocks.find(ATypeName);
    return blocks != futureBlocks.end() && static_cast<std::size_t>(v) < blocks->second.size()
               ? blocks->second[static_cast<std::size_t>(v)]
               : TXmlNode();
  };
  for (TXmlNode bk : elements(child(root, "cellMetadata"), "bk")) {
    bool dynamic = false;
    for (TXmlNode rc : elements(bk, "rc")) {
      const TXmlNode block = futureBlock(rc, "XLDAPR");
      for (TXmlNode ext : elements(child(block, "extLst"), "ext")) {
        const std::string_view flag = child(ext, "dynamicArrayProperties").attribute("fDynamic").value();
        dynamic = dynamic || flag == "1" || flag == "true";
      }
    }
    result.DynamicArrays.push_back(dynamic);
    if (result.DynamicArrays.size() >= MaxRecords) break;
  }
  const std::vector<uint8_t> values = AArchive.ReadPart("xl/richData/rdrichvalue.xml");
  const std::vector<uint8_t> structures = AArchive.ReadPart("xl/richData/rdrichvaluestructure.xml");
  if (values.empty() || structures.empty()) return result;
  // The position of "errorType" among the keys of each "_error" structure; -1 for others.
  std::vector<int32_t> errorKey;
  const TXmlDocument structureDoc = LoadXmlDocument(std::span<const uint8_t>(structures));
  for (TXmlNode s : elements(structureDoc->document_element(), "s")) {
    int32_t at = -1, k = 0;
    if (std::string_view(s.attribute("t").value()) == "_error")
      for (TXmlNode key : elements(s, "k")) {
        if (std::string_view(key.attribute("n").value()) == "errorType") at = k;
        ++k;
      }
    errorKey.push_back(at);
  }
  static constexpr TCellErrorCode ByType[] = {ceNull,        ceDiv0,  ceValue,   ceRef,     ceName,    ceNum,   ceNA,
                                              ceGettingData, ceSpill, ceConnect, ceBlocked, ceUnknown, ceField, ceCalc};
  std::vector<TCellErrorCode> richErrors;
  const TXmlDocument valueDoc = LoadXmlDocument(std::span<const uint8_t>(values));
  for (TXmlNode rv : elements(valueDoc->document_element(), "rv")) {
    TCellErrorCode code = ceNone;
    const int32_t s = rv.attribute("s").as_int(-1);
    if (s >= 0 && static_cast<std::size_t>(s) < errorKey.size() && errorKey[static_cast<std::size_t>(s)] >= 0) {
      const std::vector<TXmlNode> v = elements(rv, "v");
      const std::size_t at = static_cast<std::size_t>(errorKey[static_cast<std::size_t>(s)]);
      if (at < v.size()) {
        const int32_t type = v[at].text().as_int(-1);
        if (type >= 0 && type < static_cast<int32_t>(std::size(ByType))) code = ByType[type];
      }
    }
    richErrors.push_back(code);
  }
  for (TXmlNode bk : elements(child(root, "valueMetadata"), "bk")) {
    TCellErrorCode code = ceNone;
    // The rich value of the block of the rich-value future metadata the record points at.
    const TXmlNode rvb = child(child(child(futureBlock(child(bk, "rc"), "XLRICHVALUE"), "extLst"), "ext"), "rvb");
    const int32_t rich = rvb ? rvb.attribute("i").as_int(-1) : -1;
    if (rich >= 0 && static_cast<std::size_t>(rich) < richErrors.size())
      code = richErrors[static_cast<std::size_t>(rich)];
    result.ValueErrors.push_back(code);
    if (result.ValueErrors.size() >= MaxRecords) break;
  }
  return result;
}

struct TLoadContext {
  TWorkbook& Workbook;
  TXlsxArchive& Archive;
  TSharedStringTable Strings;
  TXlsxCellMetadata Metadata;  // see ReadCellMetadata
  double MaxDigitWidth = 7.0;
  std::vector<TXlsxDxf> Dxfs;
  // The model index of each "sheet" entry of the workbook part; -1 for an entry left out.
  std::vector<int32_t> SheetIndexes;
  std::vector<std::string>* Messages = nullptr;
  std::vector<std::string> SheetParts;  // by model sheet index
  // The default font's digit width, measured on a helper thread while the sheets are read (finding
  // the font file is slow the first time); the sheets get it once read, as nothing reading them
  // turns widths into pixels.
  std::future<double> DigitWidth;
  std::unique_ptr<TXlsxContentTypes> ContentTypes;
  TRangeNames RangeNames;  // the defined names that stand for blocks of cells, read before the sheets
  TXlsxKeptBudget Kept;
  TXlsxPictureBudget Pictures;
};

// Every attribute but AFlag, as written.
TProtectionOptions ProtectionOptionsOf(TXmlNode ANode, std::u16string_view AFlag) {
  TProtectionOptions options;
  for (TXmlAttribute a : ANode.attributes()) {
    std::u16string name = Utf8ToUtf16(a.name());
    if (!SameTextAscii(name, AFlag)) options.emplace_back(std::move(name), Utf8ToUtf16(a.value()));
  }
  return options;
}

TSheetVisibility SheetState(TXmlNode ASheet) {
  const std::u16string state = AsciiLowerCase(XlsxAttr(ASheet, u"state", u""));
  return state == u"hidden" ? svHidden : state == u"veryhidden" ? svVeryHidden : svVisible;
}

void ReadSheetPart(TLoadContext& AContext, const std::string& APath, TWorksheet& ASheet) {
  std::unique_ptr<TXlsxPartReader> reader = AContext.Archive.OpenPart(APath);
  if (!reader)
    throw EXlsxPackageError("The worksheet \"" + Utf16ToUtf8(ASheet.Name()) +
                            "\" is missing from the XLSX package (part \"" + APath + "\")");
  const TXlsxRelationshipMap relationships = ReadXlsxRelationships(AContext.Archive, APath);
  InPart(APath, [&] {
    // Inflating runs ahead on a helper thread while the cells are parsed and stored here.
    TXlsxPrefetchReader ahead(std::move(reader));
    const TXmlScanner::TSource source = [&ahead](char* ABuffer, std::size_t ASize) {
      return ahead.Read(ABuffer, ASize);
    };
    ReadWorksheetPart(source, ASheet, AContext.Strings, AContext.Workbook.StyleSheet(), relationships, &AContext.Dxfs,
                      &AContext.Metadata, &AContext.RangeNames, AContext.Messages);
  });
  InPart(APath, [&] {
    ReadSheetTables(AContext.Archive, APath, ASheet, AContext.ContentTypes.get(), &AContext.Kept, AContext.Messages,
                    &AContext.Dxfs);
  });
  ReadSheetComments(AContext.Archive, APath, ASheet.Comments());
  LoadSheetDrawings(AContext.Archive, APath, ASheet, &AContext.Workbook.Theme(), AContext.Messages, &AContext.Pictures);
  // A chart sheet keeps only what its relationships reach besides its drawing.
  if (ASheet.IsChartSheet()) {
    ASheet.KeptParts().clear();
    ReadChartSheetSettings(AContext.Archive.ReadPart(APath), ASheet);
  }
  ReadXlsxKeptParts(AContext.Archive, *AContext.ContentTypes, APath, true, ASheet.KeptParts(), AContext.Kept,
                    AContext.Messages);
}

// A macro sheet of the old macro language, by its content type (by its folder where the package
// names no type for it).
bool IsMacroSheetPart(const TXlsxContentTypes& ATypes, const std::string& APath) {
  const std::u16string type = AsciiLowerCase(ATypes.Of(APath));
  if (!type.empty()) return type == u"application/vnd.ms-excel.macrosheet+xml";
  return AsciiLowerCase(Utf8ToUtf16(APath)).find(u"macrosheets/") != std::u16string::npos;
}

// An entry without a relationship id names no part: it is left out and the other sheets load,
// as other spreadsheet programs do.
void ReadSheets(TLoadContext& AContext, TXmlNode ARoot, const std::string& AWorkbookPath,
                const TXlsxRelationshipMap& ARelationships) {
  int32_t index = 0;
  int32_t count = 0;
  for (TXmlNode node : XlsxFindChild(ARoot, u"sheets").children())
    if (node.type() == pugi::node_element && XmlLocalNameIs(node, "sheet") && ++count > MaxSheetCount)
      throw EXlsxPackageError("The XLSX package holds more than " + std::to_string(MaxSheetCount) +
                              " sheets; a workbook may have at most that many");
  for (TXmlNode node : XlsxFindChild(ARoot, u"sheets").children()) {
    if (node.type() != pugi::node_element || !XmlLocalNameIs(node, "sheet")) continue;
    std::u16string id = XlsxAttr(node, u"id", u"");
    if (id.empty()) id = XlsxAttr(node, u"r:id", u"");
    if (TrimBlanks(id).empty()) {
      AContext.SheetIndexes.push_back(-1);
      continue;
    }
    AContext.SheetIndexes.push_back(index);
    const std::u16string name = XlsxAttr(node, u"name", u"Sheet1");
    // The renewed workbook's own first sheet becomes the package's first: a workbook never
    // stands without a sheet, not even halfway through a load.
    TWorksheet* sheet = index == 0 ? AContext.Workbook.GetSheet(0) : AContext.Workbook.AddSheet(name);
    sheet->SetName(name);
    ++index;
    sheet->SetVisibility(SheetState(node));
    const auto rel = ARelationships.find(id);
    const std::string path =
        rel == ARelationships.end() ? std::string() : ResolveXlsxPartPath(AWorkbookPath, rel->second);
    AContext.SheetParts.push_back(path);
    sheet->SetChartSheet(AsciiLowerCase(Utf8ToUtf16(path)).find(u"chartsheets/") != std::u16string::npos);
    sheet->SetMacroSheet(IsMacroSheetPart(*AContext.ContentTypes, path));
    ReadSheetPart(AContext, path, *sheet);
  }
}

// The model index of the workbook part's AEntry-th sheet; -1 for none.
int32_t ModelSheetIndex(const TLoadContext& AContext, int32_t AEntry) {
  return AEntry >= 0 && AEntry < static_cast<int32_t>(AContext.SheetIndexes.size())
             ? AContext.SheetIndexes[static_cast<std::size_t>(AEntry)]
             : -1;
}

void SelectActiveSheet(const TLoadContext& AContext, TWorkbook& AWorkbook, TXmlNode ARoot) {
  const TXmlNode view = XlsxFindChild(XlsxFindChild(ARoot, u"bookViews"), u"workbookView");
  const int32_t activeTab = ModelSheetIndex(AContext, XlsxAttrInt(view, u"activeTab", -1));
  int32_t lastSelected = -1;
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i)
    if (AWorkbook.GetSheet(i)->SavedView().TabSelected()) lastSelected = i;
  if (activeTab >= 0 && activeTab < AWorkbook.SheetCount()) AWorkbook.SetActiveSheetIndex(activeTab);
  else AWorkbook.SetActiveSheetIndex(lastSelected >= 0 ? lastSelected : 0);
  AWorkbook.EnsureActiveSheetVisible();
}

// Each print area and print-title definition reaches the sheets it names as it is read: a
// package keeps one "_xlnm.Print_Area" per sheet, and the names table keeps only the last.
void ApplyPrintName(TWorkbook& AWorkbook, std::u16string_view AName, std::u16string_view AFormula) {
  const bool area = SameTextAscii(AName, u"_xlnm.Print_Area") || SameTextAscii(AName, u"Print_Area");
  const bool titles = SameTextAscii(AName, u"_xlnm.Print_Titles") || SameTextAscii(AName, u"Print_Titles");
  if (!area && !titles) return;
  if (!AFormula.empty() && AFormula.front() == u'=') AFormula.remove_prefix(1);
  for (const auto& sheet : AWorkbook.Sheets()) {
    if (area) TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&sheet->PageSetup(), sheet->Name(), AFormula);
    else TPageSetupNamedRangeHelper::ApplyPrintTitlesExpr(&sheet->PageSetup(), sheet->Name(), AFormula);
  }
}

// The defined names that stand for blocks of cells, which the sheets' plain formulas need before
// the names themselves are read.
TRangeNames ReadRangeNames(TXmlNode ARoot) {
  TRangeNames names;
  for (TXmlNode node : XlsxFindChild(ARoot, u"definedNames").children())
    if (node.type() == pugi::node_element && XmlLocalNameIs(node, "definedName") &&
        IsRangeNameFormula(StripFileFormulaPrefixes(std::u16string(TrimBlanks(XlsxNodeText(node))))))
      names.insert(TWorkbook::NormalizeName(TrimBlanks(XlsxAttr(node, u"name", u""))));
  return names;
}

// A name with "localSheetId" belongs to that sheet, beside a workbook-wide name of the same text;
// one whose sheet was left out goes with it.
void ReadDefinedNames(const TLoadContext& AContext, TWorkbook& AWorkbook, TXmlNode ARoot) {
  AWorkbook.ClearNamedFormulas();
  for (TXmlNode node : XlsxFindChild(ARoot, u"definedNames").children()) {
    if (node.type() != pugi::node_element || !XmlLocalNameIs(node, "definedName")) continue;
    const std::u16string name(TrimBlanks(XlsxAttr(node, u"name", u"")));
    const std::u16string formula = StripFileFormulaPrefixes(std::u16string(TrimBlanks(XlsxNodeText(node))));
    if (name.empty() || formula.empty()) continue;
    const bool hidden = AttrIsTrue(node, u"hidden");
    // The marks of a name of a macro (of a macro sheet or a macro project).
    TNameMarks marks;
    for (TXmlAttribute a : node.attributes()) {
      static constexpr std::string_view Marks[] = {"macro", "function", "vbProcedure",
                                                   "xlm",   "functionGroupId", "shortcutKey"};
      if (std::find(std::begin(Marks), std::end(Marks), std::string_view(a.name())) != std::end(Marks))
        marks.emplace_back(Utf8ToUtf16(a.name()), Utf8ToUtf16(a.value()));
    }
    if (XmlFindAttribute(node, "localSheetId")) {
      const int32_t sheet = ModelSheetIndex(AContext, XlsxAttrInt(node, u"localSheetId", -1));
      if (sheet < 0) continue;
      // A sheet's print area and titles live in its page setup, and the range of its auto-filter
      // in the filter: a save writes them back from there.
      if (!IsPrintName(name) && !IsFilterDatabaseName(name) && AWorkbook.SetLocalName(sheet, name, formula, hidden))
        if (const auto local = AWorkbook.GetSheet(sheet)->LocalNames().find(TWorkbook::NormalizeName(name));
            local != AWorkbook.GetSheet(sheet)->LocalNames().end())
          local->second.Marks = std::move(marks);
    } else {
      AWorkbook.SetNamedFormula(name, formula);
      AWorkbook.SetNameHidden(name, hidden);
      AWorkbook.SetNameMarks(name, std::move(marks));
    }
    ApplyPrintName(AWorkbook, name, formula);
  }
}

// A boolean attribute of its default when absent or not a boolean.
bool AttrBool(TXmlNode ANode, std::u16string_view AName, bool ADefault) {
  const std::u16string v = XlsxAttr(ANode, AName, u"");
  if (v == u"1" || SameTextAscii(v, u"true")) return true;
  if (v == u"0" || SameTextAscii(v, u"false")) return false;
  return ADefault;
}

// The calculation settings, kept for a save. The engine does not iterate: a workbook that asks for
// it is told so, once, and its cycles keep the values the file stored.
void ReadCalcSettings(TWorkbook& AWorkbook, TXmlNode ARoot, std::vector<std::string>* AMessages) {
  const TXmlNode calc = XlsxFindChild(ARoot, u"calcPr");
  if (!calc) return;
  TCalcSettings c;
  const std::u16string mode = XlsxAttr(calc, u"calcMode", u"");
  c.Mode = SameTextAscii(mode, u"manual")        ? cmManual
           : SameTextAscii(mode, u"autoNoTable") ? cmAutomaticNoTables
                                                 : cmAutomatic;
  c.R1C1 = SameTextAscii(XlsxAttr(calc, u"refMode", u""), u"R1C1");
  c.Iterate = AttrBool(calc, u"iterate", false);
  c.IterateCount = std::clamp<int32_t>(XlsxAttrInt(calc, u"iterateCount", c.IterateCount), 1, 32767);
  if (const double delta = XlsxAttrFloat(calc, u"iterateDelta", c.IterateDelta); std::isfinite(delta) && delta >= 0)
    c.IterateDelta = delta;
  c.CalcOnSave = AttrBool(calc, u"calcOnSave", true);
  c.FullCalcOnLoad = AttrBool(calc, u"fullCalcOnLoad", false);
  c.FullPrecision = AttrBool(calc, u"fullPrecision", true);
  c.ConcurrentCalc = AttrBool(calc, u"concurrentCalc", true);
  c.CalcId = std::max(XlsxAttrInt(calc, u"calcId", 0), 0);
  AWorkbook.SetCalcSettings(c);
  if (c.R1C1)
    for (const auto& sheet : AWorkbook.Sheets()) sheet->SetR1C1(true);
  if (c.Iterate && AMessages)
    AMessages->push_back(
        "The workbook asks for iterative calculation, which is not done here: cells on a cycle keep the values the "
        "file stored until the cycle is broken, and the setting is kept for a save");
}

void ReadWorkbookProtection(TWorkbook& AWorkbook, TXmlNode ARoot) {
  const TXmlNode protection = XlsxFindChild(ARoot, u"workbookProtection");
  if (!protection) return;
  AWorkbook.SetStructureProtected(AttrIsTrue(protection, u"lockStructure"));
  AWorkbook.SetProtectionOptions(ProtectionOptionsOf(protection, u"lockStructure"));
}

// The links to other workbooks, kept as their parts were, in the order of the workbook part
// (formulas count them "[1]", "[2]"...). A link whose part is missing or damaged keeps its
// place with an empty part.
void ReadExternalLinks(TLoadContext& AContext, TXmlNode ARoot, const std::string& AWorkbookPath,
                       const TXlsxRelationshipMap& ARelationships) {
  for (TXmlNode node : XlsxFindChild(ARoot, u"externalReferences").children()) {
    if (node.type() != pugi::node_element || !XmlLocalNameIs(node, "externalReference")) continue;
    TExternalLinkPart link;
    const auto rel = ARelationships.find(XlsxAttr(node, u"id", u""));
    if (rel != ARelationships.end()) {
      const std::string path = ResolveXlsxPartPath(AWorkbookPath, rel->second);
      link.Xml = AContext.Archive.ReadPart(path);
      try {
        if (!link.Xml.empty()) (void)LoadXmlDocument(link.Xml);
        link.RelsXml = AContext.Archive.ReadPart(XlsxRelationshipPartOf(path));
      } catch (const EXmlParseError&) {
        link = {};
      }
    }
    AContext.Workbook.ExternalLinks().push_back(std::move(link));
  }
}

void ReadWorkbookLevelParts(TLoadContext& AContext) {
  TWorkbook& book = AContext.Workbook;
  std::vector<uint8_t> theme = AContext.Archive.ReadPart("xl/theme/theme1.xml");
  if (theme.empty()) theme = AContext.Archive.ReadPart("xl/theme/theme.xml");
  if (!theme.empty()) InPart("xl/theme/theme1.xml", [&] { ReadXlsxTheme(theme, book.Theme()); });
  const std::vector<uint8_t> styles = AContext.Archive.ReadPart("xl/styles.xml");
  if (!styles.empty()) {
    book.StyleSheet().Clear();
    InPart("xl/styles.xml", [&] {
      TXlsxStylesReader reader(book.StyleSheet(), book.Theme());
      reader.SetMessages(AContext.Messages);
      reader.LoadFromBytes(styles);
    });
    // The differential formats of the conditional formats, for the worksheets to come.
    const std::string_view text(reinterpret_cast<const char*>(styles.data()), styles.size());
    if (text.find("dxf") != std::string_view::npos) {
      const TXmlDocument doc = LoadXmlDocument(styles);
      AContext.Dxfs = ReadXlsxDxfs(doc->document_element());
    }
  }
  // Widths count in digits of the Normal style's font.
  if (!book.StyleSheet().Fonts().empty() || !book.StyleSheet().CellStyleXfs().empty()) {
    const TCellFontInfo font = book.StyleSheet().NormalFont();
    try {
      AContext.DigitWidth = std::async(std::launch::async, [name = font.Name, size = font.Size] {
        return TRowColSizing::MeasureMaxDigitWidth(name, size, 96);
      });
    } catch (const std::system_error&) {  // no thread to be had: measured here
      AContext.MaxDigitWidth = TRowColSizing::MeasureMaxDigitWidth(font.Name, font.Size, 96);
    }
  }
  // Read as it inflates, with the inflating on a helper thread: the part can hold as many texts
  // as the sheets have cells.
  try {
    AContext.Metadata = ReadCellMetadata(AContext.Archive);
  } catch (const std::exception&) {  // unreadable metadata: the errors stored in the cells stand
    AContext.Metadata = TXlsxCellMetadata();
  }
  if (std::unique_ptr<TXlsxPartReader> strings = AContext.Archive.OpenPart("xl/sharedStrings.xml"))
    InPart("xl/sharedStrings.xml", [&] {
      TXlsxPrefetchReader ahead(std::move(strings));
      AContext.Strings.SetPalette(book.StyleSheet().IndexedColors());
      AContext.Strings.LoadFromXml([&ahead](char* ABuffer, std::size_t ASize) { return ahead.Read(ABuffer, ASize); });
    });
}

void LoadPackage(TWorkbook& AWorkbook, TXlsxArchive& AArchive, std::vector<std::string>* AMessages) {
  const std::size_t firstMessage = AMessages ? AMessages->size() : 0;
  TLoadContext context{AWorkbook, AArchive, {}, {}, 7.0, {}, {}, AMessages, {}, {}, {}, {}, {}, {}};
  context.ContentTypes = std::make_unique<TXlsxContentTypes>(AArchive);
  ReadWorkbookLevelParts(context);
  const std::string workbookPath = WorkbookPartPath(AArchive);
  const std::vector<uint8_t> bytes = AArchive.ReadPart(workbookPath);
  if (bytes.empty()) throw EXlsxPackageError("The XLSX package has no workbook part (\"" + workbookPath + "\")");
  const TXmlDocument doc = LoadPart(workbookPath, bytes);
  const TXmlNode root = doc->document_element();
  // Before the sheets: their date cells ("d") count in the workbook's date system.
  const std::u16string date1904 = AsciiLowerCase(XlsxAttr(XlsxFindChild(root, u"workbookPr"), u"date1904", u""));
  AWorkbook.SetDate1904(date1904 == u"1" || date1904 == u"true");
  const TXlsxRelationshipMap relationships = ReadXlsxRelationships(AArchive, workbookPath);
  context.RangeNames = ReadRangeNames(root);
  ReadSheets(context, root, workbookPath, relationships);
  if (context.DigitWidth.valid()) context.MaxDigitWidth = context.DigitWidth.get();
  for (const int32_t index : context.SheetIndexes)
    if (index >= 0 && index < AWorkbook.SheetCount())
      AWorkbook.GetSheet(index)->Sizing().SetMaxDigitWidth(context.MaxDigitWidth);
  SelectActiveSheet(context, AWorkbook, root);
  ReadDefinedNames(context, AWorkbook, root);
  ReadWorkbookProtection(AWorkbook, root);
  ReadCalcSettings(AWorkbook, root, AMessages);
  ReadExternalLinks(context, root, workbookPath, relationships);
  AWorkbook.KeptParts().CodeName = XlsxAttr(XlsxFindChild(root, u"workbookPr"), u"codeName", u"");
  for (TXmlAttribute a : XlsxFindChild(root, u"fileSharing").attributes())
    AWorkbook.KeptParts().FileSharing.emplace_back(Utf8ToUtf16(a.name()), Utf8ToUtf16(a.value()));
  AWorkbook.KeptParts().UpdateLinks = XlsxAttr(XlsxFindChild(root, u"workbookPr"), u"updateLinks", u"");
  ReadXlsxKeptParts(AArchive, *context.ContentTypes, workbookPath, false, AWorkbook.KeptParts(), context.Kept,
                    AMessages);
  ReadXlsxKeptPackageParts(AArchive, *context.ContentTypes, AWorkbook.KeptParts(), context.Kept, AMessages);
  if (AMessages && context.Kept.LeftOut > 0) AMessages->push_back(context.Kept.Message());
  if (AMessages && context.Pictures.LeftOut > 0) AMessages->push_back(context.Pictures.Message());
  ReadExcelPivotParts(AArchive, AWorkbook, workbookPath, relationships, context.SheetParts, AMessages);
  ReadQuadrivonPivotsPart(AArchive, AWorkbook, AMessages);
  ReadCoreProperties(AArchive, AWorkbook, AMessages);
  ReadAppProperties(AArchive, AWorkbook, AMessages);
  SettleLoadedWorkbook(AWorkbook, AMessages, firstMessage);
  AWorkbook.ClearModified();
}

// A password-protected workbook is not a ZIP archive but a compound file holding the encrypted
// package in a stream named "EncryptedPackage" (its directory entry names it in UTF-16).
bool IsEncryptedPackage(const std::vector<uint8_t>& ABytes) {
  static constexpr uint8_t CompoundSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (ABytes.size() < 512 || !std::equal(std::begin(CompoundSignature), std::end(CompoundSignature), ABytes.begin()))
    return false;
  static constexpr std::string_view Name = "EncryptedPackage";
  std::vector<uint8_t> wide;
  for (char c : Name) wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
  return std::search(ABytes.begin(), ABytes.end(), wide.begin(), wide.end()) != ABytes.end();
}

// The whole stream from position 0, in one read when its size is known.
std::vector<uint8_t> ReadStreamBytes(std::istream& AStream) {
  const std::streampos old = AStream.tellg();
  if (old != std::streampos(-1) && AStream.seekg(0, std::ios::end)) {
    const std::streamoff size = AStream.tellg();
    AStream.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
    if (AStream.read(reinterpret_cast<char*>(bytes.data()), size) && AStream.gcount() == size) {
      AStream.seekg(old);
      return bytes;
    }
    AStream.clear();
    AStream.seekg(old);
  }
  AStream.clear();
  return ReadWholeStream(&AStream);
}

}  // namespace

void ReadXlsxTheme(std::span<const uint8_t> ABytes, TQuadrivonTheme& ATheme) {
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  const TXmlNode root = doc->document_element();
  static constexpr std::string_view Names[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                                               "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  std::vector<uint32_t> colors;
  for (TXmlNode entry : ThemeSection(root, u"clrScheme").children()) {
    if (entry.type() != pugi::node_element) continue;
    for (std::string_view name : Names)
      if (XmlLocalNameIs(entry, name)) colors.push_back(SchemeEntryColor(entry));
  }
  if (colors.size() >= 4) {
    ATheme.ClearColors();
    for (uint32_t c : colors) ATheme.AddColor(c);
  }
  const TXmlNode fonts = ThemeSection(root, u"fontScheme");
  const std::u16string major = XlsxAttr(XlsxFindChild(XlsxFindChild(fonts, u"majorFont"), u"latin"), u"typeface", u"");
  const std::u16string minor = XlsxAttr(XlsxFindChild(XlsxFindChild(fonts, u"minorFont"), u"latin"), u"typeface", u"");
  if (!major.empty()) ATheme.SetMajorFont(major);
  if (!minor.empty()) ATheme.SetMinorFont(minor);
}

void TXlsxReader::LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes, const TXlsxArchiveLimits& ALimits,
                                std::vector<std::string>* AMessages) {
  AWorkbook.NewWorkbook();
  AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
  if (IsEncryptedPackage(ABytes))
    throw EXlsxPackageError("The workbook is encrypted; open it with its password in the program that made it");
  TXlsxArchive archive(std::move(ABytes), ALimits);
  LoadPackage(AWorkbook, archive, AMessages);
}

void TXlsxReader::LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream, const TXlsxArchiveLimits& ALimits,
                                 std::vector<std::string>* AMessages) {
  AWorkbook.NewWorkbook();
  LoadFromBytes(AWorkbook, ReadStreamBytes(AStream), ALimits, AMessages);
}

void TXlsxReader::LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName, const TXlsxArchiveLimits& ALimits,
                               std::vector<std::string>* AMessages) {
  // A ZIP package on disk is read as its parts are needed, never held whole; anything else (an
  // encrypted package, a file that must be read through a private copy) takes the path through
  // the file's bytes, which also gives their messages.
  if (std::FILE* file = OpenZipFile(AFileName)) {
    AWorkbook.NewWorkbook();
    AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
    TXlsxArchive archive(file, ALimits);
    LoadPackage(AWorkbook, archive, AMessages);
    return;
  }
  std::unique_ptr<std::istream> stream;
  bool isCopy = false;
  OpenSharedReadStream(AFileName, stream, isCopy);
  LoadFromStream(AWorkbook, *stream, ALimits, AMessages);
}

}  // namespace Quadrivon
