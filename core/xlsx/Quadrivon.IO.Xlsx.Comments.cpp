#include "Quadrivon.IO.Xlsx.Comments.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <vector>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

std::u16string DecodedText(const std::string& AUtf8) { return XlsxUnescapeText(Utf8ToUtf16(AUtf8)); }

std::string AttributeText(const TXmlScanner& AScanner, std::string_view AName) {
  const TXmlScanAttribute* a = AScanner.FindAttribute(AName);
  if (!a) return {};
  std::string decoded;
  return std::string(TXmlScanner::DecodeValue(a->RawValue, decoded));
}

// Streamed: a sheet may carry a hundred thousand notes. A comment's text is its plain "t" or
// its runs' "t" one after another; phonetic runs ("rPh") add nothing.
void ReadCommentsPart(std::span<const uint8_t> ABytes, TCellCommentList& AComments) {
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
        int32_t id = -1;
        authorId = TryParseInt32(Utf8ToUtf16(AttributeText(scanner, "authorId")), id) ? id : -1;
      } else if (inComment && scanner.LocalNameIs("rPh")) {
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
      phonetic = std::max(0, phonetic - 1);
    } else if (scanner.LocalNameIs("comment") && inComment) {
      inComment = false;
      const TCellAddress cell = TCellAddress::FromA1(Utf8ToUtf16(ref));
      if (!cell.IsValid()) continue;
      const bool known = authorId >= 0 && authorId < static_cast<int32_t>(authors.size());
      AComments.SetComment(cell.Col, cell.Row,
                           known ? std::u16string_view(authors[static_cast<std::size_t>(authorId)]) : u"",
                           DecodedText(text));
    }
  }
}

// The notes' shapes in the legacy drawing: which notes are shown all the time. Shapes of other
// objects (controls) and notes on cells without a comment change nothing.
void ReadNoteVisibility(std::span<const uint8_t> ABytes, TCellCommentList& AComments) {
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  XmlWalkDescendants(doc->document_element(), [&](TXmlNode ANode) {
    if (ANode.type() != pugi::node_element) return xwsSkipChildren;
    if (!XmlLocalNameIs(ANode, "ClientData")) return xwsEnterChildren;
    if (!SameTextAscii(XlsxAttr(ANode, u"ObjectType", u""), u"Note")) return xwsSkipChildren;
    int32_t row = -1, col = -1;
    bool visible = false;
    for (TXmlNode child : ANode.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::u16string text(TrimBlanks(XlsxNodeText(child)));
      if (XmlLocalNameIs(child, "Row") && !TryParseInt32(text, row)) row = -1;
      else if (XmlLocalNameIs(child, "Column") && !TryParseInt32(text, col)) col = -1;
      else if (XmlLocalNameIs(child, "Visible")) visible = !SameTextAscii(text, u"False") && !SameTextAscii(text, u"f");
    }
    if (visible && row >= 0 && col >= 0 && row < MaxRows && col < MaxColumns)
      AComments.SetVisible(col + 1, row + 1, true);
    return xwsSkipChildren;
  });
}

template <class F>
void ForEachComment(const TCellCommentList& AComments, F&& AVisit) {
  for (const std::u16string& key : AComments.GetKeys()) {
    TCellComment comment;
    if (!AComments.GetCommentByKey(key, comment)) continue;
    AVisit(TCellAddress::FromA1(key), key, comment);
  }
}

}  // namespace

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
      if (type.ends_with("/vmlDrawing")) drawings.push_back(ResolveXlsxPartPath(ASheetPartPath, target));
      if (!type.ends_with("/comments")) continue;
      const std::vector<uint8_t> bytes = AArchive.ReadPart(ResolveXlsxPartPath(ASheetPartPath, target));
      if (!bytes.empty()) ReadCommentsPart(bytes, AComments);
    }
    if (AComments.Count() == 0) return;
    for (const std::string& path : drawings) {
      try {
        const std::vector<uint8_t> bytes = AArchive.ReadPart(path);
        if (!bytes.empty()) ReadNoteVisibility(bytes, AComments);
      } catch (const EXmlParseError&) {
        // A drawing that is not well-formed leaves the notes hidden until pointed at.
      }
    }
  } catch (const EXmlParseError&) {
    // A damaged comments part costs its comments, not the workbook.
  }
}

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
    if (XlsxNeedsSpacePreserve(AComment.Text)) W.Raw(" xml:space=\"preserve\"");
    W.Char('>');
    W.Text(AComment.Text);
    W.Raw("</t></text></comment>");
  });
  W.Raw("</commentList></comments>");
}

int32_t CommentShapeBlocks(const TCellCommentList& AComments) noexcept { return (AComments.Count() + 1023) / 1024; }

void WriteCommentsVml(TXlsxXmlWriter& W, const TCellCommentList& AComments, int32_t AFirstBlock) {
  W.Raw(
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
      "data=\"");
  const int32_t blocks = CommentShapeBlocks(AComments);
  for (int32_t b = 0; b < blocks; ++b) {
    if (b > 0) W.Char(',');
    W.Int(AFirstBlock + b);
  }
  W.Raw(
      "\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
      "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
      "o:connecttype=\"rect\"/></v:shapetype>");
  int64_t shape = int64_t(AFirstBlock) * 1024;
  ForEachComment(AComments, [&](const TCellAddress& A, const std::u16string&, const TCellComment& AComment) {
    const int32_t col = A.Col - 1, row = A.Row - 1;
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
  W.Raw("</xml>");
}

}  // namespace Quadrivon
