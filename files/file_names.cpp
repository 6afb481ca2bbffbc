#include "files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "files/file_errors.h"

namespace tilepad {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsForbidden(unsigned char c) {
    return c < 0x20 || std::strchr("\"+,:;<=>[]|", static_cast<char>(c)) != nullptr;
}

// The devices a name can designate; none of them is supported.
bool HasDevicePrefix(std::string_view name) {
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
    while (true) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty()) RaiseError(err::BadFileName, site);
        if (part == ".") {
            // The current directory: nothing to add.
        } else if (part == "..") {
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
    if (dir == ".") return entry;
    if (!dir.empty() && dir.back() == '/') return dir + entry;
    return dir + "/" + entry;
}

std::string FindEntry(const std::string& dir, const std::string& part) {
    struct stat st {};
    if (part.empty() || ::stat(JoinHostPath(dir, part).c_str(), &st) == 0) return part;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return part;
    std::string best;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string entryName = entry->d_name;
        if (UpperText(entryName) == part && (best.empty() || entryName < best)) best = entryName;
    }
    return best.empty() ? part : best;
}

namespace {

// How many directories the host's working directory is below the root.
int WorkingDirectoryDepth(const std::source_location& site) {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) RaiseError(HostErrorNumber(errno, HostStep::Directory), site);
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return static_cast<int>(std::count(buffer.begin(), buffer.end(), '/')) - (buffer == "/" ? 1 : 0);
}

}  // namespace

HostName LocateOnHost(const FileName& name, const std::source_location& site) {
    if (name.drive != 'C') RaiseError(err::DeviceUnavailable, site);
    std::string dir = name.fromRoot ? "/" : ".";
    if (name.climbs > 0) {
        if (name.climbs > WorkingDirectoryDepth(site)) RaiseError(err::BadFileName, site);
        dir = "..";
        for (int i = 1; i < name.climbs; ++i) dir += "/..";
    }
    const std::size_t dirParts = name.parts.empty() ? 0 : name.parts.size() - 1;
    for (std::size_t i = 0; i < dirParts; ++i) {
        dir = JoinHostPath(dir, FindEntry(dir, name.parts[i]));
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) RaiseError(HostErrorNumber(errno, HostStep::Directory), site);
        if (!S_ISDIR(st.st_mode)) RaiseError(err::PathNotFound, site);
    }
    return HostName{dir, name.parts.empty() ? std::string() : name.parts.back()};
}

}  // namespace tilepad
