/*
 * Checks how formula text becomes a syntax tree: operator grouping, literals and references, array
 * constants, malformed input, depth limits and cloning. Table-driven tests pass through
 * ExpectDumps, which compares an operator-first dump of the tree with a literal, so one string
 * pins both the nodes and their nesting. Other tests keep the TAstTree and read operator codes,
 * omitted arguments or node counts from its nodes. Two of them walk the tree with a stack of their
 * own.
 */
#include <random>

#include "AstDump.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Parser.hpp"

using namespace Quadrivon;
using QdvTest::DumpAst;
using QdvTest::DumpFormula;
using QdvTest::U16;
using QdvTest::U8;

namespace {

struct TDumpCase {
  const char* Formula;
  const char* Tree;
};

// A mismatch does not stop the loop, so one run reports each failing row. The formula is added to
// the message because all rows fail at the same source line.
void ExpectDumps(std::initializer_list<TDumpCase> ACases) {
  for (const TDumpCase& c : ACases) EXPECT_EQ(DumpFormula(U16(c.Formula)), c.Tree) << c.Formula;
}

std::u16string Repeat(std::u16string_view APart, int ACount) {
  std::u16string text;
  for (int i = 0; i < ACount; ++i) text += APart;
  return text;
}

}  // namespace

TEST(FormulaParser, PrecedenceAndAssociativity) {
  // From loosest to tightest the rows pin comparison, "&", "+", "*" and "^". Equal operators group
  // to the left, "^" included: 2^3^2 is (2^3)^2 = 64, not 512. Parentheses leave no node and the
  // leading "=" may be missing.
  ExpectDumps({
      {"=1+2*3^2", "(+ 1 (* 2 (^ 3 2)))"},
      {"=2^3^2", "(^ (^ 2 3) 2)"},
      {"=1-2-3", "(- (- 1 2) 3)"},
      {"=8/4*2", "(* (/ 8 4) 2)"},
      {"=1<2<3", "(< (< 1 2) 3)"},
      {"=A1=B1", "(= A1 B1)"},
      {"=1+2&3", "(& (+ 1 2) 3)"},
      {"=\"a\"&\"b\"=C1", "(= (& \"a\" \"b\") C1)"},
      {"=1<>2", "(<> 1 2)"},
      {"=A1<=B1", "(<= A1 B1)"},
      {"=A1>=B1", "(>= A1 B1)"},
      {"=(1+2)*3", "(* (+ 1 2) 3)"},
      {"=((1))", "1"},
      {"= 1 +  2 ", "(+ 1 2)"},
      {"1+2", "(+ 1 2)"},
  });
}

TEST(FormulaParser, PrefixOperatorsBindTighterThanPower) {
  // The sign is applied first, so -2^2 is (-2)^2 = 4. "@" takes the whole range A1:B2 as its
  // operand, not just A1.
  ExpectDumps({
      {"=-2^2", "(^ (- 2) 2)"},
      {"=-A1", "(- A1)"},
      {"=--A1", "(- (- A1))"},
      {"=+-+1", "(+ (- (+ 1)))"},
      {"=2*-3", "(* 2 (- 3))"},
      {"=2^-1", "(^ 2 (- 1))"},
      {"=@A1:B2", "(@ A1:B2)"},
      {"=1-@B1", "(- 1 (@ B1))"},
  });
}

TEST(FormulaParser, LiteralsReferencesAndCalls) {
  // Function names come out in capitals, and a bare name such as x dumps as a call without
  // arguments. Whole columns and rows are widened to the sheet's limits: A:C ends at row 1048576,
  // 2:5 at column XFD.
  ExpectDumps({
      {"=1.5", "1.5"},
      {"=\"say \"\"hi\"\"\"", "\"say \"hi\"\""},
      {"=true", "TRUE"},
      {"=False", "FALSE"},
      {"=$A$1:$C$10000", "A1:C10000"},
      {"=B2", "B2"},
      {"=A:C", "A1:C1048576"},
      {"=$2:$5", "A2:XFD5"},
      {"=Sheet2!B3", "Sheet2!B3"},
      {"='My Sheet'!A1:B2", "My Sheet!A1:B2"},
      {"=Table1[Amount]", "Table1[Amount]"},
      {"=[Amount]", "[Amount]"},
      {"=SUM()", "SUM()"},
      {"=sum(1, A1:B10)", "SUM(1, A1:B10)"},
      {"=x", "X()"},
      {"=IF(A1>B1,\"x\",\"y\")", "IF((> A1 B1), \"x\", \"y\")"},
      {"=VLOOKUP(A1,$A$1:$C$10000,2,FALSE)", "VLOOKUP(A1, A1:C10000, 2, FALSE)"},
      {"=LET(x,1,x+1)", "LET(X(), 1, (+ X() 1))"},
  });
}

