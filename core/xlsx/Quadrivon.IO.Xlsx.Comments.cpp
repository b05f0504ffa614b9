/*
 * Carries a sheet's cell notes between a TCellCommentList and two package parts: the comments XML
 * with authors and text, and the legacy VML drawing with visibility and boxes. Reading starts from
 * the sheet's relationships, fills the list from the comments part and only then applies the
 * drawing, which refines notes already present. Writing visits the list in key order for both
 * parts; a box kept from a file is reused when it still fits its cell, and a default one is drawn
 * otherwise. A drawing with other shapes goes through ReadKeptVml and then WriteMergedCommentsVml,
 * so those shapes survive beside the new notes.
 */
#include "Quadrivon.IO.Xlsx.Comments.hpp"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>
#include <span>
#include <vector>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

std::u16string DecodedText(const std::string& AUtf8) { return XlsxUnescapeText(Utf8ToUtf16(AUtf8)); }

// An absent attribute gives an empty string, the same as one that is present but empty. The
// decoded view is copied into a string before the local buffer goes out of scope.
std::string AttributeText(const TXmlScanner& AScanner, std::string_view AName) {
  const TXmlScanAttribute* a = AScanner.FindAttribute(AName);
  if (!a) return {};
  std::string decoded;
  return std::string(TXmlScanner::DecodeValue(a->RawValue, decoded));
}

// Streamed: a sheet may carry a hundred thousand notes. A comment's text is its plain "t" or
// its runs' "t" one after another; phonetic runs ("rPh") add nothing.
void ReadCommentsPart(std::span<const uint8_t> ABytes, TCellCommentList& AComments) {
  // The parser state is a few flags and one shared text buffer, cleared at the start of an author
  // or a comment. Text may arrive in several events, so it is appended as it comes and decoded
  // only at the closing tag, when an escape split between two events is whole again.
  TXmlScanner scanner(XmlMemorySource(ABytes));
  std::vector<std::u16string> authors;
  std::string text, ref;
  int32_t authorId = -1;
  bool inAuthor = false, inComment = false, inText = false;
  int32_t phonetic = 0;
  for (TXmlScanEvent event = scanner.Next(); event != xseEnd; event = scanner.Next()) {
    if (event == xseText) {
      if (inAuthor || inText) text += scanner.Text();
    } else if (event == xseStartElement) {
      if (scanner.LocalNameIs("author")) {
        inAuthor = true;
        text.clear();
      } else if (scanner.LocalNameIs("comment")) {
        inComment = true;
        text.clear();
        ref = AttributeText(scanner, "ref");
        // An author id that is missing or not a number becomes -1, which ends as an empty author
        // name; the comment itself is kept.
        int32_t id = -1;
        authorId = TryParseInt32(Utf8ToUtf16(AttributeText(scanner, "authorId")), id) ? id : -1;
      } else if (inComment && scanner.LocalNameIs("rPh")) {
        // Counted as a depth rather than a flag, so a "t" is taken only when no phonetic run is
        // open around it.
        ++phonetic;
      } else if (inComment && phonetic == 0 && scanner.LocalNameIs("t")) {
        inText = true;
      }
    } else if (scanner.LocalNameIs("author")) {
      if (inAuthor) authors.push_back(DecodedText(text));
      inAuthor = false;
    } else if (scanner.LocalNameIs("t")) {
      inText = false;
    } else if (scanner.LocalNameIs("rPh")) {
      // Opening tags are counted only inside a comment but closing ones everywhere, so the depth
      // is held at zero. A negative depth would fail the phonetic == 0 test and lose the text that
      // follows.
      phonetic = std::max(0, phonetic - 1);
    } else if (scanner.LocalNameIs("comment") && inComment) {
      inComment = false;
      const TCellAddress cell = TCellAddress::FromA1(Utf8ToUtf16(ref));
      if (!cell.IsValid()) continue;
      // The index is looked up among the authors read so far, so the author list has to precede
      // the comments in the part. With two authors, ids 0 and 1 resolve; 2 or -1 gives an empty
      // name.
      const bool known = authorId >= 0 && authorId < static_cast<int32_t>(authors.size());
      AComments.SetComment(cell.Col, cell.Row,
                           known ? std::u16string_view(authors[static_cast<std::size_t>(authorId)]) : u"",
                           DecodedText(text));
    }
  }
}

