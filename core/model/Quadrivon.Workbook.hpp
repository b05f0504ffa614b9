#pragma once
// The document: worksheets in tab order with an active one, the shared style sheet and theme, the
// undo history, defined names, pivot caches and OLAP connections, a cache of web responses, the
// modified flag with batched notification, and the slots for external-data providers. Structural
// edits of a sheet enter here so that every formula of the workbook follows them.
//
// The workbook always holds at least one sheet and keeps at least one of them visible. Removing a
// sheet clears the undo history: recorded commands address sheets by index, and after a removal
// those indexes would name other sheets.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.WebCache.hpp"
#include "Quadrivon.Pivot.Olap.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Theme.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// The most sheets a file may bring: every reader refuses a workbook with more, since each sheet
// costs memory and work however little it holds.
constexpr int32_t MaxSheetCount = 10000;

class EWorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TWorkbookModifiedEvent = TNotifyEvent;

// A part of the package that links the workbook to another workbook, kept as the file had it:
// formulas refer to the n-th link as "[n]". Its cached values let such references keep the
// results the other workbook last gave.
struct TExternalLinkPart {
  std::vector<uint8_t> Xml;
  std::vector<uint8_t> RelsXml;  // the link's relationship part (the other workbook's path); may be empty
  friend bool operator==(const TExternalLinkPart&, const TExternalLinkPart&) = default;
};

// What the document says of itself: its title, author and the like, shown and edited by the
// office programs' "properties" dialogs. Texts are empty where not given; Created is the date and
// time the document was first made as the file gave it (W3C form, "2021-03-04T05:06:07Z").
struct TDocumentProperties {
  std::u16string Title;
  std::u16string Subject;
  std::u16string Creator;
  std::u16string Keywords;
  std::u16string Description;
  std::u16string Category;
  std::u16string ContentStatus;
  std::u16string Identifier;
  std::u16string Language;
  std::u16string Version;
  std::u16string Created;
  // The program that last wrote a loaded file and its version ("Microsoft Excel", "16.0300"), as
  // the file said; empty for a workbook made here. Other readers choose defaults by them (the
  // look of charts kept as read among them), so a save keeps them.
  std::u16string Application;
  std::u16string AppVersion;
  // Whether a save writes the core (title, creator, dates) and the extended (program) properties:
  // a loaded file keeps to the parts it had; a workbook made here has both.
  bool WritesCore = true;
  bool WritesExtended = true;
  friend bool operator==(const TDocumentProperties&, const TDocumentProperties&) = default;
};

// When and how the workbook asks to be recalculated, as another program keeps it with the file.
// The engine here recalculates as its host decides and never iterates: a cycle shows "#CIRC!",
// but in a workbook that asks for iterations its cells keep the values they hold (those the file
// stored). The settings are kept so that a save hands them on unchanged.
enum TCalcMode : uint8_t { cmAutomatic, cmAutomaticNoTables, cmManual };

struct TCalcSettings {
  TCalcMode Mode = cmAutomatic;
  bool R1C1 = false;            // references shown in R1C1 style
  bool Iterate = false;         // cycles are computed by iteration
  int32_t IterateCount = 100;   // at most this many iterations
  double IterateDelta = 0.001;  // until no value changes by more than this
  bool CalcOnSave = true;       // recalculated before each save (manual mode)
  bool FullCalcOnLoad = false;  // recalculated in full when opened
  bool FullPrecision = true;    // false: values are kept as displayed
  bool ConcurrentCalc = true;   // recalculated on several threads
  int32_t CalcId = 0;           // the version of the engine that last computed a file's values; 0 for none
  friend bool operator==(const TCalcSettings&, const TCalcSettings&) = default;
};

class TWorkbook : public TObject, public IPivotSourceBook {
 public:
  using TSheetList = std::vector<std::unique_ptr<TWorksheet>>;

  TWorkbook();
  ~TWorkbook() override;
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  // Back to one empty sheet "Sheet1", default styles and theme, no names, caches, connections or
  // history, not modified. OnModified is not raised; providers stay.
  void NewWorkbook();
  // Exchanges the whole content with AOther: sheets, style sheet, theme, defined names, pivot
  // caches, OLAP connections, web cache, active sheet and the modified and structure flags. Each
  // workbook keeps its own handlers, providers, undo history and update bracket, and every sheet
  // reports its changes to its new owner. Loaders fill a fresh workbook and swap it in once the
  // whole file has been read, so that a failed load leaves the caller's workbook as it was.
  void SwapContents(TWorkbook& AOther);

