#pragma once
// The synchronous dialog service and the framework's message box, over platform/ui's modal
// dialogs (native under GTK; scripted answers headless, taken as the index of the button in the
// order below). A dialog dismissed without a button gives mrCancel.
//
// Buttons are shown in this order, with these captions: Yes, Yes to All, No, No to All, OK,
// Abort, Retry, Ignore, All, Cancel, Close, Help.

#include <cstdint>
#include <string>
#include <vector>

#include "FMX.Types.hpp"

namespace Fmx {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose,
};
using TMsgDlgButtons = uint32_t;  // bits 1 << TMsgDlgBtn
inline constexpr TMsgDlgButtons MsgDlgButton(TMsgDlgBtn AButton) { return 1u << AButton; }
inline constexpr TMsgDlgButtons mbYesNo = (1u << mbYes) | (1u << mbNo);
inline constexpr TMsgDlgButtons mbYesNoCancel = (1u << mbYes) | (1u << mbNo) | (1u << mbCancel);
inline constexpr TMsgDlgButtons mbOKCancel = (1u << mbOK) | (1u << mbCancel);
inline constexpr TMsgDlgButtons mbRetryCancel = (1u << mbRetry) | (1u << mbCancel);
inline constexpr TMsgDlgButtons mbOKOnly = 1u << mbOK;

enum : int32_t { mrNoToAll = 13, mrYesToAll = 14, mrHelp = 9 };

class TDialogServiceSync {
 public:
  // The modal result of the button chosen. No buttons at all shows OK.
  static int32_t MessageDialog(const std::u16string& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                               TMsgDlgBtn ADefaultButton, int32_t AHelpContext = 0);
  static void ShowMessage(const std::u16string& AMessage);
  // One value per prompt; false (values unchanged) when cancelled. Several prompts are asked one
  // after the other.
  static bool InputQuery(const std::u16string& ACaption, const std::vector<std::u16string>& APrompts,
                         std::vector<std::u16string>& AValues);
};

// The framework's message box.
void ShowMessage(const std::u16string& AMessage);
int32_t MessageDlg(const std::u16string& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                   int32_t AHelpContext = 0);

}  // namespace Fmx
