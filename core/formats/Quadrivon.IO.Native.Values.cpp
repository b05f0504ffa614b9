// Encodings of the value types that several sections of the native document share: colours,
// fonts, fills, borders, alignment, cell formats, cell values, rich text, theme, the cell-format
// table, bytes, plain arrays, ranges and integer lists.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Quadrivon.IO.Native.Internal.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Turns shared workbook values into JSON and back through paired functions: a writer sends members
// to a TJsonWriter, and its reader takes a TJson pointer and falls back to defaults where input is
// absent or unusable. Composite values build on smaller ones, so a cell format goes through the
// font, fill, border and alignment functions, and fonts, fills and borders go on to the colour
// ones. Some types keep keys and defaults in one field list serving both directions; elsewhere
// writer and reader repeat the keys and must change together. The style table is read in a fixed
// order, because links are checked against counts already loaded.
constexpr uint32_t OpaqueBlack = 0xFF000000u;

void WriteBorderSideJson(TJsonWriter& W, const TBorderSide& ASide) {
  W.BeginObject();
  W.MemberInt("style", ASide.Style);
  W.Key("color");
  WriteColorJson(W, ASide.Color);
  W.EndObject();
}

// A border without this side arrives here as null and keeps TBorderSide::None(). The two
// enumerators given to GetEnum bound the styles it accepts, so a style added after blsSlantDashDot
// needs the bound moved as well.
TBorderSide ReadBorderSideJson(const TJson* AValue) {
  TBorderSide side = TBorderSide::None();
  if (!AValue) return side;
  side.Style = GetEnum(AValue, "style", blsNone, blsSlantDashDot);
  side.Color = ReadColorJson(Member(AValue, "color"));
  return side;
}

// The layout the writer never produces: a few top-level keys over the default format.
TCellFormat ReadFlatCellFormat(const TJson* AValue) {
  // Starting from the default format matters: the border, the background colour, Locked and Hidden
  // have no key in this layout and keep what Default() gave them.
  TCellFormat f = TCellFormat::Default();
  f.NumberFormat = GetStr(AValue, "numberFormat", u"General");
  f.Font.Name = GetStr(AValue, "fontName", u"Calibri");
  f.Font.Size = static_cast<float>(GetNum(AValue, "fontSize", 11.0));
  f.Font.Bold = GetBool(AValue, "bold", false);
  f.Font.Italic = GetBool(AValue, "italic", false);
  f.Fill.PatternType = GetInt(AValue, "fillPattern", 0);
  f.Fill.ForegroundColor = ReadColorJson(AsJsonObject(Member(AValue, "fillColor")));
  f.Alignment.Horizontal = GetEnum(AValue, "hAlign", haGeneral, haDistributed);
  f.Alignment.Vertical = GetEnum(AValue, "vAlign", vaBottom, vaDistributed);
  f.Alignment.WrapText = GetBool(AValue, "wrap", false);
  return f;
}

}  // namespace

// ---- colours, fonts, fills, borders, alignment ----

void WriteColorJson(TJsonWriter& W, const TColorRef& AColor) {
  W.BeginObject();
  W.MemberUInt("argb", AColor.ARGB);
  W.MemberInt("theme", AColor.ThemeIndex);
  W.MemberNum("tint", AColor.Tint);
  W.EndObject();
}

// A null pointer yields opaque black with whatever FromARGB sets for theme and tint. For an object
// the members are independent: {"tint": 0.5} leaves the theme index at -1, and a theme index does
// not suppress the ARGB value, so both survive a round trip.
TColorRef ReadColorJson(const TJson* AValue) {
  TColorRef c = TColorRef::FromARGB(OpaqueBlack);
  if (!AValue) return c;
  c.ARGB = ColorFromValue(Member(AValue, "argb"), OpaqueBlack);
  c.ThemeIndex = GetInt(AValue, "theme", -1);
  c.Tint = GetNum(AValue, "tint", 0.0);
  return c;
}