  // ---- sheets ----
  const TSheetList& Sheets() const noexcept { return FSheets; }
  // Appends a sheet whose cell writes mark the workbook modified. Names are not checked.
  TWorksheet* AddSheet(std::u16string_view AName);
  // False, and nothing changes, for an index outside the list, for the only sheet and for the only
  // visible sheet.
  bool RemoveSheet(int32_t AIndex);
  // Moves sheet AFrom to position ATo (the sheets between shift by one); the sheet that was active
  // stays active. False, and nothing changes, for an index outside the list.
  bool MoveSheet(int32_t AFrom, int32_t ATo);
  // For undo commands: takes a sheet out of the list without touching the history (null for an
  // index outside the list or the only sheet), and puts a detached sheet back at AIndex (clamped).
  std::unique_ptr<TWorksheet> DetachSheet(int32_t AIndex);
  void AttachSheet(int32_t AIndex, std::unique_ptr<TWorksheet> ASheet);
  int32_t SheetCount() const noexcept { return static_cast<int32_t>(FSheets.size()); }
  TWorksheet* GetSheet(int32_t AIndex) const noexcept {
    return AIndex >= 0 && AIndex < static_cast<int32_t>(FSheets.size())
               ? FSheets[static_cast<std::size_t>(AIndex)].get()
               : nullptr;
  }
  TWorksheet* ActiveSheet() const noexcept { return GetSheet(FActiveSheetIndex); }
  int32_t ActiveSheetIndex() const noexcept { return FActiveSheetIndex; }
  void SetActiveSheetIndex(int32_t AIndex) noexcept;
  TWorksheet* FindSheet(std::u16string_view AName) const noexcept;  // ignoring case (SameSheetName)
  // The index of the sheet of that name, ignoring case as SameSheetName does (the first of sheets
  // named alike); -1 for none. Found in an index kept up to date by each add, removal, move, rename,
  // detach and attach (a swap indexes both lists afresh).
  int32_t IndexOfSheetName(std::u16string_view AName) const noexcept;
  int32_t IndexOfSheet(const TWorksheet* ASheet) const noexcept;  // -1 when not ours; a lookup
  int32_t VisibleSheetCount() const noexcept;
  int32_t FirstVisibleSheetIndex() const noexcept;
  void EnsureActiveSheetVisible() noexcept;
  // Raises EWorkbookError "Cannot hide the only visible worksheet".
  void SetSheetVisibility(int32_t AIndex, TSheetVisibility AVisibility);

  // ---- defined names: key trimmed, without "$", upper-cased; formula trimmed with a leading "=" ----
  void SetNamedFormula(std::u16string_view AName, std::u16string_view AFormula);
  bool FindNamedFormula(std::u16string_view AName, std::u16string& AFormula) const;
  void ClearNamedFormulas() noexcept {
    FNamedFormulas.clear();
    FNameSpellings.clear();
    FHiddenNames.clear();
    FNameMarks.clear();
  }
  // Removes the name under its normalized key; false when it was not defined. Does not mark the
  // workbook modified.
  bool RemoveNamedFormula(std::u16string_view AName);
  const std::map<std::u16string, std::u16string>& NamedFormulas() const noexcept { return FNamedFormulas; }
  static std::u16string NormalizeName(std::u16string_view AName);
  // The name as it was defined (SetNamedFormula keeps the case it is given); AKey itself when unknown.
  std::u16string NameSpelling(std::u16string_view AKey) const;
  // Hidden names are kept and saved but not offered to the user.
  void SetNameHidden(std::u16string_view AName, bool AHidden);
  bool IsNameHidden(std::u16string_view AName) const;
  // A workbook-wide name's macro marks, kept and saved (none: empty).
  void SetNameMarks(std::u16string_view AName, TNameMarks AMarks);
  const TNameMarks& NameMarks(std::u16string_view AName) const;
  // A name local to the sheet (an empty formula removes it); false for an index outside the list.
  bool SetLocalName(int32_t ASheetIndex, std::u16string_view AName, std::u16string_view AFormula, bool AHidden = false);
  // The name as a formula of sheet ASheetIndex sees it: the sheet's own name first, else the
  // workbook-wide one.
  bool FindNamedFormulaFor(std::u16string_view AName, int32_t ASheetIndex, std::u16string& AFormula) const;

  // ---- workbook protection: lockStructure is StructureProtected; the other options and the
  // password hash are kept as read ----
  const TProtectionOptions& ProtectionOptions() const noexcept { return FProtectionOptions; }
  void SetProtectionOptions(TProtectionOptions AValue) { FProtectionOptions = std::move(AValue); }

  // ---- links to other workbooks, in "[n]" order (n = index + 1) ----
  std::vector<TExternalLinkPart>& ExternalLinks() noexcept { return FExternalLinks; }
  const std::vector<TExternalLinkPart>& ExternalLinks() const noexcept { return FExternalLinks; }
  TDocumentProperties& DocumentProperties() noexcept { return FDocumentProperties; }
  const TDocumentProperties& DocumentProperties() const noexcept { return FDocumentProperties; }
  // The workbook's package parts that no model holds (macros, persons...), for a save to write back.
  TKeptParts& KeptParts() noexcept { return FKeptParts; }
  const TKeptParts& KeptParts() const noexcept { return FKeptParts; }

