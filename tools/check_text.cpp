/*
 * Cuts a level file's bytes into number items and answers questions about the result: line
 * numbers, line ends, stray bytes, whether the file is plain number lines. ScanFileText comes
 * first, because the other functions that take a FileText rely on the offsets it records into that
 * object's own bytes. The data ends at the first 1Ah byte or at the file's end, and what follows
 * the mark is neither divided into items nor altered by WithCrLf.
 */
#include "tools/check_text.h"

#include <algorithm>
#include <cstdio>

#include "base/errors.h"
#include "base/number_text.h"
#include "files/number_conversion.h"
#include "files/number_items.h"

namespace tilepad {

namespace {

constexpr char kEndOfFileMark = 0x1A;

// The bytes up to the end of the data, as the item reader takes them.
struct TextBytes {
    const std::string& bytes;
    std::size_t end;
    std::size_t pos = 0;
    int Peek() const { return pos < end ? static_cast<unsigned char>(bytes[pos]) : -1; }
    void Skip() { ++pos; }
};

}  // namespace

FileText ScanFileText(std::string bytes) {
    FileText text;
    text.bytes = std::move(bytes);
    const std::string& b = text.bytes;
    text.dataEnd = std::min(b.find(kEndOfFileMark), b.size());

    TextBytes in{b, text.dataEnd};
    while (true) {
        // Taken before the blanks are skipped, so an item's span includes the blanks ahead of it
        // and the spans join without gaps.
        const std::size_t begin = in.pos;
        SkipItemBlanks(in);
        if (in.Peek() < 0) {
            text.trailingBegin = begin;
            break;
        }
        std::string item = TakeNumberItem(in);
        text.items.push_back(ItemSpan{begin, in.pos, std::move(item)});
    }

    text.lineStarts.push_back(0);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Steps onto the LF of a CR LF pair, so the pair starts one new line and not two.
        if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
        if (b[i] == '\r' || b[i] == '\n') text.lineStarts.push_back(i + 1);
    }
    return text;
}

int LineAt(const FileText& text, std::size_t offset) {
    const auto after = std::upper_bound(text.lineStarts.begin(), text.lineStarts.end(), offset);
    return static_cast<int>(after - text.lineStarts.begin());
}

std::string WithCrLf(const FileText& text) {
    const std::string& b = text.bytes;
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i >= text.dataEnd) {
            out += b.substr(i);
            break;
        }
        if (b[i] == '\r' && i + 1 < text.dataEnd && b[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (b[i] == '\r' || b[i] == '\n') {
            out += "\r\n";
        } else {
            out += b[i];
        }
    }
    return out;
}

NumberLines AsNumberLines(const std::string& bytes) {
    const FileText text = ScanFileText(bytes);
    NumberLines lines;
    for (const ItemSpan& item : text.items) {
        try {
            const std::int16_t value = NumberItemValue(item.text);
            const std::string line = NumberText(value) + " \r\n";
            // The whole span is compared, so extra blanks or a lone LF make the line another one
            // even where the value converts.
            if (text.bytes.compare(item.begin, item.end - item.begin, line) != 0) {
                lines.otherLine = LineAt(text, item.begin);
                return lines;
            }
            lines.values.push_back(value);
        } catch (const ServiceError&) {
            lines.otherLine = LineAt(text, item.begin);
            return lines;
        }
    }
    // Blanks after the last item or an end mark also make the file something else than number
    // lines.
    if (text.trailingBegin < bytes.size()) lines.otherLine = LineAt(text, text.trailingBegin);
    return lines;
}

std::size_t FirstNonTextByte(const FileText& text) {
    for (std::size_t i = 0; i < text.dataEnd; ++i) {
        const auto c = static_cast<unsigned char>(text.bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c >= 0x7F) return i;
    }
    return std::string::npos;
}

std::string Quoted(std::string_view bytes, std::size_t maxBytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                }
        }
    }
    // The limit counts bytes taken, not characters written: an escaped byte can put four
    // characters into the text.
    if (bytes.size() > maxBytes) out += "...";
    out += '"';
    return out;
}

}  // namespace tilepad
