/*
 * Turns a typed name into a checked 8.3 name in code page 437, then finds the UTF-8 host entry it
 * stands for. ApplyNameRules works on the text alone. LocateFile takes its result, has
 * LocateOnHost walk the directories through FindEntry, looks up the file part the same way and
 * hands the entry to FollowLinks. NameOfImportedFile goes from a host name to an 8.3 one and
 * reports a refusal in its result instead of raising. No state is kept between calls and nothing
 * on the host is changed, so an answer holds only as long as the directories stay as they were.
 */
#include "files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/cp437.h"
#include "base/errors.h"
#include "files/file_errors.h"

namespace tilepad {

namespace {

// Only a to z change, whatever the locale. Bytes from 0x80 up pass through, which keeps UTF-8
// sequences intact when FindEntry compares host names.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsForbidden(unsigned char c) {
    // The range test must come first: strchr also matches the terminating NUL, though a zero byte
    // is already caught by it. Dots, separators and wildcards are left to the callers.
    return c < 0x20 || std::strchr("\"+,:;<=>[]|", static_cast<char>(c)) != nullptr;
}

// The devices a name can designate; none of them is supported.
bool HasDevicePrefix(std::string_view name) {
    // The size test guards name[4]. Only four characters and a colon count, so "com1:x" is a
    // device while "COM1" alone is an ordinary name.
    if (name.size() < 5 || name[4] != ':') return false;
    const std::string head = UpperText(name.substr(0, 4));
    for (const char* device : {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"}) {
        if (head == device) return true;
    }
    return false;
}

// One part in 8.3 form: the first dot starts the extension, which keeps 3
// bytes; a ninth byte without a dot gets one put before it.
std::string ShapePart(std::string_view part, const std::source_location& site) {
    std::string out;
    bool inExtension = false;
    std::size_t extensionBytes = 0;
    std::size_t baseBytes = 0;
    for (char c : part) {
        if (c == '.') {
            // A dot put in after the eighth byte counts too: "longfilename" becomes
            // "LONGFILE.NAM", but "longfilename.txt" raises at its typed dot.
            if (inExtension) RaiseError(err::BadFileName, site);
            inExtension = true;
            out += '.';
            continue;
        }
        if (!inExtension && baseBytes == 8) {
            inExtension = true;
            out += '.';
        }
        if (inExtension) {
            if (extensionBytes == 3) continue;
            ++extensionBytes;
        } else {
            ++baseBytes;
        }
        out += Upper(c);
    }
    // "NAME." is the name NAME with an empty extension.
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

}  // namespace

// See docs/deliberate.md, C2.
FileName ApplyNameRules(std::string_view name, const std::source_location& site) {
    if (name.empty()) RaiseError(err::BadFileNameOrNumber, site);
    if (HasDevicePrefix(name)) RaiseError(err::DeviceUnavailable, site);

    FileName result;
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        // Any character before the colon is taken as a drive here; LocateOnHost turns away all but
        // C.
        result.drive = Upper(rest[0]);
        rest.remove_prefix(2);
    }
    if (!rest.empty() && IsSeparator(rest[0])) {
        result.fromRoot = true;
        rest.remove_prefix(1);
    } else if (result.drive != 'C') {
        // See docs/deliberate.md, F2.
        // Only C: exists, so asking another drive for its current directory
        // fails here; a name from the root is judged first and fails at the
        // open.
        RaiseError(err::DeviceUnavailable, site);
    }

    bool wildcard = false;
    for (unsigned char c : rest) {
        if (IsForbidden(c)) RaiseError(err::BadFileName, site);
        if (c == '*' || c == '?') wildcard = true;
    }

    // Empty parts (a doubled separator, a separator at the end, no name at
    // all) leave no file name to use.
    std::size_t start = 0;
    // One part per pass. A separator at the end leads to one more pass with start at rest.size(),
    // whose empty part raises; an empty rest does so on the first pass.
    while (true) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty()) RaiseError(err::BadFileName, site);
        if (part == ".") {
            // The current directory: nothing to add.
        } else if (part == "..") {
            // A ".." first takes back a typed part, then climbs: "A\..\..\B" drops A, counts one
            // climb and keeps B.
            if (!result.parts.empty()) {
                result.parts.pop_back();
            } else if (result.fromRoot) {
                RaiseError(err::BadFileName, site);
            } else {
                ++result.climbs;
            }
        } else if (part[0] == '.') {
            RaiseError(err::BadFileName, site);
        } else {
            result.parts.push_back(ShapePart(part, site));
        }
        if (end == rest.size()) break;
        start = end + 1;
    }
    if (wildcard) RaiseError(err::BadFileName, site);

    // Climbs leave no trace in the full name: "..\A" and "A" both give "C:\A", and only climbs
    // tells them apart.
    result.fullName = std::string(1, result.drive) + ":\\";
    for (std::size_t i = 0; i < result.parts.size(); ++i) {
        if (i > 0) result.fullName += '\\';
        result.fullName += result.parts[i];
    }
    if (result.fullName.size() > kMaxFullNameBytes) RaiseError(err::BadFileName, site);
    return result;
}