// The prefixes the notes' shapes are written with, and the namespaces they stand for.
constexpr std::pair<std::string_view, std::string_view> NotePrefixes[] = {
    {"v", "urn:schemas-microsoft-com:vml"},
    {"o", "urn:schemas-microsoft-com:office:office"},
    {"x", "urn:schemas-microsoft-com:office:excel"}};

// Whether every name of the element and its descendants is unprefixed or bears one of the notes'
// prefixes, and none declares a namespace: only such a shape can stand in the drawing written.
bool UsesNotePrefixesOnly(TXmlNode AElement) {
  // "v:fill" and a plain "id" pass. "xmlns:v" fails without a test of its own, because its prefix
  // is "xmlns", which is not in the table; the bare "xmlns" has no colon and is refused by name.
  const auto fits = [](std::string_view AName) {
    const std::size_t colon = AName.find(':');
    if (colon == std::string_view::npos) return AName != "xmlns";
    const std::string_view prefix = AName.substr(0, colon);
    return std::any_of(std::begin(NotePrefixes), std::end(NotePrefixes),
                       [&](const auto& AEntry) { return AEntry.first == prefix; });
  };
  bool ok = true;
  const auto check = [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    ok = ok && fits(n.name());
    for (pugi::xml_attribute a : n.attributes()) ok = ok && fits(a.name());
    return ok ? xwsEnterChildren : xwsSkipChildren;
  };
  // The element is checked by hand first, since the walk covers its descendants. Once a name has
  // failed, ok stays false and nothing below is entered.
  check(AElement);
  if (ok) XmlWalkDescendants(AElement, check);
  return ok;
}

// The namespace a prefix stands for where ANode is; empty when nothing binds it.
std::string_view NamespaceOf(TXmlNode ANode, std::string_view APrefix) {
  const std::string declaration = "xmlns:" + std::string(APrefix);
  // Climbs from the node to the root and stops at the first binding, so an inner declaration hides
  // an outer one, as XML scoping asks.
  for (TXmlNode n = ANode; n; n = n.parent())
    if (const pugi::xml_attribute a = n.attribute(declaration.c_str())) return a.value();
  return {};
}

// A note's shape as its box is kept: every prefixed name under the notes' own prefix for its
// namespace, no namespace declared. Empty when a name stands in another namespace.
std::string NoteBoxXml(TXmlNode AShape) {
  // The names are renamed in place: the drawing is read for this alone.
  const auto renamed = [&](TXmlNode AWhere, std::string_view AName, std::string& AOut) {
    const std::size_t colon = AName.find(':');
    if (colon == std::string_view::npos) {
      AOut = AName;
      return true;
    }
    const std::string_view uri = NamespaceOf(AWhere, AName.substr(0, colon));
    for (const auto& [prefix, known] : NotePrefixes)
      if (uri == known) {
        AOut = std::string(prefix) + std::string(AName.substr(colon));
        return true;
      }
    return false;
  };
  // Changes are gathered first and applied after the walk. Names further down are still resolved
  // through the declarations above them, so removing a declaration early would make those lookups
  // fail. It also means that a shape refused halfway is left unaltered.
  std::vector<std::pair<TXmlNode, std::string>> elements;
  std::vector<std::pair<pugi::xml_attribute, std::string>> attributes;
  std::vector<std::pair<TXmlNode, pugi::xml_attribute>> declarations;
  bool ok = true;
  const auto visit = [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    std::string name;
    ok = ok && renamed(n, n.name(), name);
    elements.emplace_back(n, name);
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view attribute = a.name();
      if (attribute == "xmlns" || attribute.starts_with("xmlns:")) {
        declarations.emplace_back(n, a);
        continue;
      }
      ok = ok && renamed(n, attribute, name);
      attributes.emplace_back(a, name);
    }
    return ok ? xwsEnterChildren : xwsSkipChildren;
  };
  visit(AShape);
  if (ok) XmlWalkDescendants(AShape, visit);
  if (!ok) return {};
  for (auto& [node, name] : elements) node.set_name(name.c_str());
  for (auto& [attribute, name] : attributes) attribute.set_name(name.c_str());
  for (auto& [node, attribute] : declarations) node.remove_attribute(attribute);
  std::ostringstream out;
  AShape.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// The notes' shapes in the legacy drawing: which notes are shown all the time, and the box each