namespace {

// One list of keys, defaults and enum bounds serves both directions: WriteFontJson runs it with a
// TJsonFieldWriter, ReadFontJson hands it to ReadFieldsJson. The generic parameters let F be a
// const font when writing and a mutable one when reading. The order of the calls is the order in
// which the members are written.
constexpr auto FontFields = [](auto& AVisit, auto& F) {
  AVisit.Str("name", F.Name, u"Calibri");
  AVisit.Num("size", F.Size, 11.0);
  AVisit.Bool("bold", F.Bold, false);
  AVisit.Bool("italic", F.Italic, false);
  AVisit.Enum("underline", F.Underline, usNone, usDoubleAccounting);
  AVisit.Bool("strike", F.Strikethrough, false);
  AVisit.Enum("script", F.Script, spNormal, spSubscript);
  AVisit.Object("color", F.Color, WriteColorJson, ReadColorJson);
};

// A family (up to 14) or character set (up to 255) as read; -1, not given, for any other.
int16_t FontNumberFromJson(const TJson* AValue, std::string_view AKey, int32_t AMax) {
  const int32_t value = GetInt(AValue, AKey, -1);
  // The range is tested before narrowing to 16 bits. Narrowed first, 65537 would turn into 1 and
  // pass as a real family; here it exceeds AMax and gives -1.
  return value >= 0 && value <= AMax ? static_cast<int16_t>(value) : int16_t(-1);
}

}  // namespace

// The family, character set, scheme and effects are written only where the font has them: a font
// without them is written as older versions wrote it, and their files read with the defaults.
void WriteFontJson(TJsonWriter& W, const TCellFontInfo& AFont) {
  W.BeginObject();
  // The object is opened by hand rather than through WriteFieldsJson, so that the optional members
  // below can follow the shared ones inside the same braces.
  TJsonFieldWriter fields(W);
  FontFields(fields, AFont);
  if (AFont.Family >= 0) W.MemberInt("family", AFont.Family);
  if (AFont.Charset >= 0) W.MemberInt("charset", AFont.Charset);
  if (AFont.Scheme != fschNone) W.MemberInt("scheme", AFont.Scheme);
  // A flag that is off is left out, which ReadFontJson takes as false. A new effect needs an entry
  // here and a GetBool there, since FontFields does not cover these.
  for (const auto& [key, on] : {std::pair{"outline", AFont.Outline}, std::pair{"shadow", AFont.Shadow},
                                std::pair{"condense", AFont.Condense}, std::pair{"extend", AFont.Extend}})
    if (on) W.MemberBool(key, true);
  W.EndObject();
}

TCellFontInfo ReadFontJson(const TJson* AValue) {
  // The shared fields come from FontFields; the members after the null check are those the writer
  // may omit, so each needs a default meaning "not set": -1 for family and charset, fschNone for
  // the scheme, false for the effects.
  TCellFontInfo font = ReadFieldsJson(AValue, TCellFontInfo::Default(), FontFields);
  if (!AValue) return font;
  font.Family = FontNumberFromJson(AValue, "family", 14);
  font.Charset = FontNumberFromJson(AValue, "charset", 255);
  font.Scheme = GetEnum(AValue, "scheme", fschNone, fschMajor);
  font.Outline = GetBool(AValue, "outline", false);
  font.Shadow = GetBool(AValue, "shadow", false);
  font.Condense = GetBool(AValue, "condense", false);
  font.Extend = GetBool(AValue, "extend", false);
  return font;
}

void WriteFillJson(TJsonWriter& W, const TCellFillInfo& AFill) {
  W.BeginObject();
  W.MemberInt("pattern", AFill.PatternType);
  W.Key("fg");
  WriteColorJson(W, AFill.ForegroundColor);
  W.Key("bg");
  WriteColorJson(W, AFill.BackgroundColor);
  W.MemberInt("gradAngle", AFill.GradientAngle);
  W.EndObject();
}

