/*
 * Saves a workbook as an XLSX package. SaveToStream first checks the names, then prepares the
 * model and fills one TSaveState with the string indexes, part numbers, differential formats and
 * pivot plan. WritePackage then streams the parts into the ZIP from that state. The content types
 * go out first and name parts that are written much later, so whatever decides whether a part
 * exists must be settled before the archive is begun. Preparation also changes the workbook
 * itself: cell formats are folded into the style sheet, print names are rebuilt and ill-formed
 * kept XML is dropped. Sizes are checked against the reader's limits before, during and after
 * writing.
 */
#include "Quadrivon.IO.Xlsx.Writer.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Comments.hpp"
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"
#include "Quadrivon.IO.Xlsx.Drawings.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xlsx.Pivots.hpp"
#include "Quadrivon.IO.Xlsx.SharedStringsWriter.hpp"
#include "Quadrivon.IO.Xlsx.StylesWriter.hpp"
#include "Quadrivon.IO.Xlsx.WorksheetWriter.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Pivot.Styles.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// Fast: the values workload saves in a fraction of the time a higher level takes, for a file
// about a fifth larger.
constexpr int DeflateLevel = 1;

// ---- per-call state ----

struct TSaveState {
  // Made by CollectSharedStrings, once the number of text cells is known, and written out by
  // WritePackage. The indexes in TextIndexes refer to this builder, so the two belong together.
  std::unique_ptr<TXlsxSharedStringsBuilder> Strings;
  // One index per text cell, found by position and not by address. Steps that run between
  // CollectSharedStrings and WritePackage may change formats, but must not add, remove or reorder
  // text cells, or later cells of the sheet would show the wrong strings.
  std::vector<TSheetTextIndexes> TextIndexes;  // per sheet
  // Decides three things together: the content type, the workbook relationship and the part
  // itself. Setting it for one and not the others would leave a relationship pointing at nothing,
  // or a part that is not declared.
  bool HasSharedStrings = false;
  bool HasDynamicArrays = false;  // the package needs its metadata part
  // The sum of the table counts over the sheets. ContentTypesXml declares table1 up to this number
  // before a table part has been written, while WritePackage numbers the tables again with its own
  // counter, so both must count the same tables.
  int32_t TableTotal = 0;
  // Shared by conditional formats and colour filters of the whole workbook. An index into it is a
  // position in the styles part, so it must be filled before the styles are written and must not
  // be reordered afterwards.
  TXlsxDxfTable Dxfs;
  std::vector<TSheetDxfIds> DxfIds;     // per sheet
  std::vector<std::unordered_map<std::string, int32_t>> FilterDxfIds;  // per sheet
  std::vector<int32_t> CommentParts;    // per sheet: its comments part number, 0 without comments
  // The first block of note shape ids for the sheet, chosen by PrepareSheetExtras so that it
  // collides neither with another sheet's notes nor with the blocks of kept drawings.
  std::vector<int32_t> VmlFirstBlocks;  // per sheet
  // Per sheet: its kept legacy drawing, ready to take the notes' shapes, and the part it is
  // written to; empty where none is kept or it cannot be merged (it is then written as kept).
  std::vector<TXlsxKeptVml> KeptVml;
  // The path decides whether WritePackage merges: when it is empty, the entry of KeptVml at the
  // same index is empty too and is not used.
  std::vector<std::string> KeptVmlPaths;
  TXlsxPivotPartPlan Pivots;
  TKeptParts BookKept;  // the workbook's kept parts as this save writes them
  bool MacroEnabled = false;
  TRangeNames RangeNames;                         // the workbook's names of blocks of cells
  // Maps the packed address of a pivot output cell to the style it is written with. It has one
  // entry per sheet even when the workbook has no pivots, because WritePackage indexes it by
  // sheet.
  std::vector<TSheetCellStyles> PivotCellStyles;  // per sheet
};

// Changes only the letters A to Z. The bytes of multi-byte UTF-8 characters are above that range,
// so non-ASCII paths pass through unharmed and still compare equal.
std::string LowerAscii(std::string AText) {
  for (char& c : AText)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return AText;
}

// The kept part a sheet's kept relationship with id AId reaches; null when none.
const TKeptPart* KeptPartOf(const TKeptParts& AKept, std::u16string_view AId) {
  // Without this test, a sheet that names no legacy drawing could match a kept relationship whose
  // id is empty.
  if (AId.empty()) return nullptr;
  for (const TKeptRelationship& rel : AKept.Relationships) {
    // An external relationship leads out of the package, so no kept part can answer to it even
    // when the id matches.
    if (rel.Id != AId || rel.External) continue;
    // A relative target depends on the folder of its owner, and the file name used here does not
    // matter: "../drawings/vmlDrawing1.vml" means "xl/drawings/vmlDrawing1.vml". Both sides of the
    // comparison are lowercased, because a target and its part may be spelled with different case.
    const std::string path = LowerAscii(ResolveXlsxPartPath("xl/worksheets/sheet.xml", rel.Target));
    for (const TKeptPart& part : AKept.Parts)
      if (LowerAscii(Utf16ToUtf8(part.Path)) == path) return &part;
  }
  return nullptr;
}

// Numbers the comments parts and their shape-id blocks, and collects the differential formats
// of every sheet's conditional formats, which the styles part lists before any sheet is written.
// The notes' blocks are none that a kept legacy drawing of any sheet uses: the shapes kept there
// (buttons, controls the sheets name by shape id) keep their ids.
void PrepareSheetExtras(const TWorkbook& ABook, TSaveState& AState) {
  // The blocks used by kept drawings of the whole workbook. They are gathered in a pass of their
  // own, since a drawing on the last sheet may hold a block that the notes of the first sheet
  // would otherwise be given.
  std::set<int32_t> taken;
  for (const auto& sheet : ABook.Sheets()) {
    const TKeptParts& kept = sheet->KeptParts();
    TXlsxKeptVml vml;
    std::string path;
    for (std::u16string_view id :
         {std::u16string_view(kept.LegacyDrawingId), std::u16string_view(kept.LegacyDrawingHFId)})
      if (const TKeptPart* part = KeptPartOf(kept, id)) {
        // A view into the kept part's bytes, not a copy; it serves only within this step, while
        // the kept parts stay as they are.
        const std::span<const uint8_t> bytes(part->Bytes.data(), part->Bytes.size());
        // The notes' shapes of a drawing that takes the notes anew free their ids.
        if (id == kept.LegacyDrawingId) vml = ReadKeptVml(bytes);
        // Two kinds of drawing are written as they stand, so the blocks found in their bytes are
        // reserved: the header and footer drawing, and a legacy drawing that ReadKeptVml could not
        // take. The id is tested as well because vml may still be filled from the first round of
        // the loop when the header and footer drawing comes up.
        if (vml.empty() || id != kept.LegacyDrawingId) {
          AddVmlShapeBlocks(bytes, taken);
        } else {
          // For a drawing that can take the notes anew, the blocks listed in the parsed result are
          // reserved instead of those found in the raw bytes. This leaves the ids of its old note
          // shapes free for the numbering below.
          taken.insert(vml.Blocks.begin(), vml.Blocks.end());
          // A drawing without notes, on a sheet without notes, is written as it was.
          if (vml.HadNotes || sheet->Comments().Count() > 0) path = Utf16ToUtf8(part->Path);
        }
      }
    // An empty path means that nothing is merged for this sheet, so the parsed drawing is dropped
    // as well. An entry is pushed either way, which keeps both lists indexed by sheet.
    if (path.empty()) vml = TXlsxKeptVml();
    AState.KeptVml.push_back(std::move(vml));
    AState.KeptVmlPaths.push_back(std::move(path));
  }
  // Both counters run over the whole workbook and not per sheet. Part numbers begin at 1 because 0
  // marks a sheet without comments.
  int32_t commentParts = 0, block = 1;
  // Must come after RebuildPrintNames has settled the workbook's names, and before the loop, where
  // HasDynamicArrayFormulas reads it. The same names are passed to WriteWorksheetXml, so that the
  // question whether the metadata part is needed and the writing of the formulas rest on the same
  // facts.
  AState.RangeNames = WorkbookRangeNames(ABook);
  for (const auto& sheet : ABook.Sheets()) {
    AState.DxfIds.push_back(RegisterSheetDxfs(sheet->ConditionalFormats(), AState.Dxfs));
    std::unordered_map<std::string, int32_t>& filterDxfs = AState.FilterDxfIds.emplace_back();
    // Takes in the colour criteria of the filters that the sheet hands out. The XML text is the
    // key, so a format that several columns of one sheet share is added once, and the sheet writer
    // can later find its index from the text it holds.
    sheet->ForEachFilter([&](const TSheetAutoFilter& AFilter) {
      bool active = false;
      TCellRange range;
      std::vector<TAutoFilterColumn> columns;
      AFilter.CopyState(active, range, columns);
      for (const TAutoFilterColumn& c : columns)
        if (!c.Kept.DxfXml.empty() && !filterDxfs.contains(c.Kept.DxfXml))
          filterDxfs.emplace(c.Kept.DxfXml, AState.Dxfs.AddXml(c.Kept.DxfXml));
    });
    const bool comments = sheet->Comments().Count() > 0;
    // Sheets without comments use up no number: for three sheets of which the second has none, the
    // list reads 1, 0, 2.
    AState.CommentParts.push_back(comments ? ++commentParts : 0);
    const int32_t blocks = CommentShapeBlocks(sheet->Comments());
    // Looks for a run of consecutive blocks that are free. On a taken one the search jumps just
    // past it and begins again, where b = -1 becomes 0 at the loop's increment. With two blocks
    // needed, block 1 and block 2 taken: b = 0 passes, b = 1 meets block 2, block becomes 3, and 3
    // and 4 are tried from the start. If they are free the sheet gets 3 and the next sheet begins
    // its search at 5.
    for (int32_t b = 0; b < blocks; ++b)
      if (taken.count(block + b)) {
        block += b + 1;
        b = -1;
      }
    AState.VmlFirstBlocks.push_back(block);
    block += blocks;
    // One sheet with such a formula is enough for the whole package, so once the flag is set the
    // remaining sheets are not scanned.
    AState.HasDynamicArrays = AState.HasDynamicArrays || HasDynamicArrayFormulas(*sheet, &AState.RangeNames);
  }
}