// is drawn in. Shapes of other objects (controls) and notes on cells without a comment change
// nothing.
void ReadNoteShapes(std::span<const uint8_t> ABytes, TCellCommentList& AComments) {
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  // The walk looks for client data at any depth and takes its parent as the note's shape. Row and
  // Column are counted from zero in the drawing and from one in the list, hence the + 1 in the
  // calls below: Row 2 with Column 1 is cell B3.
  XmlWalkDescendants(doc->document_element(), [&](TXmlNode ANode) {
    if (ANode.type() != pugi::node_element) return xwsSkipChildren;
    if (!XmlLocalNameIs(ANode, "ClientData")) return xwsEnterChildren;
    if (!SameTextAscii(XlsxAttr(ANode, u"ObjectType", u""), u"Note")) return xwsSkipChildren;
    // Both start at -1 and fall back to it when the text is not a number, so a shape lacking
    // either one is dropped by the range check below.
    int32_t row = -1, col = -1;
    bool visible = false;
    for (TXmlNode child : ANode.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::u16string text(TrimBlanks(XlsxNodeText(child)));
      if (XmlLocalNameIs(child, "Row") && !TryParseInt32(text, row)) row = -1;
      else if (XmlLocalNameIs(child, "Column") && !TryParseInt32(text, col)) col = -1;
      else if (XmlLocalNameIs(child, "Visible")) visible = !SameTextAscii(text, u"False") && !SameTextAscii(text, u"f");
    }
    if (row < 0 || col < 0 || row >= MaxRows || col >= MaxColumns) return xwsSkipChildren;
    if (visible) AComments.SetVisible(col + 1, row + 1, true);
    // The box is built only for a cell that has a comment, which spares the renaming and printing
    // for shapes that would not be used.
    if (AComments.HasComment(col + 1, row + 1))
      if (std::string box = NoteBoxXml(ANode.parent()); !box.empty())
        AComments.SetBox(col + 1, row + 1, std::move(box));
    return xwsSkipChildren;
  });
}

// Visits the comments in the order of GetKeys, handing over the cell, its A1 key and a local copy
// that lives only for the call. A key whose comment cannot be fetched is passed over.
template <class F>
void ForEachComment(const TCellCommentList& AComments, F&& AVisit) {
  for (const std::u16string& key : AComments.GetKeys()) {
    TCellComment comment;
    if (!AComments.GetCommentByKey(key, comment)) continue;
    AVisit(TCellAddress::FromA1(key), key, comment);
  }
}

}  // namespace