// Null gives no fill at all, but an object lacking "fg" or "bg" gets opaque black for that colour,
// because ReadColorJson receives null. The pattern is taken as a plain integer with no enum range
// applied here, and a missing angle reads as 90.
TCellFillInfo ReadFillJson(const TJson* AValue) {
  TCellFillInfo f = TCellFillInfo::None();
  if (!AValue) return f;
  f.PatternType = GetInt(AValue, "pattern", 0);
  f.ForegroundColor = ReadColorJson(AsJsonObject(Member(AValue, "fg")));
  f.BackgroundColor = ReadColorJson(AsJsonObject(Member(AValue, "bg")));
  f.GradientAngle = GetInt(AValue, "gradAngle", 90);
  return f;
}

void WriteBorderJson(TJsonWriter& W, const TCellBorderInfo& ABorder) {
  W.BeginObject();
  // Pairs each key with the address of its side, so one loop writes the five sides in a fixed
  // order without copying them. ReadBorderJson looks the same keys up one by one, so a renamed key
  // has to change in both places.
  const std::pair<const char*, const TBorderSide*> sides[] = {{"left", &ABorder.Left},
                                                              {"top", &ABorder.Top},
                                                              {"right", &ABorder.Right},
                                                              {"bottom", &ABorder.Bottom},
                                                              {"diagonal", &ABorder.Diagonal}};
  for (const auto& [key, side] : sides) {
    W.Key(key);
    WriteBorderSideJson(W, *side);
  }
  W.MemberBool("diagonalUp", ABorder.DiagonalUp);
  W.MemberBool("diagonalDown", ABorder.DiagonalDown);
  W.EndObject();
}

TCellBorderInfo ReadBorderJson(const TJson* AValue) {
  TCellBorderInfo b = TCellBorderInfo::None();
  if (!AValue) return b;
  b.Left = ReadBorderSideJson(AsJsonObject(Member(AValue, "left")));
  b.Top = ReadBorderSideJson(AsJsonObject(Member(AValue, "top")));
  b.Right = ReadBorderSideJson(AsJsonObject(Member(AValue, "right")));
  b.Bottom = ReadBorderSideJson(AsJsonObject(Member(AValue, "bottom")));
  b.Diagonal = ReadBorderSideJson(AsJsonObject(Member(AValue, "diagonal")));
  b.DiagonalUp = GetBool(AValue, "diagonalUp", false);
  b.DiagonalDown = GetBool(AValue, "diagonalDown", false);
  return b;
}

namespace {

// Shared by WriteAlignmentJson and ReadAlignmentJson in the way FontFields is by the font
// functions. Nothing here is optional, so WriteFieldsJson can produce the whole object without
// help. Vertical alignment falls back to vaBottom, horizontal to haGeneral.
constexpr auto AlignmentFields = [](auto& AVisit, auto& A) {
  AVisit.Enum("h", A.Horizontal, haGeneral, haDistributed);
  AVisit.Enum("v", A.Vertical, vaBottom, vaDistributed);
  AVisit.Bool("wrap", A.WrapText, false);
  AVisit.Bool("shrink", A.ShrinkToFit, false);
  AVisit.Int("indent", A.Indent, 0);
  AVisit.Int("rotation", A.TextRotation, 0);
  AVisit.Enum("readingOrder", A.ReadingOrder, roContext, roRTL);
  AVisit.Num("marginLeftCm", A.MarginLeftCm, 0.0);
  AVisit.Num("marginRightCm", A.MarginRightCm, 0.0);
  AVisit.Num("paddingLeftCm", A.PaddingLeftCm, 0.0);
  AVisit.Num("paddingRightCm", A.PaddingRightCm, 0.0);
};

}  // namespace

void WriteAlignmentJson(TJsonWriter& W, const TCellAlignmentInfo& A) { WriteFieldsJson(W, A, AlignmentFields); }

