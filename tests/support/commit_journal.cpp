/*
 * Puts together the bytes of a commit journal in memory, with each temporary named by TempOf.
 */
#include "support/commit_journal.h"

#include <cstdint>
#include <cstdio>

namespace tilepad::testing {

std::string TempOf(const std::string& target) { return "." + target + ".tilepad-new"; }

std::string CommitJournal(const std::vector<JournalFile>& files, bool complete) {
    using namespace std::string_literals;
    // Added as a char, the NUL stays part of the string.
    std::string text = "tilepad-commit 2"s + '\0';
    for (const auto& [target, bytes] : files) {
        std::uint64_t hash = 0xcbf29ce484222325u;
        // Without the cast, a byte from 0x80 up could be sign-extended and spoil the hash.
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        // 16 digits and the closing NUL.
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(hash));
        text += TempOf(target) + '\0' + target + '\0' + std::to_string(bytes.size()) + '\0' + sum + '\0';
    }
    if (complete) text += "end"s + '\0';
    return text;
}

}  // namespace tilepad::testing
