/*
 * Creates a context's random generator on first draw and turns a budget refusal into an exception.
 */
#include "Quadrivon.Formula.EvalContext.hpp"

namespace Quadrivon {

std::mt19937_64& TEvalContext::Random() {
  if (!FRandom) FRandom = std::make_unique<std::mt19937_64>(std::random_device{}());
  return *FRandom;
}

void TFormulaBudget::RefuseAndThrow() {
  // Comes first, since the throw leaves the function.
  Refuse();
  throw ETooManyCells();
}

}  // namespace Quadrivon
