// The sheet parts of the native document (hyperlinks, comments, auto-filter, tables, pivot
// tables, slicers, validations, conditional formats, then the page setup) and the workbook's
// pivot caches and OLAP connections. Each section is written only when it has content.

#include "Quadrivon.IO.Native.Internal.hpp"

namespace Quadrivon {

namespace {

// Builds a fallback name from a prefix and a position, so Numbered(u"Table", 3) gives "Table3".
// The readers pass a one-based position that also counts the array elements they skip.
std::u16string Numbered(std::u16string_view APrefix, std::size_t APosition) {
  return std::u16string(APrefix) + IntToText(static_cast<int64_t>(APosition));
}

// ---- hyperlinks and comments ----

void WriteHyperlinksJson(TJsonWriter& W, const TWorksheet& ASheet) {
  // Returning here also leaves out the tips, so a sheet with tips but no links writes neither
  // member. The reader mirrors this and looks at tips only once it has found the links object.
  if (ASheet.HyperlinkCount() == 0) return;
  W.Key("hyperlinks");
  W.BeginObject();
  for (const auto& [key, target] : ASheet.Hyperlinks()) {
    W.Key(std::u16string_view(key));
    W.Str(target);
  }
  W.EndObject();
  // Tips go into a second object under the same cell keys instead of beside each target, which
  // keeps every value in "hyperlinks" a plain string.
  const auto tips = ASheet.HyperlinkTips();
  if (tips.empty()) return;
  W.Key("hyperlinkTips");
  W.BeginObject();
  for (const auto& [key, tip] : tips) {
    W.Key(std::u16string_view(key));
    W.Str(tip);
  }
  W.EndObject();
}

// Applies the links first and the tips in a second pass. A bad entry is skipped on its own and
// does not stop the rest from loading.
void ReadHyperlinksJson(const TJson* ASheetObject, TWorksheet& ASheet) {
  const TJson* links = AsJsonObject(Member(ASheetObject, "hyperlinks"));
  if (!links) return;
  for (const auto& [name, value] : links->items()) {
    const TCellAddress a = TCellAddress::FromKey(Utf8ToUtf16(name));
    // The member name is the cell key, so a name that does not parse to a valid cell has nowhere
    // to go and is dropped, as is a target that is not a string.
    if (value.is_string() && a.IsValid()) ASheet.SetHyperlink(a.Col, a.Row, JsonStringToText(value));
  }
  const TJson* tips = AsJsonObject(Member(ASheetObject, "hyperlinkTips"));
  if (!tips) return;
  for (const auto& [name, value] : tips->items()) {
    const TCellAddress a = TCellAddress::FromKey(Utf8ToUtf16(name));
    if (value.is_string() && a.IsValid()) ASheet.SetHyperlinkTip(a.Col, a.Row, JsonStringToText(value));
  }
}

// Writes one object per commented cell, named by the cell key. The position is held only in that
// name, so the reader must parse it back to place the comment.
void WriteCommentsJson(TJsonWriter& W, const TCellCommentList& AComments) {
  if (AComments.Count() == 0) return;
  W.Key("comments");
  W.BeginObject();
  for (const std::u16string& key : AComments.GetKeys()) {
    TCellComment c;
    AComments.GetCommentByKey(key, c);
    W.Key(std::u16string_view(key));
    W.BeginObject();
    W.MemberStr("author", c.Author);
    W.MemberStr("text", c.Text);
    // Only true is written, because the reader takes a missing "visible" as false.
    if (c.Visible) W.MemberBool("visible", true);
    // The box a file drew, while the note still stands on its cell.
    const TCellAddress at = TCellAddress::FromKey(key);
    // The box remembers the cell it was drawn for. If that was column 2, row 3 and the comment's
    // key now says row 4, the box is left out. The test is needed because the reader ties a loaded
    // box to the cell in the key, which would make a stale box look current.
    if (!c.Box.empty() && c.BoxCol == at.Col && c.BoxRow == at.Row) W.MemberStr("box", Utf8ToUtf16(c.Box));
    W.EndObject();
  }
  W.EndObject();
}

void ReadCommentsJson(const TJson* ASheetObject, TCellCommentList& AComments) {
  const TJson* comments = AsJsonObject(Member(ASheetObject, "comments"));
  if (!comments) return;
  for (const auto& [name, value] : comments->items()) {
    const TCellAddress a = TCellAddress::FromKey(Utf8ToUtf16(name));
    if (!value.is_object() || !a.IsValid()) continue;
    AComments.SetComment(a.Col, a.Row, GetStr(&value, "author", u""), GetStr(&value, "text", u""));
    AComments.SetVisible(a.Col, a.Row, GetBool(&value, "visible", false));
    // A missing box reads as empty text and SetBox is not called, so the comment simply has no
    // recorded box.
    if (const std::u16string box = GetStr(&value, "box", u""); !box.empty())
      AComments.SetBox(a.Col, a.Row, Utf16ToUtf8(box));
  }
}

// ---- auto-filter and tables ----

// A kept criterion as a list of elements, the criterion's own first, then its child elements; each
// element its name and its attributes as one list of names and values.
void WriteKeptFilterJson(TJsonWriter& W, const TKeptFilterCriterion& ACriterion) {
  W.Key("kept");
  W.BeginArray();
  const auto element = [&W](const TKeptFilterElement& AElement) {
    W.BeginObject();
    W.MemberStr("name", AElement.Name);
    // Names and values alternate in one flat list, so two attributes become four strings. The
    // reader walks the list in steps of two, so a name must always be followed by its value, even
    // an empty one.
    std::vector<std::u16string> attributes;
    for (const auto& [name, value] : AElement.Attributes) {
      attributes.push_back(name);
      attributes.push_back(value);
    }
    W.Key("attributes");
    WriteStringArrayJson(W, attributes);
    W.EndObject();
  };
  // The order carries the meaning: the reader takes the first named element as the criterion's own
  // and the later ones as its children.
  element(ACriterion.Element);
  for (const TKeptFilterElement& item : ACriterion.Items) element(item);
  W.EndArray();
}

// Rebuilds a criterion from the element list. Anything but an array gives an empty criterion,
// which the caller detects with empty() and treats as a column without one.
TKeptFilterCriterion ReadKeptFilterJson(const TJson* AList) {
  TKeptFilterCriterion c;
  const TJson* list = AsJsonArray(AList);
  if (!list) return c;
  for (const TJson& e : *list) {
    const TJson* o = AsJsonObject(&e);
    TKeptFilterElement element;
    // An element that is not an object gets an empty name and is skipped on the next line, so the
    // code after that can rely on o being non-null.
    element.Name = o ? GetStr(o, "name", u"") : std::u16string();
    if (element.Name.empty()) continue;
    const std::vector<std::u16string> attributes = ReadStringArrayJson(Member(o, "attributes"));
    // Testing i + 1 keeps the pair access inside the list. Five strings give two pairs, and the
    // fifth, a name without a value, is ignored.
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2)
      element.Attributes.emplace_back(attributes[i], attributes[i + 1]);
    if (c.Element.Name.empty()) c.Element = std::move(element);
    else c.Items.push_back(std::move(element));
  }
  return c;
}

// Writes an "autoFilter" member into whichever object is open, so it serves both the sheet's
// filter and the filter inside each table. The state is copied out through CopyState first and
// written from that copy.
void WriteAutoFilterJson(TJsonWriter& W, const TSheetAutoFilter& AFilter) {
  bool active = false;
  TCellRange range;
  std::vector<TAutoFilterColumn> columns;
  AFilter.CopyState(active, range, columns);
  // An inactive filter writes nothing, so its range and columns are not stored.
  if (!active) return;
  W.Key("autoFilter");
  W.BeginObject();
  W.MemberBool("active", true);
  W.Key("range");
  WriteRangeJson(W, range);
  W.Key("columns");
  W.BeginArray();
  for (const TAutoFilterColumn& c : columns) {
    W.BeginObject();
    W.MemberInt("col", c.Col);
    // Inactive columns are written too, each with its own flag, so the reader gets back the full
    // column list.
    W.MemberBool("active", c.Active);
    W.Key("values");
    WriteStringArrayJson(W, c.Values);
    W.MemberStr("contains", c.Contains);
    W.MemberBool("matchCase", c.MatchCase);
    W.MemberBool("excludeBlanks", c.ExcludeBlanks);
    if (c.HiddenButton) W.MemberBool("hiddenButton", true);
    if (!c.Kept.empty()) WriteKeptFilterJson(W, c.Kept);
    // The differential format travels as a separate string because the "kept" list holds only
    // elements. The reader asks for it only after it has found a non-empty criterion.
    if (!c.Kept.DxfXml.empty()) W.MemberStr("keptDxfXml", Utf8ToUtf16(c.Kept.DxfXml));
    W.EndObject();
  }
  W.EndArray();
  // A criterion read from another format that this filter cannot show still hides its rows.
  if (AFilter.HasForeignCriteria()) W.MemberBool("foreignCriteria", true);
  W.EndObject();
}

// Collects all columns first and then replaces the filter's state in one RestoreState call.
// Without an "autoFilter" object the filter passed in stays exactly as it was.
void ReadAutoFilterJson(const TJson* ASheetObject, TSheetAutoFilter& AFilter) {
  const TJson* f = AsJsonObject(Member(ASheetObject, "autoFilter"));
  if (!f) return;
  std::vector<TAutoFilterColumn> columns;
  if (const TJson* list = AsJsonArray(Member(f, "columns")))
    for (const TJson& e : *list) {
      // The column is created outside the object test and pushed after it, so an element that is
      // not an object still adds a default column.
      TAutoFilterColumn c;
      if (const TJson* o = AsJsonObject(&e)) {
        c.Col = GetInt(o, "col", 1);
        c.Active = GetBool(o, "active", false);
        c.Values = ReadStringArrayJson(Member(o, "values"));
        c.Contains = GetStr(o, "contains", u"");
        c.MatchCase = GetBool(o, "matchCase", false);
        c.ExcludeBlanks = GetBool(o, "excludeBlanks", false);
        c.HiddenButton = GetBool(o, "hiddenButton", false);
        c.Kept = ReadKeptFilterJson(Member(o, "kept"));
        // This has to follow the assignment of Kept, which would otherwise overwrite the format
        // text.
        if (!c.Kept.empty()) c.Kept.DxfXml = Utf16ToUtf8(GetStr(o, "keptDxfXml", u""));
        // A kept criterion takes the place of the simple ones. If a column gives both "kept" and
        // values such as "a" and "b", the values and the contains text are cleared, and only the
        // kept criterion remains.
        if (!c.Kept.empty()) {
          c.Values.clear();
          c.Contains.clear();
        }
      }
      columns.push_back(std::move(c));
    }
  AFilter.RestoreState(GetBool(f, "active", false), ReadRangeJson(AsJsonObject(Member(f, "range"))), columns);
  // The mark is set after RestoreState, so restoring the state cannot undo it.
  if (GetBool(f, "foreignCriteria", false)) AFilter.MarkForeignCriteria();
}

void WriteTablesJson(TJsonWriter& W, const TSheetTableList& ATables) {
  if (ATables.Count() == 0) return;
  W.Key("tables");
  W.BeginArray();
  for (const auto& t : ATables.Items()) {
    W.BeginObject();
    W.MemberStr("name", t->Name());
    W.MemberStr("displayName", t->DisplayName());
    W.Key("ref");
    // The range is stored as held. The reader normalizes it again, so a file with swapped corners
    // still gives an ordered range.
    WriteRangeJson(W, t->Ref());
    W.MemberBool("hasHeaderRow", t->HasHeaderRow());
    W.MemberBool("hasTotalsRow", t->HasTotalsRow());
    W.MemberBool("showAutoFilter", t->ShowAutoFilter());
    W.MemberBool("showRowStripes", t->ShowRowStripes());
    W.MemberBool("showColumnStripes", t->ShowColumnStripes());
    W.MemberStr("styleName", t->StyleName());
    W.Key("columnNames");
    WriteStringArrayJson(W, t->ColumnNames());
    // The table object is still open here, so this "autoFilter" member belongs to the table and
    // does not clash with the sheet's member of the same name.
    WriteAutoFilterJson(W, t->Filter());
    W.EndObject();
  }
  W.EndArray();
}

// Builds each table from its object, with a default for every missing member, and reads its filter
// last. Tables are added to the list in array order.
void ReadTablesJson(const TJson* ASheetObject, TSheetTableList& ATables) {
  const TJson* list = AsJsonArray(Member(ASheetObject, "tables"));
  if (!list) return;
  std::size_t position = 0;
  for (const TJson& e : *list) {
    // Counting before the object test ties fallback names to the array position: a nameless third
    // element becomes "Table3" even when the second was skipped.
    ++position;
    const TJson* o = AsJsonObject(&e);
    if (!o) continue;
    const std::u16string name = GetStr(o, "name", Numbered(u"Table", position));
    auto table = std::make_unique<TSheetTable>(name, ReadRangeJson(AsJsonObject(Member(o, "ref"))).Normalize());
    // A missing display name falls back to the name just read, which may itself be the numbered
    // fallback.
    table->SetDisplayName(GetStr(o, "displayName", name));
    table->SetHasHeaderRow(GetBool(o, "hasHeaderRow", true));
    table->SetHasTotalsRow(GetBool(o, "hasTotalsRow", false));
    // The flags are set before the filter is looked at, because the IsEnabled test below has to
    // see the table in its final form.
    table->SetShowAutoFilter(GetBool(o, "showAutoFilter", true));
    table->SetShowRowStripes(GetBool(o, "showRowStripes", true));
    table->SetShowColumnStripes(GetBool(o, "showColumnStripes", false));
    table->SetStyleName(GetStr(o, "styleName", u""));
    table->SetColumnNames(ReadStringArrayJson(Member(o, "columnNames")));
    // The table's own filter stays over the table, whatever range the file gives it.
    if (table->Filter().IsEnabled() && Member(o, "autoFilter")) {
      // This replaces the whole filter state, including the range and the active flag, so both are
      // put right straight after it.
      ReadAutoFilterJson(o, table->Filter());
      // An active filter is moved onto the table's own filter range. If the file said "active":
      // false, the read has just switched off a filter that was enabled before it, and the else
      // branch enables it again over that range.
      if (table->Filter().IsEnabled()) table->Filter().Follow(table->FilterRange());
      else table->Filter().Enable(table->FilterRange());
    }
    ATables.Add(std::move(table));
  }
}

// ---- pivot tables and slicers ----

void WritePivotFieldJson(TJsonWriter& W, const TPivotFieldRef& F) {
  W.BeginObject();
  W.MemberInt("field", F.CacheFieldIndex);
  // Role, aggregate and display mode are stored as enumerator numbers. Those values are therefore
  // part of the file format, and renumbering an enumerator would change the meaning of files
  // already saved.
  W.MemberInt("role", F.Role);
  W.MemberInt("agg", F.Agg);
  W.MemberInt("showAs", F.ShowAs);
  W.MemberStr("customName", F.CustomName);
  if (!F.NumberFormat.empty()) W.MemberStr("numberFormat", F.NumberFormat);
  W.EndObject();
}

// Where the last refresh wrote, so that the next refresh after a load knows its own cells.
// Both members are optional: files written before they existed leave the output unrecorded.
void WritePivotOutputJson(TJsonWriter& W, const TPivotTable& P) {
  // A start column below 1 means that no range is recorded, so the body needs both the flag and a
  // real range before it is written.
  if (P.HasLastOutput() && P.LastBody().StartCol >= 1) {
    W.Key("lastBody");
    WriteRangeJson(W, P.LastBody());
  }
  // The filter area is judged by its own range alone, so either member can appear without the
  // other.
  if (P.LastFilterArea().StartCol >= 1) {
    W.Key("lastFilterArea");
    WriteRangeJson(W, P.LastFilterArea());
  }
}

// A range inside the sheet, else all zero (not recorded).
TCellRange ReadOutputRangeJson(const TJson* AValue) {
  if (!AsJsonObject(AValue)) return {};
  // Normalizing must come before the bounds test. The test checks only the start against 1 and
  // only the end against the sheet's limits, which is enough only when start and end are in order.
  // A range that starts in column 0 comes back as all zero.
  const TCellRange r = ReadRangeJson(AValue).Normalize();
  const bool inside = r.StartCol >= 1 && r.StartRow >= 1 && r.EndCol <= MaxColumns && r.EndRow <= MaxRows;
  return inside ? r : TCellRange{};
}

// Writes each attribute as a two-string array, not as a member of an object, which preserves the
// order and any repeated name. An empty list leaves the key out altogether.
void WriteKeptAttributesJson(TJsonWriter& W, std::string_view AKey, const TPivotKeptAttributes& AAttributes) {
  if (AAttributes.empty()) return;
  W.Key(AKey);
  W.BeginArray();
  for (const auto& [name, value] : AAttributes) {
    W.BeginArray();
    W.Str(Utf8ToUtf16(name));
    W.Str(Utf8ToUtf16(value));
    W.EndArray();
  }
  W.EndArray();
}

// Accepts only pairs of exactly two strings with a non-empty name and skips anything else. The
// strings are taken as UTF-8 without conversion, the form these attributes are held in.
TPivotKeptAttributes ReadKeptAttributesJson(const TJson* AObject, std::string_view AKey) {
  TPivotKeptAttributes out;
  const TJson* list = AsJsonArray(Member(AObject, AKey));
  if (!list) return out;
  for (const TJson& pair : *list)
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string() &&
        !pair[0].get_ref<const std::string&>().empty())
      out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  return out;
}