// A sheet without a relationships part leaves the list as it was. Drawings are only noted during
// the loop and read afterwards, because relationships may come in any order and a shape's box is
// taken only for a cell whose comment is already in the list.
void ReadSheetComments(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TCellCommentList& AComments) {
  const std::vector<uint8_t> rels = AArchive.ReadPart(XlsxRelationshipPartOf(ASheetPartPath));
  if (rels.empty()) return;
  try {
    const TXmlDocument doc = LoadXmlDocument(rels);
    std::vector<std::string> drawings;
    for (TXmlNode rel : doc->document_element().children()) {
      if (rel.type() != pugi::node_element) continue;
      const std::u16string target = XlsxAttr(rel, u"Target", u"");
      const std::string type = Utf16ToUtf8(XlsxAttr(rel, u"Type", u""));
      if (target.empty() || SameTextAscii(XlsxAttr(rel, u"TargetMode", u""), u"External")) continue;
      // Relationship types are matched by their ending, so the namespace in front of it does not
      // matter. External targets were skipped above, as they name nothing inside the archive.
      if (type.ends_with("/vmlDrawing")) drawings.push_back(ResolveXlsxPartPath(ASheetPartPath, target));
      if (!type.ends_with("/comments")) continue;
      const std::vector<uint8_t> bytes = AArchive.ReadPart(ResolveXlsxPartPath(ASheetPartPath, target));
      if (!bytes.empty()) ReadCommentsPart(bytes, AComments);
    }
    if (AComments.Count() == 0) return;
    for (const std::string& path : drawings) {
      // Caught for each drawing apart, so that one which does not parse does not keep the next
      // from being read.
      try {
        const std::vector<uint8_t> bytes = AArchive.ReadPart(path);
        if (!bytes.empty()) ReadNoteShapes(bytes, AComments);
      } catch (const EXmlParseError&) {
        // A drawing that is not well-formed leaves the notes hidden until pointed at.
      }
    }
  } catch (const EXmlParseError&) {
    // A damaged comments part costs its comments, not the workbook.
  }
}

// Makes two passes, since the author list stands before the comments that refer to it. The first
// numbers the distinct authors in order of appearance: notes by A, B and A give the ids 0, 1 and
// 0. The second finds each author in that map, so the list must be the same in both passes.
void WriteCommentsXml(TXlsxXmlWriter& W, const TCellCommentList& AComments) {
  std::map<std::u16string, int32_t> authorIds;
  std::vector<std::u16string> authors;
  ForEachComment(AComments, [&](const TCellAddress&, const std::u16string&, const TCellComment& AComment) {
    if (authorIds.try_emplace(AComment.Author, static_cast<int32_t>(authors.size())).second)
      authors.push_back(AComment.Author);
  });
  W.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<comments");
  W.AttrAscii("xmlns", MainNamespace);
  W.Raw("><authors>");
  for (const std::u16string& author : authors) {
    W.Raw("<author>");
    W.Text(author);
    W.Raw("</author>");
  }
  W.Raw("</authors><commentList>");
  ForEachComment(AComments, [&](const TCellAddress&, const std::u16string& AKey, const TCellComment& AComment) {
    W.Raw("<comment");
    W.Attr("ref", AKey);
    W.AttrInt("authorId", authorIds[AComment.Author]);
    W.Raw("><text><t");
    // Without this attribute a reader may drop blanks at the ends of the text. The tag is still
    // open here and is closed by the character written next.
    if (XlsxNeedsSpacePreserve(AComment.Text)) W.Raw(" xml:space=\"preserve\"");
    W.Char('>');
    W.Text(AComment.Text);
    W.Raw("</t></text></comment>");
  });
  W.Raw("</commentList></comments>");
}

int32_t CommentShapeBlocks(const TCellCommentList& AComments) noexcept { return (AComments.Count() + 1023) / 1024; }

