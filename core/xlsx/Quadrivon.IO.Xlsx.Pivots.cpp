/*
 * Carries pivot caches and pivot tables between the workbook model and two forms in the archive: a
 * JSON side part holding the program's own fields, and the spreadsheet's standard pivot XML parts.
 * Reading the standard parts loads caches before tables, because a table checks its field indexes
 * and borrows number formats from its cache. Reading the side part then replaces those caches and
 * the tables of the sheets it names, taking over the kept XML attributes by table name, so it has
 * to run second. For writing, a plan first numbers the caches and tables that can be written, and
 * the writer then reads the source cells and emits each cache before the tables that index into
 * it.
 */
#include "Quadrivon.IO.Xlsx.Pivots.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Cache ids stay far from the integer limit, since the cache list numbers new caches above them.
constexpr int32_t MaxCacheId = 1 << 30;

// A cache that no table uses is enough, so it still reaches the side part.
bool HasPivots(const TWorkbook& AWorkbook) {
  if (AWorkbook.PivotCaches().Count() > 0) return true;
  for (const auto& sheet : AWorkbook.Sheets())
    if (sheet->PivotTables().Count() > 0) return true;
  return false;
}

void WriteTextArray(TJsonWriter& W, std::string_view AKey, const TTextArray& AItems) {
  W.Key(AKey);
  W.BeginArray();
  for (const std::u16string& t : AItems) W.Str(t);
  W.EndArray();
}

// An entry that is not a string is passed over, so the result can be shorter than the list.
// Without a list under AKey the result is empty, which the callers take as nothing to set.
TTextArray ReadTextArray(const TJson* AObject, std::string_view AKey) {
  TTextArray out;
  if (const TJson* list = AsJsonArray(Member(AObject, AKey)))
    for (const TJson& item : *list)
      if (item.is_string()) out.push_back(JsonStringToText(item));
  return out;
}

// Case and surrounding blanks are ignored, so each spelling SubtotalName writes reads back as the
// same function: "countNums" becomes "countnums" here. Empty or unknown text falls back to the
// sum.
TPivotAgg AggFromSubtotal(std::u16string_view AText) {
  const std::u16string s = AsciiLowerCase(TrimBlanks(AText));
  if (s.empty() || s == u"sum") return paSum;
  if (s == u"count") return paCount;
  if (s == u"countnums" || s == u"count numbers") return paCountNums;
  if (s == u"average" || s == u"avg") return paAverage;
  if (s == u"max") return paMax;
  if (s == u"min") return paMin;
  if (s == u"product") return paProduct;
  if (s == u"stddev") return paStdDev;
  if (s == u"stddevp") return paStdDevp;
  if (s == u"var") return paVar;
  if (s == u"varp") return paVarp;
  return paSum;
}

// An empty result stands for no format of its own. A negative id, which callers use as the default
// for a missing attribute, and the General format both give it.
std::u16string FormatOf(const TWorkbook& AWorkbook, int32_t AId) {
  if (AId < 0) return {};
  std::u16string code = AWorkbook.StyleSheet().GetNumFmt(AId);
  return SameTextAscii(code, u"General") ? std::u16string() : code;
}

// Adds one cache under AId. The first definition of an id wins, and an empty part or one without a
// root element adds nothing. The sheets and their tables must be loaded already, since a source
// may be given as a table name.
void ReadCacheDefinition(TXlsxArchive& AArchive, TWorkbook& AWorkbook, int32_t AId, const std::string& APath) {
  if (AWorkbook.PivotCaches().FindById(AId)) return;
  const std::vector<uint8_t> bytes = AArchive.ReadPart(APath);
  if (bytes.empty()) return;
  const TXmlDocument doc = LoadXmlDocument(bytes);
  const TXmlNode root = doc->document_element();
  if (!root) return;
  auto cache = std::make_unique<TPivotCache>(AId);
  cache->SetSourceKind(pcsWorksheet);
  const TXmlNode source = XlsxFindChild(root, u"cacheSource");
  const TXmlNode ws = XlsxFindChild(source, u"worksheetSource");
  // A cacheSource without a type counts as a worksheet source. For other types the sheet and range
  // are not set here, though the cache is still added with its fields so that tables can refer to
  // it.
  if (source && SameTextAscii(XlsxAttr(source, u"type", u"worksheet"), u"worksheet") && ws) {
    const std::u16string name = XlsxAttr(ws, u"name", u"");
    bool viaTable = false;
    // A source name is looked up among the tables of the sheets in order. The first match supplies
    // both sheet and range and takes precedence over the sheet and ref attributes.
    if (!name.empty())
      for (const auto& sheet : AWorkbook.Sheets())
        if (const TSheetTable* table = sheet->Tables().FindByName(name)) {
          cache->SetSourceSheet(sheet->Name());
          cache->SetSourceRange(table->Ref());
          viaTable = true;
          break;
        }
    // The name was absent or is no table's name. Sheet and ref are then taken independently, so
    // one may be set without the other.
    if (!viaTable) {
      const std::u16string sheet = XlsxAttr(ws, u"sheet", u""), ref = XlsxAttr(ws, u"ref", u"");
      if (!sheet.empty()) cache->SetSourceSheet(sheet);
      if (!ref.empty()) cache->SetSourceRange(TCellRange::FromA1(ref));
    }
  }
  TTextArray names, formats;
  // When the cacheFields element is missing, pugixml gives a null node whose child range is empty,
  // so the loop does not run and no names are set.
  for (TXmlNode f : XlsxFindChild(root, u"cacheFields").children()) {
    if (f.type() != pugi::node_element || !XmlLocalNameIs(f, "cacheField")) continue;
    std::u16string name = XlsxAttr(f, u"name", u"");
    // The number is the field's position counted from 1, so a nameless third field becomes
    // "Field3".
    if (name.empty()) name = u"Field" + IntToText(static_cast<int64_t>(names.size()) + 1);
    names.push_back(std::move(name));
    const int32_t fmt = XlsxAttrInt(f, u"numFmtId", 0);
    // One format is pushed for each name, an empty one included, so both lists share the index
    // that table fields use. Id 0 is General, and a missing attribute reads as 0.
    formats.push_back(fmt < 1 ? std::u16string() : FormatOf(AWorkbook, fmt));
  }
  if (!names.empty()) {
    cache->SetFieldNames(names);
    cache->SetFieldNumberFormats(formats);
  }
  AWorkbook.PivotCaches().Add(std::move(cache));
}

// Attributes a pivot field's element takes from the model: its place and the subtotal functions,
// whose items the writer lists itself.
const std::initializer_list<std::string_view> PivotFieldModelAttributes = {
    "axis",        "dataField",       "sumSubtotal",   "countASubtotal", "avgSubtotal",     "maxSubtotal",
    "minSubtotal", "productSubtotal", "countSubtotal", "stdDevSubtotal", "stdDevPSubtotal", "varSubtotal",
    "varPSubtotal"};