// What a file said of the table that no other member holds: written back to XLSX as read.
void WritePivotKeptJson(TJsonWriter& W, const TPivotKeptDefinition& AKept) {
  if (AKept.empty()) return;
  W.Key("kept");
  W.BeginObject();
  WriteKeptAttributesJson(W, "table", AKept.Table);
  // The form is written whenever the kept definition has any content, even if the attribute lists
  // around it are empty and leave out their keys.
  W.MemberInt("form", AKept.Form);
  WriteKeptAttributesJson(W, "style", AKept.Style);
  if (!AKept.Fields.empty()) {
    W.Key("fields");
    W.BeginArray();
    for (const auto& [index, attributes] : AKept.Fields) {
      W.BeginObject();
      W.MemberInt("field", index);
      WriteKeptAttributesJson(W, "attributes", attributes);
      W.EndObject();
    }
    W.EndArray();
  }
  W.EndObject();
}

// Rebuilds the kept definition from the table's object. A missing "kept" member gives an empty
// definition, which the writer will leave out again.
TPivotKeptDefinition ReadPivotKeptJson(const TJson* AObject) {
  TPivotKeptDefinition kept;
  const TJson* o = AsJsonObject(Member(AObject, "kept"));
  if (!o) return kept;
  kept.Table = ReadKeptAttributesJson(o, "table");
  kept.Form = GetEnum(o, "form", plfCompact, plfTabular);
  kept.Style = ReadKeptAttributesJson(o, "style");
  if (const TJson* fields = AsJsonArray(Member(o, "fields")))
    for (const TJson& f : *fields) {
      // The -1 stands for a missing index or an element that is not an object, and the test below
      // then drops the entry.
      const int32_t index = f.is_object() ? GetInt(&f, "field", -1) : -1;
      TPivotKeptAttributes attributes = ReadKeptAttributesJson(&f, "attributes");
      // Fields is keyed by index, so when an index appears twice the later entry replaces the
      // earlier one. A field without usable attributes is not stored at all.
      if (index >= 0 && !attributes.empty()) kept.Fields[index] = std::move(attributes);
    }
  return kept;
}

