// Number items to 16-bit values, and quotients to cell indexes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/errors.h"
#include "files/number_conversion.h"

namespace tilepad {
namespace {

struct ItemCase {
    std::string item;
    int value;  // the value, or the error number when error is set
    bool error = false;
};

int ValueOrError(const std::string& item, bool& failed) {
    failed = false;
    try {
        return NumberItemValue(item);
    } catch (const ServiceError& e) {
        failed = true;
        return e.Number();
    }
}

TEST(NumberItemValueTest, EveryRule) {
    const ItemCase cases[] = {
        // The examples every reader must agree on.
        {"12.5", 12}, {"13.5", 14}, {"-2.5", -2}, {"-0.5", 0}, {"1E2", 100}, {"&H10", 16},
        {"abc", 0}, {"7x", 7}, {"16abc", 16}, {"", 0}, {"-", 0},
        {"40000", 6, true}, {"99999", 6, true}, {"32767.5", 6, true}, {"1E5", 6, true},
        {"-32768", -32768}, {"32767", 32767}, {"-32769", 6, true}, {"-32768.5", -32768},
        // Leading blanks, tabs and line feeds; gaps inside the number.
        {"  \t\n16", 16}, {"1 6", 16}, {"1\t6", 16}, {"16\n32", 1632}, {"1\r6", 16},
        {"- 5", -5}, {"+7", 7}, {"1 . 5", 2}, {"1 E 2", 100},
        // Point, exponent with E or D, either case, signs.
        {".5", 0}, {"1.5", 2}, {"2.5", 2}, {"2.51", 3}, {"2.4999", 2}, {"5.", 5},
        {"1e2", 100}, {"1D2", 100}, {"1d+2", 100}, {"250E-2", 2}, {"350e-2", 4},
        {"0.00000000000000000000000000001E29", 1}, {"000000000000000000000016", 16},
        {"1E", 1}, {"1E+", 1}, {"1.2.3", 1}, {"--5", 0}, {"1E-400", 0}, {"0E999999", 0},
        {"1E400", 6, true}, {"1E99999999999999999999", 6, true}, {"123456789012345678901234567890", 6, true},
        // Patterns: hexadecimal, octal with O or without, 16 bits.
        {"&HFFFF", -1}, {"&hff", 255}, {"&H8000", -32768}, {"&O17", 15}, {"&17", 15}, {"&o777", 511},
        {"&H10000", 6, true}, {"&O200000", 6, true}, {"&H", 0}, {"&", 0}, {"&X1", 0}, {"&H1G", 1},
        {"  &H10", 16}, {"&H000000000000000000001", 1},
        // Type marks.
        {"16%", 16}, {"16&", 16}, {"16!", 16}, {"16#", 16}, {"1.5!", 2}, {"1.5#", 2},
        {"1.5%", 13, true}, {"1E2%", 13, true}, {"40000%", 13, true}, {"-32769%", 13, true},
        {"1.5&", 13, true}, {"1E2&", 13, true}, {"40000&", 6, true}, {"40000!", 6, true},
        {"&H10%", 16}, {"&H10&", 16},
        // A point or an exponent without a digit is no number: no type mark
        // can mismatch it. One digit, a zero included, makes it a number.
        {".%", 0}, {".&", 0}, {"E%", 0}, {"D&", 0}, {"-.E%", 0}, {"+.D-&", 0}, {"E5%", 0},
        {".", 0}, {"-.", 0}, {"E", 0}, {".E99999", 0}, {". %", 0},
        {"0.%", 13, true}, {".0&", 13, true}, {"0E%", 13, true}, {"0%", 0}, {"-0&", 0},
    };
    for (const auto& c : cases) {
        bool failed = false;
        const int got = ValueOrError(c.item, failed);
        EXPECT_EQ(failed, c.error) << "item '" << c.item << "'";
        EXPECT_EQ(got, c.value) << "item '" << c.item << "'";
    }
}

TEST(NumberItemValueTest, StopsAtANulByteInsideTheItem) {
    bool failed = false;
    EXPECT_EQ(ValueOrError(std::string("12\0" "34", 5), failed), 12);
    EXPECT_FALSE(failed);
}

TEST(RoundToIntegerTest, HalvesGoToTheEvenNeighbour) {
    const struct {
        double x;
        int value;
    } cases[] = {
        {2.5, 2},       {3.5, 4},       {-0.5, 0},      {0.5, 0},       {1.5, 2},
        {24 / 16.0, 2}, {40 / 16.0, 2}, {56 / 16.0, 4}, {17 / 16.0, 1}, {25 / 16.0, 2},
        {-12 / 8.0, -2}, {-2.5, -2},    {-3.5, -4},     {0.49999999999999994, 0},
        {32767.4, 32767}, {-32768.5, -32768}, {-32768.0, -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.x), c.value) << c.x;
}

TEST(RoundToIntegerTest, ResultsBeyond16BitsOverflow) {
    for (double x : {32767.5, 32768.0, -32769.0, -32768.51, 1e300,
                     std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            RoundToInteger(x);
            ADD_FAILURE() << x << " did not fail";
        } catch (const ServiceError& e) {
            EXPECT_EQ(e.Number(), err::Overflow) << x;
        }
    }
}

}  // namespace
}  // namespace tilepad