std::string JoinHostPath(const std::string& dir, const std::string& entry) {
    if (entry.empty()) return dir;
    // Dropping "." keeps names in the working directory bare, without a "./" in front.
    if (dir == ".") return entry;
    if (!dir.empty() && dir.back() == '/') return dir + entry;
    return dir + "/" + entry;
}

// See docs/deliberate.md, N1.
std::string HostNameOf(std::string_view part) {
    std::string host;
    host.reserve(part.size());
    for (const char c : part) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            host += c;
            continue;
        }
        // The table gives the code point, and its size the number of bytes: 0x90 is U+00C9 and
        // becomes C3 89, while 0xB0 is U+2591 and becomes E2 96 91.
        const std::uint16_t u = kCp437Unicode[code];
        if (u < 0x800) {
            host += static_cast<char>(0xC0 | (u >> 6));
        } else {
            host += static_cast<char>(0xE0 | (u >> 12));
            host += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        host += static_cast<char>(0x80 | (u & 0x3F));
    }
    return host;
}

std::optional<std::string> CodePageNameOf(std::string_view hostName) {
    std::string bytes;
    for (std::size_t i = 0; i < hostName.size();) {
        const auto lead = static_cast<unsigned char>(hostName[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Code page 437's characters all lie below U+10000: two or three bytes.
        const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        // Length 0 covers a stray continuation byte and a four-byte lead; the second test keeps
        // the loop below from reading past a sequence cut off at the end.
        if (length == 0 || i + length > hostName.size()) return std::nullopt;
        std::uint32_t u = lead & (length == 2 ? 0x1F : 0x0F);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(hostName[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            u = u << 6 | (next & 0x3F);
        }
        // For example, C1 81 decodes to 0x41, which must be written as one byte.
        if (u < (length == 2 ? 0x80u : 0x800u)) return std::nullopt;  // an overlong form
        int code = 0x80;
        while (code < 0x100 && kCp437Unicode[code] != u) ++code;
        if (code == 0x100) return std::nullopt;
        bytes += static_cast<char>(code);
        i += length;
    }
    return bytes;
}

// See docs/deliberate.md, N2.
ImportedName NameOfImportedFile(std::string_view hostName) {
    // Starts out unusable, so every early return below is a refusal.
    ImportedName name;
    const std::optional<std::string> bytes = CodePageNameOf(hostName);
    if (!bytes || bytes->empty() || (*bytes)[0] == '.') return name;
    std::string base;
    std::string extension;
    bool inExtension = false;
    for (const char c : *bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (IsForbidden(code) || IsSeparator(c) || c == '*' || c == '?') return name;
        if (c == '.') {
            if (inExtension) return name;
            inExtension = true;
            continue;
        }
        (inExtension ? extension : base) += Upper(c);
    }
    // Only a long base can be cut; a long extension is refused. "NAME." is refused as well,
    // although ShapePart accepts it as NAME.
    if (base.empty() || extension.size() > 3 || (inExtension && extension.empty())) return name;
    if (base.size() > 8) {
        // Cut while still in code page bytes, one per character; cutting the UTF-8 form could
        // split a character. "cafeterias.dat" becomes "CAFETERI.DAT", with no spill into the
        // extension as in ShapePart.
        base.resize(8);
        name.cut = true;
    }
    name.usable = true;
    name.codePage = extension.empty() ? base : base + "." + extension;
    name.hostName = HostNameOf(name.codePage);
    return name;
}

std::string FindEntry(const std::string& dir, const std::string& part) {
    if (part.empty()) return part;
    const std::string host = HostNameOf(part);
    struct stat st {};
    // stat follows links, so a link to a missing file is not found here, but the listing below
    // still finds it by its name.
    if (::stat(JoinHostPath(dir, host).c_str(), &st) == 0) return host;
    // A set stored under its code page bytes before host names were UTF-8.
    if (host != part && ::stat(JoinHostPath(dir, part).c_str(), &st) == 0) return part;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    // A directory that cannot be listed gives the same answer as one without a match, so a
    // returned name is no proof that the entry exists.
    if (!listing) return host;
    std::string best;
    std::string bestRaw;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string entryName = entry->d_name;
        const std::string upper = UpperText(entryName);
        // readdir promises no order, so the smallest name is kept to make the choice repeatable:
        // "Level.dat" wins over "level.dat", as capitals sort first.
        if (upper == host && (best.empty() || entryName < best)) best = entryName;
        if (host != part && upper == part && (bestRaw.empty() || entryName < bestRaw)) bestRaw = entryName;
    }
    if (!best.empty()) return best;
    return bestRaw.empty() ? host : bestRaw;
}

namespace {

constexpr int kSymlinkHops = 8;

}  // namespace

HostEntry FollowLinks(const std::string& dir, const std::string& entry, const std::source_location& site) {
    HostEntry at{dir, entry};
    // Looks at up to nine entries and so follows eight links. A ninth link raises, whether the
    // chain is a loop or merely long.
    for (int hop = 0; hop <= kSymlinkHops; ++hop) {
        const std::string path = JoinHostPath(at.dir, at.entry);
        struct stat st {};
        // A missing entry ends the walk too, so a link to a file not yet made yields the place
        // where that file would be.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // readlink adds no NUL and cuts silently, so a completely filled buffer may hold only part
        // of the target; the link itself is then returned.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own directory: a link in "../A" to "B/x" leads
        // to entry "x" in "../A/B".
        if (target.front() != '/') target = JoinHostPath(at.dir, target);
        const std::size_t slash = target.rfind('/');
        HostEntry next = slash == std::string::npos
                             ? HostEntry{".", target}
                             : HostEntry{slash == 0 ? "/" : target.substr(0, slash), target.substr(slash + 1)};
        // A link to a directory path ("x/", "x/.."): the open reports it.
        if (next.entry.empty() || next.entry == "." || next.entry == "..") return at;
        at = std::move(next);
    }
    RaiseError(err::PathNotFound, site);
}

namespace {

// How many directories the host's working directory is below the root.
int WorkingDirectoryDepth(const std::source_location& site) {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) RaiseError(HostErrorNumber(errno, HostStep::Directory), site);
        buffer.resize(buffer.size() * 2);
    }
    // Cut at the NUL, or the comparison with "/" below could not match. "/home/x" has two slashes
    // and depth 2; the root has one slash but depth 0.
    buffer.resize(std::strlen(buffer.c_str()));
    return static_cast<int>(std::count(buffer.begin(), buffer.end(), '/')) - (buffer == "/" ? 1 : 0);
}

}  // namespace