TCellAlignmentInfo ReadAlignmentJson(const TJson* AValue) {
  return ReadFieldsJson(AValue, TCellAlignmentInfo::Default(), AlignmentFields);
}

// ---- cell formats, values, rich text ----

void WriteCellFormatJson(TJsonWriter& W, const TCellFormat& F) {
  W.BeginObject();
  W.MemberStr("numberFormat", F.NumberFormat);
  // "font" must be written for each format, even a default one: its presence is how
  // ReadCellFormatJson tells this nested layout from the flat one.
  W.Key("font");
  WriteFontJson(W, F.Font);
  W.Key("fill");
  WriteFillJson(W, F.Fill);
  W.Key("border");
  WriteBorderJson(W, F.Border);
  W.Key("alignment");
  WriteAlignmentJson(W, F.Alignment);
  W.MemberBool("locked", F.Locked);
  W.MemberBool("hidden", F.Hidden);
  W.EndObject();
}

TCellFormat ReadCellFormatJson(const TJson* AValue) {
  if (!AValue) return TCellFormat::Default();
  // The layout is chosen by the "font" member alone. {"bold": true, "fontSize": 14} has none and
  // goes to ReadFlatCellFormat, giving a bold 14 point default format; an object with "font" is
  // read as nested, and flat keys beside it such as "bold" are ignored.
  if (!Member(AValue, "font")) return ReadFlatCellFormat(AValue);
  TCellFormat f = TCellFormat::Default();
  f.NumberFormat = GetStr(AValue, "numberFormat", u"General");
  f.Font = ReadFontJson(AsJsonObject(Member(AValue, "font")));
  f.Fill = ReadFillJson(AsJsonObject(Member(AValue, "fill")));
  f.Border = ReadBorderJson(AsJsonObject(Member(AValue, "border")));
  f.Alignment = ReadAlignmentJson(AsJsonObject(Member(AValue, "alignment")));
  // Locked defaults to true and Hidden to false, so a format that says nothing about protection is
  // a locked, visible one.
  f.Locked = GetBool(AValue, "locked", true);
  f.Hidden = GetBool(AValue, "hidden", false);
  return f;
}

// A number JSON cannot hold is written as the error it stands for.
void WriteCellValueJson(TJsonWriter& W, const TCellValue& V) {
  // NaN and the infinities have no JSON number form. A numeric cell holding one is written with
  // kind cvkError, number 0 and error ceNum, so loading brings back an error value rather than a
  // number. The test applies to cvkNumber alone; the workbook in memory is not changed.
  const bool nonFinite = V.Kind == cvkNumber && !std::isfinite(V.Number);
  W.BeginObject();
  W.MemberInt("kind", nonFinite ? cvkError : V.Kind);
  W.MemberStr("text", V.Text.View());
  W.MemberNum("number", nonFinite ? 0.0 : V.Number);
  W.MemberBool("bool", V.BooleanValue);
  W.MemberInt("error", nonFinite ? ceNum : V.ErrorCode);
  W.MemberStr("formula", V.Formula.View());
  W.EndObject();
}

// Reads the same six members as ReadValueStream in the document reader, but from a value already
// parsed. Keys, enum bounds and defaults have to stay the same in both, or a value would load
// differently depending on where it stands.
TCellValue ReadCellValueJson(const TJson* AValue) {
  TCellValue v;
  if (!AValue) return v;
  v.Kind = GetEnum(AValue, "kind", cvkEmpty, cvkFormula);
  v.Text = GetStr(AValue, "text", u"");
  v.Number = GetNum(AValue, "number", 0.0);
  v.BooleanValue = GetBool(AValue, "bool", false);
  v.ErrorCode = GetEnum(AValue, "error", ceNone, ceLastError);
  v.Formula = GetStr(AValue, "formula", u"");
  return v;
}

