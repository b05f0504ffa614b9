// Nested groups of drawings through every format that keeps them: each member comes back in its
// own group inside the groups around it, with the groups' names, its own place and its picture.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "OdsTestPackage.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace DrawingGroupsTestFile {

const TBytes Png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};

// A member: its kind, name, place in cell C3 (quarter inches) and the groups around it as
// "id:name", outermost first.
struct TMember {
  TSheetDrawingKind Kind;
  const char16_t* Name;
  int X, Y, Cx, Cy;
  std::vector<std::pair<int32_t, const char16_t*>> Groups;
};

struct TCase {
  const char* Title;
  std::vector<TMember> Members;
};

// The last case leaves Inner, then Middle, while Outer goes on, so a writer must end the inner
// groups before the next member. NativeFileKeepsTransformsAndReadsOlderFiles picks the second case
// by its index, so the order of the cases matters.
std::vector<TCase> Cases() {
  return {
      {"one level", {{sdkShape, u"A", 0, 0, 4, 2, {{1, u"Outer"}}}, {sdkShape, u"B", 4, 4, 2, 2, {{1, u"Outer"}}}}},
      {"two levels",
       {{sdkShape, u"A", 0, 0, 4, 2, {{1, u"Outer"}}},
        {sdkShape, u"B", 2, 4, 2, 2, {{1, u"Outer"}, {2, u"Inner"}}},
        {sdkShape, u"C", 6, 8, 1, 1, {{1, u"Outer"}, {2, u"Inner"}}}}},
      {"sibling groups",
       {{sdkShape, u"A", 0, 0, 1, 1, {{1, u"Outer"}, {2, u"Left"}}},
        {sdkShape, u"B", 1, 1, 1, 1, {{1, u"Outer"}, {2, u"Left"}}},
        {sdkShape, u"C", 4, 0, 1, 1, {{1, u"Outer"}, {3, u"Right"}}},
        {sdkShape, u"D", 5, 1, 1, 1, {{1, u"Outer"}, {3, u"Right"}}}}},
      {"picture inside an inner group",
       {{sdkShape, u"A", 0, 0, 8, 1, {{1, u"Outer"}}},
        {sdkPicture, u"Logo", 0, 2, 4, 4, {{1, u"Outer"}, {2, u"Middle"}, {3, u"Inner"}}},
        {sdkShape, u"B", 4, 2, 4, 4, {{1, u"Outer"}, {2, u"Middle"}}},
        {sdkShape, u"C", 8, 8, 1, 1, {{1, u"Outer"}}}}},
  };
}

void Build(TWorkbook& ABook, const TCase& ACase) {
  for (const TMember& m : ACase.Members) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = m.Kind;
    d->Name = m.Name;
    if (m.Kind == sdkPicture) d->SetImage(Png, u"image/png");
    d->Anchor.Kind = dakOneCell;
    d->Anchor.FromCol = 3;
    d->Anchor.FromRow = 3;
    // A quarter inch is 228600 EMU, so an X of 6 gives 1371600. Offsets may reach past the cell: a
    // Y of 4 is one inch, more than a default row of 15 points, and the round trip still expects
    // row 3 with the whole offset.
    d->Anchor.FromColOffEmu = m.X * EmuPerInch / 4;
    d->Anchor.FromRowOffEmu = m.Y * EmuPerInch / 4;
    d->Anchor.ExtCxEmu = m.Cx * EmuPerInch / 4;
    d->Anchor.ExtCyEmu = m.Cy * EmuPerInch / 4;
    // Each drawing gets its own copy of the whole chain, outermost first; the id ties the copies
    // of one group together.
    for (const auto& [id, name] : m.Groups) {
      TDrawingGroup g;
      g.Id = id;
      g.Name = name;
      d->Groups.push_back(g);
    }
    ABook.GetSheet(0)->Drawings().Add(std::move(d));
  }
}

// The groups of every drawing of the sheet as "name#n" per level, n numbering the groups in the
// order they are first met: equal for the same tree whatever numbers a reader gives out.
std::vector<std::string> Tree(const TSheetDrawingList& AList) {
  std::map<int32_t, int> seen;
  std::vector<std::string> out;
  for (int32_t i = 0; i < AList.Count(); ++i) {
    std::string chain;
    for (const TDrawingGroup& g : AList.GetItem(i)->Groups) {
      // emplace leaves a known id with its number and gives a new one the count so far. For "two
      // levels" the result is /Outer#0, then /Outer#0/Inner#1 twice; a reader that split Inner in
      // two would give Inner#2 for the last member.
      const int n = seen.emplace(g.Id, static_cast<int>(seen.size())).first->second;
      chain += "/" + std::string(g.Name.begin(), g.Name.end()) + "#" + std::to_string(n);
    }
    out.push_back(chain);
  }
  return out;
}