// ---- name checks ----

[[noreturn]] void RefuseSheetName(std::u16string_view AName, const char* AWhy) {
  throw EXlsxWriteError("The sheet name \"" + Utf16ToUtf8(AName) + "\" cannot be saved in an XLSX file: " + AWhy);
}

// SheetNameBreach returns the reason as text, and an empty text means that the name may be used.
// The reason becomes the end of the message that the user sees.
void CheckSheetName(std::u16string_view AName) {
  const std::u16string breach = SheetNameBreach(AName);
  if (!breach.empty()) RefuseSheetName(AName, Utf16ToUtf8(breach).c_str());
}

// ---- preparation ----

// Text cells in the order the worksheet part will visit them; formula results are not collected.
void CollectSharedStrings(const TWorkbook& ABook, TSaveState& AState) {
  const std::size_t sheets = ABook.Sheets().size();
  AState.TextIndexes.resize(sheets);
  std::size_t total = 0;
  // A first pass only counts the text cells, so that the index lists and the string builder can be
  // given their sizes before they are filled.
  for (std::size_t s = 0; s < sheets; ++s) {
    std::size_t count = 0;
    for (const TCellStore::TEntry& entry : ABook.Sheets()[s]->Cells()) count += entry.ValueKind() == cvkText;
    AState.TextIndexes[s].reserve(count);
    total += count;
  }
  AState.Strings = std::make_unique<TXlsxSharedStringsBuilder>(total);
  TXlsxSharedStringsBuilder& strings = *AState.Strings;
  for (std::size_t s = 0; s < sheets; ++s) {
    TSheetTextIndexes& indexes = AState.TextIndexes[s];
    // The walk follows the cell store's own order, and that order is the contract with the
    // worksheet writer. A text that occurs in five cells puts five entries into the list, whatever
    // numbers the builder returns for them.
    for (const TCellStore::TEntry& entry : ABook.Sheets()[s]->Cells()) {
      if (entry.ValueKind() != cvkText) continue;
      const TCellValue value = entry.Value();
      const TCellStore::TSideRecord* side = entry.Side();
      // A cell may have no side record, so the pointer is tested before its rich text. Text with
      // formatted runs goes in together with its runs, and an empty run list counts as plain text.
      indexes.push_back(side && !side->RichText().empty() ? strings.AddRich(value.Text, side->RichText())
                                                          : strings.AddPlain(value.Text));
    }
  }
  AState.HasSharedStrings = strings.Count() > 0;
}

// Equal own formats share one new cell format: the store already gives them one format id.
void FoldFormatOverrides(TWorkbook& ABook) {
  for (const auto& sheet : ABook.Sheets()) {
    const TCellStore& store = sheet->Cells();
    // The addresses are collected first and the cells changed afterwards, because StoreCellQuietly
    // writes into the very store that the loop below is walking.
    std::vector<TCellAddress> folded;
    for (const TCellStore::TEntry& entry : store)
      if (store.FormatOf(entry).HasOverride) folded.push_back(entry.Address());
    // Made anew for each sheet, since a format id is taken from that sheet's store and says
    // nothing about the ids of another.
    std::unordered_map<uint32_t, int32_t> styleByFormatId;
    for (const TCellAddress& address : folded) {
      TCellStore::TEntryPtr entry = store.Find(address.Packed());
      TCell cell = store.ToCell(*entry);
      // The zero is a placeholder that the branch below replaces at once with the index of the
      // added format. Later cells with the same format id find the finished index and add nothing
      // to the style sheet.
      const auto [it, added] = styleByFormatId.try_emplace(entry->FormatId(), 0);
      if (added) {
        // The new format stays with the named style of the one the cell had.
        TQuadrivonStyleSheet& styles = ABook.StyleSheet();
        it->second = styles.AddCellXf(cell.FormatOverride);
        // Reads the style index that the cell had so far, so it must run before that index is
        // replaced below. Otherwise the named style of the old format would be lost.
        styles.SetCellXfStyleId(it->second, styles.CellXfStyleId(cell.StyleIndex));
      }
      cell.StyleIndex = it->second;
      // The override has now moved into the style sheet, so it is cleared, or it would still count
      // as a format of the cell's own. The change stays in the workbook after the save, and a
      // second save finds nothing more to fold here.
      cell.HasFormatOverride = false;
      cell.FormatOverride = TCellFormat::Default();
      sheet->StoreCellQuietly(address, cell);
    }
  }
}

// The look the pivot engine gives a pivot's output cells, taken out of a format: the pivot part
// carries the table's style, which other programs draw themselves. Only a format that bears the
// look's mark (its four borders) is changed; false for any other.
bool WithoutPivotLook(TCellFormat& AFormat) {
  // All four sides must be thin and of the engine's border colour. If one side differs, the format
  // is returned untouched, which protects cells with other borders.
  const TBorderSide side{blsThin, TColorRef::FromARGB(PivotBorderColor)};
  TCellBorderInfo& b = AFormat.Border;
  if (!(b.Left == side && b.Top == side && b.Right == side && b.Bottom == side)) return false;
  b.Left = b.Top = b.Right = b.Bottom = TBorderSide::None();
  const auto filled = [&](uint32_t AColor) {
    return AFormat.Fill == TCellFillInfo::Solid(TColorRef::FromARGB(AColor));
  };
  // The kinds of cell are told apart by their fill, so header and total have to be worked out
  // before the fill is removed. A header counts as a total here too, because both lose their bold
  // type.
  const bool header = filled(PivotHeaderFill);
  const bool total = header || filled(PivotSubtotalFill) || filled(PivotGrandTotalFill);
  // What is removed depends on the kind of cell. A band loses its fill and keeps its bold type; a
  // subtotal or grand total loses both; a header also loses its text colour. A fill that is none
  // of the engine's stays, and then only the borders go.
  if (total || filled(PivotBandFill)) AFormat.Fill = TCellFillInfo::None();
  if (total) AFormat.Font.Bold = false;
  // The colour goes back to the default only while it is still the engine's header colour, so a
  // colour that was set differently is kept.
  if (header && AFormat.Font.Color == TColorRef::FromARGB(PivotHeaderText))
    AFormat.Font.Color = TCellFontInfo::Default().Color;
  return true;
}

// The cells of every pivot written as a pivot part whose format bears the engine's look are
// written with a format without it (added to the style sheet, which keeps the look for display).
void PlanPivotCellStyles(TWorkbook& ABook, TSaveState& AState) {
  // Sized for the sheets of the workbook whether or not they hold pivots, so that the index taken
  // from a pivot part below, and the one WritePackage uses later, are in range.
  AState.PivotCellStyles.assign(static_cast<std::size_t>(ABook.SheetCount()), {});
  TQuadrivonStyleSheet& styles = ABook.StyleSheet();
  // Shared by the pivots of the whole workbook, since style indexes belong to the one style sheet.
  // A style without the look is mapped to itself, so it too is examined once only. If style 12
  // bears the look and is added again as 40, further cells of style 12 take 40 straight from this
  // map.
  std::unordered_map<int32_t, int32_t> plain;  // a style with the look -> the one written
  for (const auto& part : AState.Pivots.Tables) {
    // A pivot without a table, without output or with a sheet index out of range has no cells to
    // restyle and is passed over.
    if (!part.Table || !part.Table->HasLastOutput() || part.SheetIndex < 0 || part.SheetIndex >= ABook.SheetCount())
      continue;
    const TWorksheet& sheet = *ABook.GetSheet(part.SheetIndex);
    const TCellStore& store = sheet.Cells();
    TSheetCellStyles& written = AState.PivotCellStyles[static_cast<std::size_t>(part.SheetIndex)];
    sheet.ForEachCellInRange(part.Table->LastBody().Normalize(), [&](const TCellAddress& A, const TCell&) {
      const TCellStore::TEntryPtr entry = store.Find(A.Packed());
      if (!entry) return;
      // Reads only the style index and not a format override, so FoldFormatOverrides must have run
      // before; otherwise the look in an override would go unseen here.
      const int32_t style = store.FormatOf(*entry).StyleIndex;
      auto [it, added] = plain.try_emplace(style, style);
      if (added) {
        // A copy is changed and then added as a new format. The original must stay as it is,
        // because the cells in the model go on using it for display.
        TCellFormat format = styles.GetCellXf(style);
        if (WithoutPivotLook(format)) {
          it->second = styles.AddCellXf(format);
          styles.SetCellXfStyleId(it->second, styles.CellXfStyleId(style));
        }
      }
      // Only cells whose style really changes are recorded. For a cell that is not in the map, the
      // sheet writer goes by the cell's own style.
      if (it->second != style) written[A.Packed()] = it->second;
    });
  }
}

