#pragma once
// The everyday commands both example hosts put in their menus, each the call of a member the
// spreadsheet controls already have: editing and the clipboard, rows, columns and sheets, and the
// formats. A host builds its own menu bar from these titles and items; it hands in how it asks a
// yes-or-no question (deleting a sheet asks first) and how it renames a sheet (its input dialog).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace HostCommands {

template <class TControl>
struct TItem {
  std::u16string Caption;  // "-": a separator
  // Shown beside the caption: what the grid itself answers to, or (Cut) what the host's own key
  // handler does with IsCutKey.
  std::u16string ShortCut;
  std::function<void(TControl&)> Run;
};

template <class TControl>
struct TMenu {
  std::u16string Title;
  std::vector<TItem<TControl>> Items;
};

// What a host shows after Print: the reason it printed nothing, except for a dialog the user
// cancelled; empty when there is nothing to show.
inline std::u16string PrintFailure(bool APrinted, const std::u16string& AError) {
  return APrinted || AError == u"Error: printing was cancelled" ? std::u16string() : AError;
}

// Ctrl+X alone: the host's key for Edit > Cut (the grid's own keys leave it alone).
inline bool IsCutKey(uint16_t AKey, bool ACtrl, bool AShift, bool AAlt) { return AKey == 'X' && ACtrl && !AShift && !AAlt; }

// The active cell's font with one of bold, italic or underline switched, for the whole selection.
template <class TControl>
void ToggleFont(TControl& AControl, bool Quadrivon::TCellFontInfo::*AFlag) {
  Quadrivon::TCellFontInfo font = AControl.GetActiveCellFormat().Font;
  font.*AFlag = !(font.*AFlag);
  AControl.SetFont(font);
}

template <class TControl>
void ToggleUnderline(TControl& AControl) {
  Quadrivon::TCellFontInfo font = AControl.GetActiveCellFormat().Font;
  font.Underline = font.Underline == Quadrivon::usNone ? Quadrivon::usSingle : Quadrivon::usNone;
  AControl.SetFont(font);
}

template <class TControl>
void Align(TControl& AControl, Quadrivon::THorizontalAlignment AHorizontal) {
  Quadrivon::TCellAlignmentInfo align = AControl.GetActiveCellFormat().Alignment;
  align.Horizontal = AHorizontal;
  AControl.SetAlignment(align);
}

template <class TControl>
void ToggleWrap(TControl& AControl) {
  Quadrivon::TCellAlignmentInfo align = AControl.GetActiveCellFormat().Alignment;
  align.WrapText = !align.WrapText;
  AControl.SetAlignment(align);
}

// Thin black lines on every side of each selected cell, or none.
template <class TControl>
void Borders(TControl& AControl, bool AOn) {
  Quadrivon::TCellBorderInfo border = Quadrivon::TCellBorderInfo::None();
  if (AOn)
    for (Quadrivon::TBorderSide* side : {&border.Left, &border.Top, &border.Right, &border.Bottom})
      side->Style = Quadrivon::blsThin;
  AControl.SetBorder(border);
}

