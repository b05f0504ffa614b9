#include "Quadrivon.IO.Xlsx.Pivots.hpp"

#include <sstream>

#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Cache ids stay far from the integer limit, since the cache list numbers new caches above them.
constexpr int32_t MaxCacheId = 1 << 30;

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

TTextArray ReadTextArray(const TJson* AObject, std::string_view AKey) {
  TTextArray out;
  if (const TJson* list = AsJsonArray(Member(AObject, AKey)))
    for (const TJson& item : *list)
      if (item.is_string()) out.push_back(JsonStringToText(item));
  return out;
}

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

std::u16string FormatOf(const TWorkbook& AWorkbook, int32_t AId) {
  if (AId < 0) return {};
  std::u16string code = AWorkbook.StyleSheet().GetNumFmt(AId);
  return SameTextAscii(code, u"General") ? std::u16string() : code;
}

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
  if (source && SameTextAscii(XlsxAttr(source, u"type", u"worksheet"), u"worksheet") && ws) {
    const std::u16string name = XlsxAttr(ws, u"name", u"");
    bool viaTable = false;
    if (!name.empty())
      for (const auto& sheet : AWorkbook.Sheets())
        if (const TSheetTable* table = sheet->Tables().FindByName(name)) {
          cache->SetSourceSheet(sheet->Name());
          cache->SetSourceRange(table->Ref());
          viaTable = true;
          break;
        }
    if (!viaTable) {
      const std::u16string sheet = XlsxAttr(ws, u"sheet", u""), ref = XlsxAttr(ws, u"ref", u"");
      if (!sheet.empty()) cache->SetSourceSheet(sheet);
      if (!ref.empty()) cache->SetSourceRange(TCellRange::FromA1(ref));
    }
  }
  TTextArray names, formats;
  for (TXmlNode f : XlsxFindChild(root, u"cacheFields").children()) {
    if (f.type() != pugi::node_element || !XmlLocalNameIs(f, "cacheField")) continue;
    std::u16string name = XlsxAttr(f, u"name", u"");
    if (name.empty()) name = u"Field" + IntToText(static_cast<int64_t>(names.size()) + 1);
    names.push_back(std::move(name));
    const int32_t fmt = XlsxAttrInt(f, u"numFmtId", 0);
    formats.push_back(fmt < 1 ? std::u16string() : FormatOf(AWorkbook, fmt));
  }
  if (!names.empty()) {
    cache->SetFieldNames(names);
    cache->SetFieldNumberFormats(formats);
  }
  AWorkbook.PivotCaches().Add(std::move(cache));
}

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
  if (ASheet.PivotTables().FindByName(name)) return;
  const TCellAddress dest = TCellAddress::Create(range.StartCol, range.StartRow);
  if (!dest.IsValid()) {
    if (AMessages)
      AMessages->push_back("Pivot table \"" + Utf16ToUtf8(name) + "\" has no valid location; it is left out");
    return;
  }
  auto table = std::make_unique<TPivotTable>(name, cacheId, dest);
  table->SetLastBody(range);
  table->SetHeaderRowCount(location ? std::max(1, XlsxAttrInt(location, u"firstDataRow", 1)) : 1);
  table->SetLayoutForm(XlsxAttrInt(root, u"outline", 1) != 0 ? plfCompact : plfTabular);
  table->SetRowGrandTotals(XlsxAttrInt(root, u"rowGrandTotals", 1) != 0);
  table->SetColGrandTotals(XlsxAttrInt(root, u"colGrandTotals", 1) != 0);
  if (const TXmlNode style = XlsxFindChild(root, u"pivotTableStyleInfo"))
    if (XmlFindAttribute(style, "name")) table->SetStyleName(XlsxAttr(style, u"name", u""));
  const TPivotCache* cache = AWorkbook.PivotCaches().FindById(cacheId);
  // A field the cache does not have means the parts disagree; such a field is dropped.
  int32_t dropped = 0;
  auto add = [&](TPivotFieldRef ARef) {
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
  each(u"pageFields", "pageField", [&](TXmlNode n) {
    const int32_t f = XlsxAttrInt(n, u"fld", -1);
    if (f >= 0) add(TPivotFieldRef::Create(f, pfrFilter, paSum));
  });
  each(u"rowFields", "field", [&](TXmlNode n) {
    const int32_t x = XlsxAttrInt(n, u"x", -1);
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
      if (p.HasLastOutput()) W.MemberStr("lastBody", p.LastBody().ToA1());
      W.EndObject();
    }
    W.EndArray();
    W.EndObject();
  }
  W.EndArray();
  W.EndObject();
  W.Flush();
  return out.str();
}

void WriteQuadrivonPivotsPart(TZipStreamWriter& AArchive, const TWorkbook& AWorkbook) {
  const std::string json = BuildQuadrivonPivotsJson(AWorkbook);
  if (!json.empty()) AArchive.AddEntry(QuadrivonPivotsPartName, json);
}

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
  AWorkbook.PivotCaches().Clear();
  if (const TJson* caches = AsJsonArray(Member(&root, "caches"))) {
    int32_t position = 0;
    for (const TJson& o : *caches) {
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
    if (!sheet) continue;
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
            if (ref.CacheFieldIndex < 0) continue;
            table->AddField(ref);
          }
        table->SetLayoutForm(GetEnum(&o, "layout", plfCompact, plfTabular));
        table->SetRowGrandTotals(GetBool(&o, "rowGrandTotals", true));
        table->SetColGrandTotals(GetBool(&o, "colGrandTotals", true));
        if (Member(&o, "style")) table->SetStyleName(GetStr(&o, "style", u"PivotStyleMedium2"));
        table->SetHeaderRowCount(std::max(1, GetInt(&o, "headerRows", 1)));
        if (Member(&o, "lastBody")) table->SetLastBody(TCellRange::FromA1(GetStr(&o, "lastBody", u"A1")));
        sheet->PivotTables().Add(std::move(table));
      } catch (const EQdvFormatError& e) {
        note("a pivot table of sheet \"" + Utf16ToUtf8(sheet->Name()) + "\" left out: " + e.what());
      }
    }
  }
}

void ReadExcelPivotParts(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::string_view AWorkbookPath,
                         const TXlsxRelationshipMap& AWorkbookRels, const std::vector<std::string>& ASheetParts,
                         std::vector<std::string>* AMessages) {
  const std::vector<uint8_t> bytes = AArchive.ReadPart(AWorkbookPath);
  if (bytes.empty()) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool anyTable = false;
  try {
    if (text.find("pivotCache") != std::string_view::npos) {
      const TXmlDocument doc = LoadXmlDocument(bytes);
      for (TXmlNode n : XlsxFindChild(doc->document_element(), u"pivotCaches").children()) {
        if (n.type() != pugi::node_element || !XmlLocalNameIs(n, "pivotCache")) continue;
        const int32_t id = XlsxAttrInt(n, u"cacheId", -1);
        const auto rel = AWorkbookRels.find(XlsxAttr(n, u"id", u""));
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
        if (type.find(u"pivottable") == std::u16string::npos || target.empty()) continue;
        ReadTableDefinition(AArchive, AWorkbook, *AWorkbook.GetSheet(static_cast<int32_t>(i)),
                            ResolveXlsxPartPath(ASheetParts[i], target), AMessages);
        anyTable = true;
      }
    }
  } catch (const EXmlParseError& e) {
    if (AMessages) AMessages->push_back(std::string("A pivot part is damaged (") + e.what() + "); the rest is read");
  }
  if (anyTable) TPivotEngine::ApplyLoadedPivotStyles(&AWorkbook);
}

}  // namespace Quadrivon
