#include "Quadrivon.LoadedBook.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.SheetRename.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// The name with every character the rule refuses replaced, cut to the rule's length.
std::u16string ValidSheetName(std::u16string_view AName, int32_t APosition) {
  std::u16string name;
  for (std::size_t i = 0; i < AName.size(); ++i) {
    const char16_t c = AName[i];
    const bool refused = std::u16string_view(u":\\/?*[]").find(c) != std::u16string_view::npos ||
                         IsXmlForbiddenUnit(AName, i) || c == 0x7F;
    name += refused ? u'_' : c;
  }
  if (name.size() > MaxSheetNameChars) {
    name.resize(MaxSheetNameChars);
    // Not half a surrogate pair.
    if (name.back() >= 0xD800 && name.back() <= 0xDBFF) name.back() = u'_';
  }
  if (!name.empty() && name.front() == u'\'') name.front() = u'_';
  if (!name.empty() && name.back() == u'\'') name.back() = u'_';
  if (name.empty()) name = u"Sheet" + IntToText(APosition + 1);
  return name;
}

// AName, or AName with " (2)", " (3)"... and cut to fit, whichever no name in ATaken has. ANext:
// the first number to try, kept per name by the caller, so that many sheets of one name do not
// try every number taken before them.
std::u16string UnusedSheetName(const std::u16string& AName, const std::unordered_set<std::u16string>& ATaken,
                               int64_t& ANext) {
  if (!ATaken.count(SheetNameKey(AName))) return AName;
  for (int64_t& n = ANext;; ++n) {
    const std::u16string suffix = u" (" + IntToText(n) + u")";
    std::u16string name = AName.substr(0, MaxSheetNameChars - suffix.size());
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.back() = u'_';
    if (!name.empty() && name.back() == u'\'') name.back() = u'_';
    name += suffix;
    if (!ATaken.count(SheetNameKey(name))) {
      ++n;
      return name;
    }
  }
}

// The name as a message quotes it: control characters written as "\u0009".
std::string Quoted(std::u16string_view AName) {
  std::u16string shown;
  for (const char16_t c : AName) {
    if (c < 0x20 || c == 0x7F) {
      static constexpr char16_t Hex[] = u"0123456789ABCDEF";
      shown += u"\\u00";
      shown += Hex[(c >> 4) & 0xF];
      shown += Hex[c & 0xF];
    } else {
      shown += c;
    }
  }
  return "\"" + Utf16ToUtf8(shown) + "\"";
}

void Note(std::vector<std::string>* AMessages, std::string AText) {
  if (AMessages) AMessages->push_back(std::move(AText));
}

bool IsReferenceChar(char C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '$' || C == ':';
}

