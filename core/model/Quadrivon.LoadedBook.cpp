#include "Quadrivon.LoadedBook.hpp"

#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.SheetRename.hpp"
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

// AName, or AName with " (2)", " (3)"... and cut to fit, whichever no name in ATaken has.
std::u16string UnusedSheetName(const std::u16string& AName, const std::unordered_set<std::u16string>& ATaken) {
  if (!ATaken.count(AsciiLowerCase(AName))) return AName;
  for (int64_t n = 2;; ++n) {
    const std::u16string suffix = u" (" + IntToText(n) + u")";
    std::u16string name = AName.substr(0, MaxSheetNameChars - suffix.size());
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.back() = u'_';
    if (!name.empty() && name.back() == u'\'') name.back() = u'_';
    name += suffix;
    if (!ATaken.count(AsciiLowerCase(name))) return name;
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

// A message with its quoted texts and numbers left out: messages of one kind share it.
std::string KindOf(std::string_view AMessage) {
  std::string kind;
  bool quoted = false;
  for (const char c : AMessage) {
    if (c == '"') {
      quoted = !quoted;
      kind += c;
    } else if (!quoted && !(c >= '0' && c <= '9' && !kind.empty() && kind.back() == '#')) {
      if (c >= '0' && c <= '9') kind += '#';
      else kind += c;
    }
  }
  return kind;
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
  std::unordered_set<std::u16string> taken;
  std::vector<bool> stays(static_cast<std::size_t>(AWorkbook.SheetCount()), false);
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    const std::u16string& name = AWorkbook.GetSheet(i)->Name();
    stays[static_cast<std::size_t>(i)] = IsValidSheetName(name) && taken.insert(AsciiLowerCase(name)).second;
  }
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    if (stays[static_cast<std::size_t>(i)]) continue;
    TWorksheet& sheet = *AWorkbook.GetSheet(i);
    const std::u16string old = sheet.Name();
    const std::u16string breach = SheetNameBreach(old);
    const std::u16string name = UnusedSheetName(breach.empty() ? old : ValidSheetName(old, i), taken);
    taken.insert(AsciiLowerCase(name));
    // A second sheet of a name keeps the formulas naming it: they read the first, as they did.
    if (breach.empty()) sheet.SetName(name);
    else TSheetRenameRecord::Rename(AWorkbook, i, name);
    Note(AMessages, SheetRenamedMessage(old, breach, i, name));
  }
}

void SettleLoadedArrayBlocks(TWorkbook& AWorkbook, std::vector<std::string>* AMessages) {
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    TWorksheet& sheet = *AWorkbook.GetSheet(s);
    // The blocks still in reach of the row being visited; a block wholly above it is done with.
    std::vector<TCellRange> open;
    std::vector<std::pair<TCellAddress, TCellAddress>> dropped;  // (the block's cell, the earlier one's)
    for (const auto& [key, area] : sheet.Cells().ArrayBlocks()) {
      const TCellAddress at = TCellAddress::FromPacked(key);
      const TCellRange block = area.At(at.Col, at.Row);
      std::erase_if(open, [&](const TCellRange& A) { return A.EndRow < block.StartRow; });
      const TCellRange* earlier = nullptr;
      for (const TCellRange& o : open)
        if (o.Intersects(block)) {
          earlier = &o;
          break;
        }
      if (earlier) dropped.emplace_back(at, TCellAddress::Create(earlier->StartCol, earlier->StartRow));
      else open.push_back(block);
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

void SettleLoadedWorkbook(TWorkbook& AWorkbook, std::vector<std::string>* AMessages, std::size_t AFirstMessage) {
  SettleLoadedSheetNames(AWorkbook, AMessages);
  SettleLoadedArrayBlocks(AWorkbook, AMessages);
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
