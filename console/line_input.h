// Prompted line input: the prompt at the text cursor, a small line editor,
// and the one text item of the typed line.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace tilepad {

// Ctrl-C or Ctrl-Break throws BreakRequest (console/program_end.h).
std::string PromptLine(std::string_view prompt, const std::source_location& site = std::source_location::current());

}  // namespace tilepad