// An element's attributes but namespace declarations and those named in AExcept.
TPivotKeptAttributes KeptAttributesOf(TXmlNode AElement, std::initializer_list<std::string_view> AExcept) {
  // No element of the schema has this many attributes: the rest of a hostile one is not kept.
  constexpr std::size_t MaxKeptAttributes = 128;
  TPivotKeptAttributes kept;
  for (const TXmlAttribute a : AElement.attributes()) {
    if (kept.size() >= MaxKeptAttributes) break;
    const std::string_view name = a.name();
    // The pivot table part is written with the main namespace alone declared, so an attribute with
    // a prefix would use an undeclared one there and leave the XML ill-formed.
    if (name == "xmlns" || name.starts_with("xmlns:") || name.find(':') != std::string_view::npos) continue;
    if (std::find(AExcept.begin(), AExcept.end(), name) != AExcept.end()) continue;
    kept.emplace_back(std::string(name), std::string(a.value()));
  }
  return kept;
}

// Builds one table from its part: place, layout, styling, kept attributes, then its fields by
// role. It looks up its cache by id to check fields, so the cache definitions have to be loaded
// before this is called.
void ReadTableDefinition(TXlsxArchive& AArchive, TWorkbook& AWorkbook, TWorksheet& ASheet, const std::string& APath,
                         std::vector<std::string>* AMessages) {
  const std::vector<uint8_t> bytes = AArchive.ReadPart(APath);
  if (bytes.empty()) return;
  const TXmlDocument doc = LoadXmlDocument(bytes);
  const TXmlNode root = doc->document_element();
  if (!root) return;
  const std::u16string name = XlsxAttr(root, u"name", u"Pivot");
  const int32_t cacheId = XlsxAttrInt(root, u"cacheId", 1);
  const TXmlNode location = XlsxFindChild(root, u"location");
  const TCellRange range = TCellRange::FromA1(XlsxAttr(location, u"ref", u"A1"));
  // Names are unique within a sheet here: the first table read stays. The side part later relies
  // on the name to find the kept attributes again.
  if (ASheet.PivotTables().FindByName(name)) return;
  const TCellAddress dest = TCellAddress::Create(range.StartCol, range.StartRow);
  if (!dest.IsValid()) {
    if (AMessages)
      AMessages->push_back("Pivot table \"" + Utf16ToUtf8(name) + "\" has no valid location; it is left out");
    return;
  }
  auto table = std::make_unique<TPivotTable>(name, cacheId, dest);
  table->SetLastBody(range);
  // The count of header rows comes from firstDataRow and is at least 1. PivotTableXml writes it
  // back to the same attribute.
  table->SetHeaderRowCount(location ? std::max(1, XlsxAttrInt(location, u"firstDataRow", 1)) : 1);
  // Outline is tested first, so outline 0 means tabular whatever compact says. With outline on,
  // compact 0 gives the outline form and anything else the compact form. Both attributes default
  // to 1, so a table with neither reads as compact.
  const TPivotLayoutForm form = XlsxAttrInt(root, u"outline", 1) == 0   ? plfTabular
                                : XlsxAttrInt(root, u"compact", 1) != 0 ? plfCompact
                                                                        : plfOutline;
  table->SetLayoutForm(form);
  TPivotKeptDefinition kept;
  // Remembers which form the kept attributes spell. PivotTableXml compares it with the table's
  // current form to tell whether the kept layout attributes still hold.
  kept.Form = form;
  // Name and cacheId belong to the model and are left out; otherwise the kept values would
  // override a renamed table or a changed cache id when the attributes are layered in writing.
  kept.Table = KeptAttributesOf(root, {"name", "cacheId"});
  table->SetRowGrandTotals(XlsxAttrInt(root, u"rowGrandTotals", 1) != 0);
  table->SetColGrandTotals(XlsxAttrInt(root, u"colGrandTotals", 1) != 0);
  // A table without style information has no style: other programs draw it plain.
  table->SetStyleName(u"");
  if (const TXmlNode style = XlsxFindChild(root, u"pivotTableStyleInfo")) {
    table->SetStyleName(XlsxAttr(style, u"name", u""));
    // The name is held by the table itself, so a style changed later is not undone by the kept
    // attributes.
    kept.Style = KeptAttributesOf(style, {"name"});
  }
  int32_t fieldIndex = 0;
  for (TXmlNode f : XlsxFindChild(root, u"pivotFields").children()) {
    if (f.type() != pugi::node_element || !XmlLocalNameIs(f, "pivotField")) continue;
    TPivotKeptAttributes attributes = KeptAttributesOf(f, PivotFieldModelAttributes);
    if (!attributes.empty()) kept.Fields[fieldIndex] = std::move(attributes);
    // Counts each pivotField, also one with nothing to keep, because the key must equal the
    // field's position, which is its index in the cache. PivotTableXml looks the attributes up by
    // that index.
    ++fieldIndex;
  }
  table->SetKept(std::move(kept));
  const TPivotCache* cache = AWorkbook.PivotCaches().FindById(cacheId);
  // A field the cache does not have means the parts disagree; such a field is dropped.
  int32_t dropped = 0;
  auto add = [&](TPivotFieldRef ARef) {
    // The check needs a cache with known fields. With no cache, or one without field names, every
    // non-negative index is accepted. For a cache of 4 fields, index 3 passes and index 4 is
    // counted as dropped.
    if (cache && cache->FieldCount() > 0 && ARef.CacheFieldIndex >= cache->FieldCount()) {
      ++dropped;
      return;
    }
    table->AddField(ARef);
  };
  auto each = [&](std::u16string_view AList, std::string_view AItem, auto&& AUse) {
    for (TXmlNode n : XlsxFindChild(root, AList).children())
      if (n.type() == pugi::node_element && XmlLocalNameIs(n, AItem)) AUse(n);
  };
  // The lists are read as filters, rows, columns, values, and fields enter the table in that
  // order. Within a role the file's order is kept, which decides the nesting of fields.
  each(u"pageFields", "pageField", [&](TXmlNode n) {
    const int32_t f = XlsxAttrInt(n, u"fld", -1);
    if (f >= 0) add(TPivotFieldRef::Create(f, pfrFilter, paSum));
  });
  each(u"rowFields", "field", [&](TXmlNode n) {
    const int32_t x = XlsxAttrInt(n, u"x", -1);
    // Negative indexes name no cache field. The value -2 is the placeholder for the values
    // themselves; it is not stored, since PivotTableXml adds it again when a table has several
    // values.
    if (x >= 0) add(TPivotFieldRef::Create(x, pfrRow, paSum));
  });
  each(u"colFields", "field", [&](TXmlNode n) {
    const int32_t x = XlsxAttrInt(n, u"x", -1);
    if (x >= 0) add(TPivotFieldRef::Create(x, pfrColumn, paSum));
  });
  each(u"dataFields", "dataField", [&](TXmlNode n) {
    const int32_t f = XlsxAttrInt(n, u"fld", -1);
    if (f < 0) return;
    TPivotFieldRef ref = TPivotFieldRef::Create(f, pfrValue, AggFromSubtotal(XlsxAttr(n, u"subtotal", u"sum")));
    ref.CustomName = XlsxAttr(n, u"name", u"");
    std::u16string format = FormatOf(AWorkbook, XlsxAttrInt(n, u"numFmtId", -1));
    // The data field's own format comes first, then the one its cache field carries. An empty
    // result leaves the field without a format.
    if (format.empty() && cache) format = cache->FieldNumberFormat(f);
    if (SameTextAscii(format, u"General")) format.clear();
    ref.NumberFormat = format;
    add(ref);
  });
  if (dropped > 0 && AMessages)
    AMessages->push_back("Pivot table \"" + Utf16ToUtf8(name) + "\": " + std::to_string(dropped) +
                         " field(s) name no field of its cache and are left out");
  ASheet.PivotTables().Add(std::move(table));
}

}  // namespace

