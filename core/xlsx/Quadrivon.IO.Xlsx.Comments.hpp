#pragma once
// Cell comments in an XLSX package: the comments part a worksheet's relationships name (authors
// and texts; rich runs are read as their plain text), and on writing the comments part together
// with the legacy VML drawing that other spreadsheet programs need to show the notes at all.
//
// Reading drops what it cannot place and goes on: a comment whose cell lies outside the sheet, a
// comments part that is missing or not well-formed.

#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include "Quadrivon.Comments.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"

namespace Quadrivon {

void ReadSheetComments(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TCellCommentList& AComments);

void WriteCommentsXml(TXlsxXmlWriter& AWriter, const TCellCommentList& AComments);
// The note shapes; their ids take the blocks of 1024 from AFirstBlock on, which no other sheet's
// drawing of the package uses.
void WriteCommentsVml(TXlsxXmlWriter& AWriter, const TCellCommentList& AComments, int32_t AFirstBlock);
// How many notes have a box as a file drew it that cannot go back as read (the note has moved, or
// the box does not read as a note's shape): those are drawn with the default box.
std::size_t NoteBoxesNotKept(const TCellCommentList& AComments);
// The blocks of 1024 shape ids the comments need (at least one when there is a comment).
int32_t CommentShapeBlocks(const TCellCommentList& AComments) noexcept;

// A sheet's kept legacy drawing without the notes' shapes it held: its other shapes (buttons,
// old-style shapes and controls) keep their ids, and the notes of the model are written beside
// them. Empty when the drawing is not XML or binds the drawing prefixes otherwise.
struct TXlsxKeptVml {
  TXmlDocument Doc;
  std::set<int32_t> Blocks;  // the blocks of 1024 ids its other shapes use
  bool HasNoteType = false;  // it defines the note shapes' type itself
  bool HadNotes = false;     // it held notes' shapes when read
  bool empty() const noexcept { return !Doc; }
};
TXlsxKeptVml ReadKeptVml(std::span<const uint8_t> ABytes);
// The blocks of 1024 shape ids any "_x0000_s<n>" of a drawing names, read as text (a drawing need
// not be well-formed XML).
void AddVmlShapeBlocks(std::span<const uint8_t> ABytes, std::set<int32_t>& ABlocks);
// The kept drawing's other shapes followed by the notes' shapes, whose ids take the blocks from
// AFirstBlock on.
void WriteMergedCommentsVml(TXlsxXmlWriter& AWriter, const TXlsxKeptVml& AKept, const TCellCommentList& AComments,
                            int32_t AFirstBlock);

}  // namespace Quadrivon
