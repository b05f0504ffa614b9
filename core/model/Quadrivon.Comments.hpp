#pragma once
// The comments (notes) of one worksheet: at most one per cell, each with an author and a text.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

struct TCellComment {
  std::u16string Author;
  std::u16string Text;
  bool Visible = false;  // shown all the time, not only while the pointer rests on the cell
  // The note's box as a file drew it (the legacy drawing's shape element, with the prefixes v, o
  // and x) and the cell it was drawn for: its place, size and look go back to the file while the
  // note stays on that cell. Empty for a note made here; a note moved since gets a new box.
  std::string Box;
  int32_t BoxCol = 0;
  int32_t BoxRow = 0;

  static TCellComment Create(std::u16string_view AAuthor, std::u16string_view AText) {
    TCellComment comment;
    comment.Author = AAuthor;
    comment.Text = AText;
    return comment;
  }
  friend bool operator==(const TCellComment&, const TCellComment&) = default;
};

class TCellCommentList : public TObject {
 public:
  void Clear() { FItems.clear(); }
  // A text of blanks only removes the cell's comment; otherwise the text is stored as given and a
  // comment already there stays shown or hidden as it was.
  void SetComment(int32_t ACol, int32_t ARow, std::u16string_view AAuthor, std::u16string_view AText);
  // Shows the cell's comment all the time or only on demand; nothing without a comment.
  void SetVisible(int32_t ACol, int32_t ARow, bool AVisible);
  // Gives the cell's comment the box a file drew for it there; nothing without a comment.
  void SetBox(int32_t ACol, int32_t ARow, std::string ABox);
  bool TryGet(int32_t ACol, int32_t ARow, TCellComment& AComment) const;
  bool HasComment(int32_t ACol, int32_t ARow) const;
  // True when a comment stands in ARange.
  bool AnyIn(const TCellRange& ARange) const;
  void ClearComment(int32_t ACol, int32_t ARow);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The cells' A1 keys (B7), row by row and left to right within a row.
  std::vector<std::u16string> GetKeys() const;
  bool GetCommentByKey(std::u16string_view AKey, TCellComment& AComment) const;

  // Inserted rows push the comments at and after AStartRow down; the comments of deleted
  // rows go with their cells, the ones below move up.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

 private:
  static uint64_t Key(int32_t ACol, int32_t ARow) { return TCellAddress::Create(ACol, ARow).Packed(); }
  // Stores every comment again under its mapped cell; AMap returns false to drop it.
  void Remap(TShiftAxis AAxis, const std::function<bool(int32_t AIndex, int32_t& ANewIndex)>& AMap);
  std::map<uint64_t, TCellComment> FItems;  // by TCellAddress::Packed: ordered row-major
};

}  // namespace Quadrivon
