#include "Quadrivon.InplaceRichEdit.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.VclCanvas.hpp"

namespace Quadrivon::Vcl {

namespace {
constexpr size_t MaxUndoSteps = 100;
bool IsLowSurrogate(char16_t C) noexcept { return C >= 0xDC00 && C <= 0xDFFF; }
}  // namespace

TQuadrivonInplaceRichEdit::TQuadrivonInplaceRichEdit(::Vcl::TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  Cursor = ::Vcl::crIBeam;
  Color = 0xFFFFFF;
  FCaretTimer = new ::Vcl::TTimer(this);
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetInterval(500);
  FCaretTimer->OnTimer = [this](::Vcl::TComponent*) {
    FCaretOn = !FCaretOn;
    Invalidate();
  };
}

void TQuadrivonInplaceRichEdit::BeginEditPlain(std::u16string_view AText, bool ASelectAll, TGridEditMode AMode) {
  FText.assign(AText);
  FMode = AMode;
  FCaret = static_cast<int32_t>(FText.size());
  FAnchor = ASelectAll ? 0 : FCaret;
  FUndo.clear();
  FRedo.clear();
  FBackground = 0xFFFFFF;
  RestartCaret();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::ClearDocument() {
  FText.clear();
  FCaret = FAnchor = 0;
  FUndo.clear();
  FRedo.clear();
  FMode = emNoEdit;
  FCaretTimer->SetEnabled(false);
  FCaretOn = false;
}

void TQuadrivonInplaceRichEdit::SetPlainTextQuiet(std::u16string_view AText) {
  FText.assign(AText);
  FCaret = FAnchor = static_cast<int32_t>(FText.size());
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetSelection(int32_t AStart, int32_t ALength) {
  const int32_t n = static_cast<int32_t>(FText.size());
  FAnchor = std::clamp(AStart, 0, n);
  FCaret = std::clamp(AStart + std::max(0, ALength), 0, n);
  Invalidate();
}

void TQuadrivonInplaceRichEdit::SetCellFont(std::u16string_view AName, float ASizePoints, bool ABold, bool AItalic,
                                             uint32_t AColor) {
  FFontName = AName.empty() ? u"Calibri" : std::u16string(AName);
  FFontSize = std::isfinite(ASizePoints) && ASizePoints >= 1.0f && ASizePoints <= 409.0f ? ASizePoints : 11.0f;
  FBold = ABold;
  FItalic = AItalic;
  FFontColor = AColor;
  Invalidate();
}

void TQuadrivonInplaceRichEdit::PushUndo() {
  if (FUndo.size() >= MaxUndoSteps) FUndo.erase(FUndo.begin());
  FUndo.push_back({FText, FCaret});
  FRedo.clear();
}

void TQuadrivonInplaceRichEdit::Changed() {
  RestartCaret();
  Invalidate();
  if (OnChanged) OnChanged(this);
}

bool TQuadrivonInplaceRichEdit::Undo() {
  if (FUndo.empty()) return false;
  FRedo.push_back({FText, FCaret});
  FText = FUndo.back().Text;
  FCaret = FAnchor = std::min(FUndo.back().Caret, static_cast<int32_t>(FText.size()));
  FUndo.pop_back();
  Changed();
  return true;
}

bool TQuadrivonInplaceRichEdit::Redo() {
  if (FRedo.empty()) return false;
  FUndo.push_back({FText, FCaret});
  FText = FRedo.back().Text;
  FCaret = FAnchor = std::min(FRedo.back().Caret, static_cast<int32_t>(FText.size()));
  FRedo.pop_back();
  Changed();
  return true;
}

void TQuadrivonInplaceRichEdit::ReplaceTextAt(int32_t AStart, int32_t ALength, std::u16string_view AText) {
  const int32_t n = static_cast<int32_t>(FText.size());
  const int32_t start = std::clamp(AStart, 0, n);
  const int32_t len = std::clamp(ALength, 0, n - start);
  PushUndo();
  FText.replace(static_cast<size_t>(start), static_cast<size_t>(len), AText);
  FCaret = FAnchor = start + static_cast<int32_t>(AText.size());
  Changed();
}

void TQuadrivonInplaceRichEdit::DeleteSelection() {
  const int32_t s = SelStart(), l = SelLength();
  if (l > 0) FText.erase(static_cast<size_t>(s), static_cast<size_t>(l));
  FCaret = FAnchor = s;
}

void TQuadrivonInplaceRichEdit::InsertText(std::u16string_view AText) {
  if (ReadOnly) return;
  if (FText.size() - static_cast<size_t>(SelLength()) + AText.size() > TGridController::MaxCellTextLength) return;
  PushUndo();
  DeleteSelection();
  FText.insert(static_cast<size_t>(FCaret), AText);
  FCaret = FAnchor = FCaret + static_cast<int32_t>(AText.size());
  Changed();
}

int32_t TQuadrivonInplaceRichEdit::PrevPos(int32_t APos) const noexcept {
  if (APos <= 0) return 0;
  --APos;
  if (APos > 0 && IsLowSurrogate(FText[static_cast<size_t>(APos)])) --APos;
  return APos;
}

int32_t TQuadrivonInplaceRichEdit::NextPos(int32_t APos) const noexcept {
  const int32_t n = static_cast<int32_t>(FText.size());
  if (APos >= n) return n;
  ++APos;
  if (APos < n && IsLowSurrogate(FText[static_cast<size_t>(APos)])) ++APos;
  return APos;
}

void TQuadrivonInplaceRichEdit::MoveCaret(int32_t ATo, bool AExtend) {
  FCaret = std::clamp(ATo, 0, static_cast<int32_t>(FText.size()));
  if (!AExtend) FAnchor = FCaret;
  RestartCaret();
  Invalidate();
}

uint32_t TQuadrivonInplaceRichEdit::GetDialogCode(uint16_t) {
  return ::Vcl::DLGC_WANTALLKEYS | ::Vcl::DLGC_WANTARROWS | ::Vcl::DLGC_WANTTAB | ::Vcl::DLGC_WANTCHARS;
}

void TQuadrivonInplaceRichEdit::KeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) {
  using namespace ::Vcl;
  if (OnFormulaKey && OnFormulaKey(this, AKey, AShift)) return;
  if (AKey == 0) return;
  const bool shift = (AShift & ssShift) != 0, ctrl = (AShift & ssCtrl) != 0, alt = (AShift & ssAlt) != 0;
  auto navigate = [&](uint16_t AWhich) {
    const uint16_t key = AWhich;
    AKey = 0;
    if (OnNavigate) OnNavigate(this, key, shift);
  };
  switch (AKey) {
    case VK_ESCAPE:
      AKey = 0;
      if (OnCancel) OnCancel(this);
      return;
    case VK_RETURN:
      if (alt) {
        AKey = 0;
        InsertText(u"\n");
        return;
      }
      return navigate(VK_RETURN);
    case VK_TAB: return navigate(VK_TAB);
    case VK_UP:
    case VK_DOWN:
      // Shift with Up or Down selects towards the start or the end of the text.
      if (shift) {
        AKey == VK_UP ? MoveCaret(0, true) : MoveCaret(static_cast<int32_t>(FText.size()), true);
        AKey = 0;
        return;
      }
      return navigate(AKey);
    case VK_LEFT:
    case VK_RIGHT:
      if (FMode == emEnter && !shift && !ctrl) return navigate(AKey);
      MoveCaret(AKey == VK_LEFT ? PrevPos(FCaret) : NextPos(FCaret), shift);
      AKey = 0;
      return;
    case VK_HOME: MoveCaret(0, shift); AKey = 0; return;
    case VK_END: MoveCaret(static_cast<int32_t>(FText.size()), shift); AKey = 0; return;
    case VK_BACK:
    case VK_DELETE:
      if (ReadOnly) return;
      if (SelLength() > 0) {
        PushUndo();
        DeleteSelection();
        Changed();
      } else if (AKey == VK_BACK ? FCaret > 0 : FCaret < static_cast<int32_t>(FText.size())) {
        PushUndo();
        const int32_t from = AKey == VK_BACK ? PrevPos(FCaret) : FCaret;
        const int32_t to = AKey == VK_BACK ? FCaret : NextPos(FCaret);
        FText.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
        FCaret = FAnchor = from;
        Changed();
      }
      AKey = 0;
      return;
    default: break;
  }
  if (ctrl && (AKey == 'Z' || AKey == 'Y') && !ReadOnly) {
    AKey == 'Z' ? Undo() : Redo();
    AKey = 0;
  } else if (ctrl && (AKey == 'C' || AKey == 'X') && SelLength() > 0) {
    Platform::Clipboard().SetText(std::u16string_view(FText).substr(static_cast<size_t>(SelStart()),
                                                                     static_cast<size_t>(SelLength())));
    if (AKey == 'X' && !ReadOnly) {
      PushUndo();
      DeleteSelection();
      Changed();
    }
    AKey = 0;
  } else if (ctrl && AKey == 'V') {
    // Plain text only; line breaks become line feeds.
    std::u16string text;
    if (!ReadOnly && Platform::Clipboard().TryGetText(text)) {
      std::u16string clean;
      clean.reserve(text.size());
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
          if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
          clean += u'\n';
        } else if (text[i] >= 0x20 || text[i] == u'\n' || text[i] == u'\t') {
          clean += text[i];
        }
      }
      InsertText(clean);
    }
    AKey = 0;
  } else if (ctrl && AKey == 'A') {
    SetSelection(0, static_cast<int32_t>(FText.size()));
    AKey = 0;
  }
}