void WriteRichTextJson(TJsonWriter& W, const TRichTextRuns& ARuns) {
  W.BeginArray();
  for (const TRichTextRun& run : ARuns) {
    W.BeginObject();
    W.MemberStr("text", run.Text);
    W.Key("font");
    WriteFontJson(W, run.Font);
    W.EndObject();
  }
  W.EndArray();
}

TRichTextRuns ReadRichTextJson(const TJson* AValue) {
  TRichTextRuns runs;
  // Anything but an array means no rich text. Within an array each element adds a run, even one
  // that is not an object, so the number and order of runs match the input.
  if (!AsJsonArray(AValue)) return runs;
  for (const TJson& element : *AValue) {
    TRichTextRun run;
    const TJson* obj = AsJsonObject(&element);
    run.Text = GetStr(obj, "text", u"");
    run.Font = ReadFontJson(AsJsonObject(Member(obj, "font")));
    runs.push_back(std::move(run));
  }
  return runs;
}

// ---- theme and cell-format table ----

void WriteThemeJson(TJsonWriter& W, const TQuadrivonTheme& ATheme) {
  W.BeginObject();
  W.MemberStr("majorFont", ATheme.MajorFont());
  W.MemberStr("minorFont", ATheme.MinorFont());
  W.Key("colors");
  WriteColorArrayJson(W, ATheme.Colors());
  W.EndObject();
}

void ReadThemeJson(const TJson* AValue, TQuadrivonTheme& ATheme) {
  // Without a theme object the theme passed in stays exactly as it was.
  if (!AValue) return;
  // Reset first, so that the fallbacks passed to the two GetStr calls are the default theme's
  // fonts and nothing from an earlier theme shows through.
  ATheme.SetDefaultOfficeTheme();
  ATheme.SetMajorFont(GetStr(AValue, "majorFont", ATheme.MajorFont()));
  ATheme.SetMinorFont(GetStr(AValue, "minorFont", ATheme.MinorFont()));
  if (const TJson* colors = AsJsonArray(Member(AValue, "colors"))) {
    // The default colours are removed before the file's are added, since AddColor would otherwise
    // extend them. This happens only when "colors" is an array; without one the default palette
    // stays.
    ATheme.ClearColors();
    for (uint32_t c : ReadColorArrayJson(colors)) ATheme.AddColor(c);
  }
}