void WritePivotTablesJson(TJsonWriter& W, const TSheetPivotTableList& ATables) {
  if (ATables.Count() == 0) return;
  W.Key("pivotTables");
  W.BeginArray();
  for (int32_t i = 0; i < ATables.Count(); ++i) {
    const TPivotTable& p = *ATables.GetItem(i);
    W.BeginObject();
    W.MemberStr("name", p.Name());
    W.MemberInt("cacheId", p.CacheId());
    // The destination is stored as A1 text, unlike the output ranges further down, which use the
    // range object form.
    W.MemberStr("dest", p.Dest().ToA1());
    W.MemberBool("rowGrandTotals", p.RowGrandTotals());
    W.MemberBool("colGrandTotals", p.ColGrandTotals());
    W.MemberInt("layoutForm", p.LayoutForm());
    W.MemberStr("styleName", p.StyleName());
    W.MemberInt("headerRowCount", p.HeaderRowCount());
    W.Key("fields");
    W.BeginArray();
    for (const TPivotFieldRef& f : p.Fields()) WritePivotFieldJson(W, f);
    W.EndArray();
    WritePivotOutputJson(W, p);
    // This "kept" member is an object, while the one in a filter column is an array. The two have
    // separate readers and cannot be exchanged.
    WritePivotKeptJson(W, p.Kept());
    W.EndObject();
  }
  W.EndArray();
}