// A message with its quoted texts left out, and each word holding a digit (a number, a cell, a
// range: "12", "B7", "A1:C3") as "#": messages of one kind share it.
std::string KindOf(std::string_view AMessage) {
  std::string kind;
  bool quoted = false;
  for (std::size_t i = 0; i < AMessage.size();) {
    const char c = AMessage[i];
    if (c == '"') {
      quoted = !quoted;
      kind += c;
      ++i;
      continue;
    }
    if (quoted || !IsReferenceChar(c)) {
      if (!quoted) kind += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    bool digit = false;
    for (; end < AMessage.size() && IsReferenceChar(AMessage[end]); ++end)
      digit = digit || (AMessage[end] >= '0' && AMessage[end] <= '9');
    if (digit) kind += '#';
    else kind.append(AMessage.substr(i, end - i));
    i = end;
  }
  return kind;
}


// ---- defined names ----

// The name with each character the rule refuses as "_" ("$", which the name's key leaves out,
// left out too), and "_" before it when it may not begin a name so or reads as a reference; cut
// to the rule's length.
std::u16string ValidDefinedName(std::u16string_view AName) {
  std::u16string name;
  for (std::size_t i = 0; i < AName.size(); ++i) {
    if (AName[i] == u'$') continue;
    const bool pair = i + 1 < AName.size() && AName[i] >= 0xD800 && AName[i] <= 0xDBFF && AName[i + 1] >= 0xDC00 &&
                      AName[i + 1] <= 0xDFFF;
    const std::u16string_view unit = AName.substr(i, pair ? 2 : 1);
    std::u16string probe = u"_";
    probe += unit;
    if (IsValidDefinedName(probe)) name += unit;
    else name += u'_';
    if (pair) ++i;
  }
  const auto cut = [&](std::size_t AChars) {
    if (name.size() <= AChars) return;
    name.resize(AChars);
    if (name.back() >= 0xD800 && name.back() <= 0xDBFF) name.back() = u'_';  // not half a pair
  };
  cut(MaxDefinedNameChars);
  if (!IsValidDefinedName(name)) {
    cut(MaxDefinedNameChars - 1);
    name.insert(name.begin(), u'_');
  }
  return name;
}

// AName, or AName with "_2", "_3"... and cut to fit, whichever key ATaken refuses not. ANext:
// the first number to try, kept per name by the caller (NextNumberFor), so that many names that
// settle to one do not try every number taken before them.
std::u16string UnusedDefinedName(const std::u16string& AName,
                                 const std::function<bool(const std::u16string& AKey)>& ATaken, int64_t& ANext) {
  if (!ATaken(TWorkbook::NormalizeName(AName))) return AName;
  for (int64_t& n = ANext;; ++n) {
    const std::u16string suffix = u"_" + IntToText(n);
    std::u16string name = AName.substr(0, MaxDefinedNameChars - suffix.size());
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.back() = u'_';
    name += suffix;
    if (!ATaken(TWorkbook::NormalizeName(name))) {
      ++n;
      return name;
    }
  }
}

using TNextNumbers = std::unordered_map<std::u16string, int64_t>;  // per name made valid, by its key

int64_t& NextNumberFor(TNextNumbers& ANumbers, const std::u16string& AName) {
  return ANumbers.try_emplace(TWorkbook::NormalizeName(AName), 2).first->second;
}

using TNameRenames = std::unordered_map<std::u16string, std::u16string>;  // old key -> new name

void RenameNamesInCells(TWorksheet& ASheet, const TDefinedNameRenamer& ARenamer) {
  std::vector<std::pair<TCellAddress, std::u16string>> edits;
  for (const TCellStore::TEntry& e : ASheet.Cells()) {
    if (!e.IsFormula()) continue;
    bool changed = false;
    std::u16string renamed = RenameNamesInFormula(e.Side()->Value.Formula.View(), ARenamer, changed);
    if (changed) edits.emplace_back(e.Address(), std::move(renamed));
  }
  for (const auto& [at, formula] : edits) {  // after the walk: a write may reshape the store
    TCell cell = ASheet.GetCell(at);
    cell.Value = TCellValue::FromFormula(formula);
    ASheet.StoreCellQuietly(at, cell);
  }
}

std::string DefinedNameRenamedMessage(std::u16string_view AScope, std::u16string_view AOld, std::u16string_view ABreach,
                                      std::u16string_view ANew) {
  return (AScope.empty() ? std::string() : "Sheet " + Quoted(AScope) + ": ") + "the defined name " + Quoted(AOld) +
         " cannot be used (" + Utf16ToUtf8(ABreach) + "); it and the formulas naming it use " + Quoted(ANew);
}

// The workbook-wide names renamed in AWorkbook's table, and their new names as ARenames. A new
// name is no sheet's own name either: a formula of that sheet would read the sheet's name instead.
void SettleWorkbookNames(TWorkbook& AWorkbook, TNameRenames& ARenames, std::vector<std::string>* AMessages) {
  std::set<std::u16string> taken;
  std::vector<std::u16string> refused;  // keys
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) {
    if (IsValidDefinedName(AWorkbook.NameSpelling(key))) taken.insert(key);
    else refused.push_back(key);
  }
  if (refused.empty()) return;
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s)
    for (const auto& [key, local] : AWorkbook.GetSheet(s)->LocalNames())
      if (IsValidDefinedName(local.Name)) taken.insert(key);
  TNextNumbers next;
  for (const std::u16string& key : refused) {
    const std::u16string old = AWorkbook.NameSpelling(key);
    const std::u16string valid = ValidDefinedName(old);
    const std::u16string name = UnusedDefinedName(
        valid, [&](const std::u16string& AKey) { return taken.count(AKey) != 0; }, NextNumberFor(next, valid));
    taken.insert(TWorkbook::NormalizeName(name));
    std::u16string formula;
    AWorkbook.FindNamedFormula(key, formula);
    const bool hidden = AWorkbook.IsNameHidden(key);
    AWorkbook.RemoveNamedFormula(key);
    AWorkbook.SetNamedFormula(name, formula);
    AWorkbook.SetNameHidden(name, hidden);
    if (TWorkbook::NormalizeName(name) != key) ARenames.emplace(key, name);  // else only spelt anew
    Note(AMessages, DefinedNameRenamedMessage(u"", old, DefinedNameBreach(old), name));
  }
}