namespace {

constexpr std::string_view VmlNamespace = "urn:schemas-microsoft-com:vml";
constexpr std::string_view OfficeNamespace = "urn:schemas-microsoft-com:office:office";
constexpr std::string_view ExcelNamespace = "urn:schemas-microsoft-com:office:excel";
constexpr std::string_view NoteTypeId = "_x0000_t202";

// The set keeps the blocks ascending and free of duplicates: 3, 1 and 3 are written as "1,3". The
// prefixes "o" and "v" must already be bound by the root element.
void WriteIdMap(TXlsxXmlWriter& W, const std::set<int32_t>& ABlocks) {
  W.Raw("<o:idmap v:ext=\"edit\" data=\"");
  bool first = true;
  for (int32_t block : ABlocks) {
    if (!first) W.Char(',');
    first = false;
    W.Int(block);
  }
  W.Raw("\"/>");
}

void WriteNoteShapeType(TXlsxXmlWriter& W) {
  W.Raw(
      "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
      "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
      "o:connecttype=\"rect\"/></v:shapetype>");
}

// The style text with its visibility set: the word replaced where it stands, else added.
std::string WithVisibility(std::string_view AStyle, bool AVisible) {
  std::string out;
  bool found = false;
  std::size_t start = 0;
  // The bound is inclusive so that an empty style or a trailing semicolon yields one last empty
  // item; start then moves past the size and ends the loop.
  while (start <= AStyle.size()) {
    std::size_t end = AStyle.find(';', start);
    if (end == std::string_view::npos) end = AStyle.size();
    std::string_view item = AStyle.substr(start, end - start);
    const std::size_t colon = item.find(':');
    std::string_view name = item.substr(0, colon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!item.empty()) {
      if (!out.empty()) out += ';';
      if (colon != std::string_view::npos && name == "visibility") {
        out += AVisible ? "visibility:visible" : "visibility:hidden";
        found = true;
      } else {
        out += item;
      }
    }
    start = end + 1;
  }
  if (!found) out += std::string(out.empty() ? "" : ";") + (AVisible ? "visibility:visible" : "visibility:hidden");
  return out;
}

// The note's box as a file drew it, with the shape id given here and the note's visibility;
// empty when the note has no box for its cell or the box does not read.
std::string KeptNoteShape(const TCellAddress& A, const TCellComment& AComment, int64_t AShape) {
  // The row, column and anchor inside the box are written back as they stand, so a box recorded
  // for another cell would tie the note to the wrong place.
  if (AComment.Box.empty() || AComment.BoxCol != A.Col || AComment.BoxRow != A.Row) return {};
  pugi::xml_document doc;
  // Fragment parsing accepts text or several elements at the top level, so the check that follows
  // insists on a single shape element.
  if (!doc.load_buffer(AComment.Box.data(), AComment.Box.size(), pugi::parse_default | pugi::parse_fragment,
                       pugi::encoding_utf8))
    return {};
  TXmlNode shape = doc.first_child();
  if (shape.type() != pugi::node_element || shape.next_sibling() || !XmlLocalNameIs(shape, "shape") ||
      !UsesNotePrefixesOnly(shape))
    return {};
  TXmlNode data;
  for (TXmlNode child : shape.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, "ClientData")) data = child;
  if (!data) return {};
  const std::string id = "_x0000_s" + std::to_string(AShape);
  pugi::xml_attribute idAttribute = shape.attribute("id");
  (idAttribute ? idAttribute : shape.append_attribute("id")).set_value(id.c_str());
  // The second id is brought into line only where the shape has one; left as it was, it could
  // repeat an id used elsewhere in the drawing.
  if (pugi::xml_attribute spid = shape.attribute("o:spid")) spid.set_value(id.c_str());
  // The drawing written defines the note's shape type and no other.
  if (pugi::xml_attribute type = shape.attribute("type")) type.set_value("#_x0000_t202");
  pugi::xml_attribute style = shape.attribute("style");
  if (!style) style = shape.append_attribute("style");
  style.set_value(WithVisibility(style.value(), AComment.Visible).c_str());
  // Old visibility marks are collected before they are removed, because removing a node while
  // iterating over its siblings would break the iteration. All of them go, and one is added back
  // if the note is visible.
  std::vector<TXmlNode> shown;
  for (TXmlNode child : data.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, "Visible")) shown.push_back(child);
  for (TXmlNode child : shown) data.remove_child(child);
  if (AComment.Visible) {
    // The new element takes the prefix its parent uses: "x:ClientData" gets "x:Visible", and an
    // unprefixed parent gets "Visible".
    const std::string_view name = data.name();
    const std::size_t colon = name.find(':');
    const std::string visible =
        (colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1))) + "Visible";
    data.append_child(visible.c_str());
  }
  std::ostringstream out;
  shape.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Ids run on from AFirstBlock * 1024 + 1, so a first block of 1 starts at 1025. A kept box is
