#pragma once
// The state a thread evaluating formulas owns and that changes results: its random numbers and the
// budget of the formula it computes (Quadrivon.Formula.Budget.hpp).
// Each evaluator owns one (the calling thread's evaluator and every helper's evaluator their own)
// and lends it to the functions it calls through TFormulaContext::Eval, so no two threads ever
// draw from one generator and the compiler shows every function that uses it (a body takes it
// from its TFunctionCall). Everything else that decides a result is passed with the call: the
// workbook's date system, which text read as a date counts in, comes from the TFormulaContext.
//
// What stays per thread besides is cache only (compiled number formats and patterns, collators,
// a cell store's lookup hints): it spares work and never changes a value.

#include <memory>
#include <random>

#include "Quadrivon.Formula.Budget.hpp"

namespace Quadrivon {

class TEvalContext {
 public:
  TEvalContext() noexcept = default;
  TEvalContext(const TEvalContext&) = delete;
  TEvalContext& operator=(const TEvalContext&) = delete;

  // RAND, RANDBETWEEN and RANDARRAY draw from it. Seeded from the system's entropy on first use,
  // so a context whose formulas never draw costs no seeding.
  std::mt19937_64& Random();
  // What the formula computed now may still do; its TScope makes it the thread's current budget.
  TFormulaBudget& Budget() noexcept { return FBudget; }

 private:
  std::unique_ptr<std::mt19937_64> FRandom;
  TFormulaBudget FBudget;
};

}  // namespace Quadrivon
