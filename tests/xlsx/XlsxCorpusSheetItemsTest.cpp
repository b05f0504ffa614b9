// Every workbook of the test data, opened, edited in one cell and saved, keeps the sheet and
// workbook items that other programs write and this system only keeps: rows hidden by default and
// outline levels, page attributes with other than their default value, protected ranges,
// ignored-errors entries, custom properties with their relationships, and how links are updated.
// Both packages are parsed and their items compared, sheet by sheet by name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"

namespace XlsxCorpusSheetItemsTestFile {

using namespace Quadrivon;

// The attributes compared, by element; a value the format takes by default counts as none.
struct TKind {
  const char* Element;
  std::vector<std::string> Attributes;  // empty: every attribute
  std::map<std::string, std::string> Defaults;
};

const TKind SheetKinds[] = {
    {"sheetFormatPr", {"zeroHeight", "outlineLevelRow", "outlineLevelCol"},
     {{"zeroHeight", "0"}, {"outlineLevelRow", "0"}, {"outlineLevelCol", "0"}}},
    {"pageSetup", {"paperSize", "usePrinterDefaults"}, {{"usePrinterDefaults", "1"}}},
    {"headerFooter", {"alignWithMargins", "scaleWithDoc"}, {{"alignWithMargins", "1"}, {"scaleWithDoc", "1"}}},
    {"sheetPr", {"enableFormatConditionsCalculation"}, {{"enableFormatConditionsCalculation", "1"}}},
    {"protectedRange", {}, {}},
    {"ignoredError", {}, {}},
    {"customPr", {"name"}, {}},
};
const TKind BookKinds[] = {{"workbookPr", {"updateLinks"}, {{"updateLinks", "userSet"}}}};

std::string Text(const std::vector<uint8_t>& ABytes) { return std::string(ABytes.begin(), ABytes.end()); }

// The items of the kinds in the part, each as "element attribute=value" (an element's whole
// attribute list where every attribute counts), sorted.
template <std::size_t N>
std::vector<std::string> Items(const std::string& AXml, const TKind (&AKinds)[N]) {
  std::vector<std::string> items;
  const TXmlDocument doc = LoadXmlDocument(std::string_view(AXml));
  std::vector<TXmlNode> pending{doc->document_element()};
  while (!pending.empty()) {
    const TXmlNode n = pending.back();
    pending.pop_back();
    for (TXmlNode child : n.children())
      if (child.type() == pugi::node_element) pending.push_back(child);
    for (const TKind& kind : AKinds) {
      if (!XmlLocalNameIs(n, kind.Element)) continue;
      std::string whole;
      for (TXmlAttribute a : n.attributes()) {
        const std::string name = a.name();
        // Booleans as "1" and "0", however spelled.
        std::string value = a.value();
        if (value == "true") value = "1";
        if (value == "false") value = "0";
        if (name.starts_with("xmlns")) continue;
        if (kind.Attributes.empty()) {
          whole += " " + name + "=" + value;
          continue;
        }
        const auto isDefault = kind.Defaults.find(name);
        if (std::find(kind.Attributes.begin(), kind.Attributes.end(), name) != kind.Attributes.end() &&
            (isDefault == kind.Defaults.end() || isDefault->second != value))
          items.push_back(std::string(kind.Element) + " " + name + "=" + value);
      }
      if (kind.Attributes.empty()) items.push_back(kind.Element + whole);
    }
  }
  std::sort(items.begin(), items.end());
  return items;
}

struct TSheetPart {
  std::string Path;
  std::string Xml;
  std::vector<std::string> RelationshipTypes;  // the last word of each, sorted
};

// The package's workbook part path, and its worksheets by name.
std::map<std::string, TSheetPart> Worksheets(TXlsxArchive& AArchive, std::string& AWorkbookPath) {
  AWorkbookPath = "xl/workbook.xml";
  const TXmlDocument packageRels = LoadXmlDocument(Text(AArchive.ReadPart("_rels/.rels")));
  for (TXmlNode rel : packageRels->document_element().children())
    if (std::string(rel.attribute("Type").value()).ends_with("/officeDocument"))
      AWorkbookPath = ResolveXlsxPartPath("", Utf8ToUtf16(rel.attribute("Target").value()));
  std::map<std::string, std::string> targets;
  const TXmlDocument bookRels = LoadXmlDocument(Text(AArchive.ReadPart(XlsxRelationshipPartOf(AWorkbookPath))));
  for (TXmlNode rel : bookRels->document_element().children())
    if (std::string(rel.attribute("Type").value()).ends_with("/worksheet"))
      targets[rel.attribute("Id").value()] =
          ResolveXlsxPartPath(AWorkbookPath, Utf8ToUtf16(rel.attribute("Target").value()));
  std::map<std::string, TSheetPart> sheets;
  const TXmlDocument book = LoadXmlDocument(Text(AArchive.ReadPart(AWorkbookPath)));
  for (TXmlNode list : book->document_element().children()) {
    if (!XmlLocalNameIs(list, "sheets")) continue;
    for (TXmlNode sheet : list.children()) {
      std::string id;
      for (TXmlAttribute a : sheet.attributes())
        if (XmlLocalName(a.name()) == "id") id = a.value();
      const auto target = targets.find(id);
      if (target == targets.end() || !AArchive.HasPart(target->second)) continue;
      TSheetPart& part = sheets[sheet.attribute("name").value()];
      part.Path = target->second;
      part.Xml = Text(AArchive.ReadPart(part.Path));
      const std::string relsPath = XlsxRelationshipPartOf(part.Path);
      if (!AArchive.HasPart(relsPath)) continue;
      const TXmlDocument rels = LoadXmlDocument(Text(AArchive.ReadPart(relsPath)));
      for (TXmlNode rel : rels->document_element().children()) {
        const std::string type = rel.attribute("Type").value();
        part.RelationshipTypes.push_back(type.substr(type.rfind('/') + 1));
      }
      std::sort(part.RelationshipTypes.begin(), part.RelationshipTypes.end());
    }
  }
  return sheets;
}

// The relationship kinds an item of the kinds above names.
std::vector<std::string> KeptRelationshipTypes(const TSheetPart& APart) {
  std::vector<std::string> kept;
  std::copy_if(APart.RelationshipTypes.begin(), APart.RelationshipTypes.end(), std::back_inserter(kept),
               [](const std::string& AType) { return AType == "customProperty"; });
  return kept;
}

// The items of the original that the saved package lacks; none when all came back.
std::vector<std::string> Lost(std::vector<std::string> AOriginal, const std::vector<std::string>& ASaved) {
  std::vector<std::string> lost;
  std::set_difference(AOriginal.begin(), AOriginal.end(), ASaved.begin(), ASaved.end(), std::back_inserter(lost));
  return lost;
}

TEST(XlsxCorpusSheetItems, NoItemIsLostAfterAOneCellEdit) {
  int checked = 0;
  std::size_t items = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QDV_TEST_DATA_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TWorkbook book;
    try {
      TXlsxReader::LoadFromBytes(book, bytes);
    } catch (const std::exception&) {
      continue;  // damaged on purpose: the hostile-input tests cover these
    }
    SCOPED_TRACE(entry.path().string());
    TWorksheet& first = *book.GetSheet(0);
    first.SetCellValue(TCellAddress::Create(1, first.UsedMaxRow() + 1), TCellValue::FromNumber(42));
    std::ostringstream out;
    TXlsxWriter::SaveToStream(book, out);
    const std::string saved = out.str();

    TXlsxArchive before(bytes), after(std::vector<uint8_t>(saved.begin(), saved.end()));
    std::string beforeBook, afterBook;
    const std::map<std::string, TSheetPart> original = Worksheets(before, beforeBook);
    const std::map<std::string, TSheetPart> ours = Worksheets(after, afterBook);
    for (const auto& [name, part] : original) {
      SCOPED_TRACE("sheet " + name);
      const auto it = ours.find(name);
      ASSERT_NE(it, ours.end());
      const std::vector<std::string> kept = Items(part.Xml, SheetKinds);
      items += kept.size();
      EXPECT_EQ(Lost(kept, Items(it->second.Xml, SheetKinds)), std::vector<std::string>());
      EXPECT_EQ(Lost(KeptRelationshipTypes(part), KeptRelationshipTypes(it->second)), std::vector<std::string>());
    }
    const std::vector<std::string> bookItems = Items(Text(before.ReadPart(beforeBook)), BookKinds);
    items += bookItems.size();
    EXPECT_EQ(Lost(bookItems, Items(Text(after.ReadPart(afterBook)), BookKinds)), std::vector<std::string>());
    ++checked;
  }
  EXPECT_GT(checked, 50);
  EXPECT_GT(items, 0u);  // the collection holds such items: custom properties, paper codes
}

}  // namespace XlsxCorpusSheetItemsTestFile
