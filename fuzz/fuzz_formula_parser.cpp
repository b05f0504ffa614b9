// libFuzzer target: any formula text must give a consistent tree, never a crash, a hang or
// an exception. Input bytes are read as UTF-8 (invalid sequences become U+FFFD).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Quadrivon.Formula.Parser.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace {

// Every node is reachable exactly once, links and argument counts fit the kind, and the
// depth stays within the bound that recursive walkers rely on.
bool TreeIsConsistent(const TAstTree& ATree) {
  if (ATree.IsEmpty()) return false;
  std::vector<TAstNode> stack{ATree.Root()};
  std::size_t reached = 0;
  while (!stack.empty()) {
    const TAstNode node = stack.back();
    stack.pop_back();
    if (++reached > ATree.NodeCount() || node.Depth() > MaxAstDepth) return false;
    const bool binary = node.Kind() == ankBinary, unary = node.Kind() == ankUnary;
    if (bool(node.Left()) != (binary || unary) || bool(node.Right()) != binary) return false;
    if (node.ArgCount() > 0 && node.Kind() != ankFunc && node.Kind() != ankArrayLit) return false;
    if (node.Kind() == ankArrayLit && node.Col2() * node.Row2() != node.ArgCount()) return false;
    if (node.Kind() == ankError && node.ErrorCode() != ceValue) return false;
    if (node.Left()) stack.push_back(node.Left());
    if (node.Right()) stack.push_back(node.Right());
    // An omitted argument ("=F(,1)") is a nil node of its own, not a node of the tree.
    for (int32_t i = 0; i < node.ArgCount(); ++i)
      if (node.Arg(i)) stack.push_back(node.Arg(i));
  }
  return reached == ATree.NodeCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::u16string formula = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  const TAstTree tree = TFormulaParser::Parse(formula);
  if (!TreeIsConsistent(tree)) __builtin_trap();
  const TAstTree copy = CloneAstNode(tree.Root());
  if (copy.NodeCount() != tree.NodeCount()) __builtin_trap();
  return 0;
}