struct TFormat {
  const char* Name;
  std::function<std::string(TWorkbook&)> Save;
  std::function<void(TWorkbook&, const std::string&)> Load;
};

std::vector<TFormat> Formats() {
  // The loaders capture this helper by copy, because they are called after Formats has returned
  // and a reference to it would dangle.
  auto bytes = [](const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); };
  return {
      {"xlsx",
       [](TWorkbook& B) {
         std::ostringstream out;
         TXlsxWriter::SaveToStream(B, out);
         return out.str();
       },
       [=](TWorkbook& B, const std::string& S) { TXlsxReader::LoadFromBytes(B, bytes(S)); }},
      {"ods",
       [](TWorkbook& B) {
         std::ostringstream out;
         TOdsWriter::SaveToStream(B, out);
         return out.str();
       },
       [=](TWorkbook& B, const std::string& S) { TOdsReader::LoadFromBytes(B, bytes(S)); }},
      {"native",
       [](TWorkbook& B) {
         std::ostringstream out;
         TQdvIO::SaveToStream(B, out);
         return out.str();
       },
       [](TWorkbook& B, const std::string& S) {
         std::istringstream in(S);
         TQdvIO::LoadFromStream(B, in);
       }},
  };
}

TEST(DrawingGroups, NestedGroupsComeBackNestedInEveryFormat) {
  for (const TFormat& format : Formats()) {
    for (const TCase& c : Cases()) {
      SCOPED_TRACE(std::string(format.Name) + ": " + c.Title);
      TWorkbook book;
      Build(book, c);
      // Both loads are compared with the built book, not with each other, so a change made by the
      // first pass shows up as well.
      const TSheetDrawingList& before = book.GetSheet(0)->Drawings();
      // Twice: what a reader made of the groups is written back as it was read.
      TWorkbook once, twice;
      format.Load(once, format.Save(book));
      format.Load(twice, format.Save(once));
      for (const TWorkbook* loaded : {&once, &twice}) {
        const TSheetDrawingList& after = loaded->GetSheet(0)->Drawings();
        // The items are compared by index, so the order of the drawings must survive too. A wrong
        // count ends the whole test here, before GetItem is asked for an index that may not exist.
        ASSERT_EQ(after.Count(), before.Count());
        EXPECT_EQ(Tree(after), Tree(before));
        for (int32_t i = 0; i < before.Count(); ++i) {
          const TSheetDrawing& a = *after.GetItem(i);
          const TSheetDrawing& b = *before.GetItem(i);
          EXPECT_EQ(a.Kind, b.Kind) << i;
          EXPECT_EQ(a.Name, b.Name) << i;
          EXPECT_EQ(a.ImageBytes(), b.ImageBytes()) << i;
          EXPECT_EQ(a.Anchor.FromCol, b.Anchor.FromCol) << i;
          EXPECT_EQ(a.Anchor.FromRow, b.Anchor.FromRow) << i;
          EXPECT_EQ(a.Anchor.FromColOffEmu, b.Anchor.FromColOffEmu) << i;
          EXPECT_EQ(a.Anchor.FromRowOffEmu, b.Anchor.FromRowOffEmu) << i;
          EXPECT_EQ(a.Anchor.ExtCxEmu, b.Anchor.ExtCxEmu) << i;
          EXPECT_EQ(a.Anchor.ExtCyEmu, b.Anchor.ExtCyEmu) << i;
        }
      }
    }
  }
}

