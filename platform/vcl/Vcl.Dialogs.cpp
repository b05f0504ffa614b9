/*
 * Turns dialog calls into requests to the backend that P::UiBackend() returns, and its answers
 * back into VCL values. Both MessageDlg overloads walk one button table, so an index coming back
 * from the backend can be matched to a modal result. The input, colour and file dialogs hand over
 * a working copy and store the answer only when the backend reports success.
 */
#include "Vcl.Dialogs.hpp"

#include <vector>

#include "Quadrivon.Platform.Ui.hpp"

namespace Vcl {

namespace P = Quadrivon::Platform;

namespace {
struct TButtonInfo {
  TMsgDlgBtn Button;
  const char16_t* Caption;
  TModalResult Result;
};
// The row order is the order in which buttons are shown, and it also decides the default when the
// caller names none.
constexpr TButtonInfo ButtonInfos[] = {
    {mbYes, u"Yes", mrYes},          {mbNo, u"No", mrNo},          {mbOK, u"OK", mrOk},
    {mbCancel, u"Cancel", mrCancel}, {mbAbort, u"Abort", mrAbort}, {mbRetry, u"Retry", mrRetry},
    {mbIgnore, u"Ignore", mrIgnore},
};
}  // namespace

int32_t MessageDlg(const std::u16string& AMsg, TMsgDlgType AType, TMsgDlgButtons AButtons, int32_t AHelpCtx) {
  // The first button shown is the default.
  for (const TButtonInfo& info : ButtonInfos)
    if (AButtons & (1u << info.Button)) return MessageDlg(AMsg, AType, AButtons, AHelpCtx, info.Button);
  // No known bit is set, so mbOK matches the lone OK button the other overload puts in.
  return MessageDlg(AMsg, AType, AButtons, AHelpCtx, mbOK);
}

int32_t MessageDlg(const std::u16string& AMsg, TMsgDlgType AType, TMsgDlgButtons AButtons, int32_t,
                   TMsgDlgBtn ADefaultButton) {
  std::vector<std::u16string> captions;
  std::vector<TModalResult> results;
  int32_t defaultIndex = 0;
  for (const TButtonInfo& info : ButtonInfos)
    if (AButtons & (1u << info.Button)) {
      // The index counts shown buttons, not enum values: mbOK and mbCancel with mbCancel as
      // default give index 1.
      if (info.Button == ADefaultButton) defaultIndex = static_cast<int32_t>(captions.size());
      captions.emplace_back(info.Caption);
      results.push_back(info.Result);
    }
  if (captions.empty()) {
    captions.emplace_back(u"OK");
    results.push_back(mrOk);
  }
  // The kind is cast by number, so TUiDialogKind must keep the order of TMsgDlgType.
  const int32_t chosen =
      P::UiBackend().MessageDialog(AMsg, static_cast<P::TUiDialogKind>(AType), captions, defaultIndex);
  // An index outside the list, such as a negative one, yields mrCancel even if no Cancel button
  // was shown.
  return chosen >= 0 && static_cast<size_t>(chosen) < results.size() ? results[static_cast<size_t>(chosen)]
                                                                     : static_cast<int32_t>(mrCancel);
}

bool InputQuery(const std::u16string& ACaption, const std::u16string& APrompt, std::u16string& AValue) {
  std::u16string value = AValue;
  if (!P::UiBackend().InputQuery(ACaption, APrompt, value)) return false;
  AValue = value;
  return true;
}

bool TColorDialog::Execute() {
  uint32_t color = Color;
  if (!P::UiBackend().ColorDialog(color)) return false;
  // Keeps the low 24 bits, whatever the backend left in the top byte.
  Color = color & 0xFFFFFF;
  return true;
}

bool TOpenDialog::Execute() { return Run(false); }

bool TSaveDialog::Execute() { return Run(true); }

bool TOpenDialog::Run(bool ASave) {
  P::TUiFileDialog dialog;
  dialog.Save = ASave;
  dialog.Title = Title.empty() ? (ASave ? u"Save As" : u"Open") : Title;
  dialog.FileName = FileName;
  // Name|patterns|Name|patterns, the patterns separated by ';'.
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (std::size_t bar; (bar = Filter.find(u'|', start)) != std::u16string::npos; start = bar + 1)
    parts.push_back(Filter.substr(start, bar - start));
  // The piece after the last bar has no terminator of its own. An empty Filter adds no part and so
  // no filters.
  if (!Filter.empty()) parts.push_back(Filter.substr(start));
  // Takes the parts in pairs; a last name without patterns is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    P::TUiFileFilter filter{parts[i], {}};
    const std::u16string& list = parts[i + 1];
    std::size_t from = 0;
    for (std::size_t semi; (semi = list.find(u';', from)) != std::u16string::npos; from = semi + 1)
      filter.Patterns.push_back(list.substr(from, semi - from));
    filter.Patterns.push_back(list.substr(from));
    dialog.Filters.push_back(std::move(filter));
  }
  if (!P::UiBackend().FileDialog(dialog)) return false;
  FileName = dialog.FileName;
  return true;
}

}  // namespace Vcl
