/*
 * Parses small formulas and checks two things built on the tree: which nodes count as a LET name,
 * and how a lambda closure holds its parameter names and body. The names come from
 * LetIdentifierName and the body from CloneAstNode, so the closure can outlive the parsed formula.
 */
#include <memory>

#include "AstDump.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Lambda.hpp"

using namespace Quadrivon;
using QdvTest::DumpAst;
using QdvTest::U16;
using QdvTest::U8;

TEST(LetIdentifier, OnlyBareNamesQualify) {
  struct TCase {
    const char* Formula;
    bool IsIdentifier;
    const char* Name;
  };
  // "=x()" qualifies because a bare name has the shape of a call without arguments, as the X() in
  // the dump further down shows; one argument, as in X(1), rules it out.
  const TCase cases[] = {
      {"=rate", true, "RATE"}, {"=x", true, "X"},  {"=_tmp1", true, "_TMP1"}, {"=x()", true, "X"},
      {"=X(1)", false, ""},    {"=1", false, ""},  {"=A1", false, ""},        {"=\"x\"", false, ""},
      {"=TRUE", false, ""},    {"=-x", false, ""}, {"=A1:B2", false, ""},     {"=#N/A", false, ""},
  };
  for (const TCase& c : cases) {
    const TAstTree tree = TFormulaParser::Parse(U16(c.Formula));
    EXPECT_EQ(IsLetIdentifier(tree.Root()), c.IsIdentifier) << c.Formula;
    EXPECT_EQ(U8(LetIdentifierName(tree.Root())), c.Name) << c.Formula;
  }
  EXPECT_FALSE(IsLetIdentifier(TAstNode()));
  EXPECT_EQ(LetIdentifierName(TAstNode()), u"");
}

TEST(LetIdentifier, NameDropsDollarSigns) {
  // The tokenizer keeps "$" in a bare name that is no reference.
  const TAstTree tree = TFormulaParser::Parse(u"=$rate$x");
  ASSERT_TRUE(IsLetIdentifier(tree.Root())) << DumpAst(tree.Root());
  EXPECT_EQ(U8(LetIdentifierName(tree.Root())), "RATEX");
}

TEST(LambdaClosure, HoldsNamesAndItsOwnBody) {
  // Declared outside the block so that it survives the tree parsed inside.
  std::shared_ptr<ILambdaClosure> closure;
  {
    const TAstTree lambda = TFormulaParser::Parse(u"=LAMBDA(x, y, x*y+SUM(x,{1,2}))");
    const TAstNode call = lambda.Root();
    std::vector<std::u16string> names;
    // The last argument is the body, so the loop stops one short: of three arguments, 0 and 1 are
    // names and 2 is cloned.
    for (int32_t i = 0; i + 1 < call.ArgCount(); ++i) names.push_back(LetIdentifierName(call.Arg(i)));
    closure = std::make_shared<TLambdaClosure>(std::move(names), CloneAstNode(call.Arg(call.ArgCount() - 1)));
  }
  // The source tree is gone; the closure's copy is intact.
  EXPECT_EQ(closure->GetParamCount(), 2);
  EXPECT_EQ(U8(closure->GetParamName(0)), "X");
  EXPECT_EQ(U8(closure->GetParamName(1)), "Y");
  EXPECT_EQ(closure->GetParamName(-1), u"");
  EXPECT_EQ(closure->GetParamName(2), u"");
  EXPECT_EQ(DumpAst(closure->GetBody()), "(+ (* X() Y()) SUM(X(), {1, 2}))");
}
