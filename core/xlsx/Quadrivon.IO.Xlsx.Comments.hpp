#pragma once
// Cell comments in an XLSX package: the comments part a worksheet's relationships name (authors
// and texts; rich runs are read as their plain text), and on writing the comments part together
// with the legacy VML drawing that other spreadsheet programs need to show the notes at all.
//
// Reading drops what it cannot place and goes on: a comment whose cell lies outside the sheet, a
// comments part that is missing or not well-formed.

#include <cstdint>
#include <string_view>

#include "Quadrivon.Comments.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"

namespace Quadrivon {

void ReadSheetComments(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TCellCommentList& AComments);

void WriteCommentsXml(TXlsxXmlWriter& AWriter, const TCellCommentList& AComments);
// The note shapes; their ids take the blocks of 1024 from AFirstBlock on, which no other sheet's
// drawing of the package uses.
void WriteCommentsVml(TXlsxXmlWriter& AWriter, const TCellCommentList& AComments, int32_t AFirstBlock);
// The blocks of 1024 shape ids the comments need (at least one when there is a comment).
int32_t CommentShapeBlocks(const TCellCommentList& AComments) noexcept;

}  // namespace Quadrivon
