#include "Quadrivon.AI.CodeExport.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// ---- names ----

bool IsPlainIdentifier(std::u16string_view AText) noexcept {
  if (AText.empty() || IsAsciiDigit(AText.front())) return false;
  return std::all_of(AText.begin(), AText.end(),
                     [](char16_t C) { return IsAsciiLetter(C) || IsAsciiDigit(C) || C == u'_'; });
}

// Words of either language that cannot name a routine, compared ignoring case (Pascal's rule;
// a C++ keyword differing in case only is refused too, which costs nothing).
constexpr std::u16string_view ReservedWords[] = {
    u"alignas", u"alignof", u"and", u"and_eq", u"array", u"as", u"asm", u"auto", u"begin", u"bitand", u"bitor", u"bool",
    u"break", u"case", u"catch", u"char", u"char16_t", u"char32_t", u"char8_t", u"class", u"co_await", u"co_return",
    u"co_yield", u"compl", u"concept", u"const", u"consteval", u"constexpr", u"constinit", u"const_cast",
    u"constructor", u"continue", u"decltype", u"default", u"delete", u"destructor", u"dispinterface", u"div", u"do",
    u"double", u"downto", u"dynamic_cast", u"else", u"end", u"enum", u"except", u"explicit", u"export", u"exports",
    u"extern", u"false", u"file", u"finalization", u"finally", u"float", u"for", u"friend", u"function", u"goto", u"if",
    u"implementation", u"in", u"inherited", u"initialization", u"inline", u"int", u"interface", u"is", u"label",
    u"library", u"long", u"main", u"mod", u"mutable", u"namespace", u"new", u"nil", u"noexcept", u"not", u"not_eq",
    u"nullptr", u"object", u"of", u"operator", u"or", u"or_eq", u"packed", u"private", u"procedure", u"program",
    u"property", u"protected", u"public", u"raise", u"record", u"register", u"reinterpret_cast", u"repeat", u"requires",
    u"resourcestring", u"return", u"set", u"shl", u"short", u"shr", u"signed", u"sizeof", u"static", u"static_assert",
    u"static_cast", u"string", u"struct", u"switch", u"template", u"then", u"this", u"thread_local", u"threadvar",
    u"throw", u"to", u"true", u"try", u"type", u"typedef", u"typeid", u"typename", u"union", u"unit", u"unsigned",
    u"until", u"uses", u"using", u"var", u"virtual", u"void", u"volatile", u"wchar_t", u"while", u"with", u"xor",
    u"xor_eq",
    // names the routine's own body uses
    u"Sheet", u"TWorksheet", u"TSheetCellRef", u"TSheetRangeRef", u"C"};

bool IsReservedName(std::u16string_view AName) noexcept {
  // Names beginning with two underscores or an underscore and a capital belong to the C++
  // implementation (__asm, _Pragma).
  if (AName.size() > 1 && AName[0] == u'_' && (AName[1] == u'_' || (AName[1] >= u'A' && AName[1] <= u'Z'))) return true;
  return std::any_of(std::begin(ReservedWords), std::end(ReservedWords),
                     [&](std::u16string_view W) { return SameTextAscii(W, AName); });
}

std::u16string IdentifierFrom(std::u16string_view AText) {
  std::u16string out;
  for (char16_t c : AText) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_') out.push_back(c);
    else if (c < 128) out.push_back(u'_');
  }
  if (out.empty()) return u"Sheet";
  if (IsAsciiDigit(out.front())) out.insert(0, u"Sheet_");
  return out;
}

// ---- literals ----

char16_t HexDigitChar(unsigned AValue) noexcept {
  return static_cast<char16_t>(AValue < 10 ? u'0' + AValue : u'A' + (AValue - 10));
}