// Gives an empty text when neither title rows nor title columns are set, which the callers take as
// "write no name". With only one of them set, the flags passed on tell the helper which range
// counts.
std::u16string PrintTitlesExpr(const TWorksheet& ASheet) {
  const TPageSetup& p = ASheet.PageSetup();
  if (!p.HasTitleRows() && !p.HasTitleCols()) return {};
  return TPageSetupNamedRangeHelper::FormatPrintTitlesExpr(ASheet.Name(), p.HasTitleRows(), p.TitleRows(),
                                                           p.HasTitleCols(), p.TitleCols());
}

// The callers treat an empty result as a sheet without a print area, both in the model's names and
// in the file's.
std::u16string PrintAreaExpr(const TWorksheet& ASheet) {
  const TPageSetup& p = ASheet.PageSetup();
  return TPageSetupNamedRangeHelper::FormatPrintAreaExpr(ASheet.Name(), p);
}

// The model keeps one workbook-wide name of each kind holding every sheet's part.
void RebuildPrintNames(TWorkbook& ABook) {
  // Names are collected before they are removed, since removing them inside the loop would change
  // the container being walked. The old ones go even if nothing replaces them, so a print area
  // that was cleared does not live on as a name.
  std::vector<std::u16string> stale;
  for (const auto& [name, formula] : ABook.NamedFormulas())
    if (IsPrintName(name)) stale.push_back(name);
  for (const std::u16string& name : stale) ABook.RemoveNamedFormula(name);
  std::u16string areas, titles;
  for (const auto& sheet : ABook.Sheets()) {
    // Goes through both kinds in the same way: the sheets' expressions are joined with commas in
    // sheet order, and sheets without one add neither text nor comma. With X on the first sheet,
    // nothing on the second and Y on the third, the name holds "X,Y".
    for (auto [all, expr] : {std::pair{&areas, PrintAreaExpr(*sheet)}, std::pair{&titles, PrintTitlesExpr(*sheet)}}) {
      if (expr.empty()) continue;
      if (!all->empty()) *all += u",";
      *all += expr;
    }
  }
  if (!areas.empty()) ABook.SetNamedFormula(u"_xlnm.Print_Area", areas);
  if (!titles.empty()) ABook.SetNamedFormula(u"_xlnm.Print_Titles", titles);
}

// ---- small parts ----

// Whether the package gets the core properties: a file that had none gets them only once one of
// them is set.
bool WritesCoreProperties(const TDocumentProperties& P) {
  // Three places ask this question: the content types, the package relationships and the writing
  // of the part. They have to get the same answer, so the rule stands here once. A property that
  // CorePropsXml newly learns to write belongs in the list below as well.
  if (P.WritesCore) return true;
  for (const std::u16string* field : {&P.Title, &P.Subject, &P.Creator, &P.Keywords, &P.Description, &P.Category,
                                      &P.ContentStatus, &P.Identifier, &P.Language, &P.Version, &P.Created})
    if (!field->empty()) return true;
  return false;
}

