// The cells a tool names: one parser reads every address and range a tool takes, every tool
// refuses an address that names no cell of the active sheet by name and changes nothing, and a
// reference to the active sheet by its name reaches the cell it names.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "AIHostBook.hpp"
#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace AIAddressesTestFile {

// Test messages go to narrow streams and the JSON parser is fed UTF-8, so UTF-16 text has to pass
// through here for both.
std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

// Runs a tool by its name and JSON arguments and returns the reply text, so these tests see
// refusals as "Error: " replies and not as exceptions. The call id is fixed because no test looks
// at it.
std::u16string Call(IQuadrivonAIHost* AHost, std::u16string_view AName, std::u16string_view AArgs) {
  return QuadrivonAIExecuteTool(AHost, {u"call_1", std::u16string(AName), std::u16string(AArgs)});
}

TEST(AIAddresses, OneParserReadsCellsAndRanges) {
  // Ranges come out in order and filled up: C9:A1 gives A1:C9, $B:$D runs down to row 1048576, and
  // $2 is the whole of row 2. Text shaped like an address but past XFD or row 1048576, or in row
  // 0, is outside, while R1C1 or A1:C is not A1 at all.
  const struct {
    const char16_t* Text;
    TQuadrivonAIAddressFault Cell;   // read as one cell
    TQuadrivonAIAddressFault Range;  // read as a range
    const char16_t* Shown;           // the range it names
  } cases[] = {
      {u"B3", aafNone, aafNone, u"B3"},
      {u" $b$3 ", aafNone, aafNone, u"B3"},
      {u"XFD1048576", aafNone, aafNone, u"XFD1048576"},
      {u"A01", aafNone, aafNone, u"A1"},
      {u"C9:A1", aafNotOneCell, aafNone, u"A1:C9"},
      {u"$B:$D", aafNotOneCell, aafNone, u"B1:D1048576"},
      {u"3:5", aafNotOneCell, aafNone, u"A3:XFD5"},
      {u"$2", aafNotOneCell, aafNone, u"A2:XFD2"},
      {u"", aafEmpty, aafEmpty, u""},
      {u"ZZZ0", aafOutside, aafOutside, u""},
      {u"A0", aafOutside, aafOutside, u""},
      {u"XFE1", aafOutside, aafOutside, u""},
      {u"A1048577", aafOutside, aafOutside, u""},
      {u"A1048577:A1048578", aafOutside, aafOutside, u""},
      {u"XFE:XFF", aafOutside, aafOutside, u""},
      {u"C-1", aafNotA1, aafNotA1, u""},
      {u"R1C1", aafNotA1, aafNotA1, u""},
      {u"Nosuch!A1", aafNotA1, aafNotA1, u""},
      {u"A1:B2:C3", aafNotA1, aafNotA1, u""},
      {u"A1:C", aafNotA1, aafNotA1, u""},
      {u"Total", aafNotA1, aafNotA1, u""},
      {u"B$", aafNotA1, aafNotA1, u""},
      {u"$", aafNotA1, aafNotA1, u""},
      {u"A 1", aafNotA1, aafNotA1, u""},
  };
  for (const auto& c : cases) {
    TCellAddress cell;
    TCellRange range;
    EXPECT_EQ(QuadrivonAIReadCellA1(c.Text, cell), c.Cell) << U8(c.Text);
    EXPECT_EQ(QuadrivonAIReadRangeA1(c.Text, range), c.Range) << U8(c.Text);
    // The named range is compared only where reading succeeds, as the table has no expected value
    // for a failed read.
    if (c.Range == aafNone) {
      EXPECT_EQ(range.ToA1(), c.Shown) << U8(c.Text);
    }
    // Shares the Shown column with the range check. This works because a text that reads as one
    // cell also reads as a range of that cell, which prints without a colon.
    if (c.Cell == aafNone) {
      EXPECT_EQ(cell.ToA1(), c.Shown) << U8(c.Text);
    }
  }
}

// Every tool with an argument that names cells, that argument written as "@".
struct TAddressCall {
  const char16_t* Tool;
  const char16_t* Args;
  bool Cell;          // one cell, not a range
  bool BlankAllowed;  // blank has a meaning of its own
};