  // ---- change tracking ----
  bool Modified() const noexcept { return FModified; }
  void MarkModified();
  void BeginUpdate() noexcept { ++FUpdateLock; }
  void EndUpdate();
  bool IsUpdating() const noexcept { return FUpdateLock > 0; }
  // A result batch (TWorksheet::BeginResultBatch) on every sheet: what a recalculation writes
  // reaches each sheet's results handler once. A sheet added in between is not in the batch.
  void BeginResultBatch() noexcept;
  void EndResultBatch();
  void ClearModified() noexcept;
  const TWorkbookModifiedEvent& OnModified() const noexcept { return FOnModified; }
  void SetOnModified(TWorkbookModifiedEvent AHandler) { FOnModified = std::move(AHandler); }

  // ---- web cache (keys compared exactly, bounded by WebAccess().CacheLimitBytes) ----
  bool TryGetWebCache(std::u16string_view AUrl, std::u16string& ABody) const;
  void PutWebCache(std::u16string_view AUrl, std::u16string_view ABody);
  void ClearWebCache() noexcept { FWebCache.Clear(); }
  TWebCache& WebCache() noexcept { return FWebCache; }
  const TWebCache& WebCache() const noexcept { return FWebCache; }

  // ---- network access of the web functions ----
  // NewWorkbook turns it on; the file readers turn it off after that, so that a workbook from a
  // file makes no request until the host allows external data for it. While off, the web
  // functions answer as they do offline. Not saved.
  bool ExternalDataAllowed() const noexcept { return FExternalDataAllowed; }
  void SetExternalDataAllowed(bool AValue) noexcept { FExternalDataAllowed = AValue; }
  const TWebAccessOptions& WebAccess() const noexcept { return FWebAccess; }
  void SetWebAccess(TWebAccessOptions AValue);

  // ---- structural edits of one sheet, with formulas rewritten across the workbook ----
  void InsertRows(int32_t ASheetIndex, int32_t AStartRow, int32_t ACount);
  void DeleteRows(int32_t ASheetIndex, int32_t AStartRow, int32_t ACount);
  void InsertColumns(int32_t ASheetIndex, int32_t AStartCol, int32_t ACount);
  void DeleteColumns(int32_t ASheetIndex, int32_t AStartCol, int32_t ACount);
  void MoveRows(int32_t ASheetIndex, int32_t AStartRow, int32_t ACount, int32_t ADestBefore);
  void MoveColumns(int32_t ASheetIndex, int32_t AStartCol, int32_t ACount, int32_t ADestBefore);

  // ---- owned parts ----
  TQuadrivonStyleSheet& StyleSheet() noexcept { return *FStyleSheet; }
  const TQuadrivonStyleSheet& StyleSheet() const noexcept { return *FStyleSheet; }
  TQuadrivonTheme& Theme() noexcept { return *FTheme; }
  const TQuadrivonTheme& Theme() const noexcept { return *FTheme; }
  TUndoManager& UndoManager() noexcept { return *FUndoManager; }
  const TUndoManager& UndoManager() const noexcept { return *FUndoManager; }
  TPivotCacheList& PivotCaches() noexcept { return *FPivotCaches; }
  const TPivotCacheList& PivotCaches() const noexcept { return *FPivotCaches; }
  TOlapConnectionList& Connections() noexcept { return *FConnections; }
  const TOlapConnectionList& Connections() const noexcept { return *FConnections; }
  bool StructureProtected() const noexcept { return FStructureProtected; }
  void SetStructureProtected(bool AValue) noexcept { FStructureProtected = AValue; }
  // The date system of the workbook's serials (files call it date1904): date functions, text
  // read as a date and every sheet's date display follow it. A new workbook counts from 1900.
  // Changing it reinterprets the stored numbers (it converts nothing).
  bool Date1904() const noexcept { return FDateSystem == ds1904; }
  void SetDate1904(bool AValue) noexcept;
  TDateSystem DateSystem() const noexcept { return FDateSystem; }
  const TCalcSettings& CalcSettings() const noexcept { return FCalcSettings; }
  void SetCalcSettings(const TCalcSettings& AValue) noexcept { FCalcSettings = AValue; }