// Returns an empty string when there is nothing to store, which WriteQuadrivonPivotsPart takes as
// no part to add. Member names and defaults here have to match those in ReadQuadrivonPivotsPart.
std::string BuildQuadrivonPivotsJson(const TWorkbook& AWorkbook) {
  if (!HasPivots(AWorkbook)) return {};
  std::ostringstream out;
  TJsonWriter W(out);
  W.BeginObject();
  W.Key("caches");
  W.BeginArray();
  for (int32_t i = 0; i < AWorkbook.PivotCaches().Count(); ++i) {
    const TPivotCache& c = *AWorkbook.PivotCaches().GetItem(i);
    W.BeginObject();
    W.MemberInt("id", c.Id());
    // Enumerations such as this one, role, agg, showAs and layout are stored as ordinals.
    // Reordering or inserting enumerators would change the meaning of files already written.
    W.MemberInt("sourceKind", c.SourceKind());
    W.MemberStr("sourceSheet", c.SourceSheet());
    W.MemberStr("sourceRange", c.SourceRange().ToA1());
    W.MemberStr("connectionId", c.ConnectionId());
    // Field names and formats, so that a table's value formats survive the trip.
    if (!c.FieldNames().empty()) WriteTextArray(W, "fieldNames", c.FieldNames());
    if (!c.FieldNumberFormats().empty()) WriteTextArray(W, "fieldFormats", c.FieldNumberFormats());
    W.EndObject();
  }
  W.EndArray();
  W.Key("sheets");
  W.BeginArray();
  for (const auto& sheet : AWorkbook.Sheets()) {
    const TSheetPivotTableList& tables = sheet->PivotTables();
    // Sheets without tables are omitted, so the reader does not touch them: it clears the tables
    // of the sheets it finds listed.
    if (tables.Count() == 0) continue;
    W.BeginObject();
    W.MemberStr("sheet", sheet->Name());
    W.Key("pivots");
    W.BeginArray();
    for (int32_t i = 0; i < tables.Count(); ++i) {
      const TPivotTable& p = *tables.GetItem(i);
      W.BeginObject();
      W.MemberStr("name", p.Name());
      W.MemberInt("cacheId", p.CacheId());
      W.MemberStr("dest", p.Dest().ToA1());
      W.Key("fields");
      W.BeginArray();
      for (const TPivotFieldRef& f : p.Fields()) {
        W.BeginObject();
        W.MemberInt("field", f.CacheFieldIndex);
        W.MemberInt("role", f.Role);
        W.MemberInt("agg", f.Agg);
        // Members at their default are left out. The reader supplies the same defaults: empty text
        // for format and name, and the normal display for showAs.
        if (!f.NumberFormat.empty()) W.MemberStr("numberFormat", f.NumberFormat);
        if (!f.CustomName.empty()) W.MemberStr("customName", f.CustomName);
        if (f.ShowAs != psaNormal) W.MemberInt("showAs", f.ShowAs);
        W.EndObject();
      }
      W.EndArray();
      // The table's look and its last output, which a file read back would otherwise lose.
      W.MemberInt("layout", p.LayoutForm());
      W.MemberBool("rowGrandTotals", p.RowGrandTotals());
      W.MemberBool("colGrandTotals", p.ColGrandTotals());
      W.MemberStr("style", p.StyleName());
      W.MemberInt("headerRows", p.HeaderRowCount());
      // Absence means the table has had no output yet. Writing a default range instead would make
      // the reader set a last body that never existed.
      if (p.HasLastOutput()) W.MemberStr("lastBody", p.LastBody().ToA1());
      W.EndObject();
    }
    W.EndArray();
    W.EndObject();
  }
  W.EndArray();
  W.EndObject();
  // Flushing has to come before the string is taken, so that nothing the writer still holds is
  // missing from the result.
  W.Flush();
  return out.str();
}

void WriteQuadrivonPivotsPart(TZipStreamWriter& AArchive, const TWorkbook& AWorkbook) {
  const std::string json = BuildQuadrivonPivotsJson(AWorkbook);
  if (!json.empty()) AArchive.AddEntry(QuadrivonPivotsPartName, json);
}