// The names of ASheet alone, renamed likewise into ARenames. A new name is no workbook-wide name,
// which the sheet's formulas would then stop reading, unless that name shadowed by the old one
// (its own key, or the workbook name of that key as renamed in ABook).
void SettleLocalNames(TWorksheet& ASheet, const TWorkbook& AWorkbook, const TNameRenames& ABook,
                      TNameRenames& ARenames, std::vector<std::string>* AMessages) {
  std::map<std::u16string, TLocalDefinedName>& names = ASheet.LocalNames();
  std::set<std::u16string> taken;
  std::vector<std::u16string> refused;
  for (const auto& [key, local] : names) {
    if (IsValidDefinedName(local.Name)) taken.insert(key);
    else refused.push_back(key);
  }
  TNextNumbers next;
  for (const std::u16string& key : refused) {
    TLocalDefinedName local = names.at(key);
    const std::u16string old = local.Name;
    const auto book = ABook.find(key);
    const std::u16string bookKey = book == ABook.end() ? key : TWorkbook::NormalizeName(book->second);
    const std::u16string valid = ValidDefinedName(old);
    local.Name = UnusedDefinedName(
        valid,
        [&](const std::u16string& AKey) {
          return taken.count(AKey) != 0 ||
                 (AKey != key && AKey != bookKey && AWorkbook.NamedFormulas().count(AKey) != 0);
        },
        NextNumberFor(next, valid));
    const std::u16string newKey = TWorkbook::NormalizeName(local.Name);
    taken.insert(newKey);
    names.erase(key);
    if (newKey != key) ARenames.insert_or_assign(key, local.Name);
    Note(AMessages, DefinedNameRenamedMessage(ASheet.Name(), old, DefinedNameBreach(old), local.Name));
    names.emplace(newKey, std::move(local));
  }
}
// ---- table names ----

bool IsTableNameChar(char16_t C) noexcept {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'_' ||
         C == u'.' || C == u'?' || C == u'\\' || IsNameCharOutsideAscii(C);
}

