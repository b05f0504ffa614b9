#pragma once
// The modal dialogs the controls use, through the window system's dialogs (scripted answers on
// the headless backend).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Vcl.Graphics.hpp"

namespace Vcl {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = uint32_t;  // bits 1 << TMsgDlgBtn
enum TModalResult : int32_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> AButtons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn button : AButtons) set |= 1u << button;
  return set;
}

// The modal result of the button chosen; mrCancel when the dialog was dismissed. Enter chooses
// ADefaultButton (the first button shown when it is not one of AButtons).
int32_t MessageDlg(const std::u16string& AMsg, TMsgDlgType AType, TMsgDlgButtons AButtons, int32_t AHelpCtx = 0);
int32_t MessageDlg(const std::u16string& AMsg, TMsgDlgType AType, TMsgDlgButtons AButtons, int32_t AHelpCtx,
                   TMsgDlgBtn ADefaultButton);
// False when the user cancelled; AValue then stays as it was.
bool InputQuery(const std::u16string& ACaption, const std::u16string& APrompt, std::u16string& AValue);

class TColorDialog {
 public:
  TColor Color = 0;
  bool Execute();
};

// The file chooser of the window system. Filter reads "Workbooks|*.qdv;*.xlsx|All files|*.*";
// FileName is proposed before and chosen after Execute, which is false when the user cancelled.
class TOpenDialog {
 public:
  std::u16string Title;
  std::u16string Filter;
  std::u16string FileName;
  bool Execute();

 protected:
  bool Run(bool ASave);
};

class TSaveDialog : public TOpenDialog {
 public:
  bool Execute();
};

}  // namespace Vcl