// The menus after File: Edit, Insert, Delete and Format. AAsk answers a yes-or-no question
// (deleting a sheet asks first); ARename renames the active sheet through the host's input dialog.
template <class TControl>
std::vector<TMenu<TControl>> EditingMenus(std::function<bool(const std::u16string&)> AAsk,
                                          std::function<void(TControl&)> ARename) {
  using C = TControl;
  std::vector<TMenu<C>> menus;
  menus.push_back({u"Edit",
                   {{u"Undo", u"Ctrl+Z", [](C& c) { c.Undo(); }},
                    {u"Redo", u"Ctrl+Y", [](C& c) { c.Redo(); }},
                    {u"-", {}, nullptr},
                    {u"Cut", u"Ctrl+X", [](C& c) { c.CutSelection(); }},
                    {u"Copy", u"Ctrl+C", [](C& c) { c.CopySelection(); }},
                    {u"Paste", u"Ctrl+V", [](C& c) { c.PasteAll(); }},
                    {u"Paste Values", u"Ctrl+Shift+V", [](C& c) { c.PasteValues(); }},
                    {u"Paste Formulas", {}, [](C& c) { c.PasteFormulas(); }},
                    {u"Paste Formats", u"Ctrl+Alt+V", [](C& c) { c.PasteFormats(); }},
                    {u"-", {}, nullptr},
                    {u"Delete", u"Del", [](C& c) { c.ClearContents(); }},
                    {u"Clear Formats", {}, [](C& c) { c.ClearFormats(); }},
                    {u"Clear All", {}, [](C& c) { c.ClearAll(); }}}});
  menus.push_back({u"Insert",
                   {{u"Rows", {}, [](C& c) { c.InsertSelectionRows(); }},
                    {u"Columns", {}, [](C& c) { c.InsertSelectionColumns(); }},
                    {u"Sheet", {}, [](C& c) { c.AddSheet(); }}}});
  menus.push_back({u"Delete",
                   {{u"Rows", {}, [](C& c) { c.DeleteSelectionRows(); }},
                    {u"Columns", {}, [](C& c) { c.DeleteSelectionColumns(); }},
                    {u"Sheet", {}, [AAsk](C& c) {
                       const Quadrivon::TWorksheet* sheet = c.ActiveSheet();
                       if (sheet && AAsk(u"Delete the sheet \"" + sheet->Name() + u"\"?"))
                         c.RemoveSheet(c.ActiveSheetIndex());
                     }}}});
  using Quadrivon::TCellFontInfo;
  menus.push_back({u"Format",
                   {{u"Bold", {}, [](C& c) { ToggleFont(c, &TCellFontInfo::Bold); }},
                    {u"Italic", {}, [](C& c) { ToggleFont(c, &TCellFontInfo::Italic); }},
                    {u"Underline", {}, [](C& c) { ToggleUnderline(c); }},
                    {u"-", {}, nullptr},
                    {u"Align Left", {}, [](C& c) { Align(c, Quadrivon::haLeft); }},
                    {u"Centre", {}, [](C& c) { Align(c, Quadrivon::haCenter); }},
                    {u"Align Right", {}, [](C& c) { Align(c, Quadrivon::haRight); }},
                    {u"Wrap Text", {}, [](C& c) { ToggleWrap(c); }},
                    {u"-", {}, nullptr},
                    {u"General", {}, [](C& c) { c.SetNumberFormat(u"General"); }},
                    {u"Number 0.00", {}, [](C& c) { c.SetNumberFormat(u"0.00"); }},
                    {u"Thousands #,##0", {}, [](C& c) { c.SetNumberFormat(u"#,##0"); }},
                    {u"Percent 0%", {}, [](C& c) { c.SetNumberFormat(u"0%"); }},
                    {u"Date yyyy-mm-dd", {}, [](C& c) { c.SetNumberFormat(u"yyyy-mm-dd"); }},
                    {u"-", {}, nullptr},
                    {u"Yellow Fill", {}, [](C& c) {
                       c.SetFill(Quadrivon::TCellFillInfo::Solid(Quadrivon::TColorRef::FromARGB(0xFFFFFF00u)));
                     }},
                    {u"No Fill", {}, [](C& c) { c.SetFill(Quadrivon::TCellFillInfo::None()); }},
                    {u"All Borders", {}, [](C& c) { Borders(c, true); }},
                    {u"No Borders", {}, [](C& c) { Borders(c, false); }},
                    {u"-", {}, nullptr},
                    {u"Merge Cells", {}, [](C& c) { c.MergeCells(); }},
                    {u"Unmerge Cells", {}, [](C& c) { c.UnmergeCells(); }},
                    {u"-", {}, nullptr},
                    {u"Rename Sheet...", {}, ARename}}});
  return menus;
}

}  // namespace HostCommands