// AFormula with each structured reference to a table of ARenames (keys upper case in ASCII)
// naming the table's new name: a name that a bracket follows at once, outside texts, quoted sheet
// names and other brackets. One pass over the formula.
std::u16string RenameTablesInFormula(std::u16string_view AFormula, const TNameRenames& ARenames, bool& AChanged) {
  std::u16string out;
  out.reserve(AFormula.size());
  AChanged = false;
  std::size_t i = 0;
  const std::size_t n = AFormula.size();
  while (i < n) {
    const char16_t c = AFormula[i];
    if (c == u'"' || c == u'\'') {
      // A text or a quoted sheet name, doubled quotes within.
      std::size_t end = i + 1;
      while (end < n) {
        if (AFormula[end] == c) {
          if (end + 1 < n && AFormula[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = std::min(end + 1, n);
      out.append(AFormula.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == u'[') {
      // A bracket's contents (column names, "'" escaping the next character) stay as they are.
      std::size_t end = i;
      int depth = 0;
      while (end < n) {
        const char16_t d = AFormula[end];
        if (d == u'\'' && end + 1 < n) {
          end += 2;
          continue;
        }
        if (d == u'[') ++depth;
        if (d == u']' && --depth == 0) break;
        ++end;
      }
      end = std::min(end + 1, n);
      out.append(AFormula.substr(i, end - i));
      i = end;
      continue;
    }
    if (IsTableNameChar(c)) {
      std::size_t end = i;
      while (end < n && IsTableNameChar(AFormula[end])) ++end;
      const std::u16string_view word = AFormula.substr(i, end - i);
      const auto found = end < n && AFormula[end] == u'[' ? ARenames.find(AsciiUpperCase(word)) : ARenames.end();
      if (found != ARenames.end()) {
        out += found->second;
        AChanged = true;
      } else {
        out.append(word);
      }
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Tables whose names the defined-name rule refuses ("T1", which reads as a cell) take a valid
// name, unused by other tables and by defined names; ARenames maps the old names (upper case) to
// the new.
void SettleTableNameList(TWorkbook& AWorkbook, TNameRenames& ARenames, std::vector<std::string>* AMessages) {
  std::set<std::u16string> taken;
  std::vector<TSheetTable*> refused;
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) taken.insert(key);
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    TWorksheet& sheet = *AWorkbook.GetSheet(s);
    for (const auto& [key, local] : sheet.LocalNames()) taken.insert(key);
    for (const auto& table : sheet.Tables().Items()) {
      const std::u16string& shown = table->DisplayName().empty() ? table->Name() : table->DisplayName();
      if (IsValidDefinedName(shown)) taken.insert(TWorkbook::NormalizeName(shown));
      else refused.push_back(table.get());
    }
  }
  TNextNumbers next;
  for (TSheetTable* table : refused) {
    const std::u16string old = table->DisplayName().empty() ? table->Name() : table->DisplayName();
    const std::u16string valid = ValidDefinedName(old);
    const std::u16string name = UnusedDefinedName(
        valid, [&](const std::u16string& AKey) { return taken.count(AKey) != 0; }, NextNumberFor(next, valid));
    taken.insert(TWorkbook::NormalizeName(name));
    ARenames.insert_or_assign(AsciiUpperCase(old), name);
    if (!table->Name().empty()) ARenames.insert_or_assign(AsciiUpperCase(table->Name()), name);
    table->SetName(name);
    table->SetDisplayName(name);
    Note(AMessages, "the table name " + Quoted(old) + " cannot be used (" + Utf16ToUtf8(DefinedNameBreach(old)) +
                        "); it and the formulas naming it use " + Quoted(name));
  }
}

// The names (each as SheetNameKey gives it) that the workbook's formulas, defined names, parts, link targets and
// pivot sources may read as a sheet's: each token's sheet, both ends of a sheet range, and each
// token's own text (the bare first sheet of Jan:Mar!A1). A rename rewrites nothing where the old
// name is none of them; one walk finds them all, where a rename looks through the whole workbook.
std::unordered_set<std::u16string> NamesFormulasMayRead(TWorkbook& AWorkbook) {
  std::unordered_set<std::u16string> names;
  const auto collect = [&](std::u16string_view AFormula) {
    if (AFormula.find_first_of(u"!.") == std::u16string_view::npos) return;  // no sheet without either
    for (const TFormulaToken& t : TokenizeFormula(AFormula)) {
      if (!t.SheetName.empty()) {
        names.insert(SheetNameKey(t.SheetName));
        if (const std::size_t colon = t.SheetName.find(u':'); colon != std::u16string::npos) {
          names.insert(SheetNameKey(std::u16string_view(t.SheetName).substr(0, colon)));
          names.insert(SheetNameKey(std::u16string_view(t.SheetName).substr(colon + 1)));
        }
      }
      if (t.Length > 0 && static_cast<std::size_t>(t.StartIndex) < AFormula.size())
        names.insert(
            SheetNameKey(AFormula.substr(static_cast<std::size_t>(t.StartIndex), static_cast<std::size_t>(t.Length))));
    }
  };
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) collect(formula);
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    TWorksheet& sheet = *AWorkbook.GetSheet(i);
    for (const TCellStore::TEntry& e : sheet.Cells())
      if (e.IsFormula()) collect(e.Side()->Value.Formula.View());
    for (const auto& [key, local] : sheet.LocalNames()) collect(local.Formula);
    for (const auto& [key, target] : sheet.Hyperlinks())
      collect(std::u16string_view(target).substr(!target.empty() && target.front() == u'#' ? 1 : 0));
    sheet.RewriteFormulasInParts([&](std::u16string_view AFormula, bool& AChanged) {
      AChanged = false;
      collect(AFormula);
      return std::u16string(AFormula);
    });
  }
  const TPivotCacheList& caches = AWorkbook.PivotCaches();
  for (int32_t i = 0; i < caches.Count(); ++i) {
    names.insert(SheetNameKey(caches.GetItem(i)->SourceSheet()));
    for (const std::u16string& range : caches.GetItem(i)->MultiRanges()) collect(range);
  }
  return names;
}

}  // namespace

std::string SheetRenamedMessage(std::u16string_view AOld, std::u16string_view ABreach, int32_t APosition,
                                std::u16string_view ANew) {
  if (ABreach.empty())
    return "The sheet name " + Quoted(AOld) + " is used by an earlier sheet; sheet " + std::to_string(APosition + 1) +
           " is renamed " + Quoted(ANew);
  return "The sheet name " + Quoted(AOld) + " cannot be used (" + Utf16ToUtf8(ABreach) +
         "); the sheet and the formulas naming it use " + Quoted(ANew);
}

void SettleLoadedSheetNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  // The names that stay: valid, and the first sheet of their name. A new name avoids them all,
  // so that no formula naming a sheet that stays comes to read another.
  std::unordered_set<std::u16string> taken, named;
  const std::size_t count = static_cast<std::size_t>(AWorkbook.SheetCount());
  std::vector<bool> stays(count, false), firstOfName(count, false);
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    const std::u16string& name = AWorkbook.GetSheet(i)->Name();
    firstOfName[static_cast<std::size_t>(i)] = named.insert(SheetNameKey(name)).second;
    stays[static_cast<std::size_t>(i)] = IsValidSheetName(name) && taken.insert(SheetNameKey(name)).second;
  }
  std::unordered_map<std::u16string, int64_t> nextNumber;  // per name made valid
  // A few renames look through the workbook each; past them, what it names is found once.
  constexpr int32_t RenamesLookingThrough = 8;
  int32_t renames = 0;
  std::optional<std::unordered_set<std::u16string>> mayRead;
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    if (stays[static_cast<std::size_t>(i)]) continue;
    TWorksheet& sheet = *AWorkbook.GetSheet(i);
    const std::u16string old = sheet.Name();
    const std::u16string breach = SheetNameBreach(old);
    const std::u16string valid = breach.empty() ? old : ValidSheetName(old, i);
    const std::u16string name =
        UnusedSheetName(valid, taken, nextNumber.try_emplace(SheetNameKey(valid), 2).first->second);
    taken.insert(SheetNameKey(name));
    // A later sheet of a name keeps the formulas naming it: they read the first, as they did.
    const bool first = firstOfName[static_cast<std::size_t>(i)];
    if (first && ++renames > RenamesLookingThrough && !mayRead) mayRead = NamesFormulasMayRead(AWorkbook);
    if (first && (!mayRead || mayRead->contains(SheetNameKey(old)))) TSheetRenameRecord::Rename(AWorkbook, i, name);
    else sheet.SetName(name);
    Note(AMessages, SheetRenamedMessage(old, first ? breach : std::u16string(), i, name));
  }
}

void SettleLoadedDefinedNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  const std::size_t sheets = static_cast<std::size_t>(AWorkbook.SheetCount());
  // Each sheet's own names as read: a formula of the sheet, or one qualified with its name, reads
  // them before the workbook's.
  std::vector<std::set<std::u16string>> ownKeys(sheets);
  for (std::size_t s = 0; s < sheets; ++s)
    for (const auto& [key, local] : AWorkbook.GetSheet(static_cast<int32_t>(s))->LocalNames()) ownKeys[s].insert(key);
  TNameRenames book;
  SettleWorkbookNames(AWorkbook, book, AMessages);
  std::vector<TNameRenames> local(sheets);
  for (std::size_t s = 0; s < sheets; ++s)
    SettleLocalNames(*AWorkbook.GetSheet(static_cast<int32_t>(s)), AWorkbook, book, local[s], AMessages);
  if (book.empty() && std::all_of(local.begin(), local.end(), [](const TNameRenames& A) { return A.empty(); })) return;
  // The new name of a name that a formula of sheet ASheet (-1: a workbook name's formula) names.
  const auto renamerFor = [&](int32_t ASheet) -> TDefinedNameRenamer {
    return [&, ASheet](std::u16string_view ASheetName, std::u16string_view AName) -> const std::u16string* {
      int32_t at = ASheet;
      if (!ASheetName.empty()) {
        const TWorksheet* named = AWorkbook.FindSheet(ASheetName);
        if (!named) return nullptr;
        at = AWorkbook.IndexOfSheet(named);
      }
      const std::u16string key = TWorkbook::NormalizeName(AName);
      const bool own = at >= 0 && ownKeys[static_cast<std::size_t>(at)].count(key) != 0;
      const TNameRenames& renames = own ? local[static_cast<std::size_t>(at)] : book;
      const auto found = renames.find(key);
      return found == renames.end() ? nullptr : &found->second;
    };
  };
  const auto rewriterOf = [](const TDefinedNameRenamer& ARenamer) -> TFormulaRewriter {
    return [&ARenamer](std::u16string_view AFormula, bool& AChanged) {
      return RenameNamesInFormula(AFormula, ARenamer, AChanged);
    };
  };
  const TDefinedNameRenamer bookRenamer = renamerFor(-1);
  std::vector<std::pair<std::u16string, std::u16string>> formulas;  // (spelling, rewritten formula)
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) {
    bool changed = false;
    std::u16string renamed = RenameNamesInFormula(formula, bookRenamer, changed);
    if (changed) formulas.emplace_back(AWorkbook.NameSpelling(key), std::move(renamed));
  }
  for (const auto& [name, formula] : formulas) AWorkbook.SetNamedFormula(name, formula);
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    TWorksheet& sheet = *AWorkbook.GetSheet(s);
    const TDefinedNameRenamer renamer = renamerFor(s);
    RenameNamesInCells(sheet, renamer);
    for (auto& [key, name] : sheet.LocalNames()) {
      bool changed = false;
      std::u16string renamed = RenameNamesInFormula(name.Formula, renamer, changed);
      if (changed) name.Formula = std::move(renamed);
    }
    // Validations, conditional formats, charts and kept rules name them as cells do.
    sheet.RewriteFormulasInParts(rewriterOf(renamer));
  }
}

