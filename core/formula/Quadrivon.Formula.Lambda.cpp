/*
 * Holds a LAMBDA's parameter names beside its own body tree, and reduces name nodes to one
 * canonical spelling, so that names differing only in ASCII case or "$" compare equal. An empty
 * result means the node gives no usable name.
 */
#include "Quadrivon.Formula.Lambda.hpp"

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

TLambdaClosure::TLambdaClosure(std::vector<std::u16string> AParamNames, TAstTree ABody)
    : FParamNames(std::move(AParamNames)), FBody(std::move(ABody)) {}

int32_t TLambdaClosure::GetParamCount() const { return static_cast<int32_t>(FParamNames.size()); }

std::u16string TLambdaClosure::GetParamName(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetParamCount()) return {};
  return FParamNames[static_cast<std::size_t>(AIndex)];
}

TAstNode TLambdaClosure::GetBody() const { return FBody.Root(); }

// The parser's bare-name flag is not consulted, so X() passes as X does; a nil node, an omitted
// argument, gives false.
bool IsLetIdentifier(TAstNode ANode) noexcept {
  return ANode && ANode.Kind() == ankFunc && ANode.ArgCount() == 0 && !ANode.Text().empty();
}

std::u16string LetIdentifierName(TAstNode ANode) {
  if (!IsLetIdentifier(ANode)) return {};
  std::u16string name;
  for (char16_t c : TrimBlanks(ANode.Text()))
    if (c != u'$') name += AsciiUpper(c);
  return name;
}

std::u16string LambdaParameterName(TAstNode ANode) {
  if (IsLetIdentifier(ANode)) return LetIdentifierName(ANode);
  // "[b]": a parameter that a call may leave out, as files mark it.
  if (!ANode || ANode.Kind() != ankTableRef || !ANode.Text().empty()) return {};
  const std::u16string_view name = TrimBlanks(ANode.ColumnName());
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) return {};
  // One unlisted character rejects the whole name: "[b]" gives "B", "[a b]" gives nothing.
  // Characters above 0x7F pass.
  for (char16_t c : name)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
          c > 0x7F))
      return {};
  return AsciiUpperCase(name);
}

}  // namespace Quadrivon
