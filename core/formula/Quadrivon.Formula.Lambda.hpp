#pragma once
// LAMBDA values and the identifier rules that LET and LAMBDA share.
//
// A closure holds its parameter names and its own copy of the body's syntax tree; it
// captures no variable bindings. Closures are shared by reference counting: hold them as
// std::shared_ptr<ILambdaClosure>; the last reference frees the body.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Formula.Parser.hpp"

namespace Quadrivon {

class ILambdaClosure {
 public:
  // The interface's identity where closures cross a COM-style boundary.
  static constexpr std::u16string_view InterfaceId = u"{A7E3B2C1-5F4D-4E2A-9B8C-1D2E3F4A5B6C}";

  virtual ~ILambdaClosure() = default;
  virtual int32_t GetParamCount() const = 0;
  // Empty outside 0 .. GetParamCount() - 1.
  virtual std::u16string GetParamName(int32_t AIndex) const = 0;
  // The body's root; it lives as long as the closure. Never free or keep it beyond that.
  virtual TAstNode GetBody() const = 0;
};

class TLambdaClosure final : public ILambdaClosure {
 public:
  // The closure owns ABody from now on; pass a copy (CloneAstNode) of the LAMBDA's body.
  TLambdaClosure(std::vector<std::u16string> AParamNames, TAstTree ABody);

  int32_t GetParamCount() const override;
  std::u16string GetParamName(int32_t AIndex) const override;
  TAstNode GetBody() const override;

 private:
  std::vector<std::u16string> FParamNames;
  TAstTree FBody;
};

// True for a bare name as the parser delivers it: a function node without arguments and
// with a name.
bool IsLetIdentifier(TAstNode ANode) noexcept;
// The canonical name of an identifier node: trimmed, without "$", upper case (A to Z);
// empty for any node that is no identifier.
std::u16string LetIdentifierName(TAstNode ANode);

}  // namespace Quadrivon
