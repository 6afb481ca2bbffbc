// The bytes of a level file as ReadNumber divides them: where each number
// item's text begins and ends, what lies past the last one, and line numbers
// for reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tilepad {

struct ItemSpan {
    std::size_t begin = 0;  // where the ReadNumber call starts
    std::size_t end = 0;    // where the next one starts
    std::string text;       // the item's text as ReadNumber converts it
};

struct FileText {
    std::string bytes;
    std::vector<ItemSpan> items;   // in reading order
    std::size_t trailingBegin = 0; // blanks after the last item
    std::size_t dataEnd = 0;       // the file's end or its first 1Ah byte
    std::vector<std::size_t> lineStarts;
};

// Divides bytes as successive ReadNumber calls take them, up to the end of
// the data, with ReadNumber's own item reader.
FileText ScanFileText(std::string bytes);

// The 1-based line of a byte offset; CR LF, a lone CR and a lone LF each end
// a line.
int LineAt(const FileText& text, std::size_t offset);

// The bytes with every line end before the end of the data made CR LF.
std::string WithCrLf(const FileText& text);

// The values of bytes that are number lines as the editor writes them, and
// nothing else; otherwise the line of the first that is not (0: all are).
struct NumberLines {
    std::vector<std::int16_t> values;
    int otherLine = 0;
};
NumberLines AsNumberLines(const std::string& bytes);

// The offset of the first byte before the end of the data that no text file
// of numbers holds (a control byte other than tab, CR and LF, or one from
// 7Fh up), or npos.
std::size_t FirstNonTextByte(const FileText& text);

// The bytes as a quoted C-style string, cut after maxBytes with "...".
std::string Quoted(std::string_view bytes, std::size_t maxBytes = 24);

}  // namespace tilepad