namespace {

// A style without "xfId" refers to style format 0. The -1 defaults for the built-in id and the
// outline level keep "not given" apart from a real 0.
constexpr auto NamedCellStyleFields = [](auto& AVisit, auto& AStyle) {
  AVisit.Str("name", AStyle.Name, u"");
  AVisit.Int("xfId", AStyle.XfId, 0);
  AVisit.Int("builtinId", AStyle.BuiltinId, -1);
  AVisit.Int("iLevel", AStyle.OutlineLevel, -1);
  AVisit.Bool("hidden", AStyle.Hidden, false);
  AVisit.Bool("customBuiltin", AStyle.CustomBuiltin, false);
};

void WriteNamedCellStyleJson(TJsonWriter& W, const TNamedCellStyle& AStyle) {
  WriteFieldsJson(W, AStyle, NamedCellStyleFields);
}

// The named styles, their style formats and each cell format's named style.
void WriteNamedStylesJson(TJsonWriter& W, const TQuadrivonStyleSheet& AStyles) {
  const auto styleXfCount = static_cast<int32_t>(AStyles.CellStyleXfs().size());
  if (styleXfCount > 0) {
    W.Key("cellStyleXfs");
    W.BeginArray();
    for (const TCellFormat& f : AStyles.CellStyleXfs()) WriteCellFormatJson(W, f);
    W.EndArray();
    // The apply flags are written only if at least one style format differs from safAll, and then
    // for each format, so that positions match "cellStyleXfs". ReadNamedStylesJson takes a missing
    // list as safAll throughout.
    bool partial = false;
    for (int32_t i = 0; i < styleXfCount && !partial; ++i) partial = AStyles.CellStyleXfApply(i) != safAll;
    if (partial) {
      W.Key("styleXfApply");
      W.BeginArray();
      for (int32_t i = 0; i < styleXfCount; ++i) W.Int(AStyles.CellStyleXfApply(i));
      W.EndArray();
    }
  }
  // Trailing zeros are cut, because a cell format beyond the end of the list belongs to style
  // format 0 anyway. For ids 0, 3, 0, 0 the count drops from 4 to 2 and [0,3] is written; if each
  // id is 0 the member is left out.
  int32_t linked = static_cast<int32_t>(AStyles.CellXfs().size());
  while (linked > 0 && AStyles.CellXfStyleId(linked - 1) == 0) --linked;
  if (linked > 0) {
    W.Key("cellXfStyleIds");
    W.BeginArray();
    for (int32_t i = 0; i < linked; ++i) W.Int(AStyles.CellXfStyleId(i));
    W.EndArray();
  }
  if (!AStyles.CellStyles().empty()) {
    W.Key("cellStyles");
    W.BeginArray();
    for (const TNamedCellStyle& style : AStyles.CellStyles()) WriteNamedCellStyleJson(W, style);
    W.EndArray();
  }
}

// Says nothing when the caller wants no messages or the count is zero. AText follows the number
// directly, so it has to begin with a space.
void SayStyles(std::vector<std::string>* AMessages, int32_t ACount, const char* AText) {
  if (AMessages && ACount > 0) AMessages->push_back("Styles: " + std::to_string(ACount) + AText);
}

// Read as far as they make sense: a cell format's named style past the style formats is Normal,
// and a named style that points to no style format, or repeats an earlier name, is left out.
void ReadNamedStylesJson(const TJson* AValue, TQuadrivonStyleSheet& AStyles, std::vector<std::string>* AMessages) {
  // The style formats are loaded before anything else here, because the cell format links and the
  // named styles below are both checked against their count.
  if (const TJson* formats = AsJsonArray(Member(AValue, "cellStyleXfs"))) {
    const TJson* apply = AsJsonArray(Member(AValue, "styleXfApply"));
    std::size_t index = 0;
    for (const TJson& element : *formats) {
      // A list of flags shorter than the list of formats is accepted: formats past its end apply
      // all attributes. A value below 0 or above safAll is likewise replaced by safAll before it
      // is narrowed to a byte.
      const TJson* flags = apply && index < apply->size() ? &(*apply)[index] : nullptr;
      const int32_t bits = flags ? ToInt(flags, "styleXfApply", safAll) : safAll;
      AStyles.AddCellStyleXf(ReadCellFormatJson(AsJsonObject(&element)),
                             bits >= 0 && bits <= safAll ? static_cast<uint8_t>(bits) : static_cast<uint8_t>(safAll));
      ++index;
    }
  }
  const auto styleXfCount = static_cast<int32_t>(AStyles.CellStyleXfs().size());
  int32_t strays = 0;
  if (const TJson* ids = AsJsonArray(Member(AValue, "cellXfStyleIds"))) {
    const auto xfCount = static_cast<int32_t>(AStyles.CellXfs().size());
    int32_t index = 0;
    for (const TJson& element : *ids) {
      const int32_t id = ToInt(&element, "cellXfStyleIds", 0);
      // Zero needs no call, as it is the link a cell format has by default. With three style
      // formats and three cell formats, ids 0, 5, 2 count one stray at index 1 and link index 2 to
      // format 2. The index advances for strays too, so later ids keep their places.
      if (id != 0 && (index >= xfCount || id < 0 || id >= styleXfCount)) ++strays;
      else if (id != 0) AStyles.SetCellXfStyleId(index, id);
      ++index;
    }
  }
  SayStyles(AMessages, strays, " cell formats name a style format the workbook does not have; they belong to Normal");
  const TJson* named = AsJsonArray(Member(AValue, "cellStyles"));
  if (!named) return;
  std::set<std::u16string> names;
  int32_t nowhere = 0, repeated = 0;
  for (const TJson& element : *named) {
    const TJson* o = AsJsonObject(&element);
    if (!o) continue;
    TNamedCellStyle style = ReadFieldsJson(o, TNamedCellStyle{}, NamedCellStyleFields);
    // With no style formats loaded the count is 0, so even the default id 0 fails and each named
    // style is dropped. The check comes before the name is recorded, so a style dropped here does
    // not block a later one of the same name.
    if (style.XfId < 0 || style.XfId >= styleXfCount) {
      ++nowhere;
      continue;
    }
    // Names are compared with ASCII case folded: "Total" followed by "TOTAL" keeps the first and
    // counts the second as repeated.
    if (!names.insert(AsciiLowerCase(style.Name)).second) {
      ++repeated;
      continue;
    }
    AStyles.AddCellStyle(std::move(style));
  }
  SayStyles(AMessages, nowhere, " named styles point to no style format; they are left out");
  SayStyles(AMessages, repeated, " named styles repeat an earlier name; they are left out");
}

}  // namespace