// Missing members give field 0, an unused role and a sum. The enumerators passed to GetEnum mark
// the span it accepts, so a new one added after pfrValue, paVarp or psaRank has to be carried into
// these calls.
TPivotFieldRef ReadPivotFieldJson(const TJson* O) {
  TPivotFieldRef f = TPivotFieldRef::Create(GetInt(O, "field", 0), GetEnum(O, "role", pfrUnused, pfrValue),
                                            GetEnum(O, "agg", paSum, paVarp));
  f.ShowAs = GetEnum(O, "showAs", psaNormal, psaRank);
  f.CustomName = GetStr(O, "customName", u"");
  f.NumberFormat = GetStr(O, "numberFormat", u"");
  return f;
}

// Restores the definition of each pivot table and where its output stood. It writes no cells
// itself.
void ReadPivotTablesJson(const TJson* ASheetObject, TSheetPivotTableList& ATables) {
  const TJson* list = AsJsonArray(Member(ASheetObject, "pivotTables"));
  if (!list) return;
  std::size_t position = 0;
  for (const TJson& e : *list) {
    ++position;
    const TJson* o = AsJsonObject(&e);
    if (!o) continue;
    // A table without these members is named by its array position, such as "Pivot2", and gets
    // cache 1 and destination A1.
    auto p = std::make_unique<TPivotTable>(GetStr(o, "name", Numbered(u"Pivot", position)), GetInt(o, "cacheId", 1),
                                           TCellAddress::FromA1(GetStr(o, "dest", u"A1")));
    p->SetRowGrandTotals(GetBool(o, "rowGrandTotals", true));
    p->SetColGrandTotals(GetBool(o, "colGrandTotals", true));
    p->SetLayoutForm(GetEnum(o, "layoutForm", plfCompact, plfTabular));
    p->SetStyleName(GetStr(o, "styleName", u"PivotStyleMedium2"));
    p->SetHeaderRowCount(GetInt(o, "headerRowCount", 1));
    // Fields are added in array order, and an element that is not an object is skipped without
    // leaving a gap.
    if (const TJson* fields = AsJsonArray(Member(o, "fields")))
      for (const TJson& f : *fields)
        if (f.is_object()) p->AddField(ReadPivotFieldJson(&f));
    // A body that is missing or outside the sheet is reported as unknown instead of being stored
    // as a zero range, so the table does not claim to know which cells it wrote. The filter area
    // has no such state, and its zero range means not recorded.
    if (const TCellRange body = ReadOutputRangeJson(Member(o, "lastBody")); body.StartCol >= 1) p->SetLastBody(body);
    else p->SetLastOutputUnknown();
    p->SetLastFilterArea(ReadOutputRangeJson(Member(o, "lastFilterArea")));
    p->SetKept(ReadPivotKeptJson(o));
    ATables.Add(std::move(p));
  }
}

