// Arbitrary bytes as a level file, read through ReadNumber until it fails.
// Besides the sanitizers' findings it aborts when a read gives an error no
// file can cause, when more items come than there are bytes (reading past
// the data or not moving on), when the end does not stick, or when the bytes
// after the first 1Ah change what is read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "files/files.h"

namespace {

std::string scratch;

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

void Put(const char* path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) std::abort();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

struct Outcome {
    std::vector<int> values;
    int error = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome ReadAll(const std::uint8_t* data, std::size_t size) {
    Put("F.DAT", data, size);
    Outcome out;
    tilepad::OpenForInput("F.DAT", 1);
    while (true) {
        try {
            out.values.push_back(tilepad::ReadNumber(1));
        } catch (const tilepad::ServiceError& e) {
            out.error = e.Number();
            break;
        }
        if (out.values.size() > size) std::abort();
    }
    if (out.error != 6 && out.error != 13 && out.error != 62) std::abort();
    if (out.error == 62) {
        try {
            tilepad::ReadNumber(1);
            std::abort();
        } catch (const tilepad::ServiceError& e) {
            if (e.Number() != 62) std::abort();
        }
    }
    tilepad::CloseFile(1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tilepad-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) std::abort();
    scratch = pattern;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Outcome whole = ReadAll(data, size);
    std::size_t mark = 0;
    while (mark < size && data[mark] != 0x1A) ++mark;
    if (mark < size && !(ReadAll(data, mark) == whole)) std::abort();
    return 0;
}
