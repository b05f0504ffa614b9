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

}  // namespace Quadrivon