// Slicers and timelines share this one list and are told apart by "kind". The timeline level is
// written for both.
void WriteSlicersJson(TJsonWriter& W, const TSheetSlicerList& ASlicers) {
  if (ASlicers.Count() == 0) return;
  W.Key("slicers");
  W.BeginArray();
  for (int32_t i = 0; i < ASlicers.Count(); ++i) {
    const TSheetSlicer& s = *ASlicers.GetItem(i);
    W.BeginObject();
    W.MemberStr("name", s.Name());
    W.MemberInt("kind", s.Kind());
    W.MemberInt("cacheId", s.CacheId());
    W.MemberInt("fieldIndex", s.FieldIndex());
    W.MemberStr("anchor", s.Anchor().ToA1());
    W.MemberInt("widthCols", s.WidthCols());
    W.MemberInt("heightRows", s.HeightRows());
    W.MemberInt("timelineLevel", s.TimelineLevel());
    W.Key("selected");
    WriteStringArrayJson(W, s.Selected());
    W.Key("pivotNames");
    WriteStringArrayJson(W, s.PivotNames());
    W.EndObject();
  }
  W.EndArray();
}

// Restores the slicers in array order, with a default size of 3 columns by 8 rows and the anchor
// at A1.
void ReadSlicersJson(const TJson* ASheetObject, TSheetSlicerList& ASlicers) {
  const TJson* list = AsJsonArray(Member(ASheetObject, "slicers"));
  if (!list) return;
  for (const TJson& e : *list) {
    const TJson* o = AsJsonObject(&e);
    if (!o) continue;
    auto s = std::make_unique<TSheetSlicer>(GetStr(o, "name", u"Slicer"), GetEnum(o, "kind", skSlicer, skTimeline),
                                            GetInt(o, "cacheId", 1), GetInt(o, "fieldIndex", 0),
                                            TCellAddress::FromA1(GetStr(o, "anchor", u"A1")));
    s->SetWidthCols(GetInt(o, "widthCols", 3));
    s->SetHeightRows(GetInt(o, "heightRows", 8));
    s->SetTimelineLevel(GetEnum(o, "timelineLevel", stlMonths, stlDays));
    // The setter is called only when the member is an array. A missing list leaves the slicer as
    // constructed, while an empty array is passed on as an empty selection.
    if (const TJson* selected = AsJsonArray(Member(o, "selected"))) s->SetSelected(ReadStringArrayJson(selected));
    if (const TJson* names = AsJsonArray(Member(o, "pivotNames"))) s->SetPivotNames(ReadStringArrayJson(names));
    ASlicers.Add(std::move(s));
  }
}

// ---- validations and conditional formats ----

