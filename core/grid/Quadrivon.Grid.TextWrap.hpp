#pragma once
// The plain word wrap the canvases share for text without rich runs.

#include <string>
#include <utility>
#include <vector>

namespace Quadrivon {

// Greedy word wrap of one line at blanks: words join while AWidthOf(candidate) stays within
// AWidth; a word wider than the line stays whole on a line of its own.
template <typename TMeasure>
std::vector<std::u16string> WrapAtBlanks(const std::u16string& ALine, double AWidth, TMeasure&& AWidthOf) {
  std::vector<std::u16string> lines;
  std::u16string current;
  size_t pos = 0;
  while (pos <= ALine.size()) {
    size_t end = ALine.find(u' ', pos);
    if (end == std::u16string::npos) end = ALine.size();
    std::u16string word = ALine.substr(pos, end - pos);
    std::u16string candidate = current.empty() ? word : current + u' ' + word;
    if (!current.empty() && AWidthOf(candidate) > AWidth) {
      lines.push_back(std::move(current));
      current = std::move(word);
    } else {
      current = std::move(candidate);
    }
    pos = end + 1;
  }
  lines.push_back(std::move(current));
  return lines;
}

}  // namespace Quadrivon
