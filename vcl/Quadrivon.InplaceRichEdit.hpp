#pragma once
// TQuadrivonInplaceRichEdit: the editor that opens over a cell of the grid view. It holds the text
// being edited with a caret and a selection, offers every key first to the formula-key handler
// (completion and point mode), reports the keys that leave the cell (Enter, Tab, Up, Down and,
// in enter mode, Left and Right) to the navigate handler and Escape to the cancel handler, keeps
// its own undo and redo of text states, and paints the text in the cell's font.
//
// Caret and selection positions are UTF-16 indexes; they never split a surrogate pair.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Grid.Controller.hpp"
#include "Vcl.Controls.hpp"

namespace Quadrivon::Vcl {

using TRichNavigateEvent = std::function<void(::Vcl::TComponent* Sender, uint16_t AKey, bool AShift)>;
using TRichFormulaKeyEvent = std::function<bool(::Vcl::TComponent* Sender, uint16_t& AKey, ::Vcl::TShiftState AShift)>;

class TQuadrivonInplaceRichEdit : public ::Vcl::TCustomControl {
 public:
  explicit TQuadrivonInplaceRichEdit(::Vcl::TComponent* AOwner);

  // Loads a plain text; ASelectAll selects it, otherwise the caret goes to its end.
  void BeginEditPlain(std::u16string_view AText, bool ASelectAll, TGridEditMode AMode);
  void ClearDocument();
  const std::u16string& PlainText() const noexcept { return FText; }
  // Replaces the text without raising OnChanged; the caret goes to the end.
  void SetPlainTextQuiet(std::u16string_view AText);
  bool IsFormulaEdit() const noexcept { return !FText.empty() && FText.front() == u'='; }
  TGridEditMode EditMode() const noexcept { return FMode; }
  int32_t CaretPos() const noexcept { return FCaret; }
  int32_t SelStart() const noexcept { return std::min(FCaret, FAnchor); }
  int32_t SelLength() const noexcept { return std::abs(FCaret - FAnchor); }
  void SetSelection(int32_t AStart, int32_t ALength);
  // Replaces ALength characters at AStart with AText (one undo step) and puts the caret after it.
  void ReplaceTextAt(int32_t AStart, int32_t ALength, std::u16string_view AText);
  // Types AText over the selection, as the keyboard does.
  void InsertText(std::u16string_view AText);
  bool Undo();
  bool Redo();
  void SetScaleDpi(int32_t ADpi) noexcept { FDpi = ADpi < 1 ? 96 : ADpi; }
  int32_t ScaleDpi() const noexcept { return FDpi; }
  void SetCellFont(std::u16string_view AName, float ASizePoints, bool ABold, bool AItalic, uint32_t AColor);
  void SetBackground(uint32_t AColor) noexcept { FBackground = AColor; Invalidate(); }
  // Width and height the text needs, in pixels.
  int32_t ContentWidth();
  int32_t ContentHeight();
  // The caret shows for 500 ms and hides for 500 ms while the editor has the focus.
  bool CaretShown() const noexcept { return FCaretOn; }

  // A read-only editor moves the caret and selects but changes nothing.
  bool ReadOnly = false;

  ::Vcl::TNotifyEvent OnCancel;
  ::Vcl::TNotifyEvent OnChanged;
  TRichNavigateEvent OnNavigate;
  TRichFormulaKeyEvent OnFormulaKey;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) override;
  void KeyPress(char16_t& AKey) override;
  void MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;
  void DoEnter() override;
  void DoExit() override;

 private:
  struct TState {
    std::u16string Text;
    int32_t Caret = 0;
  };
  void PrepareFont();
  void PushUndo();
  void Changed();
  void MoveCaret(int32_t ATo, bool AExtend);
  int32_t PrevPos(int32_t APos) const noexcept;
  int32_t NextPos(int32_t APos) const noexcept;
  void DeleteSelection();
  std::vector<std::u16string> Lines() const;
  void RestartCaret();

  std::u16string FText;
  int32_t FCaret = 0;
  int32_t FAnchor = 0;
  TGridEditMode FMode = emNoEdit;
  std::vector<TState> FUndo, FRedo;
  int32_t FDpi = 96;
  std::u16string FFontName = u"Calibri";
  float FFontSize = 11.0f;
  bool FBold = false, FItalic = false;
  uint32_t FFontColor = 0;
  uint32_t FBackground = 0xFFFFFF;
  char16_t FPendingHigh = 0;
  bool FCaretOn = false;
  ::Vcl::TTimer* FCaretTimer;
};

}  // namespace Quadrivon::Vcl