void WriteValidationsJson(TJsonWriter& W, const TDataValidationList& AList) {
  if (AList.Count() == 0) return;
  W.Key("validations");
  W.BeginArray();
  for (int32_t i = 0; i < AList.Count(); ++i) {
    const TDataValidationRule r = AList.GetRule(i);
    W.BeginObject();
    W.MemberStr("name", r.Name);
    W.Key("ranges");
    WriteRangeListJson(W, r.Ranges);
    W.MemberStr("promptTitle", r.PromptTitle);
    W.MemberStr("prompt", r.Prompt);
    W.MemberBool("showInputMessage", r.ShowInputMessage);
    W.MemberInt("type", r.ValidationType);
    W.MemberInt("operator", r.Operator_);
    W.MemberStr("formula1", r.Formula1);
    W.MemberStr("formula2", r.Formula2);
    W.MemberBool("allowBlank", r.AllowBlank);
    W.MemberBool("showErrorMessage", r.ShowErrorMessage);
    W.MemberStr("errorTitle", r.ErrorTitle);
    W.MemberStr("error", r.Error);
    W.MemberInt("errorStyle", r.ErrorStyle);
    // Left out when false, which is also what the reader assumes when the member is missing.
    if (r.HideDropDown) W.MemberBool("hideDropDown", true);
    W.EndObject();
  }
  W.EndArray();
}

void ReadValidationsJson(const TJson* ASheetObject, TDataValidationList& AList) {
  const TJson* list = AsJsonArray(Member(ASheetObject, "validations"));
  if (!list) return;
  for (const TJson& e : *list) {
    TDataValidationRule r;  // an element that is not an object adds this all-empty rule
    if (const TJson* o = AsJsonObject(&e)) {
      r.Name = GetStr(o, "name", u"");
      r.Ranges = ReadRangeListJson(Member(o, "ranges"));
      r.PromptTitle = GetStr(o, "promptTitle", u"");
      r.Prompt = GetStr(o, "prompt", u"");
      r.ShowInputMessage = GetBool(o, "showInputMessage", false);
      r.ValidationType = GetEnum(o, "type", dvtNone, dvtTime);
      r.Operator_ = GetEnum(o, "operator", dvoBetween, dvoLessEqual);
      r.Formula1 = GetStr(o, "formula1", u"");
      r.Formula2 = GetStr(o, "formula2", u"");
      // Blank is allowed by default, whereas the input and error messages default to off.
      r.AllowBlank = GetBool(o, "allowBlank", true);
      r.ShowErrorMessage = GetBool(o, "showErrorMessage", false);
      r.ErrorTitle = GetStr(o, "errorTitle", u"");
      r.Error = GetStr(o, "error", u"");
      r.ErrorStyle = GetEnum(o, "errorStyle", dvesStop, dvesInformation);
      r.HideDropDown = GetBool(o, "hideDropDown", false);
    }
    // The rule is added outside the object test, so the array gives one rule per element and later
    // rules keep their positions.
    AList.AddRule(r);
  }
}

// Writes the rules in list order, and the reader adds them back in the same order.
void WriteConditionalFormatsJson(TJsonWriter& W, const TConditionalFormatList& AList) {
  if (AList.Count() == 0) return;
  W.Key("conditionalFormats");
  W.BeginArray();
  for (int32_t i = 0; i < AList.Count(); ++i) {
    const TConditionalFormatRule r = AList.GetRule(i);
    W.BeginObject();
    W.Key("ranges");
    WriteRangeListJson(W, r.Ranges);
    W.MemberInt("operator", r.Operator_);
    W.MemberStr("formula1", r.Formula1);
    W.MemberStr("formula2", r.Formula2);
    W.MemberBool("stopIfTrue", r.StopIfTrue);
    W.MemberBool("hasFill", r.HasFill);
    // The flag is always written but the fill only when it is set. The reader follows the flag in
    // the same way and does not look for a fill without it.
    if (r.HasFill) {
      W.Key("fill");
      WriteFillJson(W, r.Fill);
    }
    W.MemberBool("hasFontColor", r.HasFontColor);
    if (r.HasFontColor) {
      W.Key("fontColor");
      WriteColorJson(W, r.FontColor);
    }
    // Two flags give three outcomes: hasBold false leaves the weight alone, while hasBold true
    // sets it to whatever bold says, so hasBold true with bold false means explicitly not bold.
    // Italic works the same way.
    W.MemberBool("hasBold", r.HasBold);
    W.MemberBool("bold", r.Bold);
    W.MemberBool("hasItalic", r.HasItalic);
    W.MemberBool("italic", r.Italic);
    // The type decides for all three members: with an empty type, the attributes and content are
    // not written even if they hold text.
    if (!r.OtherType.empty()) {
      W.MemberStr("otherType", r.OtherType);
      W.MemberStr("otherAttributes", r.OtherAttributes);
      W.MemberStr("otherContent", r.OtherContent);
    }
    W.EndObject();
  }
  W.EndArray();
}

