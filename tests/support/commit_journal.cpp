/*
 * Builds the bytes of a commit journal by hand: a header, a record naming each temporary, then per
 * file its size, hash and the target's lstat identity, and a trailer.
 */
#include "support/commit_journal.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace tilepad::testing {

std::string TempOf(const std::string& target) { return "." + target + ".0123456789ab.tilepad-new"; }

std::string CommitJournal(const std::vector<JournalFile>& files, bool complete, const std::string& dir) {
    using namespace std::string_literals;
    // The s suffix makes a std::string, so + '\0' appends a NUL byte; on a plain literal it would
    // add 0 to a pointer.
    std::string text = "tilepad-commit 3"s + '\0';
    for (const auto& [target, bytes] : files) text += "new"s + '\0' + TempOf(target) + '\0' + target + '\0';
    if (!complete) return text;
    for (const auto& [target, bytes] : files) {
        std::uint64_t hash = 0xcbf29ce484222325u;
        // The cast keeps bytes above 0x7F from being sign-extended into the upper bits of the
        // hash.
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(hash));
        std::string old = "none";
        struct stat st {};
        // lstat describes a symbolic link itself, not what it points to; a target that is absent
        // keeps "none".
        if (::lstat((dir + "/" + target).c_str(), &st) == 0) {
            old = std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                  std::to_string(static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
        }
        text += "file"s + '\0' + TempOf(target) + '\0' + target + '\0' + std::to_string(bytes.size()) + '\0' + sum +
                '\0' + old + '\0';
    }
    return text + "end"s + '\0';
}

}  // namespace tilepad::testing
