#include "files/commit_journal.h"

#include <charconv>

namespace tilepad {

namespace {

// See docs/deliberate.md, C5, S3.
constexpr std::string_view kTempSuffix = ".tilepad-new";
constexpr std::string_view kJournalSuffix = ".tilepad-commit";
// The journal: the header, then records:
//   new  TEMP TARGET                  a temporary about to be created
//   file TEMP TARGET LENGTH SUM OLD   at the commit: what TEMP holds, and
//                                     what TARGET was before it
//   end                               the commit may have reached its renames
// OLD is "none" or DEVICE:FILE:SIZE:CHANGED, the target's identity. The
// commit's records are written before the temporaries reach the disk, so the
// lengths and sums tell whether they did.
constexpr std::string_view kJournalHeader = "tilepad-commit 3";
constexpr std::string_view kNewTag = "new";
constexpr std::string_view kFileTag = "file";
constexpr std::string_view kJournalTrailer = "end";
constexpr std::string_view kNoFile = "none";
constexpr std::size_t kSumDigits = 16;
constexpr std::string_view kRandomAlphabet = "0123456789abcdefghijklmnopqrstuv";
// A user id has at most 10 decimal digits (32 bits).
constexpr std::size_t kMaxUserDigits = 10;
static_assert(1 + kMaxUserDigits < kRandomChars, "a user's journal name never has a random part's length");

constexpr std::uint64_t kFnvPrime = 0x100000001b3u;

std::string Fields(std::initializer_list<std::string_view> fields) {
    std::string text;
    for (const std::string_view field : fields) {
        text += field;
        text += '\0';
    }
    return text;
}

std::string SumText(std::uint64_t sum) {
    std::string text(kSumDigits, '0');
    for (std::size_t i = kSumDigits; i-- > 0; sum >>= 4) text[i] = "0123456789abcdef"[sum & 0xf];
    return text;
}

std::string IdentityText(const Identity& id) {
    if (!id.exists) return std::string(kNoFile);
    return std::to_string(id.device) + ':' + std::to_string(id.file) + ':' + std::to_string(id.size) + ':' +
           std::to_string(id.changed);
}

template <class Number>
bool ParseNumber(std::string_view text, int base, Number& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && stop == end;
}

bool ParseIdentity(std::string_view text, Identity& id) {
    if (text == kNoFile) {
        id = Identity{};
        return true;
    }
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = i < 3 ? text.find(':') : text.size();
        if (colon == std::string_view::npos) return false;
        parts[i] = text.substr(0, colon);
        text.remove_prefix(i < 3 ? colon + 1 : colon);
    }
    id.exists = true;
    return ParseNumber(parts[0], 10, id.device) && ParseNumber(parts[1], 10, id.file) &&
           ParseNumber(parts[2], 10, id.size) && ParseNumber(parts[3], 10, id.changed);
}

bool IsRandomPart(std::string_view text) {
    return text.size() == kRandomChars && text.find_first_not_of(kRandomAlphabet) == std::string_view::npos;
}

// A plain entry of the set's own folder and of the set itself, with a
// temporary of it beside it.
bool OwnPair(std::string_view temp, std::string_view target, std::string_view base) {
    if (target.empty() || target.find('/') != std::string_view::npos || target == "." || target == "..") return false;
    if (BaseOf(target) != base) return false;
    const std::string prefix = "." + std::string(target) + ".";
    return temp.size() == prefix.size() + kRandomChars + kTempSuffix.size() && temp.starts_with(prefix) &&
           temp.ends_with(kTempSuffix) && IsRandomPart(temp.substr(prefix.size(), kRandomChars));
}

std::vector<std::string_view> SplitFields(std::string_view text, std::string_view& partial) {
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('\0');
        if (end == std::string_view::npos) {
            partial = text;
            break;
        }
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return fields;
}

bool ParseFile(const std::vector<std::string_view>& f, std::size_t i, std::string_view base, JournalFile& file) {
    file.temp = f[i];
    file.target = f[i + 1];
    // See docs/deliberate.md, S5: a level file is never this large.
    return OwnPair(f[i], f[i + 1], base) && f[i + 3].size() == kSumDigits &&
           ParseNumber(f[i + 2], 10, file.contents.size) && file.contents.size <= kMaxStagedBytes &&
           ParseNumber(f[i + 3], 16, file.contents.sum) && ParseIdentity(f[i + 4], file.old);
}

}  // namespace