TEST(FormulaParser, ArrayConstants) {
  ExpectDumps({
      {"={1,2;3,4}", "{1, 2; 3, 4}"},
      {"={}", "{}"},
      {"={1+1,-2,A1,\"s\"}", "{(+ 1 1), (- 2), A1, \"s\"}"},
      {"={1;2;3}", "{1; 2; 3}"},
      {"=SUM({1,2},3)", "SUM({1, 2}, 3)"},
  });
  const TAstTree tree = TFormulaParser::Parse(u"={1,2,3;4,5,6}");
  const TAstNode root = tree.Root();
  ASSERT_EQ(root.Kind(), ankArrayLit);
  // On an array node Col2 and Row2 hold the width and height, not the corner of a range.
  EXPECT_EQ(root.Col2(), 3);
  EXPECT_EQ(root.Row2(), 2);
  ASSERT_EQ(root.ArgCount(), 6);
  // Elements are stored row by row, so the index is row * width + column, all from zero: 1 * 3 + 2
  // = 5, the sixth element.
  EXPECT_EQ(root.Arg(1 * 3 + 2).Number(), 6);  // element (row 1, column 2)
  // An index outside the arguments, on either side, gives a node that tests false.
  EXPECT_FALSE(root.Arg(6));
  EXPECT_FALSE(root.Arg(-1));
}

TEST(FormulaParser, MalformedFormulasAreValueErrors) {
  for (const char* formula :
       {"",    "=",  "=   ", "==A1", "=SUM(1",    "=SUM(1;2)", "={1,2;3}", "={1,2", "={1,2;", "={1,2}}", "=1 2",
        "=(1", "=)", "=1,2", "=*2",  "=SUM(1)(2", "=A1:",      "=Sheet1!", "=#FOO", "=(1,2",  "=A1 1",   "=1 A1"}) {
    const TAstTree tree = TFormulaParser::Parse(U16(formula));
    const TAstNode root = tree.Root();
    EXPECT_EQ(root.Kind(), ankError) << formula;
    EXPECT_EQ(int(root.ErrorCode()), int(ceValue)) << formula;
    EXPECT_EQ(tree.NodeCount(), 1u) << formula;  // partial trees are not kept
  }
}

// White space between two references is their intersection, a comma between references in
// parentheses their union, and a tab or line break is white space like a blank.
TEST(FormulaParser, IntersectionUnionAndWhiteSpace) {
  TAstTree tree = TFormulaParser::Parse(u"=A1 B1");
  ASSERT_EQ(tree.Root().Kind(), ankBinary);
  EXPECT_EQ(tree.Root().OpCode(), aopIntersection);
  tree = TFormulaParser::Parse(u"=(A1,B1:C2,D3)");
  ASSERT_EQ(tree.Root().Kind(), ankBinary);
  EXPECT_EQ(tree.Root().OpCode(), aopUnion);
  // A union of three parts nests to the left, ((A1,B1:C2),D3), so the left child is a union too.
  EXPECT_EQ(tree.Root().Left().OpCode(), aopUnion);
  tree = TFormulaParser::Parse(u"=\t1");
  ASSERT_EQ(tree.Root().Kind(), ankNumber);
  EXPECT_EQ(tree.Root().Number(), 1);
}

// Omitted arguments are nil nodes; "%" divides by 100; error literals are values; a value
// followed by an argument list is called.
TEST(FormulaParser, OmittedArgumentsPercentErrorsAndCalls) {
  TAstTree tree = TFormulaParser::Parse(u"=SUM(1,,2)");
  ASSERT_EQ(tree.Root().Kind(), ankFunc);
  ASSERT_EQ(tree.Root().ArgCount(), 3);
  EXPECT_TRUE(tree.Root().Arg(1).IsNil());
  tree = TFormulaParser::Parse(u"=IF(A1,,)");
  // The last comma opens an argument as well, so two commas make three arguments.
  ASSERT_EQ(tree.Root().ArgCount(), 3);
  EXPECT_TRUE(tree.Root().Arg(2).IsNil());
  tree = TFormulaParser::Parse(u"=50%");
  ASSERT_EQ(tree.Root().Kind(), ankBinary);
  // There is no percent node: 50% is a binary node with 100 on its right.
  EXPECT_EQ(tree.Root().Right().Number(), 100);
  tree = TFormulaParser::Parse(u"={TRUE,#N/A,#div/0!}");
  ASSERT_EQ(tree.Root().Kind(), ankArrayLit);
  EXPECT_EQ(int(tree.Root().Arg(1).ErrorCode()), int(ceNA));
  EXPECT_EQ(int(tree.Root().Arg(2).ErrorCode()), int(ceDiv0));
  tree = TFormulaParser::Parse(u"=LAMBDA(x,x+1)(2)");
  ASSERT_EQ(tree.Root().Kind(), ankFunc);
  // Calling a value gives a function node named "(" whose argument 0 is the called value; the
  // call's own arguments follow, here 2 as argument 1.
  EXPECT_EQ(tree.Root().Text(), u"(");
  ASSERT_EQ(tree.Root().ArgCount(), 2);
  EXPECT_EQ(tree.Root().Arg(0).Text(), u"LAMBDA");
  // A copy of a tree keeps its omitted arguments.
  const TAstTree copy = CloneAstNode(TFormulaParser::Parse(u"=SUM(1,,2)").Root());
  ASSERT_EQ(copy.Root().ArgCount(), 3);
  EXPECT_TRUE(copy.Root().Arg(1).IsNil());
}

