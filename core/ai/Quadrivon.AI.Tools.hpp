#pragma once
// The assistant's tool table and the dispatcher that runs one tool call against a host.
// The table is fixed; every entry also carries the permission the tool needs and whether it
// reaches outside the workbook (and so needs the user's confirmation).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.AI.Types.hpp"

namespace Quadrivon {

// The 87 tool definitions in table order; a new array on every call. Touches neither a
// workbook nor a host, so any thread may call it.
std::vector<TQuadrivonAIToolDef> QuadrivonAIToolDefinitions();

// Runs one tool call on the calling (main) thread and returns its result text. Never raises:
// every failure is a text beginning "Error: ".
std::u16string QuadrivonAIExecuteTool(IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall);

// True when the call reaches outside the workbook (files, web addresses, the clipboard, the
// printer, removing protection or a sheet, web or real-time-data formulas, hyperlinks to other
// targets than http, https, mailto or a place in the book): the agent then asks the user, and
// without an answer the call is refused. Pure: reads only the call; any thread may call it.
bool QuadrivonAIToolNeedsConfirmation(const TQuadrivonAIToolCall& ACall);
// True when running the call would leave in the workbook a formula calling a web, stock or
// real-time-data function that its arguments do not show: a replacement inside existing formulas
// that turns one into such a call, a fill that copies one. The agent asks the user for these too.
// Reads the host's workbook: main thread only. Never raises (a call it cannot judge counts as true).
bool QuadrivonAIToolLeavesOutsideFormula(IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall);

// ---- the table's own columns ----

// The host permission a tool asks for before it runs; every tool that changes the workbook has
// one (undo and redo count as editing).
enum TQuadrivonAIToolPermission : uint8_t { atpNone, atpEdit, atpFormat, atpInsert, atpDelete };

// When a call of the tool needs the user's confirmation.
enum TQuadrivonAIToolConfirm : uint8_t {
  atcNever,
  atcAlways,              // clipboard, printer, sheet deletion
  atcOutsideFormula,      // a text argument calls a web or real-time-data function
  atcOutsideReplacement,  // a replacement inside formulas names such a function
  atcPictureSource,       // a picture from a file, a web address or the clipboard
  atcUnprotect,           // protect is false
  atcHyperlinkTarget,     // a target other than http, https, mailto or a place in the book
};

struct TQuadrivonAIToolInfo {
  std::u16string_view Name;
  TQuadrivonAIToolPermission Permission = atpNone;
  TQuadrivonAIToolConfirm Confirm = atcNever;
  bool ResultIsData = false;   // the result lists texts of the file and is sent marked as data
  bool TakesArguments = true;  // false when the tool declares no parameters (undo, redo)
};

// The table in definition order.
std::vector<TQuadrivonAIToolInfo> QuadrivonAIToolTable();
// "Error: editing disabled", "Error: formatting disabled", "Error: insert disabled",
// "Error: delete disabled"; empty for atpNone.
std::u16string QuadrivonAIPermissionRefusal(TQuadrivonAIToolPermission APermission);

// ---- argument reading ----

// Tool arguments as a JSON object. Blank text is the empty object; text that is not JSON, JSON
// that is not an object, text longer than the limit or nested deeper than 64 levels give false
// and the refusal text. AMaxChars 0 takes QuadrivonAIMaxArgumentChars.
inline constexpr std::size_t QuadrivonAIMaxArgumentChars = 4u * 1024u * 1024u;
// insert_picture carries a Base64 picture of up to QuadrivonAIMaxPictureBytes.
inline constexpr std::size_t QuadrivonAIMaxPictureArgumentChars = 12u * 1024u * 1024u;
bool QuadrivonAIParseToolArguments(std::u16string_view AText, std::size_t AMaxChars, TQuadrivonAIJson& AArgs,
                                   std::u16string& AError);

// Typed reads of one argument. A missing key or JSON null gives the default. Otherwise:
// - text: a string as it is; a number as its shortest text; a Boolean as "true" or "false";
// - integer: a whole number within 32 bits, also written as a string ("12", " 12.0 ");
// - number: any finite number, also written as a string;
// - Boolean: true and false, the numbers 0 and 1, and the strings "true" and "false" in any case.
// Anything else raises EQuadrivonAIError with a message naming the key
// ("argument \"count\" must be an integer").
std::u16string QuadrivonAIArgText(const TQuadrivonAIJson& AArgs, std::string_view AKey, std::u16string_view ADefault);
int32_t QuadrivonAIArgInteger(const TQuadrivonAIJson& AArgs, std::string_view AKey, int32_t ADefault);
double QuadrivonAIArgNumber(const TQuadrivonAIJson& AArgs, std::string_view AKey, double ADefault);
bool QuadrivonAIArgBoolean(const TQuadrivonAIJson& AArgs, std::string_view AKey, bool ADefault);
// One JSON value read as text by the rule above (null is the empty text); AKey names it in the
// message.
std::u16string QuadrivonAIJsonText(const TQuadrivonAIJson& AValue, std::string_view AKey);
// The key exists, whatever its value (null included).
bool QuadrivonAIArgPresent(const TQuadrivonAIJson& AArgs, std::string_view AKey);
// The array or object of a key; null when the key is missing or null; another kind raises.
const TQuadrivonAIJson* QuadrivonAIArgArray(const TQuadrivonAIJson& AArgs, std::string_view AKey);
const TQuadrivonAIJson* QuadrivonAIArgObject(const TQuadrivonAIJson& AArgs, std::string_view AKey);

// Empty when every argument of the tool that names a cell or a range (set_cells: the address of
// each element) names one of the active sheet, by the one address parser of the actions; a
// reference that names the active sheet ("Sheet1!B2") is then written back without the name.
// Otherwise the refusal, naming each bad address and why ("Error: address \"XFE1\" lies outside
// the sheet ..."). Reads the workbook only for its sheet names.
std::u16string QuadrivonAICheckToolAddresses(std::u16string_view ATool, TQuadrivonAIJson& AArgs, const TWorkbook* ABook,
                                             const TWorksheet* ASheet);

// ---- what reaches outside the workbook ----

// Where insert_picture takes its picture from, by the source word it hands InsertPictureEx.
enum TQuadrivonAIPictureOrigin : uint8_t { apoClipboard, apoFile, apoWeb, apoInline };
// The source word of an insert_picture call ("clipboard", or the word InsertPictureEx reads) and,
// in AData, the text the tool uses: the first non-empty of data, file_path, url and base64 (so a
// call giving both url and data fetches data). Raises as the typed reads do.
std::u16string QuadrivonAIPictureSource(const TQuadrivonAIJson& AArgs, std::u16string& AData);
TQuadrivonAIPictureOrigin QuadrivonAIPictureOriginOf(std::u16string_view ASource) noexcept;

// True when the text, read as a formula, calls a web or real-time-data function.
bool QuadrivonAICallsWebFunction(std::u16string_view AFormula);
// True for a hyperlink target that stays harmless: empty, http, https, mailto, or a place in
// the book ("#Sheet2!A1", "Sheet2!A1", "'My Sheet'!B2:C3", "A1").
bool QuadrivonAIIsPlainHyperlinkTarget(std::u16string_view ATarget);

}  // namespace Quadrivon