void Contents::Add(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum = (sum ^ static_cast<unsigned char>(bytes[i])) * kFnvPrime;
    size += count;
}

JournalKind ParseJournal(std::string_view text, std::string_view base, Journal& journal) {
    std::string_view partial;
    const std::vector<std::string_view> fields = SplitFields(text, partial);
    if (fields.empty()) return kJournalHeader.starts_with(partial) ? JournalKind::Incomplete : JournalKind::Foreign;
    // See docs/deliberate.md, C5: an older version's journal is no form of ours.
    if (fields.front() != kJournalHeader) return JournalKind::Foreign;
    std::size_t i = 1;
    while (i < fields.size()) {
        const std::string_view tag = fields[i];
        const std::size_t have = fields.size() - i - 1;
        if (tag == kJournalTrailer) {
            return i + 1 == fields.size() && partial.empty() ? JournalKind::Complete : JournalKind::Foreign;
        }
        const std::size_t need = tag == kNewTag ? 2 : tag == kFileTag ? 5 : 0;
        if (need == 0) return JournalKind::Foreign;
        if (have < need) {
            // Cut short inside a record: what it holds of the names must
            // still be this set's.
            if (have >= 2 && !OwnPair(fields[i + 1], fields[i + 2], base)) return JournalKind::Foreign;
            return JournalKind::Incomplete;
        }
        if (tag == kNewTag) {
            if (!OwnPair(fields[i + 1], fields[i + 2], base)) return JournalKind::Foreign;
            journal.created.emplace_back(fields[i + 1]);
        } else {
            JournalFile file;
            if (!ParseFile(fields, i + 1, base, file)) return JournalKind::Foreign;
            journal.files.push_back(std::move(file));
        }
        i += need + 1;
    }
    return JournalKind::Incomplete;
}

std::string JournalHeader() { return Fields({kJournalHeader}); }

std::string NewRecord(std::string_view temp, std::string_view target) { return Fields({kNewTag, temp, target}); }

std::string FileRecord(const JournalFile& file) {
    return Fields({kFileTag, file.temp, file.target, std::to_string(file.contents.size), SumText(file.contents.sum),
                   IdentityText(file.old)});
}

std::string EndRecord() { return Fields({kJournalTrailer}); }

std::string BaseOf(std::string_view entry) { return std::string(entry.substr(0, entry.find('.'))); }

std::string RandomText(std::uint64_t bits) {
    std::string part(kRandomChars, '0');
    for (char& c : part) {
        c = kRandomAlphabet[bits & 31];
        bits >>= 5;
    }
    return part;
}

std::string JournalName(std::string_view base) { return "." + std::string(base) + std::string(kJournalSuffix); }

std::string UserJournalName(std::string_view base, uid_t user) {
    return JournalName(base) + "-u" + std::to_string(user);
}

std::string RandomJournalName(std::string_view base, std::string_view random) {
    return JournalName(base) + "-" + std::string(random);
}

// See docs/deliberate.md, S3.
JournalNameForm JournalNameFormOf(std::string_view name, std::string_view base) {
    // ".BASE.tilepad-commit-REST", looked at in place: a folder's every entry passes here.
    if (name.size() < base.size() + kJournalSuffix.size() + 2 || name[0] != '.' || name.substr(1, base.size()) != base ||
        name.substr(1 + base.size(), kJournalSuffix.size()) != kJournalSuffix ||
        name[1 + base.size() + kJournalSuffix.size()] != '-') {
        return JournalNameForm::Other;
    }
    const std::string_view rest = name.substr(base.size() + kJournalSuffix.size() + 2);
    if (IsRandomPart(rest)) return JournalNameForm::Random;
    if (rest.size() > 1 && rest.size() <= 1 + kMaxUserDigits && rest[0] == 'u' &&
        rest.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        return JournalNameForm::User;
    }
    return JournalNameForm::Other;
}

std::string TempName(std::string_view target, std::string_view random) {
    return "." + std::string(target) + "." + std::string(random) + std::string(kTempSuffix);
}

}  // namespace tilepad
