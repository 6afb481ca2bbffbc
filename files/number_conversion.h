// Numbers from outside: the text of a number item to a 16-bit integer, and a
// floating-point quotient to the nearest 16-bit integer, halves to even.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace tilepad {

std::int16_t NumberItemValue(std::string_view item, const std::source_location& site = std::source_location::current());
std::int16_t RoundToInteger(double value, const std::source_location& site = std::source_location::current());

}  // namespace tilepad
