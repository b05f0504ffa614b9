#pragma once
// TMemo: several lines of text, Enter starting a new line (LF), optionally wrapped at the width.

#include <string>
#include <vector>

#include "FMX.Edit.hpp"

namespace Fmx {

class TMemo : public TCustomTextEdit {
 public:
  explicit TMemo(TComponent* AOwner);
  // The lines of the text, split at CR LF, LF and CR.
  std::vector<std::u16string> Lines() const;
  void SetLines(const std::vector<std::u16string>& ALines);
};

}  // namespace Fmx
