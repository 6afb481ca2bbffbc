// The bytes of a level file as ReadNumber divides them: where each number
// item's text begins and ends, what lies past the last one, and line numbers
// for reports.
#pragma once

#include <cstddef>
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

// The bytes as a quoted C-style string, cut after maxBytes with "...".
std::string Quoted(std::string_view bytes, std::size_t maxBytes = 24);

}  // namespace tilepad
