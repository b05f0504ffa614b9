#include "Quadrivon.IO.Xlsx.SharedStringsWriter.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

namespace Quadrivon {

namespace {

TRichStringRun ToStringRun(const TRichTextRun& ARun) {
  TRichStringRun run;
  run.Text = ARun.Text;
  run.Font = ARun.Font;
  run.HasFont = true;
  run.HasName = !ARun.Font.Name.empty();
  run.HasSize = ARun.Font.Size > 0;
  run.HasBold = ARun.Font.Bold;
  run.HasItalic = ARun.Font.Italic;
  run.HasUnderline = ARun.Font.Underline != usNone;
  run.HasStrike = ARun.Font.Strikethrough;
  run.HasColor = true;
  run.HasScript = ARun.Font.Script != spNormal;
  run.HasOutline = ARun.Font.Outline;
  run.HasShadow = ARun.Font.Shadow;
  run.HasCondense = ARun.Font.Condense;
  run.HasExtend = ARun.Font.Extend;
  return run;
}

// A run's colour keeps its theme reference or its automatic mark; others are written as opaque
// ARGB, the form every reader takes.
void WriteRunColor(TXlsxXmlWriter& W, const TColorRef& AColor) {
  W.Raw("<color");
  if (AColor.IsAutomatic()) {
    W.AttrAscii("auto", "1");
  } else if (AColor.IsThemeColor()) {
    W.AttrInt("theme", AColor.ThemeIndex);
    if (AColor.Tint != 0) W.AttrNum("tint", AColor.Tint);
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "FF%06X", AColor.ARGB & 0xFFFFFFu);
    W.AttrAscii("rgb", buf);
  }
  W.Raw("/>");
}

void WriteRunProperties(TXlsxXmlWriter& W, const TRichStringRun& R) {
  const TCellFontInfo& f = R.Font;
  W.Raw("<rPr>");
  if (R.HasBold && f.Bold) W.Raw("<b/>");
  if (R.HasItalic && f.Italic) W.Raw("<i/>");
  if (R.HasStrike && f.Strikethrough) W.Raw("<strike/>");
  XlsxWriteFontEffects(W, f);  // a run's effects are set exactly where its font has them
  if (R.HasUnderline) W.Raw(UnderlineXml(f.Underline));
  if (R.HasScript && f.Script != spNormal)
    W.Raw(f.Script == spSuperscript ? "<vertAlign val=\"superscript\"/>" : "<vertAlign val=\"subscript\"/>");
  if (R.HasSize && f.Size > 0) {
    W.Raw("<sz");
    W.AttrAscii("val", FloatText(f.Size));
    W.Raw("/>");
  }
  if (R.HasColor) WriteRunColor(W, f.Color);
  if (R.HasName && !f.Name.empty()) {
    W.Raw("<rFont");
    W.Attr("val", f.Name);
    W.Raw("/>");
  }
  XlsxWriteFontFace(W, f);
  W.Raw("</rPr>");
}

void WriteTextElement(TXlsxXmlWriter& W, std::u16string_view AText) {
  W.Raw(XlsxNeedsSpacePreserve(AText) ? "<t xml:space=\"preserve\">" : "<t>");
  W.Text(AText);
  W.Raw("</t>");
}

}  // namespace

// Texts repeat: a column of a hundred thousand cells often holds a few thousand distinct texts,
// so the tables start at a fraction of the cells and grow (by doubling) as distinct texts come.
TXlsxSharedStringsBuilder::TXlsxSharedStringsBuilder(std::size_t AExpected) {
  const std::size_t start = std::min<std::size_t>(AExpected, 1 << 16);
  FItems.reserve(start);
  FSlots.assign(std::bit_ceil(std::max<std::size_t>(start * 2, 64)), 0);
}

// Every code unit counts: texts from a file must not be able to choose their collisions, and
// each distinct text is hashed once (a text many cells share is found by its handle).
uint64_t TXlsxSharedStringsBuilder::Hash(std::u16string_view AText) noexcept {
  const uint64_t h = std::hash<std::u16string_view>()(AText);
  return h ^ (h >> 29);
}

void TXlsxSharedStringsBuilder::Grow() {
  std::vector<int32_t> slots(FSlots.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].Rich >= 0) continue;
    std::size_t at = FItems[i].Hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<int32_t>(i) + 1;
  }
  FSlots.swap(slots);
}

int32_t TXlsxSharedStringsBuilder::AddPlain(const TSharedText& AText) {
  // Long texts only: a short one costs little to hash and compare, and most texts are short.
  const void* handle = AText.size() > 1024 ? AText.Handle() : nullptr;
  if (handle)
    if (const auto known = FByHandle.find(handle); known != FByHandle.end()) return known->second;
  if ((FPlainCount + 1) * 2 > FSlots.size()) Grow();
  const std::u16string_view text = AText.View();
  const std::size_t mask = FSlots.size() - 1;
  const uint64_t hash = Hash(text);
  std::size_t at = hash & mask;
  while (const int32_t slot = FSlots[at]) {
    const TItem& item = FItems[static_cast<std::size_t>(slot - 1)];
    if (item.Hash == hash && (item.Text.data() == AText.data() || item.Text.View() == text)) {
      if (handle) {
        FAliases.push_back(AText);  // keeps the handle from naming another text later
        FByHandle.emplace(handle, slot - 1);
      }
      return slot - 1;
    }
    at = (at + 1) & mask;
  }
  FItems.push_back({AText, -1, hash});
  FSlots[at] = Count();
  ++FPlainCount;
  if (handle) FByHandle.emplace(handle, Count() - 1);
  return Count() - 1;
}

int32_t TXlsxSharedStringsBuilder::AddRich(const TSharedText& AText, const TRichTextRuns& ARuns) {
  std::vector<TRichStringRun> runs;
  std::u16string plain;
  for (const TRichTextRun& r : ARuns) {
    runs.push_back(ToStringRun(r));
    plain += r.Text;
  }
  FRich.push_back(std::move(runs));
  FItems.push_back({plain.empty() ? AText : TSharedText(plain), static_cast<int32_t>(FRich.size()) - 1});
  return Count() - 1;
}

void TXlsxSharedStringsBuilder::Write(TXlsxXmlWriter& W) const {
  W.Raw(XmlDeclaration);
  W.Raw("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
  W.AttrInt("count", Count());
  W.AttrInt("uniqueCount", Count());
  W.Char('>');
  for (const TItem& item : FItems) {
    W.Raw("<si>");
    if (item.Rich >= 0 && !FRich[static_cast<std::size_t>(item.Rich)].empty()) {
      for (const TRichStringRun& run : FRich[static_cast<std::size_t>(item.Rich)]) {
        W.Raw("<r>");
        WriteRunProperties(W, run);
        WriteTextElement(W, run.Text);
        W.Raw("</r>");
      }
    } else {
      WriteTextElement(W, item.Text.View());
    }
    W.Raw("</si>");
  }
  W.Raw("</sst>");
}

}  // namespace Quadrivon