// offered shape + 1, and the counter advances only if the box is used; otherwise the default shape
// takes that same number, and no id is skipped or given twice.
void WriteNoteShapes(TXlsxXmlWriter& W, const TCellCommentList& AComments, int32_t AFirstBlock) {
  int64_t shape = int64_t(AFirstBlock) * 1024;
  ForEachComment(AComments, [&](const TCellAddress& A, const std::u16string&, const TCellComment& AComment) {
    const int32_t col = A.Col - 1, row = A.Row - 1;
    if (const std::string kept = KeptNoteShape(A, AComment, shape + 1); !kept.empty()) {
      ++shape;
      W.Raw(kept);
      return;
    }
    W.Raw("<v:shape id=\"_x0000_s");
    W.Int(++shape);
    W.Raw(
        "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
        "height:59.25pt;z-index:1;visibility:");
    W.Raw(AComment.Visible ? "visible" : "hidden");
    W.Raw(
        "\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
        "<v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
        "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"/>"
        "</v:textbox><x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>");
    // The anchor lists left column, offset, top row, offset, right column, offset, bottom row,
    // offset, with cells counted from zero. For B3, col is 1 and row is 2, giving "2, 15, 1, 10,
    // 4, 15, 5, 4": the box starts one column to the right and one row up. In the first row the
    // top stays at 0 instead of going negative.
    W.Int(col + 1);
    W.Raw(", 15, ");
    W.Int(row > 0 ? row - 1 : 0);
    W.Raw(", 10, ");
    W.Int(col + 3);
    W.Raw(", 15, ");
    W.Int(row + 3);
    W.Raw(", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>");
    W.Int(row);
    W.Raw("</x:Row><x:Column>");
    W.Int(col);
    W.Raw(AComment.Visible ? "</x:Column><x:Visible/></x:ClientData></v:shape>"
                           : "</x:Column></x:ClientData></v:shape>");
  });
}

std::set<int32_t> NoteBlocks(const TCellCommentList& AComments, int32_t AFirstBlock) {
  std::set<int32_t> blocks;
  const int32_t count = CommentShapeBlocks(AComments);
  for (int32_t b = 0; b < count; ++b) blocks.insert(AFirstBlock + b);
  return blocks;
}

