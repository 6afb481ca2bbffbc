// How the bytes of a file of numbers divide into number items: one reader for
// the channels' ReadNumber and for the tools that report where items lie.
#pragma once

#include <string>

namespace tilepad {

// Bytes is a byte source: Peek() gives the next byte (0 to 255), or a
// negative value at the end of the data, without taking it; Skip() takes it.
template <typename Bytes>
void SkipItemBlanks(Bytes& in) {
    while (in.Peek() == ' ') in.Skip();
}

// Takes one number item, the blanks before it already skipped and data left,
// and returns its text. The item runs to a blank, a comma, a CR or the end of
// the data; a CR right after a LF is dropped instead of ending it, and NUL
// bytes are dropped. A CR ending takes the LF after it with it; a blank
// ending takes the blanks after it, then one comma or one CR (and its LF).
template <typename Bytes>
std::string TakeNumberItem(Bytes& in) {
    std::string item;
    bool afterLineFeed = false;
    int ending = -1;
    while (true) {
        const int c = in.Peek();
        if (c < 0) break;
        in.Skip();
        if (c == '\r' && afterLineFeed) {
            afterLineFeed = false;
            continue;
        }
        if (c == ' ' || c == ',' || c == '\r') {
            ending = c;
            break;
        }
        afterLineFeed = c == '\n';
        if (c == 0) continue;
        item += static_cast<char>(c);
    }

    if (ending == '\r') {
        if (in.Peek() == '\n') in.Skip();
    } else if (ending == ' ') {
        SkipItemBlanks(in);
        const int next = in.Peek();
        if (next == ',') {
            in.Skip();
        } else if (next == '\r') {
            in.Skip();
            if (in.Peek() == '\n') in.Skip();
        }
    }
    return item;
}

}  // namespace tilepad