// The fixed arguments fit the cells of TAddressBook, such as the Region and Sales headings for the
// pivot. That book has no chart, so update_chart must check its anchor before it looks for chart
// 0. A tool with two address arguments gets a row for each, as create_pivot has.
const TAddressCall AddressCalls[] = {
    {u"get_range", uR"({"range":@})", false, false},
    {u"explain_formula", uR"({"address":@})", true, false},
    {u"set_cells", uR"({"cells":[{"address":@,"text":"x"}]})", true, false},
    {u"format_range", uR"({"range":@,"format":{"font":{"bold":true}}})", false, false},
    {u"clear_range", uR"({"range":@})", false, false},
    {u"merge_cells", uR"({"range":@})", false, false},
    {u"unmerge_cells", uR"({"range":@})", false, false},
    {u"select_range", uR"({"range":@})", false, false},
    {u"insert_chart", uR"({"values":"Sheet1!B1:B3","anchor":@})", true, true},
    {u"create_table", uR"({"range":@})", false, false},
    {u"insert_picture", uR"({"base64":"AAAA","anchor":@})", true, true},
    {u"update_chart", uR"({"chart_index":0,"anchor":@})", true, true},
    {u"sort_range", uR"({"range":@})", false, false},
    {u"filter_column", uR"({"range":@,"match":"x"})", false, false},
    {u"find_cells", uR"({"text":"x","range":@})", false, true},
    {u"replace_cells", uR"({"find":"a","replace":"b","range":@})", false, true},
    {u"copy_range", uR"({"range":@})", false, false},
    {u"cut_range", uR"({"range":@})", false, false},
    {u"fill_range", uR"({"range":@})", false, false},
    {u"set_list_validation", uR"({"range":@,"list":"a,b"})", false, false},
    {u"clear_validations", uR"({"range":@})", false, true},
    {u"set_hyperlink", uR"({"address":@,"target":"https://example.com"})", true, false},
    {u"clear_hyperlink", uR"({"address":@})", true, false},
    {u"set_print_area", uR"({"range":@})", false, true},
    {u"list_formula_errors", uR"({"range":@})", false, true},
    {u"add_conditional_format", uR"({"range":@,"operator":"equal","formula1":"1"})", false, false},
    {u"clear_conditional_formats", uR"({"range":@})", false, true},
    {u"set_comment", uR"({"address":@,"text":"note"})", true, false},
    {u"get_comment", uR"({"address":@})", true, false},
    {u"clear_comment", uR"({"address":@})", true, false},
    {u"set_autofilter", uR"({"range":@})", false, false},
    {u"export_sheet_delphi", uR"({"range":@})", false, true},
    {u"export_sheet_cpp", uR"({"range":@})", false, true},
    {u"create_pivot", uR"({"source_range":@,"rows":"Region","values":"Sales"})", false, false},
    {u"create_pivot", uR"({"source_range":"A1:B3","rows":"Region","values":"Sales","dest":@})", true, true},
};

std::u16string WithAddress(std::u16string_view AArgs, std::u16string_view AAddress) {
  std::u16string args(AArgs);
  // Dumping the address as a JSON string adds the quotes and any escapes, which is why the
  // templates write a bare @ without quotes.
  const std::u16string quoted = Utf8ToUtf16(TQuadrivonAIJson(U8(std::u16string(AAddress))).dump());
  // Replaces the first @ only, and a template without one makes replace throw std::out_of_range.
  return args.replace(args.find(u'@'), 1, quoted);
}

// Holds a small table with headings and a second sheet, so that an address on Other names a real
// cell that is still refused for not being on the active sheet.
struct TAddressBook : QdvTest::TAIHostBook {
  TAddressBook() {
    Put(u"A1", SheetAPI::TSheetVariant(u"Region"));
    Put(u"B1", SheetAPI::TSheetVariant(u"Sales"));
    Put(u"A2", SheetAPI::TSheetVariant(u"North"));
    Put(u"B2", SheetAPI::TSheetVariant(3.0));
    Put(u"A3", SheetAPI::TSheetVariant(u"South"));
    Put(u"B3", SheetAPI::TSheetVariant(1.0));
    Book.AddSheet(u"Other");
    // Makes sure Sheet1 is the active one after Other was added, since the tests name it as such.
    Book.SetActiveSheetIndex(0);
    // Drops the steps of the setup, so an undo depth of 0 later means that the tool added none.
    Book.UndoManager().Clear();
  }
};

// Whatever tool names cells, each way of naming none is refused with the address quoted, and the
// workbook, its comments, links and rules included, stays as it was.
TEST(AIAddresses, EveryToolRefusesAnAddressThatNamesNoCellAndChangesNothing) {
  // The last two entries are bad only for some tools. A blank is skipped where it has a meaning of
  // its own, and A1:B2 is tried only where one cell is wanted.
  const std::vector<std::u16string> bad = {u"ZZZ0", u"A0",   u"XFE1",     u"A1048577",          u"Nosuch!A1",
                                           u"R1C1", u"C-1",  u"Other!A1", u"A1048577:A1048578", u"A1:XFE2",
                                           u"",     u"A1:B2"};
  for (const TAddressCall& call : AddressCalls) {
    for (const std::u16string& address : bad) {
      if (address.empty() && call.BlankAllowed) continue;
      if (address == u"A1:B2" && !call.Cell) continue;
      // Takes a new book for each pair of tool and address, so a change made by one failing call
      // cannot spoil the next.
      TAddressBook b;
      const std::string before = b.Dump();
      const std::u16string result = Call(&b.Host, call.Tool, WithAddress(call.Args, address));
      const std::string trace = U8(call.Tool) + " " + U8(address) + ": " + U8(result);
      EXPECT_TRUE(result.starts_with(u"Error: ")) << trace;
      EXPECT_NE(result.find(u"\"" + address + u"\""), std::u16string::npos) << trace;
      // Compares inside EXPECT_TRUE so that a failure prints the short trace and not two whole
      // dumps.
      EXPECT_TRUE(b.Dump() == before) << trace;
      // A successful format_range moves the selection, so a refused call is also checked for
      // leaving it at A1.
      EXPECT_EQ(b.Host.GetSelectionA1(), u"A1") << trace;
    }
  }
}

// The table above holds every argument of the tool definitions that names cells.
TEST(AIAddresses, TheTableCoversEveryArgumentThatNamesCells) {
  // Collects "tool.argument" pairs from the table by filling in A1 and seeing which argument
  // received it. In the second create_pivot row source_range is A1:B3, so that row counts for dest
  // alone. The cells argument is taken by its key, since its address lies deeper, inside an array.
  std::set<std::string> covered;
  for (const TAddressCall& call : AddressCalls) {
    const TQuadrivonAIJson args = TQuadrivonAIJson::parse(U8(WithAddress(call.Args, u"A1")));
    for (auto it = args.begin(); it != args.end(); ++it)
      if (it.value() == "A1" || it.key() == "cells") covered.insert(U8(call.Tool) + "." + it.key());
  }
  for (const TQuadrivonAIToolDef& def : QuadrivonAIToolDefinitions()) {
    // Every definition needs a "properties" object, because reading a missing key from a constant
    // JSON value has no defined result.
    const TQuadrivonAIJson schema = TQuadrivonAIJson::parse(U8(def.ParametersJsonSchema));
    // Arguments are recognised by these six names. One that names cells under a new name has to be
    // added to the list, or this test will not ask for its row in the table.
    for (auto it = schema["properties"].begin(); it != schema["properties"].end(); ++it)
      for (const char* key : {"address", "range", "anchor", "source_range", "dest", "cells"})
        if (it.key() == key) {
          EXPECT_TRUE(covered.count(U8(def.Name) + "." + key)) << U8(def.Name) << "." << key;
        }
  }
}

TEST(AIAddresses, TheActiveSheetsNameReachesTheCellItNames) {
  TAddressBook b;
  // Names the active sheet plainly, in quotes with dollar signs and in lower case, and adds a bare
  // address with spaces around it. The count in the reply shows that none of the eight was
  // dropped.
  EXPECT_EQ(Call(&b.Host, u"set_cells",
                 uR"({"cells":[{"address":"Sheet1!C2","text":"a"},{"address":"'Sheet1'!$c$3","text":"b"},)"
                 uR"({"address":"sheet1!D4","text":"c"},{"address":" e5 ","text":"d"},{"address":"F6","text":"e"},)"
                 uR"({"address":"G7","text":"f"},{"address":"H8","text":"g"},{"address":"I9","text":"h"}]})"),
            u"Wrote 8 cell(s)");
  for (const auto& [at, text] : {std::pair{u"C2", u"a"}, {u"C3", u"b"}, {u"D4", u"c"}, {u"E5", u"d"}})
    EXPECT_EQ(b.Value(at).Text.View(), text) << U8(at);
  // The reply gives the cell without its sheet, however the call spelled it.
  EXPECT_EQ(Call(&b.Host, u"set_comment", uR"({"address":"Sheet1!B2","text":"note"})"), u"Set comment on B2");
  EXPECT_EQ(Call(&b.Host, u"format_range", uR"({"range":"Sheet1!A1:B1","format":{"font":{"bold":true}}})"),
            u"Formatted A1:B1");
  EXPECT_TRUE(b.Format(u"B1").Font.Bold);
  // Another sheet is named with the call that makes it active.
  const std::u16string other = Call(&b.Host, u"set_comment", uR"({"address":"Other!B2","text":"note"})");
  EXPECT_NE(other.find(u"is on the sheet \"Other\", not on the active sheet \"Sheet1\"; call activate_sheet(1) first"),
            std::u16string::npos)
      << U8(other);
}

// A batch with bad addresses writes nothing and names each bad one by its place in the batch.
TEST(AIAddresses, ABatchWithBadAddressesWritesNothingAndNamesEachOne) {
  TAddressBook b;
  const std::string before = b.Dump();
  // Places in the batch count from 0, so the faults are at 1, 2 and 4. The good writes to A1 and
  // D4 are held back too, unlike in the host's own SetCells, which passes over bad addresses and
  // writes the rest.
  const std::u16string result =
      Call(&b.Host, u"set_cells",
           uR"({"cells":[{"address":"A1","text":"x"},{"address":"ZZZ0","text":"y"},{"address":"C-1","text":"z"},)"
           uR"({"address":"D4","text":"w"},{"address":"A1:B2","text":"v"}]})");
  EXPECT_EQ(result,
            u"Error: cells[1].address \"ZZZ0\" lies outside the sheet (columns A to XFD, rows 1 to 1048576); "
            u"cells[2].address \"C-1\" is not an A1 cell address of the active sheet such as \"B3\"; "
            u"cells[4].address \"A1:B2\" is a range, not one cell. No cell was written.");
  EXPECT_TRUE(b.Dump() == before);
  EXPECT_EQ(b.UndoDepth(), 0);
}

}  // namespace AIAddressesTestFile