void TQuadrivonInplaceRichEdit::KeyPress(char16_t& AKey) {
  // Control characters come as keys; a lone surrogate half is kept only as part of a pair.
  if (AKey < 0x20 || AKey == 0x7F) return;
  const char16_t c = AKey;
  AKey = 0;
  if (c >= 0xD800 && c <= 0xDBFF) {
    FPendingHigh = c;
    return;
  }
  if (IsLowSurrogate(c)) {
    if (!FPendingHigh) return;
    const char16_t pair[2] = {FPendingHigh, c};
    FPendingHigh = 0;
    InsertText(std::u16string_view(pair, 2));
    return;
  }
  FPendingHigh = 0;
  InsertText(std::u16string_view(&c, 1));
}

void TQuadrivonInplaceRichEdit::MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX,
                                          int32_t AY) {
  TCustomControl::MouseDown(AButton, AShift, AX, AY);
  if (CanFocus() && !Focused()) SetFocus();
  if (AButton != ::Vcl::mbLeft) return;
  // The caret goes to the nearest character boundary of the line under the pointer.
  PrepareFont();
  const auto lines = Lines();
  const int32_t lineHeight = std::max(1, Canvas().TextHeight(u"Xg"));
  const int32_t lineIndex = std::clamp((AY - 2) / lineHeight, 0, static_cast<int32_t>(lines.size()) - 1);
  int32_t pos = 0;
  for (int32_t i = 0; i < lineIndex; ++i) pos += static_cast<int32_t>(lines[static_cast<size_t>(i)].size()) + 1;
  const std::u16string& line = lines[static_cast<size_t>(lineIndex)];
  int32_t best = 0;
  for (size_t i = 1; i <= line.size() && i <= 4096; ++i) {
    if (Canvas().TextWidth(std::u16string_view(line).substr(0, i)) + 2 > AX) break;
    best = static_cast<int32_t>(i);
  }
  MoveCaret(pos + best, (AShift & ::Vcl::ssShift) != 0);
}