// A token that cannot begin an operand becomes an error operand when nothing is left over.
TEST(FormulaParser, BadOperandInsideAnExpression) {
  // The operator before the bad operand survives, unlike "=*2" or "=SUM(1", where the whole tree
  // shrinks to one error node.
  ExpectDumps({
      {"=1+%", "(+ 1 #VALUE!)"},
      {"=1+", "(+ 1 #VALUE!)"},
      {"=1+SUM(1,2", "(+ 1 #VALUE!)"},
      {"=-", "(- #VALUE!)"},
  });
  // What a failed call had parsed is dropped from the tree.
  EXPECT_EQ(TFormulaParser::Parse(u"=1+SUM(A1,B2,C3").NodeCount(), 3u);
}

TEST(FormulaParser, NodeFields) {
  const TAstTree tree = TFormulaParser::Parse(u"=Data!$A$1:B2+Sheet3!C4*Tbl[Qty]-\"t\"+1.50+true+f(1)");
  std::vector<TAstNode> leaves;
  std::vector<TAstNode> stack{tree.Root()};
  while (!stack.empty()) {
    const TAstNode node = stack.back();
    stack.pop_back();
    if (node.Kind() == ankBinary) {
      // Right is pushed before left so that left is popped first and the leaves come out in the
      // order of the text.
      stack.push_back(node.Right());
      stack.push_back(node.Left());
    } else {
      leaves.push_back(node);
    }
  }
  ASSERT_EQ(leaves.size(), 7u);
  const TAstNode range = leaves[0], sheetRef = leaves[1], table = leaves[2], text = leaves[3], number = leaves[4],
                 boolean = leaves[5], call = leaves[6];
  EXPECT_EQ(range.Kind(), ankRange);
  EXPECT_EQ(U8(range.SheetName()), "Data");
  EXPECT_EQ(U8(range.Text()), "Data!$A$1:B2");
  // Packs column and row into one number: A1 gives 1 * 1000 + 1 = 1001, B2 gives 2002.
  EXPECT_EQ(range.Col() * 1000 + range.Row(), 1001);
  EXPECT_EQ(range.Col2() * 1000 + range.Row2(), 2002);
  EXPECT_EQ(sheetRef.Kind(), ankSheetRef);
  EXPECT_EQ(U8(sheetRef.SheetName()), "Sheet3");
  EXPECT_EQ(sheetRef.Col2(), 0);
  EXPECT_EQ(table.Kind(), ankTableRef);
  EXPECT_EQ(U8(table.Text()), "Tbl");
  EXPECT_EQ(U8(table.ColumnName()), "Qty");
  EXPECT_EQ(text.Kind(), ankString);
  EXPECT_EQ(U8(text.Text()), "t");
  EXPECT_EQ(number.Kind(), ankNumber);
  EXPECT_EQ(number.Number(), 1.5);
  EXPECT_EQ(U8(number.Text()), "1.50");
  EXPECT_EQ(boolean.Kind(), ankBool);
  EXPECT_TRUE(boolean.BooleanValue());
  EXPECT_EQ(U8(boolean.Text()), "TRUE");
  EXPECT_EQ(call.Kind(), ankFunc);
  EXPECT_EQ(U8(call.Text()), "F");
  // Fields a kind does not use stay empty.
  EXPECT_FALSE(call.Left());
  EXPECT_TRUE(number.Op().empty());
  EXPECT_EQ(number.ErrorCode(), ceNone);
  const TAstNode sum = tree.Root();
  EXPECT_EQ(sum.OpCode(), aopAdd);
  EXPECT_EQ(U8(sum.Op()), "+");
  EXPECT_EQ(sum.ArgCount(), 0);
  // A default node also reports ankNumber, so the kind alone does not tell it from a real number.
  EXPECT_EQ(TAstNode().Kind(), ankNumber);
  EXPECT_TRUE(TAstNode().Text().empty());
}