// The native file keeps each group's transform as read; a file written before drawings kept
// their chain of groups (only the outermost group's number and name) reads as one level.
TEST(DrawingGroups, NativeFileKeepsTransformsAndReadsOlderFiles) {
  TWorkbook book;
  Build(book, Cases()[1]);
  // Only B's copy of Inner gets a transform, while C's copy with the same id 2 stays as built. The
  // comparison below therefore needs the file to keep a chain for each drawing and not one record
  // per group. The numbers all differ, so a value read back into the wrong field shows.
  TDrawingGroup& inner = book.GetSheet(0)->Drawings().GetItem(1)->Groups[1];
  inner.HasTransform = true;
  inner.OffXEmu = 10;
  inner.OffYEmu = 20;
  inner.ExtCxEmu = 300;
  inner.ExtCyEmu = 400;
  inner.ChildOffXEmu = 5;
  inner.ChildOffYEmu = 6;
  inner.ChildExtCxEmu = 700;
  inner.ChildExtCyEmu = 800;
  inner.Rotation = 90;
  inner.FlipV = true;
  std::ostringstream out;
  TQdvIO::SaveToStream(book, out);
  TWorkbook again;
  std::istringstream in(out.str());
  TQdvIO::LoadFromStream(again, in);
  for (int32_t i = 0; i < book.GetSheet(0)->Drawings().Count(); ++i)
    EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(i)->Groups, book.GetSheet(0)->Drawings().GetItem(i)->Groups) << i;

  // The older form is made by cutting out each groups array with the comma before it. The pattern
  // stops at the first closing bracket, which works as long as a group holds no array and no
  // bracket in its name; the check after it confirms that no groups key is left.
  const std::string older = std::regex_replace(out.str(), std::regex(",?\"groups\":\\[[^\\]]*\\]"), "");
  ASSERT_EQ(older.find("\"groups\""), std::string::npos);
  TWorkbook old;
  std::istringstream oldIn(older);
  TQdvIO::LoadFromStream(old, oldIn);
  const TSheetDrawingList& list = old.GetSheet(0)->Drawings();
  ASSERT_EQ(list.Count(), 3);
  for (int32_t i = 0; i < list.Count(); ++i) {
    // B and C were in Outer and Inner; without the array Inner is gone, and the remaining number 1
    // and name become a chain of one. A comes out as it was built.
    ASSERT_EQ(list.GetItem(i)->Groups.size(), 1u) << i;
    EXPECT_EQ(list.GetItem(i)->GroupId(), 1);
    EXPECT_EQ(list.GetItem(i)->GroupName(), u"Outer");
  }
}

// Groups nested a thousand deep in an ODS file:
// every member is read, in groups as deep as a drawing keeps, with a message, and the file saves
// and loads again.
TEST(DrawingGroups, OdsGroupsNestedDeepAreFolded) {
  const std::string rect =
      "<draw:rect draw:name=\"R\" svg:x=\"0in\" svg:y=\"0in\" svg:width=\"1in\" svg:height=\"1in\"/>";
  std::string nested;
  // Each group is opened inside the one before, the rectangle sits in G999, and the same rectangle
  // follows once more after the last closing tag. That second one must come out with no groups,
  // which shows that the reader leaves the folded levels correctly.
  for (int i = 0; i < 1000; ++i) nested += "<draw:g draw:name=\"G" + std::to_string(i) + "\">";
  nested += rect;
  for (int i = 0; i < 1000; ++i) nested += "</draw:g>";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
      "xmlns:text=\"x\" xmlns:draw=\"d\" xmlns:svg=\"s\"><office:body><office:spreadsheet><table:table "
      "table:name=\"S\"><table:table-row><table:table-cell>" +
      nested + rect +
      "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
      "</office:document-content>";
  const std::string package = OdsTest::PackageOf(content);
  TWorkbook book;
  std::vector<std::string> messages;
  TOdsReader::LoadFromBytes(book, std::vector<uint8_t>(package.begin(), package.end()), 0, &messages);
  auto expectFolded = [](const TWorkbook& ABook) {
    const TSheetDrawingList& list = ABook.GetSheet(0)->Drawings();
    ASSERT_EQ(list.Count(), 2);
    ASSERT_EQ(list.GetItem(0)->Groups.size(), static_cast<std::size_t>(MaxDrawingGroupDepth));
    EXPECT_EQ(list.GetItem(0)->Groups.front().Name, u"G0");
    // The outer groups are kept and the inner ones dropped: with the 32 levels named in the
    // message the chain runs from G0 to G31, and the member of G999 lands in G31.
    EXPECT_EQ(list.GetItem(0)->Groups.back().Name, u"G" + Utf8ToUtf16(std::to_string(MaxDrawingGroupDepth - 1)));
    EXPECT_TRUE(list.GetItem(1)->Groups.empty());
  };
  expectFolded(book);
  TWorkbook again;
  OdsTest::ThroughOds(book, again);
  expectFolded(again);
  // One message covers the file, though 968 of the 1000 groups lie too deep. The second load adds
  // nothing here, as messages was passed to the first one only.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("nested more than 32 deep"), std::string::npos) << messages[0];
}

}  // namespace DrawingGroupsTestFile
