/*
 * Turns one fuzz input into level files in a scratch directory that the inputs of a process share,
 * so an InScratchDirectory must be alive before WriteSet writes by relative name.
 */
#include "tests/fuzz/fuzz_set.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace tilepad::fuzz {

namespace {

void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) Fail("cannot write a scratch file");
    // The probe file comes with a null pointer and size 0, which must not reach fwrite.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail("cannot write a scratch file");
    std::fclose(file);
}

}  // namespace

void Fail(const char* why) {
    std::fprintf(stderr, "fuzz: %s\n", why);
    __builtin_trap();
}

InScratchDirectory::InScratchDirectory() {
    static const std::string scratch = [] {
        char pattern[] = "/tmp/tilepad-load-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("no scratch directory");
        return std::string(pattern);
    }();
    home_ = open(".", O_RDONLY | O_DIRECTORY);
    if (home_ < 0 || chdir(scratch.c_str()) != 0) Fail("cannot enter the scratch directory");
    WriteFile(kProbeName, nullptr, 0);
}

InScratchDirectory::~InScratchDirectory() {
    if (fchdir(home_) != 0) Fail("cannot leave the scratch directory");
    close(home_);
}

SetFiles WriteSet(const std::uint8_t* data, std::size_t size) {
    SetFiles files;
    std::size_t start = 0;
    int part = 0;
    // With <=, a trailing 0xFF yields one more, empty file: bytes 41 FF give a one-byte ground
    // file, an empty items file and no enemies file.
    for (; part < 3 && start <= size; ++part) {
        std::size_t end = start;
        while (end < size && data[end] != 0xFF) ++end;
        WriteFile(kFileNames[part], data + start, end - start);
        files.parts[part] = std::string(reinterpret_cast<const char*>(data + start), end - start);
        start = end + 1;
    }
    // An earlier input may have left these names behind; remove's failure on an absent one is
    // ignored.
    for (; part < 3; ++part) std::remove(kFileNames[part]);
    return files;
}

}  // namespace tilepad::fuzz