void ReadConditionalFormatsJson(const TJson* ASheetObject, TConditionalFormatList& AList) {
  const TJson* list = AsJsonArray(Member(ASheetObject, "conditionalFormats"));
  if (!list) return;
  for (const TJson& e : *list) {
    // A fill or font colour whose flag is false keeps the model's unused default.
    TConditionalFormatRule r;
    if (const TJson* o = AsJsonObject(&e)) {
      r.Ranges = ReadRangeListJson(Member(o, "ranges"));
      r.Operator_ = GetEnum(o, "operator", cfoCellValue, cfoEndsWith);
      r.Formula1 = GetStr(o, "formula1", u"");
      r.Formula2 = GetStr(o, "formula2", u"");
      r.StopIfTrue = GetBool(o, "stopIfTrue", false);
      r.HasFill = GetBool(o, "hasFill", false);
      // The flag has to be read before this line, since it decides whether the stored fill is
      // used. The font colour below depends on its own flag in the same way.
      if (r.HasFill) r.Fill = ReadFillJson(AsJsonObject(Member(o, "fill")));
      r.HasFontColor = GetBool(o, "hasFontColor", false);
      if (r.HasFontColor) r.FontColor = ReadColorJson(AsJsonObject(Member(o, "fontColor")));
      r.HasBold = GetBool(o, "hasBold", false);
      r.Bold = GetBool(o, "bold", false);
      r.HasItalic = GetBool(o, "hasItalic", false);
      r.Italic = GetBool(o, "italic", false);
      r.OtherType = GetStr(o, "otherType", u"");
      r.OtherAttributes = GetStr(o, "otherAttributes", u"");
      r.OtherContent = GetStr(o, "otherContent", u"");
    }
    AList.AddRule(r);
  }
}

// Names local to the sheet and the options of its protection; both members are left out when
// empty, so files without them read as before.
void WriteSheetNamesAndProtectionJson(TJsonWriter& W, const TWorksheet& ASheet) {
  if (!ASheet.LocalNames().empty()) {
    W.Key("localNames");
    W.BeginArray();
    // The map key is not written, because the reader derives it again from the name.
    for (const auto& [key, name] : ASheet.LocalNames()) {
      W.BeginObject();
      W.MemberStr("name", name.Name);
      W.MemberStr("formula", name.Formula);
      W.MemberBool("hidden", name.Hidden);
      W.EndObject();
    }
    W.EndArray();
  }
  WriteProtectionOptionsJson(W, ASheet.ProtectionOptions());
}

// Loads the sheet's own names into its map and then sets the protection options, which are
// independent of the names.
void ReadSheetNamesAndProtectionJson(const TJson* ASheetObject, TWorksheet& ASheet) {
  if (const TJson* names = AsJsonArray(Member(ASheetObject, "localNames"))) {
    for (const TJson& e : *names) {
      const TJson* o = AsJsonObject(&e);
      if (!o) continue;
      std::u16string name = GetStr(o, "name", u""), formula = GetStr(o, "formula", u"");
      // The key comes from the workbook's own normalization, so names that normalize to the same
      // text count as one name. It is computed here, before the name is moved into the map.
      std::u16string key = TWorkbook::NormalizeName(name);
      if (key.empty() || formula.empty()) continue;
      // Formulas are kept with a leading equals sign, so "A1+1" becomes "=A1+1" and "=A1+1" stays
      // as it is. Calling front() needs a non-empty string, which the test above guarantees.
      if (formula.front() != u'=') formula.insert(formula.begin(), u'=');
      // If two entries give the same key, the later one replaces the earlier.
      ASheet.LocalNames().insert_or_assign(
          std::move(key), TLocalDefinedName{std::move(name), std::move(formula), GetBool(o, "hidden", false)});
    }
  }
  // This runs even when the file has no options, so the sheet then receives an empty list instead
  // of keeping earlier ones.
  ASheet.SetProtectionOptions(ReadProtectionOptionsJson(ASheetObject));
}

}  // namespace

// Stands outside the unnamed namespace, so code beyond this file can use it too. Options are
// written as name and value pairs, which keeps their order.
void WriteProtectionOptionsJson(TJsonWriter& W, const TProtectionOptions& AOptions) {
  if (AOptions.empty()) return;
  W.Key("protectionOptions");
  W.BeginArray();
  for (const auto& [name, value] : AOptions) {
    W.BeginArray();
    W.Str(name);
    W.Str(value);
    W.EndArray();
  }
  W.EndArray();
}

// Keeps only two-string pairs and returns an empty list when the member is missing. Unlike the
// kept pivot attributes, a pair with an empty name is accepted.
TProtectionOptions ReadProtectionOptionsJson(const TJson* AObject) {
  TProtectionOptions options;
  if (const TJson* list = AsJsonArray(Member(AObject, "protectionOptions")))
    for (const TJson& e : *list)
      if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string())
        options.emplace_back(JsonStringToText(e[0]), JsonStringToText(e[1]));
  return options;
}

// Adds the parts as members of the sheet object, which the caller must have opened and must close.
// The order here only fixes the order in the file, since the reader finds each member by name.
void WriteSheetPartsJson(TJsonWriter& W, const TWorksheet& ASheet) {
  WriteHyperlinksJson(W, ASheet);
  WriteCommentsJson(W, ASheet.Comments());
  WriteAutoFilterJson(W, ASheet.AutoFilter());
  WriteTablesJson(W, ASheet.Tables());
  WritePivotTablesJson(W, ASheet.PivotTables());
  WriteSlicersJson(W, ASheet.Slicers());
  WriteValidationsJson(W, ASheet.Validations());
  WriteConditionalFormatsJson(W, ASheet.ConditionalFormats());
  WritePageSetupJson(W, ASheet.PageSetup());
  WriteSheetNamesAndProtectionJson(W, ASheet);
}