// The number of a shape id "_x0000_s<n>" ("#_x0000_s<n>" in a reference); -1 for any other text.
int64_t VmlShapeNumber(std::string_view AText) {
  if (AText.starts_with('#')) AText.remove_prefix(1);
  // The prefix is 8 characters long and at least one digit must follow. The limit of 10 digits
  // keeps the sum below far from overflowing 64 bits.
  if (!AText.starts_with("_x0000_s") || AText.size() == 8 || AText.size() > 8 + 10) return -1;
  int64_t n = 0;
  for (char c : AText.substr(8)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A block spans 1024 ids, so whole division finds it: 1025 and 2047 are in block 1, 2048 is in
// block 2. The -1 that VmlShapeNumber gives for other texts is ignored here, so callers need not
// test for it.
void AddBlockOf(int64_t AShape, std::set<int32_t>& ABlocks) {
  // Ids past what a block number of the idmap can say are not reserved; they cannot clash with
  // the blocks given out here.
  if (AShape > 0 && AShape / 1024 <= 0x7fffff) ABlocks.insert(static_cast<int32_t>(AShape / 1024));
}

// A shape of a note: its client data says so.
bool IsNoteShape(TXmlNode AShape) {
  for (TXmlNode child : AShape.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, "ClientData"))
      return SameTextAscii(XlsxAttr(child, u"ObjectType", u""), u"Note");
  return false;
}

// Old workbooks leave the line breaks of their text boxes open, as HTML does.
std::string ClosedLineBreaks(std::span<const uint8_t> ABytes) {
  std::string text(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Setting bit 0x20 lowers an ASCII letter, so "<BR>" and "<br>" both match. The bracket must
    // follow directly, which leaves "<br/>" and breaks with attributes as they are.
    if (text[i] == '<' && i + 3 < text.size() && (text[i + 1] | 0x20) == 'b' && (text[i + 2] | 0x20) == 'r' &&
        text[i + 3] == '>') {
      out += "<br/>";
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Runs the same test the writer runs, so the count is of the boxes that will give way to the
// default one. The shape id passed is arbitrary, as it has no bearing on whether the result is
// empty.
std::size_t NoteBoxesNotKept(const TCellCommentList& AComments) {
  std::size_t count = 0;
  ForEachComment(AComments, [&](const TCellAddress& A, const std::u16string&, const TCellComment& AComment) {
    if (!AComment.Box.empty() && KeptNoteShape(A, AComment, 1).empty()) ++count;
  });
  return count;
}

// The root binds the prefixes "v", "o" and "x", which kept shapes rely on, since they carry no
// declarations of their own. The shape type comes before the shapes that refer to it.
void WriteCommentsVml(TXlsxXmlWriter& W, const TCellCommentList& AComments, int32_t AFirstBlock) {
  W.Raw(
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\">");
  WriteIdMap(W, NoteBlocks(AComments, AFirstBlock));
  W.Raw("</o:shapelayout>");
  WriteNoteShapeType(W);
  WriteNoteShapes(W, AComments, AFirstBlock);
  W.Raw("</xml>");
}

// Prepares a drawing for merging: takes out the note shapes, which are written anew from the list,
// and records the id blocks the remaining shapes occupy. On a parse failure or a conflicting
// prefix it returns early with Doc not filled in, so a caller must check that before merging.
TXlsxKeptVml ReadKeptVml(std::span<const uint8_t> ABytes) {
  TXlsxKeptVml kept;
  TXmlDocument doc;
  try {
    doc = LoadXmlDocument(ABytes);
  } catch (const EXmlParseError&) {
    // The repair is tried only after a plain parse has failed, so a well-formed drawing is read
    // exactly as it stands.
    try {
      doc = LoadXmlDocument(std::string_view(ClosedLineBreaks(ABytes)));
    } catch (const EXmlParseError&) {
      return kept;
    }
  }
  TXmlNode root = doc->document_element();
  if (!root) return kept;
  // The notes' shapes are written with these prefixes; a drawing binding them otherwise is not merged.
  for (const auto& [prefix, uri] : {std::pair{"xmlns:v", VmlNamespace}, std::pair{"xmlns:o", OfficeNamespace},
                                    std::pair{"xmlns:x", ExcelNamespace}}) {
    // A prefix the root does not bind is accepted, because the merged root declares all three
    // anyway.
    const pugi::xml_attribute a = root.attribute(prefix);
    if (a && std::string_view(a.value()) != uri) return kept;
  }
  std::vector<TXmlNode> notes;
  for (TXmlNode n : root.children())
    if (n.type() == pugi::node_element && IsNoteShape(n)) notes.push_back(n);
  // Notes are removed before the walk, so their old ids reserve no blocks. They are gathered first
  // because the loop over the children must not lose its place.
  for (TXmlNode n : notes) root.remove_child(n);
  kept.HadNotes = !notes.empty();
  XmlWalkDescendants(root, [&](TXmlNode ANode) {
    if (ANode.type() != pugi::node_element) return xwsSkipChildren;
    // The old layout is skipped: blocks are taken from ids in use, not from what the old id map
    // claims.
    if (XmlLocalNameIs(ANode, "shapelayout")) return xwsSkipChildren;
    if (XmlLocalNameIs(ANode, "shapetype") && std::string_view(ANode.attribute("id").value()) == NoteTypeId)
      kept.HasNoteType = true;
    for (pugi::xml_attribute a : ANode.attributes()) {
      const std::string_view name = a.name();
      if (name == "id" || name == "o:spid") AddBlockOf(VmlShapeNumber(a.value()), kept.Blocks);
    }
    return xwsEnterChildren;
  });
  kept.Doc = std::move(doc);
  return kept;
}

// Searches the raw bytes instead of parsing, so it also finds ids in a drawing that is not
// well-formed, and in references as well as in id attributes.
void AddVmlShapeBlocks(std::span<const uint8_t> ABytes, std::set<int32_t>& ABlocks) {
  const std::string_view text(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
  static constexpr std::string_view Key = "_x0000_s";
  for (std::size_t at = text.find(Key); at != std::string_view::npos; at = text.find(Key, at + Key.size())) {
    // Takes up to 11 digits, one more than VmlShapeNumber accepts. An overlong number is thus
    // refused as a whole rather than cut to its first 10 digits and counted as a different id.
    std::size_t end = at + Key.size();
    while (end < text.size() && end - at < Key.size() + 11 && text[end] >= '0' && text[end] <= '9') ++end;
    AddBlockOf(VmlShapeNumber(text.substr(at, end - at)), ABlocks);
  }
}

// Needs an AKept whose Doc was filled by ReadKeptVml. AFirstBlock must lie clear of AKept.Blocks:
// the two sets are simply united below, so an overlap would pass unnoticed and shapes could share
// ids.
void WriteMergedCommentsVml(TXlsxXmlWriter& W, const TXlsxKeptVml& AKept, const TCellCommentList& AComments,
                            int32_t AFirstBlock) {
  const TXmlNode root = AKept.Doc->document_element();
  std::string head = "<xml";
  for (pugi::xml_attribute a : root.attributes()) {
    const std::string_view name = a.name();
    // These three are added again below, and an attribute written twice would make the XML
    // ill-formed. Other declarations are copied, since the kept shapes may use their prefixes.
    if (name == "xmlns:v" || name == "xmlns:o" || name == "xmlns:x") continue;
    head += ' ';
    head += name;
    head += "=\"";
    AppendXmlEscaped(head, std::string_view(a.value()), xemPlain);
    head += '"';
  }
  head +=
      " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">";
  W.Raw(head);
  const auto print = [&W](TXmlNode ANode) {
    std::ostringstream out;
    ANode.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    W.Raw(out.str());
  };
  std::set<int32_t> blocks = AKept.Blocks;
  if (AComments.Count() > 0) blocks.merge(NoteBlocks(AComments, AFirstBlock));
  // Stays a null node if the drawing has no layout; its children are then an empty range and a
  // fresh layout is written. The old id map is left out because the united one replaces it.
  TXmlNode layout;
  for (TXmlNode n : root.children())
    if (n.type() == pugi::node_element && XmlLocalNameIs(n, "shapelayout")) layout = n;
  W.Raw("<o:shapelayout v:ext=\"edit\">");
  if (!blocks.empty()) WriteIdMap(W, blocks);
  // What else the layout says (the rules of connectors) stays.
  for (TXmlNode n : layout.children())
    if (n.type() == pugi::node_element && !XmlLocalNameIs(n, "idmap")) print(n);
  W.Raw("</o:shapelayout>");
  // Kept shapes go out ahead of the notes, in their old order. Elements and text are printed;
  // other nodes at this level, such as XML comments, are not.
  for (TXmlNode n : root.children())
    if (n != layout && (n.type() == pugi::node_element || n.type() == pugi::node_pcdata)) print(n);
  if (AComments.Count() > 0) {
    // A shape type kept from the drawing was printed above, and writing it again would define the
    // same id twice.
    if (!AKept.HasNoteType) WriteNoteShapeType(W);
    WriteNoteShapes(W, AComments, AFirstBlock);
  }
  W.Raw("</xml>");
}

}  // namespace Quadrivon
