#pragma once
// LAMBDA values and the identifier rules that LET and LAMBDA share.
//
// A closure holds its parameter names and its own copy of the body's syntax tree; it
// captures no variable bindings. Closures are shared by reference counting: hold them as
// std::shared_ptr<ILambdaClosure>; the last reference frees the body.

#include <cstdint>
#include <memory>
#include <span>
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
  // A built-in function passed by its name ("SUM" in GROUPBY(A2:A9,B2:B9,SUM)): its canonical
  // name, which a call invokes with the arguments as given; empty for a LAMBDA with a body.
  virtual std::u16string_view FunctionName() const { return {}; }
  // An array of functions (HSTACK(SUM,AVERAGE) as GROUPBY's function): its functions row by
  // row; empty for a single function. An array is not called itself.
  virtual std::span<const std::shared_ptr<ILambdaClosure>> Items() const { return {}; }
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

// A built-in function used as a value. Its parameters are the function's required arguments
// (at least one); the body is empty.
class TFunctionNameClosure final : public ILambdaClosure {
 public:
  TFunctionNameClosure(std::u16string ACanonicalName, int32_t AParamCount)
      : FName(std::move(ACanonicalName)), FParamCount(AParamCount) {}

  int32_t GetParamCount() const override { return FParamCount; }
  std::u16string GetParamName(int32_t) const override { return {}; }
  TAstNode GetBody() const override { return {}; }
  std::u16string_view FunctionName() const override { return FName; }

 private:
  std::u16string FName;
  int32_t FParamCount;
};

// An array of function values, row by row. No parameters and no body of its own.
class TFunctionArrayClosure final : public ILambdaClosure {
 public:
  explicit TFunctionArrayClosure(std::vector<std::shared_ptr<ILambdaClosure>> AItems) : FItems(std::move(AItems)) {}

  int32_t GetParamCount() const override { return 0; }
  std::u16string GetParamName(int32_t) const override { return {}; }
  TAstNode GetBody() const override { return {}; }
  std::span<const std::shared_ptr<ILambdaClosure>> Items() const override { return FItems; }

 private:
  std::vector<std::shared_ptr<ILambdaClosure>> FItems;
};

// True for a bare name as the parser delivers it: a function node without arguments and
// with a name.
bool IsLetIdentifier(TAstNode ANode) noexcept;
// The canonical name of an identifier node: trimmed, without "$", upper case (A to Z);
// empty for any node that is no identifier.
std::u16string LetIdentifierName(TAstNode ANode);
// The canonical name of a LAMBDA parameter: an identifier, or one in brackets ("[b]"), the
// parameter a call may leave out; empty for any other node.
std::u16string LambdaParameterName(TAstNode ANode);

}  // namespace Quadrivon