// Nesting far beyond any real formula ends in "#VALUE!", not in a stack overflow; modest
// nesting still parses.
TEST(FormulaParserDepth, DeepFormulasAreValueErrors) {
  constexpr int deep = 100000;
  // The last two cases have no nesting in their text, but grouping to the left puts each further
  // operator one level higher in the tree.
  const std::u16string cases[] = {
      u"=" + Repeat(u"(", deep) + u"1" + Repeat(u")", deep),
      u"=" + Repeat(u"(", deep),
      u"=" + Repeat(u"-", deep) + u"1",
      u"=" + Repeat(u"SUM(", deep) + u"1" + Repeat(u")", deep),
      u"=" + Repeat(u"{", deep) + u"1" + Repeat(u"}", deep),
      u"=1" + Repeat(u"+1", deep),
      u"=1" + Repeat(u"^1", deep),
  };
  for (const std::u16string& formula : cases) {
    const TAstTree tree = TFormulaParser::Parse(formula);
    EXPECT_EQ(tree.Root().Kind(), ankError) << U8(formula.substr(0, 12));
    EXPECT_EQ(tree.NodeCount(), 1u);
  }
  const TAstTree nested = TFormulaParser::Parse(u"=" + Repeat(u"(", 200) + u"7" + Repeat(u")", 200));
  EXPECT_EQ(DumpAst(nested.Root()), "7");
  // The longest chain an 8192-character formula can hold still parses.
  const TAstTree chain = TFormulaParser::Parse(u"=1" + Repeat(u"+1", 4095));
  EXPECT_EQ(chain.Root().Kind(), ankBinary);
  // 4095 operators above one leaf make 4096 levels, as a leaf counts as one. The text has 2 + 2 *
  // 4095 = 8192 characters.
  EXPECT_EQ(chain.Root().Depth(), 4096);
  EXPECT_EQ(CloneAstNode(chain.Root()).NodeCount(), chain.NodeCount());  // recursive walks cope
}

// Whatever the text, the parser returns a tree whose shape is consistent.
TEST(FormulaParserDepth, RandomTextGivesConsistentTrees) {
  const std::u16string alphabet = u"=+-*/^&@<>(){},;:!$\"'[]# %.1A2bSUM xTRUE Sheet1";
  // The fixed seed repeats the same formulas on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::u16string formula;
    for (std::size_t n = rng() % 40; n > 0; --n) formula += alphabet[rng() % alphabet.size()];
    const TAstTree tree = TFormulaParser::Parse(formula);
    ASSERT_FALSE(tree.IsEmpty()) << U8(formula);
    std::vector<TAstNode> stack{tree.Root()};
    std::size_t reached = 0;
    while (!stack.empty()) {
      const TAstNode node = stack.back();
      stack.pop_back();
      ++reached;
      ASSERT_LE(node.Depth(), MaxAstDepth);
      if (node.Kind() == ankArrayLit) {
        ASSERT_EQ(node.Col2() * node.Row2(), node.ArgCount()) << U8(formula);
      }
      const bool binary = node.Kind() == ankBinary, unary = node.Kind() == ankUnary;
      ASSERT_EQ(bool(node.Left()), binary || unary) << U8(formula);
      ASSERT_EQ(bool(node.Right()), binary) << U8(formula);
      for (TAstNode child : {node.Left(), node.Right()})
        if (child) stack.push_back(child);
      // An omitted argument is a node of its own and counts towards NodeCount, so it is pushed
      // like the others.
      for (int32_t a = 0; a < node.ArgCount(); ++a) stack.push_back(node.Arg(a));
    }
    // A node left behind by a dropped parse would make reached too small, one shared by two
    // parents too large.
    ASSERT_EQ(reached, tree.NodeCount()) << U8(formula);  // no unreachable nodes
  }
}

TEST(FormulaParser, CloneIsIndependentOfItsSource) {
  // Declared outside the block so that it outlives the source tree; the dump below would fail if
  // the clone still leaned on it.
  TAstTree clone;
  {
    const TAstTree source = TFormulaParser::Parse(u"=IF(Sheet2!A1:B3>0,-{1,2}&\"x\",T[C])");
    clone = CloneAstNode(source.Root().Arg(1));
    EXPECT_EQ(DumpAst(CloneAstNode(source.Root()).Root()), DumpAst(source.Root()));
  }
  EXPECT_EQ(DumpAst(clone.Root()), "(& (- {1, 2}) \"x\")");
  // Only the subtree is copied: "&", "-", the array, 1, 2 and "x".
  EXPECT_EQ(clone.NodeCount(), 6u);
  const TAstTree none = CloneAstNode(TAstNode());
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(none.Root());
}