// Must name what WritePackage will write later, since this is the first entry of the archive. It
// therefore repeats the same conditions on the same state, and a new part needs both its line here
// and its entry there. Extensions are declared as defaults, while parts with a type of their own
// get an override.
std::string ContentTypesXml(const TWorkbook& ABook, const TSaveState& AState) {
  std::string x(XmlDeclaration);
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  x += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  x += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  x += "<Default Extension=\"json\" ContentType=\"application/json\"/>";
  // Extensions found among the drawing parts, one entry for each kind. Those ending in .jpeg are
  // filed under .jpg, whose single entry below declares both spellings; declaring an extension
  // twice would make the part invalid.
  std::unordered_set<std::string> media;
  for (const auto& sheet : ABook.Sheets()) {
    const TSheetDrawingBag& bag = sheet->Drawings().Bag();
    if (!bag.HasDrawing()) continue;
    for (const auto& [path, bytes] : bag.Parts()) {
      const std::string lower = Utf16ToUtf8(AsciiLowerCase(path));
      for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".emf", ".bmp", ".wmf", ".tiff"})
        if (lower.ends_with(ext)) media.insert(std::string(ext == ".jpeg" ? ".jpg" : ext));
    }
  }
  // Walking this fixed list instead of the set gives the same order in the file on every save,
  // since an unordered set promises none.
  const std::pair<const char*, const char*> mediaTypes[] = {
      {".png", "<Default Extension=\"png\" ContentType=\"image/png\"/>"},
      {".jpg",
       "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/><Default Extension=\"jpg\" "
       "ContentType=\"image/jpeg\"/>"},
      {".gif", "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"},
      {".emf", "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>"},
      {".bmp", "<Default Extension=\"bmp\" ContentType=\"image/bmp\"/>"},
      {".wmf", "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/>"},
      {".tiff", "<Default Extension=\"tiff\" ContentType=\"image/tiff\"/>"}};
  for (const auto& [ext, entry] : mediaTypes)
    if (media.count(ext)) x += entry;
  // The part name is escaped because paths of drawings come from a file and may hold characters
  // such as an ampersand. The type is one of this function's own texts and goes in as it is.
  auto over = [&x](std::string_view APart, std::string_view AType) {
    x += "<Override PartName=\"";
    AppendXmlEscaped(x, APart, xemSpreadsheetAttribute);
    x += "\" ContentType=\"";
    x += AType;
    x += "\"/>";
  };
  const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const TDocumentProperties& props = ABook.DocumentProperties();
  if (WritesCoreProperties(props))
    over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  if (props.WritesExtended)
    over("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  // A kept macro project makes the workbook macro-enabled; without that type it would be ignored.
  over("/xl/workbook.xml",
       AState.MacroEnabled ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml" : sml + "sheet.main+xml");
  // One set is passed through the workbook, its sheets and their tables, so that a part kept by
  // several owners can be recognised and is not declared twice.
  std::set<std::string> kept;
  AppendXlsxKeptContentTypes(x, AState.BookKept, kept);
  for (const auto& sheet : ABook.Sheets()) {
    AppendXlsxKeptContentTypes(x, sheet->KeptParts(), kept);
    for (const auto& table : sheet->Tables().Items())
      if (TableKeptPartsFit(*table)) AppendXlsxKeptContentTypes(x, table->Kept().Parts, kept);
  }
  // The number in a sheet's path is its place in the workbook, whatever its kind. A worksheet, a
  // chart sheet and a worksheet become worksheets/sheet1, chartsheets/sheet2 and
  // worksheets/sheet3. WorkbookRelsXml and WritePackage make the same choice of folder and must
  // stay in step with this one.
  for (int32_t i = 1; i <= ABook.SheetCount(); ++i) {
    if (WritesAsChartSheet(*ABook.GetSheet(i - 1)))
      over("/xl/chartsheets/sheet" + std::to_string(i) + ".xml", sml + "chartsheet+xml");
    else if (ABook.GetSheet(i - 1)->IsMacroSheet())
      over("/xl/macrosheets/sheet" + std::to_string(i) + ".xml", "application/vnd.ms-excel.macrosheet+xml");
    else over("/xl/worksheets/sheet" + std::to_string(i) + ".xml", sml + "worksheet+xml");
  }
  over("/xl/styles.xml", sml + "styles+xml");
  over("/xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
  if (AState.HasSharedStrings) over("/xl/sharedStrings.xml", sml + "sharedStrings+xml");
  if (AState.HasDynamicArrays) over("/xl/metadata.xml", sml + "sheetMetadata+xml");
  // Relies on tables being numbered from 1 without gaps across the sheets, as the running counter
  // in WritePackage does.
  for (int32_t i = 1; i <= AState.TableTotal; ++i)
    over("/xl/tables/table" + std::to_string(i) + ".xml", sml + "table+xml");
  bool anyComments = false;
  for (int32_t part : AState.CommentParts) {
    if (part == 0) continue;
    anyComments = true;
    over("/xl/comments" + std::to_string(part) + ".xml", sml + "comments+xml");
  }
  if (anyComments)
    x += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>";
  for (std::size_t i = 1; i <= ABook.ExternalLinks().size(); ++i)
    over("/xl/externalLinks/externalLink" + std::to_string(i) + ".xml", sml + "externalLink+xml");
  for (const auto& cache : AState.Pivots.Caches) {
    const std::string n = std::to_string(cache.Number);
    over("/xl/pivotCache/pivotCacheDefinition" + n + ".xml", sml + "pivotCacheDefinition+xml");
    over("/xl/pivotCache/pivotCacheRecords" + n + ".xml", sml + "pivotCacheRecords+xml");
  }
  for (const auto& table : AState.Pivots.Tables)
    over("/xl/pivotTables/pivotTable" + std::to_string(table.Number) + ".xml", sml + "pivotTable+xml");
  for (const auto& sheet : ABook.Sheets()) {
    const TSheetDrawingBag& bag = sheet->Drawings().Bag();
    if (!bag.HasDrawing()) continue;
    // Part names in the content types begin with a slash, but the drawing bag may hold its paths
    // with or without one.
    std::string path = Utf16ToUtf8(bag.DrawingPartPath());
    over(path.starts_with("/") ? path : "/" + path, "application/vnd.openxmlformats-officedocument.drawing+xml");
    for (const auto& [partPath, bytes] : bag.Parts()) {
      // The lowercase copy serves only for the tests below. What is written is the path as the bag
      // spells it, so that it names the same entry as the archive.
      const std::string p = Utf16ToUtf8(AsciiLowerCase(partPath));
      const std::string name = p.substr(p.rfind('/') + 1);
      if (p.find("/ink/") != std::string::npos && p.ends_with(".xml")) {
        const std::string original = Utf16ToUtf8(partPath);
        over(original.starts_with("/") ? original : "/" + original, "application/inkml+xml");
        continue;
      }
      // Relationship files in the charts folder are already covered by the default for the
      // extension "rels", and parts outside the folder need no override of this kind.
      if (p.find("/charts/") == std::string::npos || p.find("/charts/_rels/") != std::string::npos) continue;
      if (!p.ends_with(".xml")) continue;
      const std::string original = Utf16ToUtf8(partPath);
      const std::string part = original.starts_with("/") ? original : "/" + original;
      // The three kinds of chart part are told apart by file name alone: style1.xml and
      // colors1.xml get their own types, and what remains, such as chart1.xml, is declared as a
      // chart.
      if (name.find("style") != std::string::npos) over(part, "application/vnd.ms-office.chartstyle+xml");
      else if (name.find("colors") != std::string::npos) over(part, "application/vnd.ms-office.chartcolorstyle+xml");
      else over(part, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
    }
  }
  x += "</Types>";
  return x;
}

// The ids are fixed for each target and do not move up when one is left out: without core
// properties the list simply begins at rId2 or rId3. Kept relationships are given another prefix,
// which keeps them apart from these three.
std::string PackageRelsXml(const TKeptParts& AKept, const TDocumentProperties& AProps) {
  std::string x(XmlDeclaration);
  x += "<Relationships xmlns=\"";
  x += PackageRelNamespace;
  x += "\">";
  if (WritesCoreProperties(AProps))
    x += "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
         "Target=\"docProps/core.xml\"/>";
  if (AProps.WritesExtended)
    x += "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
         "Target=\"docProps/app.xml\"/>";
  x += "<Relationship Id=\"rId3\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/>";
  AppendXlsxKeptRelationships(x, AKept.PackageRelationships, "rIdKept");
  x += "</Relationships>";
  return x;
}

// ALocalSheet is the sheet's place counted from 0, and -1 stands for a name that holds for the
// whole workbook, which is written without a scope. The formula is put into the file's spelling of
// function names before it is escaped.
void AppendDefinedName(std::string& AOut, std::u16string_view AName, std::u16string_view AFormula, int32_t ALocalSheet,
                       bool AHidden = false, const TNameMarks& AMarks = {}) {
  // The file holds formulas without the equals sign, so "=Sheet1!$A$1" is written as
  // "Sheet1!$A$1". A lone "=" becomes an empty formula.
  if (!AFormula.empty() && AFormula.front() == u'=') AFormula.remove_prefix(1);
  AOut += "<definedName name=\"";
  AppendXlsxEscaped(AOut, AName, true);
  AOut += '"';
  if (ALocalSheet >= 0) AOut += " localSheetId=\"" + std::to_string(ALocalSheet) + '"';
  if (AHidden) AOut += " hidden=\"1\"";
  for (const auto& [mark, value] : AMarks) {
    AOut += ' ' + Utf16ToUtf8(mark) + "=\"";
    AppendXlsxEscaped(AOut, value, true);
    AOut += '"';
  }
  AOut += '>';
  AppendXlsxEscaped(AOut, AddFileFormulaPrefixes(AFormula, &IsBuiltinFunctionName, &FileFunctionPrefixOf), false);
  AOut += "</definedName>";
}

// Print areas and titles are written once per sheet, scoped to it, as spreadsheet programs expect
// them; the model's workbook-wide print names are not written.
std::string DefinedNamesXml(const TWorkbook& ABook) {
  std::string x;
  for (const auto& [name, formula] : ABook.NamedFormulas())
    if (!IsPrintName(name))
      AppendDefinedName(x, ABook.NameSpelling(name), formula, -1, ABook.IsNameHidden(name), ABook.NameMarks(name));
  // Print names and the filter's name are left out of the sheet's own list, because they are built
  // below from the page setup and the auto-filter. Writing both would define the same name twice
  // in one scope.
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const TWorksheet& sheet = *ABook.GetSheet(i);
    for (const auto& [key, local] : sheet.LocalNames())
      if (!IsPrintName(key) && !IsFilterDatabaseName(key))
        AppendDefinedName(x, local.Name, local.Formula, i, local.Hidden, local.Marks);
    if (WritesSheetAutoFilter(sheet))
      AppendDefinedName(x, u"_xlnm._FilterDatabase",
                        TPageSetupNamedRangeHelper::FormatPrintAreaExpr(sheet.Name(), sheet.AutoFilter().Range()), i,
                        true);
    if (const std::u16string area = PrintAreaExpr(sheet); !area.empty())
      AppendDefinedName(x, u"_xlnm.Print_Area", area, i);
    if (const std::u16string titles = PrintTitlesExpr(sheet); !titles.empty())
      AppendDefinedName(x, u"_xlnm.Print_Titles", titles, i);
  }
  // The wrapping element is written only around at least one name; a workbook without names gets
  // nothing at all.
  return x.empty() ? x : "<definedNames>" + x + "</definedNames>";
}

// Used for the reference in the workbook part and for its relationship, which must carry the same
// id. The index counts from 1, like the number in the part's file name.
std::string ExternalLinkRelId(std::size_t AIndex) { return "rIdLink" + std::to_string(AIndex); }

// Structure protection and the other options as the model keeps them, the hash as read.
std::string WorkbookProtectionXml(const TWorkbook& ABook) {
  // Either source is enough for the element. Options without structure protection are still
  // written, and structure protection without options gives an element with the one attribute.
  if (!ABook.StructureProtected() && ABook.ProtectionOptions().empty()) return {};
  std::string x = "<workbookProtection";
  for (const auto& [name, value] : ABook.ProtectionOptions()) {
    // The lock is written from the model's flag further down. Copying it from the options as well
    // could give the attribute twice, which is not well-formed XML, or bring back a lock that has
    // since been taken off.
    if (name.empty() || SameTextAscii(name, u"lockStructure")) continue;
    x += ' ' + Utf16ToUtf8(name) + "=\"";
    AppendXlsxEscaped(x, value, true);
    x += '"';
  }
  if (ABook.StructureProtected()) x += " lockStructure=\"1\"";
  return x + "/>";
}

// The settings that differ from the format's defaults; no element for a workbook of none.
std::string CalcPrXml(const TCalcSettings& C) {
  // A freshly made settings object supplies the defaults, both for the test whether an element is
  // needed and for the iteration values. An attribute that is left out is read as its default, so
  // writing the differences is enough.
  const TCalcSettings plain;
  if (C == plain) return {};
  std::string x = "<calcPr";
  if (C.CalcId > 0) x += " calcId=\"" + std::to_string(C.CalcId) + '"';
  if (C.Mode == cmManual) x += " calcMode=\"manual\"";
  if (C.Mode == cmAutomaticNoTables) x += " calcMode=\"autoNoTable\"";
  if (C.FullCalcOnLoad) x += " fullCalcOnLoad=\"1\"";
  if (C.R1C1) x += " refMode=\"R1C1\"";
  if (C.Iterate) x += " iterate=\"1\"";
  if (C.IterateCount != plain.IterateCount) x += " iterateCount=\"" + std::to_string(C.IterateCount) + '"';
  // The number goes through the XLSX formatter because std::to_string would keep only six decimals
  // and turn a small step such as 0.0000001 into zero.
  if (C.IterateDelta != plain.IterateDelta) x += " iterateDelta=\"" + FormatXlsxNumber(C.IterateDelta) + '"';
  if (!C.FullPrecision) x += " fullPrecision=\"0\"";
  if (!C.CalcOnSave) x += " calcOnSave=\"0\"";
  if (!C.ConcurrentCalc) x += " concurrentCalc=\"0\"";
  return x + "/>";
}

// The elements must come in the order that the schema of the workbook part lays down: file
// sharing, workbook properties, protection, views, sheets, external references, names,
// calculation, pivot caches. A new element has to go into its place in that sequence and not
// simply at the end.
std::string WorkbookXml(const TWorkbook& ABook, const TXlsxPivotPartPlan& APivots) {
  std::string x(XmlDeclaration);
  x += "<workbook xmlns=\"";
  x += MainNamespace;
  x += "\" xmlns:r=\"";
  x += DocRelNamespace;
  x += "\">";
  // Read-only recommended and the password to modify, as the file gave them.
  if (const auto& sharing = ABook.KeptParts().FileSharing; !sharing.empty()) {
    x += "<fileSharing";
    for (const auto& [name, value] : sharing) {
      // A name with a colon needs a namespace prefix that this root element may not declare, and
      // an empty name cannot be an attribute, so both are passed over.
      if (name.empty() || name.find(u':') != std::u16string::npos) continue;
      x += ' ' + Utf16ToUtf8(name) + "=\"";
      AppendXlsxEscaped(x, value, true);
      x += '"';
    }
    x += "/>";
  }
  // Written only when there is something to say. The opening is left unclosed while optional
  // attributes are added, and the last line closes it with or without the date system.
  if (ABook.Date1904() || !ABook.KeptParts().CodeName.empty() || !ABook.KeptParts().UpdateLinks.empty()) {
    x += "<workbookPr";
    if (!ABook.KeptParts().UpdateLinks.empty()) {
      x += " updateLinks=\"";
      AppendXlsxEscaped(x, ABook.KeptParts().UpdateLinks, true);
      x += '"';
    }
    if (!ABook.KeptParts().CodeName.empty()) {
      x += " codeName=\"";
      AppendXlsxEscaped(x, ABook.KeptParts().CodeName, true);
      x += '"';
    }
    x += ABook.Date1904() ? " date1904=\"1\"/>" : "/>";
  }
  x += WorkbookProtectionXml(ABook);
  // The active tab is counted from 0, unlike the sheet ids and relationship ids below, which begin
  // at 1.
  if (ABook.SheetCount() > 0)
    x += "<bookViews><workbookView activeTab=\"" + std::to_string(ABook.ActiveSheetIndex()) + "\"/></bookViews>";
  x += "<sheets>";
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const TWorksheet& sheet = *ABook.GetSheet(i);
    x += "<sheet name=\"";
    AppendXlsxEscaped(x, sheet.Name(), true);
    // The sheet id and the relationship id are both the place plus one. WorkbookRelsXml builds the
    // same relationship id from the same place, and that alone ties a sheet's name to its part.
    x += "\" sheetId=\"" + std::to_string(i + 1) + '"';
    if (sheet.Visibility() == svHidden) x += " state=\"hidden\"";
    if (sheet.Visibility() == svVeryHidden) x += " state=\"veryHidden\"";
    x += " r:id=\"rId" + std::to_string(i + 1) + "\"/>";
  }
  x += "</sheets>";
  // The order of these references gives the links their numbers in formulas: "[2]" means the
  // second entry. They must therefore follow the model's list without gaps.
  if (!ABook.ExternalLinks().empty()) {
    x += "<externalReferences>";
    for (std::size_t i = 1; i <= ABook.ExternalLinks().size(); ++i)
      x += "<externalReference r:id=\"" + ExternalLinkRelId(i) + "\"/>";
    x += "</externalReferences>";
  }
  x += DefinedNamesXml(ABook);
  x += CalcPrXml(ABook.CalcSettings());
  if (!APivots.Caches.empty()) {
    x += "<pivotCaches>";
    // Two different numbers meet here: the cache id is the cache's own and is kept, while the
    // relationship is named after the number of the part in this save.
    for (const auto& cache : APivots.Caches)
      x += "<pivotCache cacheId=\"" + std::to_string(cache.Cache->Id()) + "\" r:id=\"" +
           XlsxPivotCacheRelId(cache.Number) + "\"/>";
    x += "</pivotCaches>";
  }
  x += "</workbook>";
  return x;
}

std::string WorkbookRelsXml(const TWorkbook& ABook, bool AHasSharedStrings, bool AHasMetadata,
                            std::size_t AExternalLinks, const TXlsxPivotPartPlan& APivots, const TKeptParts& AKept) {
  std::string x(XmlDeclaration);
  x += "<Relationships xmlns=\"";
  x += PackageRelNamespace;
  x += "\">";
  const std::string base(DocRelNamespace);
  // For types that share the common base address of document relationships. Targets are relative
  // to the folder "xl", where the workbook part lies.
  auto rel = [&](const std::string& AId, const char* AType, const std::string& ATarget) {
    x += "<Relationship Id=\"" + AId + "\" Type=\"" + base + "/" + AType + "\" Target=\"" + ATarget + "\"/>";
  };
  // Macro sheets have a relationship type outside the common base address, so their line is built
  // by hand instead of through the helper.
  for (int32_t i = 1; i <= ABook.SheetCount(); ++i) {
    if (WritesAsChartSheet(*ABook.GetSheet(i - 1)))
      rel("rId" + std::to_string(i), "chartsheet", "chartsheets/sheet" + std::to_string(i) + ".xml");
    else if (ABook.GetSheet(i - 1)->IsMacroSheet())
      x += "<Relationship Id=\"rId" + std::to_string(i) +
           "\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" Target=\"macrosheets/sheet" +
           std::to_string(i) + ".xml\"/>";
    else rel("rId" + std::to_string(i), "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
  }
  // The sheets take rId1 and on, however many there are; every other part an id of its own kind.
  rel("rIdStyles", "styles", "styles.xml");
  if (AHasSharedStrings) rel("rIdStrings", "sharedStrings", "sharedStrings.xml");
  rel("rIdTheme", "theme", "theme/theme1.xml");
  if (AHasMetadata) rel("rIdMetadata", "sheetMetadata", "metadata.xml");
  for (std::size_t i = 1; i <= AExternalLinks; ++i)
    rel(ExternalLinkRelId(i), "externalLink", "externalLinks/externalLink" + std::to_string(i) + ".xml");
  for (const auto& cache : APivots.Caches)
    rel(XlsxPivotCacheRelId(cache.Number), "pivotCacheDefinition",
        "pivotCache/pivotCacheDefinition" + std::to_string(cache.Number) + ".xml");
  // The kept relationships get a prefix of their own, so that their ids stay apart from the ones
  // given out above.
  AppendXlsxKeptRelationships(x, AKept, "rIdKept");
  x += "</Relationships>";
  return x;
}

// The mask drops the alpha byte: 0xFF4472C4 becomes "4472C4". Six digits and the closing zero fit
// the buffer because the masked value can have no more.
std::string ThemeHexRgb(uint32_t AValue) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", AValue & 0xFFFFFFu);
  return buf;
}

// The format scheme: fixed, the office defaults.
constexpr std::string_view ThemeFormatScheme =
    "<a:fmtScheme name=\"Office\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"50000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"35000\"><a:schemeClr val=\"phClr\"><a:tint val=\"37000\"/><a:satMod "
    "val=\"300000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:tint val=\"15000\"/><a:satMod "
    "val=\"350000\"/></a:schemeClr></a:gs>"
    "</a:gsLst><a:lin ang=\"16200000\" scaled=\"1\"/></a:gradFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"100000\"/><a:shade val=\"100000\"/><a:satMod "
    "val=\"130000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:tint val=\"50000\"/><a:shade val=\"100000\"/><a:satMod "
    "val=\"350000\"/></a:schemeClr></a:gs>"
    "</a:gsLst><a:lin ang=\"16200000\" scaled=\"0\"/></a:gradFill></a:fillStyleLst>"
    "<a:lnStyleLst>"
    "<a:ln w=\"9525\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"><a:shade "
    "val=\"95000\"/><a:satMod val=\"105000\"/></a:schemeClr></a:solidFill><a:prstDash val=\"solid\"/></a:ln>"
    "<a:ln w=\"25400\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill><a:prstDash val=\"solid\"/></a:ln>"
    "<a:ln w=\"38100\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill><a:prstDash val=\"solid\"/></a:ln>"
    "</a:lnStyleLst><a:effectStyleLst>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"57150\" dist=\"19050\" dir=\"5400000\" algn=\"ctr\" "
    "rotWithShape=\"0\">"
    "<a:srgbClr val=\"000000\"><a:alpha val=\"63000\"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle>"
    "</a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"40000\"/><a:satMod val=\"350000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"40000\"><a:schemeClr val=\"phClr\"><a:tint val=\"45000\"/><a:shade val=\"99000\"/><a:satMod "
    "val=\"350000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade val=\"20000\"/><a:satMod "
    "val=\"255000\"/></a:schemeClr></a:gs>"
    "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" "
    "b=\"180000\"/></a:path></a:gradFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"80000\"/><a:satMod val=\"300000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:shade val=\"30000\"/><a:satMod "
    "val=\"200000\"/></a:schemeClr></a:gs>"
    "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" "
    "b=\"50000\"/></a:path></a:gradFill>"
    "</a:bgFillStyleLst></a:fmtScheme>";

// The names stand in the order the schema asks for, and a colour is matched to its name by
// position alone, so the theme's colour list must follow the same order.
std::string ThemeXml(const TQuadrivonTheme& ATheme) {
  static constexpr const char* Names[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                                          "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  std::string x(XmlDeclaration);
  x += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">";
  x += "<a:themeElements><a:clrScheme name=\"Office\">";
  const auto& colors = ATheme.Colors();
  for (std::size_t i = 0; i < 12; ++i) {
    // A theme with fewer than twelve colours is filled up with black, since the colour scheme is
    // required to have all twelve elements; colours past the twelfth are not written.
    const std::string hex = i < colors.size() ? ThemeHexRgb(colors[i]) : "000000";
    x += std::string("<a:") + Names[i] + "><a:srgbClr val=\"" + hex + "\"/></a:" + Names[i] + ">";
  }
  x += "</a:clrScheme><a:fontScheme name=\"Office\">";
  // The entries are views of the theme's font names or of the literals, without copies. A theme
  // that names no font gets the fallback shown here.
  const std::pair<const char*, std::u16string_view> fonts[] = {
      {"majorFont", ATheme.MajorFont().empty() ? std::u16string_view(u"Calibri Light") : ATheme.MajorFont()},
      {"minorFont", ATheme.MinorFont().empty() ? std::u16string_view(u"Calibri") : ATheme.MinorFont()}};
  for (const auto& [element, name] : fonts) {
    x += std::string("<a:") + element + "><a:latin typeface=\"";
    AppendXlsxEscaped(x, name, true);
    x += std::string("\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:") + element + ">";
  }
  x += "</a:fontScheme>";
  x += ThemeFormatScheme;
  x += "</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
  return x;
}

// Gives the time in the W3C form that the core properties ask for, with "Z" for UTC. The text
// takes 20 characters, so the buffer has room to spare.
std::string UtcTimestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

// The document's properties, in the order the part's schema lists them; this save is its last
// change, and a document without an author or a first date is one this program made now.
std::string CorePropsXml(const TDocumentProperties& AProps) {
  // Taken once, so that a document without a first date gets exactly the same moment for created
  // and modified.
  const std::string stamp = UtcTimestamp();
  std::string out;
  // The writer hands its output to the callback piece by piece, and the callback appends it to the
  // string that is returned.
  TXlsxXmlWriter W([&out](const char* AData, std::size_t ASize) { out.append(AData, ASize); });
  W.Raw(XmlDeclaration);
  W.Raw(
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
  // A property without text is left out altogether instead of being written as an empty element.
  // The author and the version reach this with a fallback text and so do appear.
  auto element = [&](std::string_view AName, std::u16string_view AText) {
    if (AText.empty()) return;
    W.Raw("<");
    W.Raw(AName);
    W.Raw(">");
    W.Text(AText);
    W.Raw("</");
    W.Raw(AName);
    W.Raw(">");
  };
  element("cp:category", AProps.Category);
  element("cp:contentStatus", AProps.ContentStatus);
  W.Raw("<dcterms:created xsi:type=\"dcterms:W3CDTF\">");
  if (AProps.Created.empty()) W.Raw(stamp);
  else W.Text(AProps.Created);
  W.Raw("</dcterms:created>");
  element("dc:creator", AProps.Creator.empty() ? std::u16string_view(u"Quadrivon") : AProps.Creator);
  element("dc:description", AProps.Description);
  element("dc:identifier", AProps.Identifier);
  element("cp:keywords", AProps.Keywords);
  element("dc:language", AProps.Language);
  W.Raw("<cp:lastModifiedBy>Quadrivon</cp:lastModifiedBy>");
  W.Raw("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp + "</dcterms:modified>");
  element("dc:subject", AProps.Subject);
  element("dc:title", AProps.Title);
  element("cp:version", AProps.Version.empty() ? std::u16string_view(u"1.0") : AProps.Version);
  W.Raw("</cp:coreProperties>");
  // The writer may still hold text that it has not passed on; without this call the returned
  // string could end early.
  W.Flush();
  return out;
}

// A loaded workbook keeps the program and version its file named: other readers take the
// defaults of what a chart leaves unsaid from them, and charts kept as read must look as before.
std::string AppPropsXml(const TDocumentProperties& AProps) {
  std::string x(XmlDeclaration);
  x += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
       "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
       "<Application>";
  // Name and version are decided together. Without a program name both are our own, even if a
  // version was kept; with a name and a version both are kept; with a name alone no version is
  // written.
  AppendXlsxEscaped(x, AProps.Application.empty() ? std::u16string_view(u"Quadrivon") : AProps.Application, false);
  x += "</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
       "<LinksUpToDate>false</LinksUpToDate><Company></Company><HyperlinksChanged>false</HyperlinksChanged>";
  // Our own version goes only beside our own name: another program's file without a version
  // stays without one.
  if (AProps.Application.empty()) x += "<AppVersion>1.0</AppVersion>";
  else if (!AProps.AppVersion.empty()) {
    x += "<AppVersion>";
    AppendXlsxEscaped(x, AProps.AppVersion, false);
    x += "</AppVersion>";
  }
  x += "</Properties>";
  return x;
}

// ---- what a reader takes ----

// Every file saved here must open here again: a package past the bounds the reader sets against
// crafted files (TXlsxArchiveLimits) is refused, with the part that passes them.
uint64_t ReadablePartBytes(std::string_view AName) {
  // The limits are the default ones of the reader's own structure, so a change made there reaches
  // the writer without a second edit.
  const TXlsxArchiveLimits limits;
  // The sheets and the shared strings are read as they inflate; every other part whole.
  const bool streamed = AName.starts_with("xl/worksheets/sheet") || AName.starts_with("xl/macrosheets/sheet") ||
                        AName == "xl/sharedStrings.xml";
  // A part that is read whole has to meet both bounds, so the smaller one counts. A chart sheet
  // belongs to this group, since its path begins with neither of the sheet folders tested above.
  return streamed ? limits.MaxPartBytes : std::min(limits.MaxPartBytes, limits.MaxWholePartBytes);
}

// The owner is the sheet's name, and leaving it empty drops the bracketed part of the message.
// AWhat has to continue the sentence that begins with the part's name.
[[noreturn]] void RefuseUnreadable(std::string_view APart, std::string_view AOwner, const std::string& AWhat) {
  std::string part = "the part \"" + std::string(APart) + '"';
  if (!AOwner.empty()) part += " (sheet \"" + std::string(AOwner) + "\")";
  throw EXlsxWriteError("The workbook cannot be saved as XLSX: " + part + " " + AWhat +
                        ", so that the file could not be opened again; shorten the long texts that many cells "
                        "show, make the array blocks smaller, or spread the cells over more sheets");
}

void CheckPackageReadable(const TZipStreamWriter& AZip) {
  const TXlsxArchiveLimits limits;
  // Totals over the entries for the two checks on the package as a whole. This runs once the
  // archive is closed, so a refusal here comes when the stream already holds the written bytes.
  uint64_t inflated = 0, compressed = 0;
  for (const TZipStreamWriter::TEntrySize& entry : AZip.EntrySizes()) {
    if (entry.Size > ReadablePartBytes(entry.Name))
      RefuseUnreadable(
          entry.Name, {},
          "would hold " + GroupedDigits(entry.Size) + " bytes, past " + GroupedDigits(ReadablePartBytes(entry.Name)));
    // Small entries are exempt from the ratio. An entry with a compressed size of 0 is counted as
    // 1 to avoid dividing by zero. The division drops the remainder: if the limit were 100, a
    // ratio of 100.9 would pass and 101 would be refused.
    if (entry.Size > limits.MinRatioCheckBytes &&
        entry.Size / std::max<uint64_t>(entry.Compressed, 1) > limits.MaxCompressionRatio)
      RefuseUnreadable(entry.Name, {},
                       "would be compressed more than " + std::to_string(limits.MaxCompressionRatio) + " to 1");
    inflated += entry.Size;
    compressed += entry.Compressed;
  }
  if (inflated > limits.MaxTotalBytes)
    RefuseUnreadable("[all]", {},
                     "would hold " + GroupedDigits(inflated) + " bytes, past " + GroupedDigits(limits.MaxTotalBytes));
  // The first test also keeps the subtraction from wrapping around, as the numbers are unsigned.
  // Suppose a slack of 100, a ratio of 10 and 50 bytes compressed: 600 bytes inflated still pass,
  // since 500 is not more than 500, and 601 are refused.
  if (inflated > limits.PackageRatioSlackBytes &&
      inflated - limits.PackageRatioSlackBytes > compressed * limits.MaxPackageRatio)
    RefuseUnreadable("[all]", {},
                     "would be compressed more than " + std::to_string(limits.MaxPackageRatio) + " to 1 together");
}

// ---- the archive ----

// Streams one part into its entry through the XML writer. A part that grows past what a reader
// takes is refused as it grows (AOwner: the sheet it belongs to, for the message).
template <class F>
void StreamPart(TZipStreamWriter& AZip, std::string_view AName, F&& AWrite, std::string_view AOwner = {}) {
  AZip.BeginEntry(AName);
  const uint64_t limit = ReadablePartBytes(AName);
  uint64_t written = 0;
  TXlsxXmlWriter writer([&](const char* AData, std::size_t ASize) {
    // Counts before passing the piece on, so the piece that crosses the limit is not written any
    // more. The exception leaves through the part's own writing function, which therefore must not
    // swallow it.
    written += ASize;
    if (written > limit) RefuseUnreadable(AName, AOwner, "would hold more than " + GroupedDigits(limit) + " bytes");
    AZip.Write(AData, ASize);
  });
  AWrite(writer);
  // Has to come before the entry is ended, because the writer may still hold the end of the part.
  // These last bytes pass through the callback and are counted too.
  writer.Flush();
  AZip.EndEntry();
}

// XML kept from a file as it was written (a sheet's extension entries, its controls and embedded
// objects) goes into the package as it is: an entry that is not well-formed would make the whole
// sheet part unreadable, so it is left out (also from the workbook) and told.
void LeaveOutIllFormedKeptXml(TWorkbook& ABook, std::vector<std::string>* AMessages) {
  for (const auto& sheet : ABook.Sheets()) {
    TKeptParts& kept = sheet->KeptParts();
    std::size_t leftOut = 0;
    // XlsxWellFormedElements adds what it had to drop to the running count, so comparing the count
    // before and after shows whether this text was touched. One that lost nothing is left byte for
    // byte as it was.
    for (std::string* xml : {&kept.SheetExtXml, &kept.SheetXml}) {
      const std::size_t before = leftOut;
      std::string checked = XlsxWellFormedElements(*xml, leftOut);
      if (leftOut != before) *xml = std::move(checked);
    }
    // A conditional format is kept in pieces, so the XML it would give is built for the test and
    // thrown away. If that XML fails, the whole format goes.
    std::erase_if(kept.ConditionalFormats, [&](const TKeptConditionalFormat& AFormat) {
      const std::size_t before = leftOut;
      (void)XlsxWellFormedElements(XlsxExtConditionalFormatXml(AFormat), leftOut);
      return leftOut != before;
    });
    // The elements are removed whether or not the caller wants messages. The count covers the
    // three sources together and makes one message per sheet.
    if (leftOut > 0 && AMessages)
      AMessages->push_back("Sheet \"" + Utf16ToUtf8(sheet->Name()) + "\": " + std::to_string(leftOut) +
                           " kept extension or control element(s) are not well-formed XML; they are left out");
  }
}

// What a save writes from the model, or as the default, where the file's own could not be kept:
// told once a sheet and kind.
void TellWhatIsNotKeptAsRead(const TWorkbook& ABook, std::vector<std::string>* AMessages) {
  // This step only reports and changes nothing, so without a message list there is no work to do.
  if (!AMessages) return;
  for (const auto& sheet : ABook.Sheets()) {
    const std::string name = "Sheet \"" + Utf16ToUtf8(sheet->Name()) + "\": ";
    if (const std::size_t boxes = NoteBoxesNotKept(sheet->Comments()); boxes > 0)
      AMessages->push_back(name + std::to_string(boxes) +
                           " note box(es) as read cannot be kept (moved with their cell, or not a note's shape); "
                           "those notes are drawn with the default box");
    if (WritesAsChartSheet(*sheet) && ChartSheetPageRefused(*sheet))
      AMessages->push_back(name +
                           "the chart sheet's page settings as read cannot be kept; they are written from "
                           "what was read of them");
  }
}

// Runs before anything else in a save, so a name that is refused leaves the workbook unchanged.
// Print names are exempt because they are not written as they stand but built anew from the page
// setup.
void CheckNames(const TWorkbook& ABook) {
  CheckXlsxSheetNames(ABook);
  for (const auto& [name, formula] : ABook.NamedFormulas())
    if (!IsPrintName(name)) CheckXlsxDefinedName(ABook.NameSpelling(name));
  for (const auto& sheet : ABook.Sheets())
    for (const auto& [key, local] : sheet->LocalNames())
      if (!IsPrintName(key)) CheckXlsxDefinedName(local.Name);
}

// The links to other workbooks as they were read; a link whose part was missing gets an empty
// one, so that the "[n]" of the formulas still count the same links.
void WriteExternalLinks(TZipStreamWriter& AZip, const TWorkbook& ABook) {
  const auto& links = ABook.ExternalLinks();
  // The place in the list becomes the part's number, counted from 1, in step with the content
  // types, the relationships and the references in the workbook part. For this reason a link
  // without XML is not skipped.
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::string name = "externalLink" + std::to_string(i + 1) + ".xml";
    const auto text = [](const std::vector<uint8_t>& ABytes) {
      return std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
    };
    if (links[i].Xml.empty()) {
      std::string empty(XmlDeclaration);
      empty += "<externalLink xmlns=\"";
      empty += MainNamespace;
      empty += "\"/>";
      AZip.AddEntry("xl/externalLinks/" + name, empty);
    } else {
      AZip.AddEntry("xl/externalLinks/" + name, text(links[i].Xml));
    }
    // Written only where the link came with relationships. The file must lie in the "_rels" folder
    // and bear the part's name followed by ".rels", or readers would not connect the two.
    if (!links[i].RelsXml.empty()) AZip.AddEntry("xl/externalLinks/_rels/" + name + ".rels", text(links[i].RelsXml));
  }
}

// Expects a state that is fully prepared, and uses it up: several per-sheet entries are moved out
// of it on the way, so one state serves one package.
void WritePackage(TWorkbook& ABook, TSaveState& AState, std::ostream& AStream) {
  TZipStreamWriter zip(AStream, DeflateLevel);
  // Built from the state alone, before a single sheet is written. A flag or number that changed
  // after this point would make the declaration disagree with the parts.
  zip.AddEntry("[Content_Types].xml", ContentTypesXml(ABook, AState));
  zip.AddEntry("_rels/.rels", PackageRelsXml(AState.BookKept, ABook.DocumentProperties()));
  zip.AddEntry("xl/workbook.xml", WorkbookXml(ABook, AState.Pivots));
  zip.AddEntry("xl/_rels/workbook.xml.rels",
               WorkbookRelsXml(ABook, AState.HasSharedStrings, AState.HasDynamicArrays, ABook.ExternalLinks().size(),
                               AState.Pivots, AState.BookKept));
  // The one cell-metadata record the dynamic-array formulas name (cm="1"): the dynamic-array mark.
  if (AState.HasDynamicArrays)
    zip.AddEntry("xl/metadata.xml",
                 std::string(XmlDeclaration) +
                     "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
                     "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" "
                     "copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" "
                     "clearFormats=\"1\" clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/>"
                     "</metadataTypes><futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst>"
                     "<ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\"><xda:dynamicArrayProperties fDynamic=\"1\" "
                     "fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata><cellMetadata count=\"1\"><bk>"
                     "<rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>");
  WriteExternalLinks(zip, ABook);
  std::set<std::string> kept;  // a part several owners keep is written once
  WriteXlsxKeptParts(zip, AState.BookKept, kept);
  zip.AddEntry("xl/theme/theme1.xml", ThemeXml(ABook.Theme()));
  if (WritesCoreProperties(ABook.DocumentProperties()))
    zip.AddEntry("docProps/core.xml", CorePropsXml(ABook.DocumentProperties()));
  if (ABook.DocumentProperties().WritesExtended)
    zip.AddEntry("docProps/app.xml", AppPropsXml(ABook.DocumentProperties()));
  // By now the style sheet must hold the folded overrides and the plain pivot formats, and the
  // table of differential formats must be complete. A style added later would be named by cells
  // but missing from the file.
  StreamPart(zip, "xl/styles.xml",
             [&](TXlsxXmlWriter& W) { TXlsxStylesWriter(ABook.StyleSheet(), AState.Dxfs.Xml()).Write(W); });
  if (AState.HasSharedStrings)
    StreamPart(zip, "xl/sharedStrings.xml", [&](TXlsxXmlWriter& W) { AState.Strings->Write(W); });
  // Counts across the sheets, so that table part numbers are unique in the package and follow the
  // sheets' order.
  int32_t tableCounter = 0;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const TWorksheet& sheet = *ABook.GetSheet(i);
    // A chart sheet has no cells, so the size checks and the worksheet's relationships do not
    // concern it. Its kept parts are still written, and its place still counts for the numbering
    // of the sheets after it.
    if (WritesAsChartSheet(sheet)) {
      WriteChartSheetParts(zip, sheet, i, i == ABook.ActiveSheetIndex());
      WriteXlsxKeptParts(zip, sheet.KeptParts(), kept);
      continue;
    }
    // Before a gigabyte is written: a part that cannot be read back is refused at once.
    const std::string partName = XlsxSheetFolder(sheet) + "sheet" + std::to_string(i + 1) + ".xml";
    // The blocks first, counted without walking their cells; the texts' count walks them.
    if (const uint64_t cells = XlsxSheetRepeatedCellsAtLeast(sheet);
        cells > ReadablePartBytes(partName) / XlsxMinValueCellBytes)
      RefuseUnreadable(partName, Utf16ToUtf8(sheet.Name()),
                       "would hold the values of " + GroupedDigits(cells) + " cells of array blocks, more than " +
                           GroupedDigits(ReadablePartBytes(partName)) + " bytes");
    // Like the check on array blocks above, this is a lower bound that saves work in hopeless
    // cases. Passing it proves nothing about the final size, which StreamPart goes on counting
    // while the sheet is written.
    if (const uint64_t texts = XlsxSheetTextBytesAtLeast(sheet); texts > ReadablePartBytes(partName))
      RefuseUnreadable(partName, Utf16ToUtf8(sheet.Name()),
                       "would hold more than " + GroupedDigits(texts) + " bytes of texts, past " +
                           GroupedDigits(ReadablePartBytes(partName)));
    // The same object serves the worksheet part and WriteSheetExtraParts, so the ids named in the
    // sheet are those found in its relationship part. The fields filled in below must be set
    // before either of them is written.
    TSheetWriteRels rels = PrepareSheetRels(sheet, tableCounter);
    const std::size_t at = static_cast<std::size_t>(i);
    rels.CommentsPartId = AState.CommentParts[at];
    rels.VmlFirstBlock = AState.VmlFirstBlocks[at];
    // Moved and not copied, since a sheet is written once. The sheet's entry in the state is not
    // to be read after this.
    rels.DxfIds = std::move(AState.DxfIds[at]);
    rels.FilterDxfIds = std::move(AState.FilterDxfIds[at]);
    for (const auto& table : AState.Pivots.Tables)
      if (table.SheetIndex == i) rels.PivotTablePartIds.push_back(table.Number);
    rels.CellStyles = std::move(AState.PivotCellStyles[at]);
    StreamPart(
        zip, partName,
        [&](TXlsxXmlWriter& W) {
          WriteWorksheetXml(W, sheet, i, ABook.ActiveSheetIndex(), AState.TextIndexes[static_cast<std::size_t>(i)],
                            rels, &AState.RangeNames);
        },
        Utf16ToUtf8(sheet.Name()));
    WriteSheetExtraParts(zip, sheet, i, rels);
    // The kept legacy drawing takes the notes' shapes as the model now holds them.
    const std::string& vmlPath = AState.KeptVmlPaths[at];
    // The path goes into the set before WriteXlsxKeptParts gets that set below, so the original
    // drawing is not written as a second entry under the same name. If another sheet has already
    // written this path, the merge is skipped.
    if (!vmlPath.empty() && kept.insert(LowerAscii(vmlPath)).second)
      StreamPart(zip, vmlPath, [&](TXlsxXmlWriter& W) {
        WriteMergedCommentsVml(W, AState.KeptVml[at], sheet.Comments(), rels.VmlFirstBlock);
      });
    WriteXlsxKeptParts(zip, sheet.KeptParts(), kept);
    for (const auto& table : sheet.Tables().Items())
      if (TableKeptPartsFit(*table)) WriteXlsxKeptParts(zip, table->Kept().Parts, kept);
  }
  WriteXlsxPivotParts(zip, ABook, AState.Pivots);
  WriteQuadrivonPivotsPart(zip, ABook);
  // Closing comes before the check, which needs the final sizes of the entries.
  zip.Close();
  CheckPackageReadable(zip);
}

}  // namespace

// The rules for a single name are tested first, then whether two sheets collide. Names are
// compared by SheetNameKey and not letter by letter, so two spellings with the same key count as
// one name, while the message shows the name as it is written.
void CheckXlsxSheetNames(const TWorkbook& AWorkbook) {
  std::unordered_set<std::u16string> seen;
  for (const auto& sheet : AWorkbook.Sheets()) {
    CheckSheetName(sheet->Name());
    if (!seen.insert(SheetNameKey(sheet->Name())).second)
      RefuseSheetName(sheet->Name(), "another sheet has the same name");
  }
}

void CheckXlsxDefinedName(std::u16string_view AName) {
  const std::u16string breach = DefinedNameBreach(AName);
  if (!breach.empty())
    throw EXlsxWriteError("The defined name \"" + Utf16ToUtf8(AName) +
                          "\" cannot be saved in an XLSX file: " + Utf16ToUtf8(breach));
}

// The short form leaves macros as the workbook keeps them and reports nothing, so whatever has to
// be left out is left out silently.
void TXlsxWriter::SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream) {
  SaveToStream(AWorkbook, AStream, xmmAsKept, nullptr);
}