void SettleLoadedRanges(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    TWorksheet& sheet = *AWorkbook.GetSheet(s);
    const auto told = [&](std::string_view AWhat, bool AGone) {
      Note(AMessages, "Sheet " + Quoted(sheet.Name()) + ": " + std::string(AWhat) +
                          " has a range that names no cells (as \"#REF!\" does); " +
                          (AGone ? "it is left out" : "it keeps its other ranges"));
    };
    const auto settle = [&](auto& ARanges, std::string_view AWhat) {  // false when no range is left
      const std::size_t before = ARanges.size();
      std::erase_if(ARanges, [](const TCellRange& A) { return !RangeNamesCells(A); });
      if (ARanges.size() != before) told(AWhat, ARanges.empty());
      return before == 0 || !ARanges.empty();
    };
    TDataValidationList& validations = sheet.Validations();
    const auto validationNamesNoCells = [&] {
      for (int32_t i = 0; i < validations.Count(); ++i)
        for (const TCellRange& r : validations.GetRule(i).Ranges)
          if (!RangeNamesCells(r)) return true;
      return false;
    };
    if (validationNamesNoCells()) {
      std::vector<TDataValidationRule> rules;
      for (int32_t i = 0; i < validations.Count(); ++i) rules.push_back(validations.GetRule(i));
      validations.Clear();
      for (TDataValidationRule& rule : rules)
        if (settle(rule.Ranges, "a data validation")) validations.AddRule(rule);
    }
    TConditionalFormatList& formats = sheet.ConditionalFormats();
    const bool formatNamesNoCells = std::any_of(formats.Rules().begin(), formats.Rules().end(), [](const auto& ARule) {
      return !std::all_of(ARule.Ranges.begin(), ARule.Ranges.end(), RangeNamesCells);
    });
    if (formatNamesNoCells) {
      std::vector<TConditionalFormatRule> rules = formats.Rules();
      formats.Clear();
      for (TConditionalFormatRule& rule : rules)
        if (settle(rule.Ranges, "a conditional format")) formats.AddRule(std::move(rule));
    }
  }
}