std::vector<std::u16string> TQuadrivonInplaceRichEdit::Lines() const { return SplitTextLines(FText); }

void TQuadrivonInplaceRichEdit::PrepareFont() {
  Canvas().Font.Name = FFontName;
  Canvas().Font.Height = TVclGridCanvas::GdiFontHeight(FFontSize, FDpi);
  Canvas().Font.Style = (FBold ? ::Vcl::fsBold : 0) | (FItalic ? ::Vcl::fsItalic : 0);
  Canvas().Font.Color = FFontColor;
}

int32_t TQuadrivonInplaceRichEdit::ContentWidth() {
  PrepareFont();
  int32_t width = 0;
  for (const auto& line : Lines()) width = std::max(width, Canvas().TextWidth(line));
  return width + 4;
}

int32_t TQuadrivonInplaceRichEdit::ContentHeight() {
  PrepareFont();
  return static_cast<int32_t>(Lines().size()) * std::max(1, Canvas().TextHeight(u"Xg")) + 4;
}

void TQuadrivonInplaceRichEdit::RestartCaret() {
  FCaretOn = Focused();
  FCaretTimer->SetEnabled(false);
  FCaretTimer->SetEnabled(Focused());
}

void TQuadrivonInplaceRichEdit::DoEnter() {
  TCustomControl::DoEnter();
  RestartCaret();
  Invalidate();
}

void TQuadrivonInplaceRichEdit::DoExit() {
  FCaretTimer->SetEnabled(false);
  FCaretOn = false;
  Invalidate();
  TCustomControl::DoExit();
}

void TQuadrivonInplaceRichEdit::Paint() {
  auto& canvas = Canvas();
  canvas.Brush.Style = ::Vcl::bsSolid;
  canvas.Brush.Color = FBackground;
  canvas.FillRect(ClientRect());
  PrepareFont();
  canvas.Brush.Style = ::Vcl::bsClear;
  const int32_t lineHeight = std::max(1, canvas.TextHeight(u"Xg"));
  const int32_t selStart = SelStart(), selEnd = SelStart() + SelLength();
  int32_t pos = 0, y = 2;
  for (const auto& line : Lines()) {
    const int32_t lineEnd = pos + static_cast<int32_t>(line.size());
    const int32_t a = std::clamp(selStart, pos, lineEnd) - pos, b = std::clamp(selEnd, pos, lineEnd) - pos;
    if (b > a) {
      const int32_t x1 = 2 + canvas.TextWidth(std::u16string_view(line).substr(0, static_cast<size_t>(a)));
      const int32_t x2 = 2 + canvas.TextWidth(std::u16string_view(line).substr(0, static_cast<size_t>(b)));
      canvas.Brush.Style = ::Vcl::bsSolid;
      canvas.Brush.Color = 0xF2D5B5;
      canvas.FillRect({x1, y, x2, y + lineHeight});
      canvas.Brush.Style = ::Vcl::bsClear;
    }
    canvas.TextOut(2, y, line);
    if (FCaretOn && FCaret >= pos && FCaret <= lineEnd) {
      const int32_t x = 2 + canvas.TextWidth(std::u16string_view(line).substr(0, static_cast<size_t>(FCaret - pos)));
      canvas.Pen.Color = FFontColor;
      canvas.Pen.Width = 1;
      canvas.MoveTo(x, y);
      canvas.LineTo(x, y + lineHeight);
    }
    pos = lineEnd + 1;
    y += lineHeight;
    if (y > Height()) break;
  }
}

}  // namespace Quadrivon::Vcl
