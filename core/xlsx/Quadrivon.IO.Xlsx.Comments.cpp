#include "Quadrivon.IO.Xlsx.Comments.hpp"

#include <map>
#include <vector>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"

namespace Quadrivon {

namespace {

constexpr std::string_view MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The comment's text: its plain "t", or its runs one after another (phonetic runs left out).
std::u16string CommentText(TXmlNode AText) {
  std::u16string text;
  for (TXmlNode child : AText.children()) {
    if (child.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(child, "t")) text += XlsxNodeText(child);
    else if (XmlLocalNameIs(child, "r")) text += XlsxNodeText(XlsxFindChild(child, u"t"));
  }
  return text;
}

void ReadCommentsPart(TXmlNode ARoot, TCellCommentList& AComments) {
  std::vector<std::u16string> authors;
  for (TXmlNode author : XlsxFindChild(ARoot, u"authors").children())
    if (author.type() == pugi::node_element && XmlLocalNameIs(author, "author")) authors.push_back(XlsxNodeText(author));
  for (TXmlNode comment : XlsxFindChild(ARoot, u"commentList").children()) {
    if (comment.type() != pugi::node_element || !XmlLocalNameIs(comment, "comment")) continue;
    const TCellAddress cell = TCellAddress::FromA1(XlsxAttr(comment, u"ref", u""));
    if (!cell.IsValid()) continue;
    const int32_t author = XlsxAttrInt(comment, u"authorId", -1);
    const std::u16string& name =
        author >= 0 && author < static_cast<int32_t>(authors.size()) ? authors[static_cast<std::size_t>(author)] : u"";
    const std::u16string text = CommentText(XlsxFindChild(comment, u"text"));
    if (!text.empty()) AComments.SetComment(cell.Col, cell.Row, name, text);
  }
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
    for (TXmlNode rel : doc->document_element().children()) {
      if (rel.type() != pugi::node_element) continue;
      const std::u16string target = XlsxAttr(rel, u"Target", u"");
      if (target.empty() || !Utf16ToUtf8(XlsxAttr(rel, u"Type", u"")).ends_with("/comments")) continue;
      const std::vector<uint8_t> bytes = AArchive.ReadPart(ResolveXlsxPartPath(ASheetPartPath, target));
      if (bytes.empty()) continue;
      const TXmlDocument part = LoadXmlDocument(bytes);
      ReadCommentsPart(part->document_element(), AComments);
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

int32_t CommentShapeBlocks(const TCellCommentList& AComments) noexcept {
  return (AComments.Count() + 1023) / 1024;
}

void WriteCommentsVml(TXlsxXmlWriter& W, const TCellCommentList& AComments, int32_t AFirstBlock) {
  W.Raw("<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"");
  const int32_t blocks = CommentShapeBlocks(AComments);
  for (int32_t b = 0; b < blocks; ++b) {
    if (b > 0) W.Char(',');
    W.Int(AFirstBlock + b);
  }
  W.Raw("\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
        "o:connecttype=\"rect\"/></v:shapetype>");
  int64_t shape = int64_t(AFirstBlock) * 1024;
  ForEachComment(AComments, [&](const TCellAddress& A, const std::u16string&, const TCellComment&) {
    const int32_t col = A.Col - 1, row = A.Row - 1;
    W.Raw("<v:shape id=\"_x0000_s");
    W.Int(++shape);
    W.Raw("\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
          "height:59.25pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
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
    W.Raw("</x:Column></x:ClientData></v:shape>");
  });
  W.Raw("</xml>");
}

}  // namespace Quadrivon