HostName LocateOnHost(const FileName& name, const std::source_location& site) {
    if (name.drive != 'C') RaiseError(err::DeviceUnavailable, site);
    std::string dir = name.fromRoot ? "/" : ".";
    if (name.climbs > 0) {
        // The host treats ".." at its root as the root itself, so climbing too far would silently
        // land there instead of failing.
        if (name.climbs > WorkingDirectoryDepth(site)) RaiseError(err::BadFileName, site);
        dir = "..";
        for (int i = 1; i < name.climbs; ++i) dir += "/..";
    }
    // The last part is left for the caller to look up; the empty case keeps the unsigned
    // subtraction from wrapping.
    const std::size_t dirParts = name.parts.empty() ? 0 : name.parts.size() - 1;
    for (std::size_t i = 0; i < dirParts; ++i) {
        dir = JoinHostPath(dir, FindEntry(dir, name.parts[i]));
        struct stat st {};
        // FindEntry returns a name even when nothing matches, so a missing directory first shows
        // here. errno must be read before another call can change it.
        if (::stat(dir.c_str(), &st) != 0) RaiseError(HostErrorNumber(errno, HostStep::Directory), site);
        if (!S_ISDIR(st.st_mode)) RaiseError(err::PathNotFound, site);
    }
    return HostName{dir, name.parts.empty() ? std::string() : name.parts.back()};
}

HostFile LocateFile(const FileName& name, const std::source_location& site) {
    const HostName host = LocateOnHost(name, site);
    HostFile file;
    file.named = HostEntry{host.dir, FindEntry(host.dir, host.part)};
    file.real = FollowLinks(file.named.dir, file.named.entry, site);
    return file;
}

}  // namespace tilepad
