#include "tools/check_text.h"

#include <algorithm>
#include <cstdio>

namespace tilepad {

namespace {

constexpr char kEndOfFileMark = 0x1A;

bool IsBlank(char c) { return c == ' '; }

}  // namespace

FileText ScanFileText(std::string bytes) {
    FileText text;
    text.bytes = std::move(bytes);
    const std::string& b = text.bytes;
    text.dataEnd = std::min(b.find(kEndOfFileMark), b.size());
    const std::size_t end = text.dataEnd;

    std::size_t pos = 0;
    while (true) {
        const std::size_t begin = pos;
        while (pos < end && IsBlank(b[pos])) ++pos;
        if (pos == end) {
            text.trailingBegin = begin;
            break;
        }
        // The item runs to a blank, a comma or a CR; a CR right after a LF
        // is dropped instead of ending it.
        bool afterLineFeed = false;
        char ending = 0;
        while (pos < end) {
            const char c = b[pos++];
            if (c == '\r' && afterLineFeed) {
                afterLineFeed = false;
                continue;
            }
            if (c == ' ' || c == ',' || c == '\r') {
                ending = c;
                break;
            }
            afterLineFeed = c == '\n';
        }
        if (ending == '\r') {
            if (pos < end && b[pos] == '\n') ++pos;
        } else if (ending == ' ') {
            while (pos < end && IsBlank(b[pos])) ++pos;
            if (pos < end && b[pos] == ',') {
                ++pos;
            } else if (pos < end && b[pos] == '\r') {
                ++pos;
                if (pos < end && b[pos] == '\n') ++pos;
            }
        }
        text.items.push_back(ItemSpan{begin, pos});
    }

    text.lineStarts.push_back(0);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
        if (b[i] == '\r' || b[i] == '\n') text.lineStarts.push_back(i + 1);
    }
    return text;
}

int LineAt(const FileText& text, std::size_t offset) {
    const auto after = std::upper_bound(text.lineStarts.begin(), text.lineStarts.end(), offset);
    return static_cast<int>(after - text.lineStarts.begin());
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
    if (bytes.size() > maxBytes) out += "...";
    out += '"';
    return out;
}

}  // namespace tilepad
