/*
 * Reads and writes test files byte for byte and builds level file text from numbers.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace tilepad::testing {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& path) {
    // Binary mode keeps CR LF pairs as they are.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::set<std::string> DirectoryEntries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// to_string brings the minus sign itself, so only values from 0 up get the leading blank.
std::string NumberLine(int value) { return (value < 0 ? "" : " ") + std::to_string(value) + " \r\n"; }

std::string NumberLines(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += NumberLine(v);
    return text;
}

std::string GroundFile(const std::map<int, std::string>& lines) {
    std::string file;
    // Lines keyed outside 1 to 38 are not used; the others go in unchanged, so a test can plant
    // malformed text in one column.
    for (int c = 1; c <= 38; ++c) {
        auto it = lines.find(c);
        file += it == lines.end() ? NumberLine(4080) : it->second;
    }
    return file;
}

}  // namespace tilepad::testing
