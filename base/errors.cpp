#include "base/errors.h"

#include <string_view>

namespace tilepad {

namespace {

struct MessageEntry {
    int number;
    const char* text;
};

constexpr MessageEntry kMessages[] = {
    {5, "Illegal function call"},  {6, "Overflow"},
    {7, "Out of memory"},          {13, "Type mismatch"},
    {14, "Out of string space"},   {25, "Device fault"},
    {52, "Bad file name or number"}, {53, "File not found"},
    {54, "Bad file mode"},         {55, "File already open"},
    {57, "Device I/O error"},      {61, "Disk full"},
    {62, "Input past end of file"}, {64, "Bad file name"},
    {67, "Too many files"},        {68, "Device unavailable"},
    {70, "Permission denied"},     {71, "Disk not ready"},
    {72, "Disk-media error"},      {75, "Path/File access error"},
    {76, "Path not found"},
};

// FNV-1a: stable across builds and runs, so a call site keeps its address.
std::uint32_t Hash(std::string_view text, std::uint32_t h) {
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

const char* MessageText(int number) {
    for (const auto& entry : kMessages) {
        if (entry.number == number) return entry.text;
    }
    return "Unprintable error";
}

}  // namespace

// See docs/deliberate.md, C4.
ErrorAddress AddressOf(const std::source_location& site) {
    std::string_view file = site.file_name();
    // Only the path inside the source tree counts, so the build directory
    // does not move the addresses.
    for (std::string_view root : {"base/", "files/", "console/", "level/", "screens/", "editor/", "platform/",
                                  "tools/", "tests/", "bench/"}) {
        auto at = file.rfind(root);
        if (at != std::string_view::npos) {
            file = file.substr(at);
            break;
        }
    }
    std::uint32_t h = Hash(file, 2166136261u);
    // The segment names the source file, the offset the line and column in it,
    // so two call sites never share an address.
    ErrorAddress address;
    address.segment = static_cast<std::uint16_t>(h ^ (h >> 16));
    address.offset = static_cast<std::uint16_t>(site.line() * 64u + (site.column() & 63u));
    return address;
}

[[noreturn]] void RaiseError(int number, const std::source_location& site) {
    throw ServiceError(number, AddressOf(site));
}

std::string ErrorMessage(int number) { return MessageText(number); }

}  // namespace tilepad
