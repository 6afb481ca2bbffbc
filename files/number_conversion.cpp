#include "files/number_conversion.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "base/errors.h"

namespace tilepad {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsGap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads an item byte by byte; blanks, tabs, LF and CR between the characters
// of a decimal number do not count.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    char Peek() {
        while (pos_ < text_.size() && IsGap(text_[pos_])) ++pos_;
        return pos_ < text_.size() ? Upper(text_[pos_]) : '\0';
    }
    // The next byte as it stands (digits of &H and &O patterns allow no gaps).
    char PeekRaw() const { return pos_ < text_.size() ? Upper(text_[pos_]) : '\0'; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    void Advance() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

int DigitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

// &H.., &O.. or &.. : a 16-bit pattern.
std::int16_t PatternValue(Scanner& in, const std::source_location& site) {
    int base = 8;
    if (in.PeekRaw() == 'H') {
        base = 16;
        in.Advance();
    } else if (in.PeekRaw() == 'O') {
        in.Advance();
    }
    std::uint32_t value = 0;
    bool tooBig = false;
    while (!in.AtEnd()) {
        const int d = DigitValue(in.PeekRaw(), base);
        if (d < 0) break;
        in.Advance();
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        if (value > 0xFFFFu) {
            tooBig = true;
            value = 0xFFFFu;  // keeps the accumulator from wrapping on long items
        }
    }
    if (tooBig) RaiseError(err::Overflow, site);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// The significant digits of a decimal number and where its point stands:
// the value is 0.digits x 10^pointPos.
struct Decimal {
    bool negative = false;
    bool hasPoint = false;
    bool hasExponent = false;
    bool anyDigit = false;  // a mantissa digit was read, zeros included
    std::string digits;     // no leading zeros
    std::int64_t pointPos = 0;
};

constexpr std::int64_t kExponentCap = 1000000;

Decimal ScanDecimal(Scanner& in) {
    Decimal d;
    char c = in.Peek();
    if (c == '+' || c == '-') {
        d.negative = c == '-';
        in.Advance();
    }
    std::int64_t zerosAfterPoint = 0;
    while ((c = in.Peek()) >= '0' && c <= '9') {
        in.Advance();
        d.anyDigit = true;
        if (d.digits.empty() && c == '0') continue;
        d.digits += c;
        ++d.pointPos;
    }
    if (in.Peek() == '.') {
        d.hasPoint = true;
        in.Advance();
        while ((c = in.Peek()) >= '0' && c <= '9') {
            in.Advance();
            d.anyDigit = true;
            if (d.digits.empty() && c == '0') {
                ++zerosAfterPoint;
                continue;
            }
            d.digits += c;
        }
    }
    d.pointPos -= zerosAfterPoint;
    c = in.Peek();
    if (c == 'E' || c == 'D') {
        d.hasExponent = true;
        in.Advance();
        bool negativeExponent = false;
        c = in.Peek();
        if (c == '+' || c == '-') {
            negativeExponent = c == '-';
            in.Advance();
        }
        std::int64_t exponent = 0;
        while ((c = in.Peek()) >= '0' && c <= '9') {
            in.Advance();
            if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
        }
        d.pointPos += negativeExponent ? -exponent : exponent;
    }
    return d;
}

// See docs/deliberate.md, Q10.
// Rounds to the nearest integer, halves to even. Sets overflow when the
// magnitude is beyond 16 bits (checked exactly, before any float is formed).
std::int64_t RoundDecimal(const Decimal& d, bool& overflow) {
    overflow = false;
    if (d.digits.empty()) return 0;
    if (d.pointPos > 6) {
        overflow = true;
        return 0;
    }
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; static_cast<std::int64_t>(i) < d.pointPos; ++i) {
        whole = whole * 10 + (i < d.digits.size() ? d.digits[i] - '0' : 0);
    }
    // The fraction starts with -pointPos zeros when the point stands before
    // the digits; it is then below one half.
    if (d.pointPos >= 0 && i < d.digits.size()) {
        const char first = d.digits[i];
        bool restNonZero = false;
        for (std::size_t k = i + 1; k < d.digits.size(); ++k) {
            if (d.digits[k] != '0') {
                restNonZero = true;
                break;
            }
        }
        if (first > '5' || (first == '5' && (restNonZero || whole % 2 == 1))) ++whole;
    }
    if (d.negative) whole = -whole;
    if (whole < -32768 || whole > 32767) overflow = true;
    return whole;
}

}  // namespace

// See docs/deliberate.md, F1.
std::int16_t NumberItemValue(std::string_view item, const std::source_location& site) {
    Scanner in(item);
    if (in.Peek() == '&') {
        in.Advance();
        const char next = in.PeekRaw();
        if (next == 'H' || next == 'O' || DigitValue(next, 8) >= 0) return PatternValue(in, site);
        return 0;  // an ampersand that starts no number: no digits
    }
    const Decimal d = ScanDecimal(in);
    // Without a digit there is no number for a type mark to mismatch: a
    // point or an exponent alone (".%", "E%") is just text, and gives 0.
    if (!d.anyDigit) return 0;
    bool overflow = false;
    const std::int64_t value = RoundDecimal(d, overflow);
    const char mark = in.Peek();
    // See docs/deliberate.md, C3.
    if (mark == '%' && (d.hasPoint || d.hasExponent || overflow)) RaiseError(err::TypeMismatch, site);
    if (mark == '&' && (d.hasPoint || d.hasExponent)) RaiseError(err::TypeMismatch, site);
    if (overflow) RaiseError(err::Overflow, site);
    return static_cast<std::int16_t>(value);
}

std::int16_t RoundToInteger(double value, const std::source_location& site) {
    if (!(value >= -32768.5 && value <= 32767.5)) RaiseError(err::Overflow, site);
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    if (whole < -32768.0 || whole > 32767.0) RaiseError(err::Overflow, site);
    return static_cast<std::int16_t>(whole);
}

}  // namespace tilepad