// Fills the sheet from its object, and a null object leaves it untouched. The order matters here,
// because the step after the tables works on what was read before it.
void ReadSheetPartsJson(const TJson* ASheetObject, TWorksheet& ASheet) {
  if (!ASheetObject) return;
  ReadHyperlinksJson(ASheetObject, ASheet);
  ReadCommentsJson(ASheetObject, ASheet.Comments());
  ReadAutoFilterJson(ASheetObject, ASheet.AutoFilter());
  ReadTablesJson(ASheetObject, ASheet.Tables());
  // This needs both the sheet's filter and the tables in place, so it must stay after the two
  // reads above.
  ASheet.HandSheetFilterToTable();
  ReadPivotTablesJson(ASheetObject, ASheet.PivotTables());
  ReadSlicersJson(ASheetObject, ASheet.Slicers());
  ReadValidationsJson(ASheetObject, ASheet.Validations());
  ReadConditionalFormatsJson(ASheetObject, ASheet.ConditionalFormats());
  ReadPageSetupJson(ASheetObject, ASheet.PageSetup());
  ReadSheetNamesAndProtectionJson(ASheetObject, ASheet);
}

// ---- workbook level ----

void WritePivotCachesJson(TJsonWriter& W, const TPivotCacheList& ACaches) {
  if (ACaches.Count() == 0) return;
  W.Key("pivotCaches");
  W.BeginArray();
  for (int32_t i = 0; i < ACaches.Count(); ++i) {
    const TPivotCache& c = *ACaches.GetItem(i);
    W.BeginObject();
    // Pivot tables and slicers name their cache by a stored number, so the id is written
    // explicitly and does not depend on the position in the list.
    W.MemberInt("id", c.Id());
    W.MemberInt("sourceKind", c.SourceKind());
    W.MemberStr("sourceSheet", c.SourceSheet());
    W.Key("sourceRange");
    WriteRangeJson(W, c.SourceRange());
    W.MemberStr("connectionId", c.ConnectionId());
    W.Key("fieldNames");
    WriteStringArrayJson(W, c.FieldNames());
    W.Key("multiRanges");
    WriteStringArrayJson(W, c.MultiRanges());
    W.EndObject();
  }
  W.EndArray();
}

void ReadPivotCachesJson(const TJson* ARootObject, TPivotCacheList& ACaches) {
  const TJson* list = AsJsonArray(Member(ARootObject, "pivotCaches"));
  if (!list) return;
  // The list is emptied only once a pivotCaches array has been found. A file without the member
  // leaves the existing caches alone, while an empty array removes them all.
  ACaches.Clear();
  int32_t position = 0;
  for (const TJson& e : *list) {
    ++position;
    const TJson* o = AsJsonObject(&e);
    if (!o) continue;
    // A cache without an id takes its one-based array position, so the first gets 1, the same
    // number a pivot table or slicer assumes when its "cacheId" is missing.
    auto c = std::make_unique<TPivotCache>(GetInt(o, "id", position));
    c->SetSourceKind(GetEnum(o, "sourceKind", pcsWorksheet, pcsExternal));
    c->SetSourceSheet(GetStr(o, "sourceSheet", u""));
    c->SetSourceRange(ReadRangeJson(AsJsonObject(Member(o, "sourceRange"))));
    c->SetConnectionId(GetStr(o, "connectionId", u""));
    c->SetFieldNames(ReadStringArrayJson(Member(o, "fieldNames")));
    c->SetMultiRanges(ReadStringArrayJson(Member(o, "multiRanges")));
    ACaches.Add(std::move(c));
  }
}

// Writes the connections in list order, with all their members as text.
void WriteConnectionsJson(TJsonWriter& W, const TOlapConnectionList& AConnections) {
  if (AConnections.Count() == 0) return;
  W.Key("connections");
  W.BeginArray();
  for (int32_t i = 0; i < AConnections.Count(); ++i) {
    const TOlapConnection& c = *AConnections.GetItem(i);
    W.BeginObject();
    W.MemberStr("id", c.Id());
    W.MemberStr("provider", c.Provider());
    W.MemberStr("connectionString", c.ConnectionString());
    W.MemberStr("catalog", c.Catalog());
    W.MemberStr("cube", c.Cube());
    W.EndObject();
  }
  W.EndArray();
}

void ReadConnectionsJson(const TJson* ARootObject, TOlapConnectionList& AConnections) {
  const TJson* list = AsJsonArray(Member(ARootObject, "connections"));
  if (!list) return;
  // As with the caches, the old connections are dropped only when the file brings its own array.
  AConnections.Clear();
  std::size_t position = 0;
  for (const TJson& e : *list) {
    ++position;
    const TJson* o = AsJsonObject(&e);
    if (!o) continue;
    // The position counts skipped elements as well, so a second element without an id becomes
    // "Conn2" whether or not the first was usable.
    auto c = std::make_unique<TOlapConnection>(GetStr(o, "id", Numbered(u"Conn", position)));
    c->SetProvider(GetStr(o, "provider", u"mock"));
    c->SetConnectionString(GetStr(o, "connectionString", u""));
    c->SetCatalog(GetStr(o, "catalog", u""));
    c->SetCube(GetStr(o, "cube", u""));
    AConnections.Add(std::move(c));
  }
}

}  // namespace Quadrivon
