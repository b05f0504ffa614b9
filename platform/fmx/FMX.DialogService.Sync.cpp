/*
 * Turns a set of button bits into two lists built side by side, captions and results, so that the
 * index the platform's modal dialog returns for a caption also finds its modal result. ShowMessage
 * and MessageDlg both end in MessageDialog. InputQuery goes to the platform by itself, one prompt
 * at a time.
 */
#include "FMX.DialogService.Sync.hpp"

#include "Quadrivon.Platform.Ui.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {

struct TButtonInfo {
  TMsgDlgBtn Button;
  const char16_t* Caption;
  int32_t Result;
};

// In the order they are shown: affirmative first, the way out last.
constexpr TButtonInfo Buttons[] = {
    {mbYes, u"Yes", mrYes},       {mbYesToAll, u"Yes to All", mrYesToAll},
    {mbNo, u"No", mrNo},          {mbNoToAll, u"No to All", mrNoToAll},
    {mbOK, u"OK", mrOk},          {mbAbort, u"Abort", mrAbort},
    {mbRetry, u"Retry", mrRetry}, {mbIgnore, u"Ignore", mrIgnore},
    {mbAll, u"All", mrAll},       {mbCancel, u"Cancel", mrCancel},
    {mbClose, u"Close", mrClose}, {mbHelp, u"Help", mrHelp},
};

P::TUiDialogKind KindOf(TMsgDlgType AType) {
  switch (AType) {
    case mtWarning: return P::udkWarning;
    case mtError: return P::udkError;
    case mtInformation: return P::udkInformation;
    case mtConfirmation: return P::udkConfirmation;
    default: return P::udkCustom;
  }
}

}  // namespace

int32_t TDialogServiceSync::MessageDialog(const std::u16string& AMessage, TMsgDlgType ADialogType,
                                          TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton, int32_t) {
  // The mask covers the twelve button bits, 0 to 11. A set of only higher bits, such as 0x1000,
  // counts as empty too, so the dialog has at least one button.
  if ((AButtons & 0xFFF) == 0) AButtons = mbOKOnly;
  std::vector<std::u16string> captions;
  std::vector<int32_t> results;
  int32_t defaultIndex = 0;  // the first button shown when ADefaultButton is not among them
  for (const TButtonInfo& info : Buttons) {
    if (!(AButtons & MsgDlgButton(info.Button))) continue;
    // The index counts the buttons shown, not the table: with mbYesNoCancel and mbCancel as
    // default, Yes and No are already in, which gives 2.
    if (info.Button == ADefaultButton) defaultIndex = static_cast<int32_t>(captions.size());
    captions.emplace_back(info.Caption);
    results.push_back(info.Result);
  }
  const int32_t chosen = P::UiBackend().MessageDialog(AMessage, KindOf(ADialogType), captions, defaultIndex);
  // An index outside the list means no button was chosen.
  if (chosen < 0 || chosen >= static_cast<int32_t>(results.size())) return mrCancel;
  return results[static_cast<size_t>(chosen)];
}

void TDialogServiceSync::ShowMessage(const std::u16string& AMessage) {
  MessageDialog(AMessage, mtInformation, mbOKOnly, mbOK);
}

bool TDialogServiceSync::InputQuery(const std::u16string& ACaption, const std::vector<std::u16string>& APrompts,
                                    std::vector<std::u16string>& AValues) {
  // The answers collect in a copy, so cancelling the second prompt also drops the first answer.
  // Missing values start empty and surplus ones are cut off.
  std::vector<std::u16string> values = AValues;
  values.resize(APrompts.size());
  for (size_t i = 0; i < APrompts.size(); ++i)
    if (!P::UiBackend().InputQuery(ACaption, APrompts[i], values[i])) return false;
  AValues = std::move(values);
  return true;
}

void ShowMessage(const std::u16string& AMessage) { TDialogServiceSync::ShowMessage(AMessage); }

int32_t MessageDlg(const std::u16string& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                   int32_t AHelpContext) {
  // mbOK is only a wish: with mbYesNo it is not shown, and Yes, at index 0, becomes the default.
  return TDialogServiceSync::MessageDialog(AMessage, ADialogType, AButtons, mbOK, AHelpContext);
}

}  // namespace Fmx