std::u16string CppLiteral(std::u16string_view AText) {
  std::u16string out = u"\"";
  bool afterHexEscape = false;
  for (char16_t c : AText) {
    // A hexadecimal escape swallows every hexadecimal digit after it: end the literal first.
    if (afterHexEscape && HexDigitValue(c) >= 0) out += u"\" \"";
    afterHexEscape = false;
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'?': out += u"\\?"; break;  // no "??/" trigraph can form, whatever the language mode
      case u'\n': out += u"\\n"; break;
      case u'\t': out += u"\\t"; break;
      case u'\r': break;
      default:
        if (c < 32) {
          out += u"\\x";
          out.push_back(HexDigitChar(c >> 4));
          out.push_back(HexDigitChar(c & 15u));
          afterHexEscape = true;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(u'"');
  return out;
}

// Control characters (line breaks among them) cannot stand inside Pascal quotes: they are written
// as character codes between quoted pieces, 'a'#10'b'.
std::u16string PascalLiteral(std::u16string_view AText) {
  std::u16string out;
  bool inQuotes = false;
  for (char16_t c : AText) {
    if (c < 32) {
      if (inQuotes) out.push_back(u'\'');
      inQuotes = false;
      out.push_back(u'#');
      out += IntToText(c);
      continue;
    }
    if (!inQuotes) out.push_back(u'\'');
    inQuotes = true;
    out.push_back(c);
    if (c == u'\'') out.push_back(u'\'');
  }
  if (inQuotes) out.push_back(u'\'');
  if (out.empty()) out = u"''";
  return out;
}

// A name inside a comment: nothing in it may end the comment or start a new line.
std::u16string CommentText(std::u16string_view AText, TSheetSourceLanguage ALanguage) {
  std::u16string out;
  for (char16_t c : AText) {
    if (c < 32 || c == 0x2028 || c == 0x2029 || c == 0x85) out.push_back(u' ');
    else if (ALanguage == sslDelphi && c == u'}') out.push_back(u')');
    else if (ALanguage == sslDelphi && c == u')' && !out.empty() && out.back() == u'*') out += u" )";
    else out.push_back(c);
  }
  return out;
}

// The general form of printf's %g with 15 significant digits, always with a full stop.
std::u16string NumberText(double AValue) {
  std::u16string text = GeneralNumberText(AValue, u'.', 2);
  const std::size_t e = text.find(u'E');
  if (e != std::u16string::npos) {
    text[e] = u'e';
    if (e + 1 < text.size() && text[e + 1] != u'-') text.insert(e + 1, u"+");
  }
  return text;
}

std::u16string HexColor(uint32_t AARGB) {
  std::u16string out;
  for (int shift = 20; shift >= 0; shift -= 4) out.push_back(HexDigitChar((AARGB >> shift) & 15u));
  return out;
}

constexpr std::u16string_view HAlignNames[] = {u"haGeneral", u"haLeft",    u"haCenter",           u"haRight",
                                               u"haFill",    u"haJustify", u"haCenterContinuous", u"haDistributed"};
constexpr std::u16string_view BorderNames[] = {u"blsNone",
                                               u"blsThin",
                                               u"blsMedium",
                                               u"blsThick",
                                               u"blsDashed",
                                               u"blsDotted",
                                               u"blsDouble",
                                               u"blsHair",
                                               u"blsMediumDashed",
                                               u"blsDashDot",
                                               u"blsMediumDashDot",
                                               u"blsDashDotDot",
                                               u"blsMediumDashDotDot",
                                               u"blsSlantDashDot"};

std::u16string_view HAlignName(THorizontalAlignment A) noexcept {
  return A <= haDistributed ? HAlignNames[A] : HAlignNames[0];
}
std::u16string_view VAlignName(TVerticalAlignment A) noexcept {
  return A == vaTop           ? u"vaTop"
         : A == vaCenter      ? u"vaCenter"
         : A == vaJustify     ? u"vaJustify"
         : A == vaDistributed ? u"vaDistributed"
                              : u"vaBottom";
}
std::u16string_view BorderName(TBorderLineStyle A) noexcept {
  return A <= blsSlantDashDot ? BorderNames[A] : BorderNames[0];
}

// ---- the writer ----

class TSourceWriter {
 public:
  explicit TSourceWriter(TSheetSourceLanguage ALanguage) : FDelphi(ALanguage == sslDelphi) {}

  void Line(std::u16string_view AText) {
    FOut += AText;
    FOut += u"\r\n";
  }
  std::u16string Literal(std::u16string_view AText) const { return FDelphi ? PascalLiteral(AText) : CppLiteral(AText); }
  std::u16string Bool(bool AValue) const {
    return FDelphi ? (AValue ? u"True" : u"False") : (AValue ? u"true" : u"false");
  }
  std::u16string Color(uint32_t AARGB) const { return (FDelphi ? u"$" : u"0x") + HexColor(AARGB); }
  bool Delphi() const noexcept { return FDelphi; }
  std::u16string Take() { return std::move(FOut); }

 private:
  bool FDelphi;
  std::u16string FOut;
};

void WriteFormatLines(TSourceWriter& W, std::u16string_view APrefix, const TCellFormat& F) {
  const TCellFormat B = TCellFormat::Default();
  const std::u16string assign = W.Delphi() ? u" := " : u" = ";
  auto set = [&](std::u16string_view AName, const std::u16string& AValue) {
    W.Line(std::u16string(APrefix) + std::u16string(AName) + assign + AValue + u";");
  };
  auto call = [&](std::u16string_view AName, const std::u16string& AArgs) {
    W.Line(std::u16string(APrefix) + std::u16string(AName) + (AArgs.empty() && W.Delphi() ? u"" : u"(" + AArgs + u")") +
           u";");
  };
  if (!SameTextAscii(F.Font.Name, B.Font.Name)) set(u"FontName", W.Literal(F.Font.Name));
  if (std::fabs(F.Font.Size - B.Font.Size) > 0.01) set(u"FontSize", NumberText(F.Font.Size));
  if (F.Font.Bold != B.Font.Bold) set(u"FontBold", W.Bool(F.Font.Bold));
  if (F.Font.Italic != B.Font.Italic) set(u"FontItalic", W.Bool(F.Font.Italic));
  if (F.Font.Underline != B.Font.Underline) set(u"FontUnderline", W.Bool(F.Font.Underline != usNone));
  if (F.Font.Color.IsThemeColor())
    call(u"FontColorTheme", IntToText(F.Font.Color.ThemeIndex) + u", " + NumberText(F.Font.Color.Tint));
  else if (F.Font.Color.ARGB != B.Font.Color.ARGB) set(u"FontColor", W.Color(F.Font.Color.ARGB));
  if (F.Fill.PatternType == 1 && F.Fill.ForegroundColor.IsThemeColor())
    call(u"FillThemeColor",
         IntToText(F.Fill.ForegroundColor.ThemeIndex) + u", " + NumberText(F.Fill.ForegroundColor.Tint));
  else if (F.Fill.PatternType == 1) set(u"FillColor", W.Color(F.Fill.ForegroundColor.ARGB));
  else if (F.Fill.PatternType == 0) call(u"ClearFill", {});
  if (F.Alignment.Horizontal != B.Alignment.Horizontal)
    set(u"HorizontalAlignment", std::u16string(HAlignName(F.Alignment.Horizontal)));
  if (F.Alignment.Vertical != B.Alignment.Vertical)
    set(u"VerticalAlignment", std::u16string(VAlignName(F.Alignment.Vertical)));
  if (F.Alignment.WrapText != B.Alignment.WrapText) set(u"WrapText", W.Bool(F.Alignment.WrapText));
  if (!SameTextAscii(F.NumberFormat, B.NumberFormat) && !TrimBlanks(F.NumberFormat).empty())
    set(u"NumberFormat", W.Literal(F.NumberFormat));
  const std::pair<std::u16string_view, const TBorderSide*> sides[] = {{u"bsLeft", &F.Border.Left},
                                                                      {u"bsTop", &F.Border.Top},
                                                                      {u"bsRight", &F.Border.Right},
                                                                      {u"bsBottom", &F.Border.Bottom}};
  const TBorderSide* baseSides[] = {&B.Border.Left, &B.Border.Top, &B.Border.Right, &B.Border.Bottom};
  for (std::size_t i = 0; i < 4; ++i)
    if (sides[i].second->Style != baseSides[i]->Style)
      call(u"SetBorder", std::u16string(sides[i].first) + u", " + std::u16string(BorderName(sides[i].second->Style)) +
                             u", " + W.Color(sides[i].second->Color.ARGB));
}

// The value line after its prefix, or nothing for values that cannot be written.
std::optional<std::u16string> ValueAssignment(const TSourceWriter& W, const TCellValue& V) {
  const std::u16string assign = W.Delphi() ? u" := " : u" = ";
  switch (V.Kind) {
    case cvkText: return u"Value" + assign + W.Literal(V.Text) + u";";
    case cvkNumber:
      // A cell never should hold NaN or an infinity; neither has a literal.
      if (!std::isfinite(V.Number)) return std::nullopt;
      return u"Value" + assign + NumberText(V.Number) + u";";
    case cvkBoolean: return u"Value" + assign + W.Bool(V.BooleanValue) + u";";
    case cvkFormula: return u"Formula" + assign + W.Literal(V.Formula) + u";";
    default: return std::nullopt;
  }
}

void WriteHead(TSourceWriter& W, std::u16string_view ASheetName, const std::u16string& AProc) {
  const std::u16string name = W.Literal(ASheetName);
  if (W.Delphi()) {
    W.Line(u"{ Auto-generated Quadrivon Delphi for sheet \"" + CommentText(ASheetName, sslDelphi) + u"\" }");
    W.Line(u"{ Uses: Quadrivon.SheetAPI, Quadrivon.Worksheet, Quadrivon.CellFormat }");
    W.Line(u"{ Call with: BuildXxx(ss.ActiveSheet); then ss.Recalculate; }");
    W.Line(u"procedure " + AProc + u"(Sheet: TWorksheet);");
    W.Line(u"begin");
    W.Line(u"  if Sheet = nil then");
    W.Line(u"    Exit;");
    W.Line(u"  Sheet.Name := " + name + u";");
  } else {
    W.Line(u"// Auto-generated Quadrivon native C++ (C++ Builder) for sheet \"" +
           CommentText(ASheetName, sslCppBuilder) + u"\"");
    W.Line(u"// #include <Quadrivon.SheetAPI.hpp>");
    W.Line(u"// #include <Quadrivon.Worksheet.hpp>");
    W.Line(u"// #include <Quadrivon.CellFormat.hpp>");
    W.Line(u"// Delphi class helpers are not available in C++ \u2014 use TSheetCellRef::Create.");
    W.Line(u"// Call with: " + AProc + u"(ss->ActiveSheet); then ss->Recalculate();");
    W.Line(u"void " + AProc + u"(TWorksheet* Sheet)");
    W.Line(u"{");
    W.Line(u"  if (Sheet == nullptr)");
    W.Line(u"    return;");
    W.Line(u"  Sheet->Name = " + name + u";");
  }
}

}  // namespace

std::u16string SheetSourceRoutineName(std::u16string_view AProcName, std::u16string_view ASheetName) {
  const std::u16string_view proc = TrimBlanks(AProcName);
  if (proc.empty()) {
    std::u16string name = u"Build_" + IdentifierFrom(ASheetName);
    return name;
  }
  if (IsPlainIdentifier(proc) && !IsReservedName(proc)) return std::u16string(proc);
  std::u16string name = IdentifierFrom(proc);
  if (IsReservedName(name)) name = u"Build_" + name;
  return name;
}

std::u16string ExportSheetSource(TSheetSourceLanguage ALanguage, const TWorkbook* AWorkbook, const TWorksheet& ASheet,
                                 std::u16string_view ARangeA1, std::u16string_view AProcName, int32_t AMaxCells) {
  TCellRange range;
  if (!TrimBlanks(ARangeA1).empty()) range = QuadrivonAICellActionRange(&ASheet, ARangeA1);
  else {
    range = TCellRange::Create(1, 1, std::max(1, ASheet.UsedMaxCol()), std::max(1, ASheet.UsedMaxRow()));
    // A merged range may reach past the last stored cell; the used area then grows to hold it.
    for (const TMergedRange& merge : ASheet.Merges().Items()) {
      range.EndCol = std::max(range.EndCol, std::min(merge.EndCol, MaxColumns));
      range.EndRow = std::max(range.EndRow, std::min(merge.EndRow, MaxRows));
    }
  }
  const int32_t limit = AMaxCells < 1 ? SheetSourceDefaultMaxCells : std::min(AMaxCells, SheetSourceMaxCells);
  const TQuadrivonStyleSheet* styles = AWorkbook ? &AWorkbook->StyleSheet() : nullptr;
  const std::u16string proc = SheetSourceRoutineName(AProcName, ASheet.Name());

  TSourceWriter W(ALanguage);
  WriteHead(W, ASheet.Name(), proc);
  if (ASheet.RightToLeft()) W.Line(W.Delphi() ? u"  Sheet.RightToLeft := True;" : u"  Sheet->RightToLeft = true;");

  const TRowColSizing& sizing = ASheet.Sizing();
  for (int32_t col = std::max(1, range.StartCol); col <= std::min(range.EndCol, MaxColumns); ++col) {
    const double width = sizing.GetColWidthChars(col);
    if (std::fabs(width - sizing.DefaultColWidth()) > 0.05)
      W.Line((W.Delphi() ? u"  Sheet.Sizing.SetColWidthChars(" : u"  Sheet->Sizing->SetColWidthChars(") +
             IntToText(col) + u", " + NumberText(width) + u");");
  }

  // Every exported cell is a stored one, so only stored cells are visited, however large the range.
  int32_t count = 0;
  bool truncated = false;
  const TMergedCellList& merges = ASheet.Merges();
  ASheet.ForEachCellInRange(range, [&](const TCellAddress& A, const TCell& cell) {
    if (truncated) return;
    if (merges.IsInsideMerge(A.Col, A.Row) && !merges.IsMergeAnchor(A.Col, A.Row)) return;
    if (cell.Value.Kind == cvkEmpty && !cell.HasFormatOverride && cell.StyleIndex <= 0) return;
    if (count >= limit) {
      W.Line(u"  // Truncated after " + IntToText(limit) + u" cells (raise max_cells to export more).");
      truncated = true;
      return;
    }
    ++count;
    std::optional<TCellFormat> format;
    if (cell.HasFormatOverride) format = cell.FormatOverride;
    else if (styles && cell.StyleIndex > 0) format = styles->ResolveFormat(cell.StyleIndex);
    const std::u16string addr = W.Literal(A.ToA1());
    const std::optional<std::u16string> value = ValueAssignment(W, cell.Value);
    if (W.Delphi()) {
      const std::u16string prefix = u"  Sheet.Cell[" + addr + u"].";
      if (value) W.Line(prefix + *value);
      if (format) WriteFormatLines(W, prefix, *format);
      W.Line(u"");
    } else {
      // A block would do nothing without a value line or a format (an error value has no line).
      if (!value && !format) return;
      W.Line(u"  {");
      W.Line(u"    TSheetCellRef C = TSheetCellRef::Create(Sheet, " + addr + u");");
      if (value) W.Line(u"    C." + *value);
      if (format) WriteFormatLines(W, u"    C.", *format);
      W.Line(u"  }");
      W.Line(u"");
    }
  });

  for (const TMergedRange& merge : merges.Items()) {
    const TCellRange m = merge.AsRange();
    if (!range.Contains(m.StartCol, m.StartRow) || !range.Contains(m.EndCol, m.EndRow)) continue;
    const std::u16string text = W.Literal(m.ToA1());
    W.Line(W.Delphi() ? u"  Sheet.Range(" + text + u").Merge;"
                      : u"  TSheetRangeRef::Create(Sheet, " + text + u").Merge();");
  }
  W.Line(W.Delphi() ? u"end;" : u"}");
  return W.Take();
}

namespace {

std::u16string ExportFromHost(TSheetSourceLanguage ALanguage, IQuadrivonAIHost* AHost, std::u16string_view ARangeA1,
                              std::u16string_view AProcName, int32_t AMaxCells) {
  if (!AHost) return QuadrivonAINoHostText;
  TWorksheet* sheet = AHost->GetActiveSheet();
  if (!sheet) return u"Error: no active sheet";
  return ExportSheetSource(ALanguage, AHost->GetWorkbook(), *sheet, ARangeA1, AProcName, AMaxCells);
}

}  // namespace

std::u16string QuadrivonAIExportSheetDelphi(IQuadrivonAIHost* Host, std::u16string_view RangeA1,
                                            std::u16string_view ProcName, int32_t MaxCells) {
  return ExportFromHost(sslDelphi, Host, RangeA1, ProcName, MaxCells);
}

std::u16string QuadrivonAIExportSheetCppBuilder(IQuadrivonAIHost* Host, std::u16string_view RangeA1,
                                                std::u16string_view ProcName, int32_t MaxCells) {
  return ExportFromHost(sslCppBuilder, Host, RangeA1, ProcName, MaxCells);
}

}  // namespace Quadrivon
