/*
 * Offers completions for the name before the caret in a popup list and writes the chosen one into
 * the editor. UpdateFromEditor finds the typed prefix, remembers where it starts, fills the list
 * and places the window; HandleKey moves through the list, and ApplySelected replaces the text
 * from the remembered start to the caret. TryTabArgument works without the list. Attach has to
 * supply an editor first, or nothing is offered or inserted.
 */
#include "Quadrivon.Formula.Assist.Vcl.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"

namespace Quadrivon::Vcl {

TQuadrivonFormulaAssistPopup::TQuadrivonFormulaAssistPopup() : FForm(std::make_unique<TFormulaAssistForm>()) {
  FForm->SetFormBounds(0, 0, 220, 140);
  FList = new ::Vcl::TListBox(FForm.get());
  FList->SetParent(FForm.get());
  FList->SetAlign(::Vcl::alClient);
  FList->TabStop = false;
  FList->OnClickItem = [this](::Vcl::TComponent*) { ApplySelected(); };
  FList->OnDblClickItem = [this](::Vcl::TComponent*) { ApplySelected(); };
}

TQuadrivonFormulaAssistPopup::~TQuadrivonFormulaAssistPopup() = default;

// Both pointers are borrowed: they must outlive their use here or be replaced, and null for the
// editor switches the completion off.
void TQuadrivonFormulaAssistPopup::Attach(TQuadrivonInplaceRichEdit* AEditor, TWorkbook* AWorkbook) noexcept {
  FEditor = AEditor;
  FWorkbook = AWorkbook;
}

void TQuadrivonFormulaAssistPopup::SetEnabled(bool AEnabled) {
  FEnabled = AEnabled;
  if (!AEnabled) Hide();
}

// The form may have no window yet, so its window is tested before it is asked whether it shows.
bool TQuadrivonFormulaAssistPopup::Visible() const { return FForm && FForm->Window() && FForm->Window()->Visible(); }

void TQuadrivonFormulaAssistPopup::Hide() {
  if (Visible()) FForm->Hide();
}

void TQuadrivonFormulaAssistPopup::UpdateFromEditor() {
  if (!FEnabled || !FEditor || !FEditor->Visible() || !FEditor->IsFormulaEdit()) return Hide();
  const std::u16string prefix =
      TFormulaAssist::AutocompletePrefix(FEditor->PlainText(), FEditor->CaretPos(), FPrefixStart);
  if (prefix.empty()) return Hide();
  const std::vector<std::u16string> candidates = TFormulaAssist::AutocompleteCandidates(prefix, FWorkbook);
  if (candidates.empty()) return Hide();
  // With 30 candidates only the first 12 (MaxItems) are listed, in the order they were delivered.
  FList->Items.assign(candidates.begin(), candidates.begin() + std::min<size_t>(candidates.size(), MaxItems));
  FList->SetItemIndex(0);
  FList->Invalidate();
  // The list starts a twentieth of the editor's width from its left edge, but at least 2 pixels:
  // 20 pixels for a width of 400.
  const ::Vcl::TPoint at =
      FEditor->ClientToScreen({std::max(2, static_cast<int32_t>(std::lround(FEditor->Width() * 0.05))), 0});
  // Three items of height 16 give 3 * 18 + 8 = 62 pixels; twelve would give 224 and are held to
  // 160.
  const int32_t height = std::min(160, static_cast<int32_t>(FList->Items.size()) * (FList->ItemHeight + 2) + 8);
  // The list floats over the editor's form and is placed against it: under the editor, or above it
  // when the form's bottom leaves no room.
  ::Vcl::TForm* form = FEditor->ParentForm();
  // Without a parent form the limits are made up from the editor itself, with a bottom that leaves
  // exactly enough room for the list below it.
  const int32_t formTop = form ? form->ClientToScreen({0, 0}).Y : at.Y;
  const int32_t formBottom = form ? formTop + form->ClientHeight() : at.Y + FEditor->Height() + 2 + height;
  const int32_t top = Frontend::DropListTop(at.Y, at.Y + FEditor->Height(), height, 2, formTop, formBottom);
  FForm->SetPopupParent(form, FEditor);
  FForm->SetFormBounds(at.X, top, 220, height);
  FForm->ShowNoActivate();
}

// Down on the last item and Up on the first change nothing but still count as handled, so the
// editor's caret stays put while the list shows. Keys not named here return false and reach the
// editor unchanged.
bool TQuadrivonFormulaAssistPopup::HandleKey(uint16_t& AKey, ::Vcl::TShiftState) {
  if (!Visible()) return false;
  const int32_t index = FList->ItemIndex(), count = static_cast<int32_t>(FList->Items.size());
  switch (AKey) {
    case ::Vcl::VK_DOWN:
      if (index < count - 1) FList->SetItemIndex(index + 1);
      break;
    case ::Vcl::VK_UP:
      if (index > 0) FList->SetItemIndex(index - 1);
      break;
    case ::Vcl::VK_TAB:
    case ::Vcl::VK_RETURN: ApplySelected(); break;
    case ::Vcl::VK_ESCAPE: Hide(); break;
    default: return false;
  }
  AKey = 0;
  return true;
}

void TQuadrivonFormulaAssistPopup::ApplySelected() {
  const int32_t index = FList->ItemIndex();
  if (!FEditor || index < 0 || index >= static_cast<int32_t>(FList->Items.size())) return;
  // This refers into the list, which a change of the editor's text may refill, so the text to
  // insert is built as a copy before the replacement.
  const std::u16string& item = FList->Items[static_cast<size_t>(index)];
  if (item.empty()) return;
  const std::u16string insert = item.back() == u'!' ? item : item + u"(";
  // The caret may have moved in front of the remembered start. With a start of 5 and a caret at 3
  // the clamp gives 3, and the length below becomes 0 and not negative.
  const int32_t start = std::clamp(FPrefixStart, 0, FEditor->CaretPos());
  Hide();
  FEditor->ReplaceTextAt(start, FEditor->CaretPos() - start, insert);
  Hide();  // the change may have asked for the list again
  if (FEditor->CanFocus() && !FEditor->Focused()) FEditor->SetFocus();
}

bool TQuadrivonFormulaAssistPopup::TryTabArgument(bool ABackward) {
  if (!FEditor || !FEditor->IsFormulaEdit()) return false;
  const int32_t caret = FEditor->CaretPos();
  const int32_t next = TFormulaAssist::NextArgumentCaret(FEditor->PlainText(), caret, ABackward);
  // An unchanged caret means there was no argument to go to; false tells the caller that Tab was
  // not used here.
  if (next == caret) return false;
  FEditor->SetSelection(next, 0);
  return true;
}

}  // namespace Quadrivon::Vcl