void WriteStylesJson(TJsonWriter& W, const TQuadrivonStyleSheet& AStyles) {
  W.BeginObject();
  W.Key("cellXfs");
  W.BeginArray();
  for (const TCellFormat& f : AStyles.CellXfs()) WriteCellFormatJson(W, f);
  W.EndArray();
  WriteNamedStylesJson(W, AStyles);
  // A file's own palette, for the kept XML of drawings that names its indexes.
  if (!AStyles.IndexedColors().empty()) {
    W.Key("indexedColors");
    W.BeginArray();
    for (const uint32_t color : AStyles.IndexedColors()) W.UInt(color);
    W.EndArray();
  }
  W.EndObject();
}

void ReadStylesJson(const TJson* AValue, TQuadrivonStyleSheet& AStyles, std::vector<std::string>* AMessages) {
  // Clearing comes first because the rest adds to the sheet: style formats and named styles are
  // appended, and links left from earlier content would otherwise remain.
  AStyles.Clear();
  const TJson* xfs = AsJsonArray(Member(AValue, "cellXfs"));
  if (xfs && !xfs->empty()) {
    std::vector<TCellFormat> formats;
    formats.reserve(xfs->size());
    // An element that is not an object still takes a slot, as a default format. Dropping it would
    // shift the formats after it, and cells refer to them by index.
    for (const TJson& element : *xfs) formats.push_back(ReadCellFormatJson(AsJsonObject(&element)));
    AStyles.SetCellXfs(std::move(formats));
  }
  // Runs after SetCellXfs, since it compares link positions with the number of cell formats.
  ReadNamedStylesJson(AValue, AStyles, AMessages);
  if (const TJson* palette = AsJsonArray(Member(AValue, "indexedColors"))) {
    // Entries that are not non-negative integers are passed over and at most 66 are kept. The low
    // 32 bits are used with alpha forced to opaque, so 255 becomes 0xFF0000FF.
    std::vector<uint32_t> colors;
    for (const TJson& element : *palette)
      if (element.is_number_integer() && element.get<int64_t>() >= 0 && colors.size() < 66)
        colors.push_back(0xFF000000u | static_cast<uint32_t>(element.get<int64_t>()));
    AStyles.SetIndexedColors(std::move(colors));
  }
}

// ---- bytes, arrays, ranges ----

void WriteBytesJson(TJsonWriter& W, const TBytes& ABytes) { W.StrAscii(BytesToBase64(ABytes)); }

TBytes ReadBytesJson(const TJson* AValue) {
  // A missing member or one that is not a string means no bytes. The text is decoded through a
  // reference, which spares a copy of a possibly long string.
  if (!AValue || !AValue->is_string()) return {};
  return Base64ToBytes(AValue->get_ref<const std::string&>());
}

