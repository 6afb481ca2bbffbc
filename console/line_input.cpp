#include "console/line_input.h"

#include "console/errors.h"

namespace tilepad {

// Placeholder until the line editor lands.
std::string PromptLine(std::string_view, const std::source_location& site) { RaiseError(err::IllegalFunctionCall, site); }

}  // namespace tilepad
