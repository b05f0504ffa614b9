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
constexpr TButtonInfo ButtonInfos[] = {
    {mbYes, u"Yes", mrYes},          {mbNo, u"No", mrNo},          {mbOK, u"OK", mrOk},
    {mbCancel, u"Cancel", mrCancel}, {mbAbort, u"Abort", mrAbort}, {mbRetry, u"Retry", mrRetry},
    {mbIgnore, u"Ignore", mrIgnore},
};
}  // namespace

int32_t MessageDlg(const std::u16string& AMsg, TMsgDlgType AType, TMsgDlgButtons AButtons, int32_t) {
  std::vector<std::u16string> captions;
  std::vector<TModalResult> results;
  for (const TButtonInfo& info : ButtonInfos)
    if (AButtons & (1u << info.Button)) {
      captions.emplace_back(info.Caption);
      results.push_back(info.Result);
    }
  if (captions.empty()) {
    captions.emplace_back(u"OK");
    results.push_back(mrOk);
  }
  const int32_t chosen = P::UiBackend().MessageDialog(AMsg, static_cast<P::TUiDialogKind>(AType), captions);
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
  Color = color & 0xFFFFFF;
  return true;
}

}  // namespace Vcl