void WriteNumberArrayJson(TJsonWriter& W, const std::vector<double>& AValues) {
  W.BeginArray();
  for (double v : AValues) W.Num(v);
  W.EndArray();
}

std::vector<double> ReadNumberArrayJson(const TJson* AValue) {
  std::vector<double> out;
  if (!AsJsonArray(AValue)) return out;
  out.reserve(AValue->size());
  // One number per element, with 0.0 as the fallback, so the result has the length of the array
  // and positions keep their meaning.
  for (const TJson& e : *AValue) out.push_back(NumberFromValue(e, 0.0));
  return out;
}

void WriteStringArrayJson(TJsonWriter& W, const std::vector<std::u16string>& AValues) {
  W.BeginArray();
  for (const auto& v : AValues) W.Str(v);
  W.EndArray();
}

std::vector<std::u16string> ReadStringArrayJson(const TJson* AValue) {
  std::vector<std::u16string> out;
  if (!AsJsonArray(AValue)) return out;
  std::string text;
  // The buffer is shared by the whole loop. An element for which ValueText gives no text becomes
  // an empty string instead of being dropped, so later strings keep their index.
  for (const TJson& e : *AValue) out.push_back(ValueText(e, text) ? Utf8ToUtf16(text) : std::u16string());
  return out;
}

void WriteColorArrayJson(TJsonWriter& W, const std::vector<uint32_t>& AValues) {
  W.BeginArray();
  for (uint32_t v : AValues) W.UInt(v);
  W.EndArray();
}

std::vector<uint32_t> ReadColorArrayJson(const TJson* AValue) {
  std::vector<uint32_t> out;
  if (!AsJsonArray(AValue)) return out;
  out.reserve(AValue->size());
  // The fallback here is 0, not the opaque black that ReadColorJson uses.
  for (const TJson& e : *AValue) out.push_back(ColorFromValue(&e, 0));
  return out;
}

void WriteRangeJson(TJsonWriter& W, const TCellRange& R) {
  W.BeginObject();
  W.MemberInt("sc", R.StartCol);
  W.MemberInt("sr", R.StartRow);
  W.MemberInt("ec", R.EndCol);
  W.MemberInt("er", R.EndRow);
  W.EndObject();
}

TCellRange ReadRangeJson(const TJson* AValue) {
  // Create takes the column before the row for both corners. Each missing bound is 1, so an empty
  // object describes the single cell A1.
  return TCellRange::Create(GetInt(AValue, "sc", 1), GetInt(AValue, "sr", 1), GetInt(AValue, "ec", 1),
                            GetInt(AValue, "er", 1));
}

void WriteRangeListJson(TJsonWriter& W, const std::vector<TCellRange>& ARanges) {
  W.BeginArray();
  for (const TCellRange& r : ARanges) WriteRangeJson(W, r);
  W.EndArray();
}

std::vector<TCellRange> ReadRangeListJson(const TJson* AValue) {
  std::vector<TCellRange> out;
  if (!AsJsonArray(AValue)) return out;
  for (const TJson& e : *AValue) out.push_back(ReadRangeJson(AsJsonObject(&e)));
  return out;
}

void WriteIndexListJson(TJsonWriter& W, const std::vector<int32_t>& AList) {
  W.BeginArray();
  for (int32_t v : AList) W.Int(v);
  W.EndArray();
}

std::vector<int32_t> ReadIndexListJson(const TJson* AValue) {
  std::vector<int32_t> out;
  if (!AsJsonArray(AValue)) return out;
  std::string text;
  for (const TJson& e : *AValue) {
    int32_t v = 0;
    // Elements are parsed from their text form. If there is no text or it does not parse, v is set
    // to 0 again, so nothing a failed parse left in it is used, and the entry still takes its
    // place in the list.
    if (!ValueText(e, text) || !TryParseInt32(Utf8ToUtf16(text), v)) v = 0;
    out.push_back(v);
  }
  return out;
}

}  // namespace Quadrivon
