/*
 * Both conversions ignore the value they are given and raise IllegalFunctionCall with the call
 * site passed in.
 */
#include "console/number_conversion.h"

#include "console/errors.h"

namespace tilepad {

// Placeholder until number reading lands.
std::int16_t NumberItemValue(std::string_view, const std::source_location& site) { RaiseError(err::IllegalFunctionCall, site); }
std::int16_t RoundToInteger(double, const std::source_location& site) { RaiseError(err::IllegalFunctionCall, site); }

}  // namespace tilepad
