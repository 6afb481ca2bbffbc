/*
 * Opening, reading, writing and committing each raise IllegalFunctionCall at the caller's site,
 * while closing and discarding do nothing.
 */
#include "console/files.h"

#include "console/errors.h"

namespace tilepad {

// Placeholders until the file channels land.
void OpenForInput(std::string_view, int, const FileSite& site) { RaiseError(err::IllegalFunctionCall, site); }
void OpenForOutput(std::string_view, int, const FileSite& site) { RaiseError(err::IllegalFunctionCall, site); }
void WriteNumberLine(int, int, const FileSite& site) { RaiseError(err::IllegalFunctionCall, site); }
std::int16_t ReadNumber(int, const FileSite& site) { RaiseError(err::IllegalFunctionCall, site); }
// Quiet, unlike the calls above: with no channel ever open there is nothing to close.
void CloseFile(int, const FileSite&) {}
void CloseAllChannels() {}
void OpenForStagedOutput(std::string_view, int, const FileSite& site) { RaiseError(err::IllegalFunctionCall, site); }
void CommitStagedOutputs(const FileSite& site) { RaiseError(err::IllegalFunctionCall, site); }
void DiscardStagedOutputs() {}

}  // namespace tilepad