// Lets the side part take precedence over what the standard parts gave. A part that cannot be
// parsed or is no object leaves the model as it was; after that, an entry with a format error
// costs just itself and a message.
void ReadQuadrivonPivotsPart(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  const std::vector<uint8_t> bytes = AArchive.ReadPart(QuadrivonPivotsPartName);
  if (bytes.empty()) return;
  auto note = [&](const std::string& AText) {
    if (AMessages) AMessages->push_back("Pivot side part: " + AText);
  };
  TJson root;
  try {
    TJsonCursor cursor(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    root = cursor.ParseValue();
    cursor.ExpectEnd();
  } catch (const std::exception& e) {
    note(std::string("not readable JSON (") + e.what() + "); the pivot definitions of the sheets are kept");
    return;
  }
  if (!root.is_object()) {
    note("not a JSON object; passed over");
    return;
  }
  // Cleared once the JSON is known to be a usable object, so a damaged side part does not lose the
  // caches already read. From here on the side part is the sole source of caches, even if it lists
  // none.
  AWorkbook.PivotCaches().Clear();
  if (const TJson* caches = AsJsonArray(Member(&root, "caches"))) {
    int32_t position = 0;
    for (const TJson& o : *caches) {
      // Counted before the entry is examined, so entries left out count too. The position serves
      // as the default id and in the message: a third entry without an id gets id 3.
      ++position;
      try {
        if (!o.is_object()) throw EQdvFormatError("an entry is not an object");
        const int32_t id = GetInt(&o, "id", position);
        if (id < 0 || id > MaxCacheId) throw EQdvFormatError("the cache id is out of range");
        auto cache = std::make_unique<TPivotCache>(id);
        cache->SetSourceKind(GetEnum(&o, "sourceKind", pcsWorksheet, pcsExternal));
        cache->SetSourceSheet(GetStr(&o, "sourceSheet", u""));
        cache->SetSourceRange(TCellRange::FromA1(GetStr(&o, "sourceRange", u"A1")));
        cache->SetConnectionId(GetStr(&o, "connectionId", u""));
        const TTextArray names = ReadTextArray(&o, "fieldNames");
        if (!names.empty()) cache->SetFieldNames(names);
        const TTextArray formats = ReadTextArray(&o, "fieldFormats");
        if (!formats.empty()) cache->SetFieldNumberFormats(formats);
        AWorkbook.PivotCaches().Add(std::move(cache));
      } catch (const EQdvFormatError& e) {
        note("cache " + std::to_string(position) + " left out: " + e.what());
      }
    }
  }
  const TJson* sheets = AsJsonArray(Member(&root, "sheets"));
  if (!sheets) return;
  for (const TJson& s : *sheets) {
    if (!s.is_object()) continue;
    TWorksheet* sheet = nullptr;
    try {
      sheet = AWorkbook.FindSheet(GetStr(&s, "sheet", u""));
    } catch (const EQdvFormatError&) {
    }
    // A sheet that is not found, or whose name cannot be read, is passed over without a message.
    // The null pointer covers both cases, as the handler above leaves it unset.
    if (!sheet) continue;
    // What the standard parts kept of each table's definition stays with the table of its name.
    std::map<std::u16string, TPivotKeptDefinition> read;
    for (int32_t i = 0; i < sheet->PivotTables().Count(); ++i)
      read.emplace(sheet->PivotTables().GetItem(i)->Name(), sheet->PivotTables().GetItem(i)->Kept());
    // The kept definitions were copied into the map first, since clearing destroys the tables that
    // hold them. A listed sheet without a "pivots" list ends up with no tables.
    sheet->PivotTables().Clear();
    const TJson* pivots = AsJsonArray(Member(&s, "pivots"));
    if (!pivots) continue;
    for (const TJson& o : *pivots) {
      try {
        if (!o.is_object()) throw EQdvFormatError("an entry is not an object");
        const TCellAddress dest = TCellAddress::FromA1(GetStr(&o, "dest", u"A1"));
        if (!dest.IsValid()) throw EQdvFormatError("the destination is not a cell");
        auto table = std::make_unique<TPivotTable>(GetStr(&o, "name", u"Pivot"), GetInt(&o, "cacheId", 1), dest);
        if (const TJson* fields = AsJsonArray(Member(&o, "fields")))
          for (const TJson& f : *fields) {
            if (!f.is_object()) continue;
            // An ordinal this program does not know reads as the default.
            TPivotFieldRef ref = TPivotFieldRef::Create(
                GetInt(&f, "field", 0), GetEnum(&f, "role", pfrUnused, pfrValue), GetEnum(&f, "agg", paSum, paVarp));
            ref.NumberFormat = GetStr(&f, "numberFormat", u"");
            ref.CustomName = GetStr(&f, "customName", u"");
            ref.ShowAs = GetEnum(&f, "showAs", psaNormal, psaRank);
            // A negative index is dropped, but one past the cache's fields is kept, unlike in
            // ReadTableDefinition. PivotTableXml passes such fields over, so the side part is
            // where they survive.
            if (ref.CacheFieldIndex < 0) continue;
            table->AddField(ref);
          }
        table->SetLayoutForm(GetEnum(&o, "layout", plfCompact, plfTabular));
        table->SetRowGrandTotals(GetBool(&o, "rowGrandTotals", true));
        table->SetColGrandTotals(GetBool(&o, "colGrandTotals", true));
        // A missing style leaves the table's initial one, while a style that is present but empty
        // is set as empty and means no style. Testing for the member keeps the two apart.
        if (Member(&o, "style")) table->SetStyleName(GetStr(&o, "style", u"PivotStyleMedium2"));
        table->SetHeaderRowCount(std::max(1, GetInt(&o, "headerRows", 1)));
        if (Member(&o, "lastBody")) table->SetLastBody(TCellRange::FromA1(GetStr(&o, "lastBody", u"A1")));
        // The kept attributes may spell another layout form than the one just read from "layout".
        // That is allowed: their own Form goes along, and PivotTableXml corrects the layout
        // attributes when the two differ.
        if (const auto same = read.find(table->Name()); same != read.end()) table->SetKept(same->second);
        sheet->PivotTables().Add(std::move(table));
      } catch (const EQdvFormatError& e) {
        note("a pivot table of sheet \"" + Utf16ToUtf8(sheet->Name()) + "\" left out: " + e.what());
      }
    }
  }
}

// Reads the caches listed in the workbook part, then the tables reached through each sheet's
// relationships. ASheetParts runs parallel to the workbook's sheets: entry i is the part of sheet
// i, and an empty entry is a sheet without one.
void ReadExcelPivotParts(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::string_view AWorkbookPath,
                         const TXlsxRelationshipMap& AWorkbookRels, const std::vector<std::string>& ASheetParts,
                         std::vector<std::string>* AMessages) {
  const std::vector<uint8_t> bytes = AArchive.ReadPart(AWorkbookPath);
  if (bytes.empty()) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool anyTable = false;
  try {
    // A plain text search spares parsing the whole workbook part when it lists no pivot cache.
    // Tables are still looked for below.
    if (text.find("pivotCache") != std::string_view::npos) {
      const TXmlDocument doc = LoadXmlDocument(bytes);
      for (TXmlNode n : XlsxFindChild(doc->document_element(), u"pivotCaches").children()) {
        if (n.type() != pugi::node_element || !XmlLocalNameIs(n, "pivotCache")) continue;
        const int32_t id = XlsxAttrInt(n, u"cacheId", -1);
        const auto rel = AWorkbookRels.find(XlsxAttr(n, u"id", u""));
        // An id outside the range or a relationship that does not exist skips this cache. Its
        // tables are still read, without the check of their field indexes.
        if (id < 0 || id > MaxCacheId || rel == AWorkbookRels.end()) continue;
        ReadCacheDefinition(AArchive, AWorkbook, id, ResolveXlsxPartPath(AWorkbookPath, rel->second));
      }
    }
    for (std::size_t i = 0; i < ASheetParts.size() && i < AWorkbook.Sheets().size(); ++i) {
      if (ASheetParts[i].empty()) continue;
      const std::vector<uint8_t> rels = AArchive.ReadPart(XlsxRelationshipPartOf(ASheetParts[i]));
      if (rels.empty()) continue;
      const TXmlDocument doc = LoadXmlDocument(rels);
      for (TXmlNode r : doc->document_element().children()) {
        if (r.type() != pugi::node_element) continue;
        const std::u16string type = AsciiLowerCase(XlsxAttr(r, u"Type", u"")), target = XlsxAttr(r, u"Target", u"");
        // The type is matched by a lower-cased fragment rather than the full address, so the
        // different namespaces used for the same relationship are all recognised.
        if (type.find(u"pivottable") == std::u16string::npos || target.empty()) continue;
        ReadTableDefinition(AArchive, AWorkbook, *AWorkbook.GetSheet(static_cast<int32_t>(i)),
                            ResolveXlsxPartPath(ASheetParts[i], target), AMessages);
        anyTable = true;
      }
    }
  } catch (const EXmlParseError& e) {
    if (AMessages) AMessages->push_back(std::string("A pivot part is damaged (") + e.what() + "); the rest is read");
  }
  // Runs once after the sheets have been gone through, and also after a damaged part, since tables
  // read before it are in the workbook and need their styles.
  if (anyTable) TPivotEngine::ApplyLoadedPivotStyles(&AWorkbook);
}

// ---- the spreadsheet's own pivot parts, written ----

namespace {

constexpr std::string_view PivotXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view PivotMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view PivotRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One value of the source as the cache holds it.
struct TPivotItem {
  TCellValueKind Kind = cvkEmpty;  // cvkEmpty, cvkText, cvkNumber, cvkBoolean or cvkError
  double Number = 0;
  std::u16string Text;
  // Orders items as keys of the map in ReadCacheData. Kinds are compared first, so the number 1
  // and the boolean true stay two items. Text is compared exactly, so "Abc" and "abc" are two
  // items as well. Numbers must not be NaN, which would break the ordering; ItemOf lets none
  // through.
  friend bool operator<(const TPivotItem& A, const TPivotItem& B) {
    if (A.Kind != B.Kind) return A.Kind < B.Kind;
    if (A.Kind == cvkNumber || A.Kind == cvkBoolean) return A.Number < B.Number;
    return A.Text < B.Text;
  }
};

TPivotItem ItemOf(const TCell& ACell) {
  const TCellValue& v = ACell.Value.Kind == cvkFormula ? ACell.CachedValue : ACell.Value;
  TPivotItem item;
  // A formula that has not been calculated has no value to offer and counts as blank.
  if (ACell.Value.Kind == cvkFormula && !ACell.HasCachedValue) return item;
  switch (v.Kind) {
    case cvkText:
      item.Kind = cvkText;
      item.Text = std::u16string(v.Text.View());
      break;
    case cvkNumber:
      // Infinities and NaN stay blank: they cannot be written as a number in the part, and NaN
      // cannot be ordered as a map key.
      if (std::isfinite(v.Number)) {
        item.Kind = cvkNumber;
        item.Number = v.Number;
      }
      break;
    case cvkBoolean:
      item.Kind = cvkBoolean;
      item.Number = v.BooleanValue ? 1 : 0;
      break;
    case cvkError:
      item.Kind = cvkError;
      item.Text = ErrorCodeToString(v.ErrorCode);
      break;
    default: break;
  }
  return item;
}

// One field of a cache: its name, its values by record and, when the field lists its items, the
// index of each record's value among them.
struct TPivotFieldData {
  std::u16string Name;
  std::vector<TPivotItem> Values;
  // Decides how the field is written in both cache parts: a listed field puts its items in the
  // definition and indexes in the records, while an unlisted one puts its values straight into the
  // records.
  bool Listed = false;
  std::vector<TPivotItem> Items;  // distinct, in first-seen order
  // Empty unless Listed is set; otherwise as long as Values.
  std::vector<int32_t> Index;     // per record, into Items
};

struct TPivotCacheData {
  std::vector<TPivotFieldData> Fields;
  // The same for every field, as each column of the source is read over the same rows.
  std::size_t Records = 0;
};

// Serves both the shared items of a definition and the inline values of the records, which use the
// same elements. A blank becomes the m element.
void AppendItemElement(std::string& X, const TPivotItem& AItem) {
  switch (AItem.Kind) {
    case cvkText:
      X += "<s v=\"";
      AppendXlsxEscaped(X, AItem.Text, true);
      X += "\"/>";
      break;
    case cvkNumber: X += "<n v=\"" + FormatXlsxNumber(AItem.Number) + "\"/>"; break;
    case cvkBoolean: X += AItem.Number != 0 ? "<b v=\"1\"/>" : "<b v=\"0\"/>"; break;
    case cvkError:
      X += "<e v=\"";
      AppendXlsxEscaped(X, AItem.Text, true);
      X += "\"/>";
      break;
    default: X += "<m/>"; break;
  }
}

// Null means that the cache cannot be written as a standard part: it is not a worksheet source,
// its range is empty, reversed or outside the grid, or its sheet does not exist.
// PlanXlsxPivotParts leaves such caches out.
const TWorksheet* SourceSheetOf(const TWorkbook& AWorkbook, const TPivotCache& ACache) {
  if (ACache.SourceKind() != pcsWorksheet || ACache.SourceSheet().empty()) return nullptr;
  const TCellRange& r = ACache.SourceRange();
  if (r.StartCol < 1 || r.StartRow < 1 || r.EndCol < r.StartCol || r.EndRow < r.StartRow || r.EndCol > MaxColumns ||
      r.EndRow > MaxRows)
    return nullptr;
  return AWorkbook.FindSheet(ACache.SourceSheet());
}

// The header row names the fields; the rows below it, up to the sheet's last used row, are the
// records. Fields that a pivot table puts on an axis, and fields holding anything but numbers,
// list their items.
TPivotCacheData ReadCacheData(const TWorksheet& ASheet, const TPivotCache& ACache,
                              const std::set<int32_t>& AAxisFields) {
  TPivotCacheData data;
  const TCellRange& r = ACache.SourceRange();
  // Stops a range over whole columns from producing a million blank records: A1:D1048576 on a
  // sheet last used in row 50 reads rows 2 to 50, which is 49 records. The inner maximum keeps the
  // header row when the sheet ends above the range, giving no records.
  const int32_t lastRow = std::min(r.EndRow, std::max(ASheet.LastUsedRow(), r.StartRow));
  std::set<std::u16string> seen;
  for (int32_t c = r.StartCol; c <= r.EndCol; ++c) {
    TPivotFieldData field;
    const int32_t at = c - r.StartCol;
    field.Name = std::u16string(TrimBlanks(ASheet.GetCellAt(c, r.StartRow).Value.Kind == cvkFormula
                                               ? ASheet.GetCellAt(c, r.StartRow).CachedValue.ToDisplayString()
                                               : ASheet.GetCellAt(c, r.StartRow).Value.ToDisplayString()));
    // An empty header cell takes the name the cache already holds for that column, and failing
    // that its position: the third column becomes "Field3".
    if (field.Name.empty() && at < ACache.FieldCount()) field.Name = ACache.FieldNames()[static_cast<std::size_t>(at)];
    if (field.Name.empty()) field.Name = u"Field" + IntToText(int64_t{at} + 1);
    // Field names are unique within a cache.
    const std::u16string base = field.Name;
    // Compares without regard to ASCII case and appends a number from 2 on until the name is free.
    // Headers "Sales", "sales" and "Sales" become "Sales", "sales2" and "Sales3", since "Sales2"
    // clashes with the second.
    for (int32_t n = 2; !seen.insert(AsciiLowerCase(field.Name)).second; ++n) field.Name = base + IntToText(n);
    bool numbersOnly = true;
    for (int32_t row = r.StartRow + 1; row <= lastRow; ++row) {
      field.Values.push_back(ItemOf(ASheet.GetCellAt(c, row)));
      const TCellValueKind k = field.Values.back().Kind;
      // Blanks do not count against a field of numbers, so a numeric column with gaps can still be
      // written inline.
      if (k != cvkNumber && k != cvkEmpty) numbersOnly = false;
    }
    // A numeric field on an axis must be listed too, because the items of its pivotField refer to
    // shared items by index.
    field.Listed = !numbersOnly || AAxisFields.count(at) > 0;
    if (field.Listed) {
      std::map<TPivotItem, int32_t> index;
      for (const TPivotItem& v : field.Values) {
        // The next free index is offered with each value and takes effect if the value is new.
        // Values b, a, b give Items b, a and Index 0, 1, 0.
        const auto [it, added] = index.emplace(v, static_cast<int32_t>(field.Items.size()));
        if (added) field.Items.push_back(v);
        field.Index.push_back(it->second);
      }
    }
    data.Records = field.Values.size();
    data.Fields.push_back(std::move(field));
  }
  return data;
}

// Describes the values of a field by flags and, for a listed field, adds its items. Whole numbers
// 3, 7 and 10 in an unlisted field give containsInteger, minValue 3 and maxValue 10, with the two
// string flags switched off.
std::string SharedItemsXml(const TPivotFieldData& AField) {
  bool blank = false, text = false, number = false, integer = true, boolean = false, error = false;
  double lo = 0, hi = 0;
  for (const TPivotItem& v : AField.Values) {
    switch (v.Kind) {
      case cvkText: text = true; break;
      case cvkBoolean: boolean = true; break;
      case cvkError: error = true; break;
      case cvkNumber:
        // The first number sets both bounds. Starting from the initial zeros would wrongly pull 0
        // into the range of, say, 5 to 9.
        if (!number) lo = hi = v.Number;
        number = true;
        lo = std::min(lo, v.Number);
        hi = std::max(hi, v.Number);
        if (v.Number != std::floor(v.Number)) integer = false;
        break;
      default: blank = true; break;
    }
  }
  std::string x = "<sharedItems";
  // This flag and containsString count as on when absent, so they are written just to switch them
  // off. The other flags count as off when absent and are written to switch them on.
  if (!text && !(blank && AField.Listed)) x += " containsSemiMixedTypes=\"0\"";
  if (!text) x += " containsString=\"0\"";
  if (number) {
    x += " containsNumber=\"1\"";
    if (integer) x += " containsInteger=\"1\"";
    x += " minValue=\"" + FormatXlsxNumber(lo) + "\" maxValue=\"" + FormatXlsxNumber(hi) + "\"";
  }
  if (blank) x += " containsBlank=\"1\"";
  // Blanks are not counted as a kind: numbers with gaps are not mixed, numbers with text are.
  if (int(text) + int(number) + int(boolean) + int(error) > 1) x += " containsMixedTypes=\"1\"";
  if (!AField.Listed) return x + "/>";
  x += " count=\"" + std::to_string(AField.Items.size()) + "\">";
  for (const TPivotItem& item : AField.Items) AppendItemElement(x, item);
  return x + "</sharedItems>";
}

// The fixed rId1 is the id OneRelationship gives to the records part. The source is written as
// sheet and range even if it was read as a table name, and refreshOnLoad asks the opening program
// to rebuild the cache from those cells.
std::string CacheDefinitionXml(const TPivotCache& ACache, const TPivotCacheData& AData) {
  std::string x(PivotXmlHead);
  x += "<pivotCacheDefinition xmlns=\"" + std::string(PivotMainNs) + "\" xmlns:r=\"" + std::string(PivotRelNs) +
       "\" r:id=\"rId1\" refreshOnLoad=\"1\" createdVersion=\"3\" refreshedVersion=\"3\" minRefreshableVersion=\"3\" "
       "recordCount=\"" +
       std::to_string(AData.Records) + "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"";
  AppendXlsxEscaped(x, ACache.SourceRange().ToA1(), true);
  x += "\" sheet=\"";
  AppendXlsxEscaped(x, ACache.SourceSheet(), true);
  x += "\"/></cacheSource><cacheFields count=\"" + std::to_string(AData.Fields.size()) + "\">";
  for (const TPivotFieldData& f : AData.Fields) {
    x += "<cacheField name=\"";
    AppendXlsxEscaped(x, f.Name, true);
    x += "\" numFmtId=\"0\">" + SharedItemsXml(f) + "</cacheField>";
  }
  return x + "</cacheFields></pivotCacheDefinition>";
}

// Each record holds one element per field, in the order of the cacheFields in the definition.
// Nothing else ties a value to its field, so both parts must be written from the same AData.
std::string CacheRecordsXml(const TPivotCacheData& AData) {
  std::string x(PivotXmlHead);
  x += "<pivotCacheRecords xmlns=\"" + std::string(PivotMainNs) + "\" xmlns:r=\"" + std::string(PivotRelNs) +
       "\" count=\"" + std::to_string(AData.Records) + "\">";
  for (std::size_t r = 0; r < AData.Records; ++r) {
    x += "<r>";
    for (const TPivotFieldData& f : AData.Fields) {
      // A listed field refers to its shared item by its index from 0; AppendItemElement writes the
      // value itself for the others.
      if (f.Listed) x += "<x v=\"" + std::to_string(f.Index[r]) + "\"/>";
      else AppendItemElement(x, f.Values[r]);
    }
    x += "</r>";
  }
  return x + "</pivotCacheRecords>";
}

std::string_view SubtotalName(TPivotAgg AAgg) {
  switch (AAgg) {
    case paCount: return "count";
    case paCountNums: return "countNums";
    case paAverage: return "average";
    case paMin: return "min";
    case paMax: return "max";
    case paProduct: return "product";
    case paStdDev: return "stdDev";
    case paStdDevp: return "stdDevp";
    case paVar: return "var";
    case paVarp: return "varp";
    default: return "sum";
  }
}

// The caption for a value field without a custom name. Both counting functions share one text, so
// the caption alone does not tell them apart.
std::u16string SubtotalCaption(TPivotAgg AAgg) {
  switch (AAgg) {
    case paCount: return u"Count of ";
    case paCountNums: return u"Count of ";
    case paAverage: return u"Average of ";
    case paMin: return u"Min of ";
    case paMax: return u"Max of ";
    case paProduct: return u"Product of ";
    case paStdDev: return u"StdDev of ";
    case paStdDevp: return u"StdDevp of ";
    case paVar: return u"Var of ";
    case paVarp: return u"Varp of ";
    default: return u"Sum of ";
  }
}

// An element's attributes in writing order; setting one already there replaces its value in place.
class TPivotAttributes {
 public:
  // Replacing in place keeps a name from appearing twice, which XML forbids, and lets callers
  // layer values: defaults first, then what was kept, then what the model decides. The last one
  // set wins.
  void Set(std::string_view AName, std::string_view AValue) {
    for (auto& [name, value] : FItems)
      if (name == AName) {
        value = AValue;
        return;
      }
    FItems.emplace_back(AName, AValue);
  }
  void Set(const TPivotKeptAttributes& AKept) {
    for (const auto& [name, value] : AKept) Set(name, value);
  }
  // A missing attribute and an empty one look the same. The view points into the stored string, so
  // it must be used before that attribute is set again or another is added.
  std::string_view Get(std::string_view AName) const {
    for (const auto& [name, value] : FItems)
      if (name == AName) return value;
    return {};
  }
  void AppendTo(std::string& X) const {
    for (const auto& [name, value] : FItems) {
      X += ' ' + name + "=\"";
      AppendXlsxEscaped(X, Utf8ToUtf16(value), true);
      X += '"';
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> FItems;
};

// XML booleans may be spelled either way. Anything else, an empty value included, counts as off.
bool KeptFlag(std::string_view AValue) { return AValue == "1" || AValue == "true"; }

// The attributes that spell a layout form, on the table (ATable) or on one of its fields.
void SetLayoutFormAttributes(TPivotAttributes& A, TPivotLayoutForm AForm, bool ATable) {
  // The inverse of the test in ReadTableDefinition: compact gives compact 1 and outline 1, outline
  // gives 0 and 1, tabular gives 0 and 0. The data variants exist on the table element alone.
  A.Set("compact", AForm == plfCompact ? "1" : "0");
  A.Set("outline", AForm == plfTabular ? "0" : "1");
  if (!ATable) return;
  A.Set("compactData", AForm == plfCompact ? "1" : "0");
  A.Set("outlineData", AForm == plfTabular ? "0" : "1");
}

// Writes one table from the model, the kept attributes and the cache's fields. AData must be the
// data its cache was written from, as field and item indexes point into it.
std::string PivotTableXml(const TPivotTable& ATable, const TPivotCacheData& AData) {
  const int32_t fieldCount = static_cast<int32_t>(AData.Fields.size());
  std::vector<TPivotFieldRef> rows, cols, pages, values;
  for (const TPivotFieldRef& f : ATable.Fields()) {
    if (f.CacheFieldIndex < 0 || f.CacheFieldIndex >= fieldCount) continue;  // calculated fields stay in the side part
    if (f.Role == pfrRow) rows.push_back(f);
    else if (f.Role == pfrColumn) cols.push_back(f);
    else if (f.Role == pfrFilter) pages.push_back(f);
    else if (f.Role == pfrValue) values.push_back(f);
  }
  // A field holds one axis at most: if it is used on several, the later loop wins, so filter goes
  // before column and column before row. Being a value is separate and combines with an axis.
  std::vector<std::string> axis(static_cast<std::size_t>(fieldCount));
  std::vector<bool> isData(static_cast<std::size_t>(fieldCount), false);
  for (const auto& f : rows) axis[static_cast<std::size_t>(f.CacheFieldIndex)] = "axisRow";
  for (const auto& f : cols) axis[static_cast<std::size_t>(f.CacheFieldIndex)] = "axisCol";
  for (const auto& f : pages) axis[static_cast<std::size_t>(f.CacheFieldIndex)] = "axisPage";
  for (const auto& f : values) isData[static_cast<std::size_t>(f.CacheFieldIndex)] = true;
  // The layout attributes as read while the table keeps the form they spell.
  const TPivotKeptDefinition& kept = ATable.Kept();
  const bool keptForm = !kept.Table.empty() && kept.Form == ATable.LayoutForm();

  // A table without output yet is located at its destination cell alone.
  const TCellRange location =
      ATable.HasLastOutput() ? ATable.LastBody()
                             : TCellRange{ATable.Dest().Col, ATable.Dest().Row, ATable.Dest().Col, ATable.Dest().Row};
  TPivotAttributes table;
  table.Set("name", Utf16ToUtf8(ATable.Name()));
  // This is the cache's id in the workbook, not the number of its part; the relationship part of
  // the table names the part.
  table.Set("cacheId", std::to_string(ATable.CacheId()));
  static constexpr std::pair<std::string_view, std::string_view> TableDefaults[] = {{"applyNumberFormats", "0"},
                                                                                    {"applyBorderFormats", "0"},
                                                                                    {"applyFontFormats", "0"},
                                                                                    {"applyPatternFormats", "0"},
                                                                                    {"applyAlignmentFormats", "0"},
                                                                                    {"applyWidthHeightFormats", "1"},
                                                                                    {"dataCaption", "Values"},
                                                                                    {"updatedVersion", "3"},
                                                                                    {"minRefreshableVersion", "3"},
                                                                                    {"createdVersion", "3"},
                                                                                    {"useAutoFormatting", "1"},
                                                                                    {"itemPrintTitles", "1"},
                                                                                    {"indent", "0"}};
  for (const auto& [name, value] : TableDefaults) table.Set(name, value);
  // The compact attributes count as on when absent, so the compact form needs just the outline
  // ones spelled out.
  if (ATable.LayoutForm() != plfCompact) {
    SetLayoutFormAttributes(table, ATable.LayoutForm(), true);
  } else {
    table.Set("outline", "1");
    table.Set("outlineData", "1");
  }
  // Comes after the defaults so that the attributes read from the file replace them.
  table.Set(kept.Table);
  // The form was changed since the table was read, so the kept layout attributes are stale. A
  // table read as compact and switched to tabular gets compact and outline put back to 0.
  if (!keptForm && !kept.Table.empty()) SetLayoutFormAttributes(table, ATable.LayoutForm(), true);
  // Set after the kept attributes, which include these two as they were read; in the other order a
  // change made in the model would be lost.
  table.Set("rowGrandTotals", ATable.RowGrandTotals() ? "1" : "0");
  table.Set("colGrandTotals", ATable.ColGrandTotals() ? "1" : "0");
  // Taken from the merged attributes, so a table read with its values laid out on rows keeps them
  // there.
  const bool dataOnRows = KeptFlag(table.Get("dataOnRows"));
  std::string x(PivotXmlHead);
  x += "<pivotTableDefinition xmlns=\"" + std::string(PivotMainNs) + "\"";
  table.AppendTo(x);
  x += "><location ref=\"";
  AppendXlsxEscaped(x, location.ToA1(), true);
  const int32_t headerRows = std::max(1, ATable.HeaderRowCount());
  x += "\" firstHeaderRow=\"1\" firstDataRow=\"" + std::to_string(headerRows) + "\" firstDataCol=\"" +
       std::to_string(rows.empty() ? 0 : 1) + "\"";
  if (!pages.empty()) x += " rowPageCount=\"" + std::to_string(pages.size()) + "\" colPageCount=\"1\"";
  x += "/><pivotFields count=\"" + std::to_string(fieldCount) + "\">";
  // Each cache field gets an element, used or not, because its position is the index the field
  // lists below refer to.
  for (int32_t i = 0; i < fieldCount; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const TPivotFieldData& f = AData.Fields[at];
    TPivotAttributes field;
    if (!axis[at].empty()) field.Set("axis", axis[at]);
    if (isData[at]) field.Set("dataField", "1");
    if (ATable.LayoutForm() != plfCompact) SetLayoutFormAttributes(field, ATable.LayoutForm(), false);
    field.Set("showAll", "0");
    if (const auto keptField = kept.Fields.find(i); keptField != kept.Fields.end()) {
      field.Set(keptField->second);
      // Fields carry their own layout attributes, and the kept ones are overridden when the
      // table's form has changed, as was done for the table.
      if (!keptForm) SetLayoutFormAttributes(field, ATable.LayoutForm(), false);
    }
    // A field without its default subtotal lists no item for it.
    const std::string_view subtotal = field.Get("defaultSubtotal");
    // An absent attribute means that the default subtotal is shown, so it needs an explicit off
    // value to drop the item.
    const bool defaultItem = subtotal.empty() || KeptFlag(subtotal);
    x += "<pivotField";
    field.AppendTo(x);
    if (!axis[at].empty() && f.Listed) {
      // The count has to include the subtotal item: 3 distinct values give 4, or 3 when the
      // default subtotal is off. Each index k points to the shared item k, in first-seen order.
      x += "><items count=\"" + std::to_string(f.Items.size() + (defaultItem ? 1 : 0)) + "\">";
      for (std::size_t k = 0; k < f.Items.size(); ++k) x += "<item x=\"" + std::to_string(k) + "\"/>";
      if (defaultItem) x += "<item t=\"default\"/>";
      x += "</items></pivotField>";
    } else {
      x += "/>";
    }
  }
  x += "</pivotFields>";
  // With AValuesPlaceholder the list ends with field -2, which marks where several values are
  // spread out. Two values and no column field give a colFields list of count 1 holding just that
  // entry.
  auto fieldList = [&x](const char* ATag, const std::vector<TPivotFieldRef>& AList, bool AValuesPlaceholder) {
    if (AList.empty() && !AValuesPlaceholder) return;
    x += std::string("<") + ATag + " count=\"" + std::to_string(AList.size() + (AValuesPlaceholder ? 1 : 0)) + "\">";
    for (const auto& f : AList) x += "<field x=\"" + std::to_string(f.CacheFieldIndex) + "\"/>";
    if (AValuesPlaceholder) x += "<field x=\"-2\"/>";
    x += std::string("</") + ATag + ">";
  };
  // One value needs no placeholder. With two or more it goes on exactly one axis, chosen by
  // dataOnRows.
  fieldList("rowFields", rows, dataOnRows && values.size() > 1);
  fieldList("colFields", cols, !dataOnRows && values.size() > 1);
  if (!pages.empty()) {
    x += "<pageFields count=\"" + std::to_string(pages.size()) + "\">";
    for (const auto& f : pages) x += "<pageField fld=\"" + std::to_string(f.CacheFieldIndex) + "\" hier=\"-1\"/>";
    x += "</pageFields>";
  }
  if (!values.empty()) {
    x += "<dataFields count=\"" + std::to_string(values.size()) + "\">";
    for (const auto& f : values) {
      // A custom name is used as it stands. Otherwise the caption is joined to the field's name,
      // giving for example "Sum of Sales".
      const std::u16string name =
          f.CustomName.empty() ? SubtotalCaption(f.Agg) + AData.Fields[static_cast<std::size_t>(f.CacheFieldIndex)].Name
                               : f.CustomName;
      x += "<dataField name=\"";
      AppendXlsxEscaped(x, name, true);
      x += "\" fld=\"" + std::to_string(f.CacheFieldIndex) + "\" subtotal=\"" + std::string(SubtotalName(f.Agg)) +
           "\" baseField=\"0\" baseItem=\"0\"/>";
    }
    x += "</dataFields>";
  }
  // A table without a style (one read so) is written without style information.
  if (!ATable.StyleName().empty() || !kept.Style.empty()) {
    TPivotAttributes style;
    if (!ATable.StyleName().empty()) style.Set("name", Utf16ToUtf8(ATable.StyleName()));
    // The flags below are defaults for a style that did not come from a file. Once attributes were
    // kept, those alone are written, so a flag absent there stays absent.
    if (kept.Style.empty())
      for (const std::string_view name :
           {"showRowHeaders", "showColHeaders", "showRowStripes", "showColStripes", "showLastColumn"})
        style.Set(name, name == "showRowStripes" || name == "showColStripes" ? "0" : "1");
    style.Set(kept.Style);
    x += "<pivotTableStyleInfo";
    style.AppendTo(x);
    x += "/>";
  }
  return x + "</pivotTableDefinition>";
}

// A relationship part with a single entry, always rId1. The target is relative to the part that
// owns it and is inserted without escaping, so callers must pass names that need none.
std::string OneRelationship(std::string_view AType, const std::string& ATarget) {
  std::string x(PivotXmlHead);
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"" +
       std::string(PivotRelNs) + "/" + std::string(AType) + "\" Target=\"" + ATarget + "\"/></Relationships>";
  return x;
}

}  // namespace

std::string XlsxPivotCacheRelId(int32_t ANumber) { return "rIdPivotCache" + std::to_string(ANumber); }

// Chooses what can be written as standard parts and numbers it from 1 without gaps. Caches without
// a usable source sheet are left out, and so are their tables; both still go into the JSON side
// part. The plan holds pointers into the workbook, which must not change until WriteXlsxPivotParts
// is done.
TXlsxPivotPartPlan PlanXlsxPivotParts(const TWorkbook& AWorkbook) {
  TXlsxPivotPartPlan plan;
  std::map<int32_t, int32_t> numberOfCache;  // cache id -> part number
  for (int32_t i = 0; i < AWorkbook.PivotCaches().Count(); ++i) {
    const TPivotCache* cache = AWorkbook.PivotCaches().GetItem(i);
    // When two caches share an id the first one is written, as tables refer to a cache by that id.
    if (!cache || !SourceSheetOf(AWorkbook, *cache) || numberOfCache.count(cache->Id())) continue;
    // Part numbers are separate from cache ids: with ids 7 and 12 where 7 cannot be written, cache
    // 12 becomes part 1.
    const int32_t number = static_cast<int32_t>(plan.Caches.size()) + 1;
    numberOfCache[cache->Id()] = number;
    plan.Caches.push_back({cache, number});
  }
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    const TSheetPivotTableList& list = AWorkbook.GetSheet(s)->PivotTables();
    for (int32_t t = 0; t < list.Count(); ++t) {
      const TPivotTable* table = list.GetItem(t);
      // A table that has no place on the sheet would have no location to write.
      if (!table || !table->HasPlacement()) continue;
      const auto found = numberOfCache.find(table->CacheId());
      if (found == numberOfCache.end()) continue;
      plan.Tables.push_back({table, s, static_cast<int32_t>(plan.Tables.size()) + 1, found->second});
    }
  }
  return plan;
}

// Writes the caches first and holds their data by part number, because the tables are built from
// the same fields and item indexes. The source cells are read once per cache, however many tables
// share it.
void WriteXlsxPivotParts(TZipStreamWriter& AArchive, const TWorkbook& AWorkbook, const TXlsxPivotPartPlan& APlan) {
  std::map<int32_t, TPivotCacheData> data;  // by cache part number
  for (const auto& part : APlan.Caches) {
    // Gathered over all tables of this cache: a field on an axis in any one of them must list its
    // items, even if the others use it as a value.
    std::set<int32_t> axisFields;
    for (const auto& t : APlan.Tables)
      if (t.CacheNumber == part.Number)
        for (const TPivotFieldRef& f : t.Table->Fields())
          if (f.Role == pfrRow || f.Role == pfrColumn || f.Role == pfrFilter) axisFields.insert(f.CacheFieldIndex);
    const TWorksheet* sheet = SourceSheetOf(AWorkbook, *part.Cache);
    TPivotCacheData& d = data[part.Number];
    if (sheet) d = ReadCacheData(*sheet, *part.Cache, axisFields);
    const std::string n = std::to_string(part.Number);
    AArchive.AddEntry("xl/pivotCache/pivotCacheDefinition" + n + ".xml", CacheDefinitionXml(*part.Cache, d));
    AArchive.AddEntry("xl/pivotCache/_rels/pivotCacheDefinition" + n + ".xml.rels",
                      OneRelationship("pivotCacheRecords", "pivotCacheRecords" + n + ".xml"));
    AArchive.AddEntry("xl/pivotCache/pivotCacheRecords" + n + ".xml", CacheRecordsXml(d));
  }
  for (const auto& t : APlan.Tables) {
    const std::string n = std::to_string(t.Number);
    // The plan gives a table the number of a cache that is also in the plan, so this finds the
    // data filled in above and does not add an empty entry.
    AArchive.AddEntry("xl/pivotTables/pivotTable" + n + ".xml", PivotTableXml(*t.Table, data[t.CacheNumber]));
    AArchive.AddEntry("xl/pivotTables/_rels/pivotTable" + n + ".xml.rels",
                      OneRelationship("pivotCacheDefinition",
                                      "../pivotCache/pivotCacheDefinition" + std::to_string(t.CacheNumber) + ".xml"));
  }
}

}  // namespace Quadrivon