// The order of the steps matters. Overrides are folded before the pivot styles are planned, print
// names are rebuilt before the range names are gathered, and the drawing bags are completed before
// the content types list their parts.
void TXlsxWriter::SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream, TXlsxMacroMode AMacros,
                               std::vector<std::string>* AMessages) {
  CheckNames(AWorkbook);
  // The caller's list may already hold messages of earlier work. Remembering its length lets the
  // grouping at the end touch only those of this save.
  const std::size_t firstMessage = AMessages ? AMessages->size() : 0;
  TSaveState state;
  // A copy, so that taking the macros out for a macro-free file does not take them out of the open
  // workbook.
  state.BookKept = AWorkbook.KeptParts();
  if (AMacros == xmmMacroFree && HasXlsxMacroProject(state.BookKept)) {
    state.BookKept = XlsxKeptPartsWithoutMacros(state.BookKept);
    if (AMessages)
      AMessages->push_back(
          "The workbook's macros are not saved: a file named .xlsx cannot hold them (save it as .xlsm to keep them)");
  }
  // A file meant to be macro-enabled is declared so even without a macro project, because the type
  // has to suit the extension. In the other modes the kept parts decide, after the macros may have
  // been removed above.
  state.MacroEnabled = AMacros == xmmMacroEnabled || HasXlsxMacroProject(state.BookKept);
  LeaveOutIllFormedKeptXml(AWorkbook, AMessages);
  TellWhatIsNotKeptAsRead(AWorkbook, AMessages);
  // The indexes are gathered here by position, and the steps that follow change formats and names
  // but not the texts of the cells.
  CollectSharedStrings(AWorkbook, state);
  FoldFormatOverrides(AWorkbook);
  RebuildPrintNames(AWorkbook);
  for (const auto& sheet : AWorkbook.Sheets()) state.TableTotal += sheet->Tables().Count();
  PrepareSheetExtras(AWorkbook, state);
  state.Pivots = PlanXlsxPivotParts(AWorkbook);
  PlanPivotCellStyles(AWorkbook, state);
  // Drawings that exist so far only as overlays in the model have to reach the bags now, as both
  // the content types and the sheets' parts are made from the bags.
  EnsureWorkbookDrawingBagsFromOverlays(AWorkbook, AMessages);
  WritePackage(AWorkbook, state, AStream);
  if (AMessages) GroupRepeatedMessages(*AMessages, firstMessage);
  // Reached only when no step has thrown, so after a failed save the workbook still counts as
  // modified, although some of the preparation may already have changed it.
  AWorkbook.ClearModified();
}

// The last five characters decide, without regard to case: "Book.XLSX" saves without macros and
// "Book.xlsm" with the macro-enabled type. Other endings, and names shorter than five characters,
// leave the macros as they are kept.
void TXlsxWriter::SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName, std::vector<std::string>* AMessages) {
  std::string ext = AFileName.size() >= 5 ? AFileName.substr(AFileName.size() - 5) : std::string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const TXlsxMacroMode macros = ext == ".xlsx" || ext == ".xltx" ? xmmMacroFree
                                : ext == ".xlsm"                 ? xmmMacroEnabled
                                                                 : xmmAsKept;
  SaveToFileViaTemp(AFileName, [&](std::ostream& AStream) { SaveToStream(AWorkbook, AStream, macros, AMessages); });
}

}  // namespace Quadrivon