  // ---- external-data providers (the workbook never fills a slot itself) ----
  const IQuadrivonStockHistoryProviderPtr& StockHistoryProvider() const noexcept { return FStockHistoryProvider; }
  void SetStockHistoryProvider(IQuadrivonStockHistoryProviderPtr A) { FStockHistoryProvider = std::move(A); }
  const IQuadrivonRtdProviderPtr& RtdProvider() const noexcept { return FRtdProvider; }
  void SetRtdProvider(IQuadrivonRtdProviderPtr A) { FRtdProvider = std::move(A); }
  const IQuadrivonGoogleFinanceProviderPtr& GoogleFinanceProvider() const noexcept { return FGoogleFinanceProvider; }
  void SetGoogleFinanceProvider(IQuadrivonGoogleFinanceProviderPtr A) { FGoogleFinanceProvider = std::move(A); }
  const IQuadrivonTranslateProviderPtr& TranslateProvider() const noexcept { return FTranslateProvider; }
  void SetTranslateProvider(IQuadrivonTranslateProviderPtr A) { FTranslateProvider = std::move(A); }
  const IQuadrivonImportRangeProviderPtr& ImportRangeProvider() const noexcept { return FImportRangeProvider; }
  void SetImportRangeProvider(IQuadrivonImportRangeProviderPtr A) { FImportRangeProvider = std::move(A); }

  const IPivotSourceSheet* FindSourceSheet(std::u16string_view AName) const override { return FindSheet(AName); }

 private:
  // Routes the sheet's change notification (and its renaming) to this workbook.
  void BindSheet(TWorksheet& ASheet);
  // FSheetIndexes and FSheetPositions made afresh from the list (a swap of the whole list).
  void IndexSheetNames();
  // The index kept per change, each at a cost of the sheets' count at most (a list edit costs that
  // already): AName counted at AAt; AName's count at AAt (the sheet still in the list) taken off,
  // the next sheet of that name becoming the first; the first positions from AFrom on moved by
  // ADelta; the positions of the sheets from AFrom on written afresh.
  void IndexSheetName(std::u16string_view AName, int32_t AAt);
  void UnindexSheetName(std::u16string_view AName, int32_t AAt);
  void ShiftSheetNames(int32_t AFrom, int32_t ADelta);
  void RenumberSheets(int32_t AFrom);
  void SheetRenamed(const TWorksheet& ASheet, std::u16string_view AOldName);
  void ShiftSheet(int32_t ASheetIndex, TShiftAxis AAxis, int32_t AStart, int32_t ADelta);
  void MoveInSheet(int32_t ASheetIndex, TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t ADestBefore);
  // Stores back every defined name that ARewrite reports changed.
  void RewriteNames(const std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>& ARewrite);

  // Created in this order and freed in the reverse order.
  TSheetList FSheets;
  // Names compared ignoring ASCII case, looked up without a copy of the name asked for.
  struct TSheetNameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view AName) const noexcept;
  };
  struct TSheetNameEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view A, std::u16string_view B) const noexcept;
  };
  // Each name's first sheet and how many sheets bear it (names alike but for ASCII case are one).
  struct TSheetNameSlot {
    int32_t First;
    int32_t Count;
  };
  std::unordered_map<std::u16string, TSheetNameSlot, TSheetNameHash, TSheetNameEqual> FSheetIndexes;
  // Each sheet's place in the list.
  std::unordered_map<const TWorksheet*, int32_t> FSheetPositions;
  std::unique_ptr<TQuadrivonStyleSheet> FStyleSheet;
  std::unique_ptr<TQuadrivonTheme> FTheme;
  std::unique_ptr<TUndoManager> FUndoManager;
  std::map<std::u16string, std::u16string> FNamedFormulas;
  std::map<std::u16string, std::u16string> FNameSpellings;  // key -> spelling, where it differs from the key
  std::set<std::u16string> FHiddenNames;                    // keys
  std::map<std::u16string, TNameMarks> FNameMarks;          // by key
  TProtectionOptions FProtectionOptions;
  std::vector<TExternalLinkPart> FExternalLinks;
  TKeptParts FKeptParts;
  TDocumentProperties FDocumentProperties;
  std::unique_ptr<TPivotCacheList> FPivotCaches;
  std::unique_ptr<TOlapConnectionList> FConnections;
  TWebCache FWebCache;
  TWebAccessOptions FWebAccess;
  bool FExternalDataAllowed = true;
  int32_t FActiveSheetIndex = 0;
  bool FModified = false;
  int32_t FUpdateLock = 0;
  bool FPendingModified = false;
  bool FStructureProtected = false;
  TDateSystem FDateSystem = ds1900;
  TCalcSettings FCalcSettings;
  TWorkbookModifiedEvent FOnModified;
  IQuadrivonStockHistoryProviderPtr FStockHistoryProvider;
  IQuadrivonRtdProviderPtr FRtdProvider;
  IQuadrivonGoogleFinanceProviderPtr FGoogleFinanceProvider;
  IQuadrivonTranslateProviderPtr FTranslateProvider;
  IQuadrivonImportRangeProviderPtr FImportRangeProvider;
};

}  // namespace Quadrivon