void SettleLoadedArrayBlocks(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    TWorksheet& sheet = *AWorkbook.GetSheet(s);
    // The blocks kept that still reach the row being visited, by first column. They do not
    // overlap and all hold that row, so their columns do not overlap either: a block starting
    // on the row overlaps one of them exactly when its columns meet that one's.
    std::map<int32_t, TCellRange> open;
    // The open blocks by last row, the one ending first on top.
    std::priority_queue<std::pair<int32_t, int32_t>, std::vector<std::pair<int32_t, int32_t>>, std::greater<>> ends;
    std::vector<std::pair<TCellAddress, TCellAddress>> dropped;  // (the block's cell, the earlier one's)
    for (const auto& [key, area] : sheet.Cells().ArrayBlocks()) {
      const TCellAddress at = TCellAddress::FromPacked(key);
      const TCellRange block = area.At(at.Col, at.Row).Normalize();
      for (; !ends.empty() && ends.top().first < block.StartRow; ends.pop()) open.erase(ends.top().second);
      auto next = open.upper_bound(block.EndCol);
      if (next != open.begin() && std::prev(next)->second.EndCol >= block.StartCol) {
        const TCellRange& earlier = std::prev(next)->second;
        dropped.emplace_back(at, TCellAddress::Create(earlier.StartCol, earlier.StartRow));
        continue;
      }
      open.emplace(block.StartCol, block);
      ends.emplace(block.EndRow, block.StartCol);
    }
    for (const auto& [at, earlier] : dropped) {
      TCell cell = sheet.GetCell(at);
      cell.ArrayArea = TArrayFormulaArea();
      sheet.StoreCellQuietly(at, cell);
      Note(AMessages, "Sheet " + Quoted(sheet.Name()) + ": the array formula at " + Utf16ToUtf8(at.ToA1()) +
                          " overlaps the one at " + Utf16ToUtf8(earlier.ToA1()) +
                          "; it is kept as an ordinary formula");
    }
  }
}

void SettleLoadedTableNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  TNameRenames renames;
  SettleTableNameList(AWorkbook, renames, AMessages);
  if (renames.empty()) return;
  const TFormulaRewriter rewriter = [&renames](std::u16string_view AFormula, bool& AChanged) {
    return RenameTablesInFormula(AFormula, renames, AChanged);
  };
  std::vector<std::pair<std::u16string, std::u16string>> formulas;  // (spelling, rewritten formula)
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) {
    bool changed = false;
    std::u16string renamed = rewriter(formula, changed);
    if (changed) formulas.emplace_back(AWorkbook.NameSpelling(key), std::move(renamed));
  }
  for (const auto& [name, formula] : formulas) AWorkbook.SetNamedFormula(name, formula);
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    TWorksheet& sheet = *AWorkbook.GetSheet(s);
    std::vector<std::pair<TCellAddress, std::u16string>> edits;
    for (const TCellStore::TEntry& e : sheet.Cells()) {
      if (!e.IsFormula()) continue;
      bool changed = false;
      std::u16string renamed = rewriter(e.Side()->Value.Formula.View(), changed);
      if (changed) edits.emplace_back(e.Address(), std::move(renamed));
    }
    for (const auto& [at, formula] : edits) {  // after the walk: a write may reshape the store
      TCell cell = sheet.GetCell(at);
      cell.Value = TCellValue::FromFormula(formula);
      sheet.StoreCellQuietly(at, cell);
    }
    for (auto& [key, name] : sheet.LocalNames()) {
      bool changed = false;
      std::u16string renamed = rewriter(name.Formula, changed);
      if (changed) name.Formula = std::move(renamed);
    }
    sheet.RewriteFormulasInParts(rewriter);
  }
}

void SettleLoadedWorkbook(TWorkbook& AWorkbook, std::vector<std::string>* AMessages, std::size_t AFirstMessage) {
  SettleLoadedSheetNames(AWorkbook, AMessages);
  SettleLoadedDefinedNames(AWorkbook, AMessages);
  SettleLoadedTableNames(AWorkbook, AMessages);
  SettleLoadedRanges(AWorkbook, AMessages);
  SettleLoadedArrayBlocks(AWorkbook, AMessages);
  // The rows a file hides under a filter with criteria are that filter's.
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i)
    AWorkbook.GetSheet(i)->AdoptFilterHiddenRows(&AWorkbook.StyleSheet());
  if (AMessages) GroupRepeatedMessages(*AMessages, AFirstMessage);
}

void GroupRepeatedMessages(std::vector<std::string>& AMessages, std::size_t AFirst) {
  if (AFirst >= AMessages.size()) return;
  std::unordered_map<std::string, std::size_t> count;
  std::vector<std::string> kinds;
  kinds.reserve(AMessages.size() - AFirst);
  for (std::size_t m = AFirst; m < AMessages.size(); ++m) ++count[kinds.emplace_back(KindOf(AMessages[m]))];
  std::vector<std::string> kept(std::make_move_iterator(AMessages.begin()),
                                std::make_move_iterator(AMessages.begin() + static_cast<std::ptrdiff_t>(AFirst)));
  for (std::size_t m = AFirst; m < AMessages.size(); ++m) {
    std::size_t& alike = count.find(kinds[m - AFirst])->second;
    if (alike <= MaxAlikeMessages) {
      kept.push_back(std::move(AMessages[m]));
    } else if (alike != SIZE_MAX) {
      kept.push_back(std::move(AMessages[m]) + " (\xE2\x80\xA6 and " + GroupedDigits(alike - 1) + " more like it)");
      alike = SIZE_MAX;  // the others of the kind are told in it
    }
  }
  AMessages = std::move(kept);
}

}  // namespace Quadrivon
