#include "tools/set_arguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <source_location>
#include <system_error>

#include "base/errors.h"
#include "files/file_names.h"
#include "level/level_file_set.h"

namespace tilepad {

namespace fs = std::filesystem;

namespace {

// Changes only a to z, whatever the locale, so bytes of accented letters stay as they are.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A name read from the working directory with nothing of a path in it.
bool IsBareName(const std::string& name) { return name.find_first_of("/\\:") == std::string::npos; }

// "FOLDER/NAME" of a folder that exists, with no drive or backslash.
bool InExistingFolder(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    // A trailing slash leaves no name, and a drive or backslash belongs to the editor's rules, so
    // both are turned down.
    if (slash == std::string::npos || slash + 1 == name.size() || name.find_first_of("\\:") != std::string::npos) return false;
    std::error_code ec;
    return fs::is_directory(slash == 0 ? "/" : name.substr(0, slash), ec);
}

std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// A name as the host gives it (an argument, a folder's entry: UTF-8) as the
// editor's level names hold it, in code page 437; bytes that are no UTF-8
// stay as they are (a set stored under its code page bytes).
// See docs/deliberate.md, N1.
std::string LevelNameOf(const std::string& hostName) { return CodePageNameOf(hostName).value_or(hostName); }

SetRef InFolder(const std::string& folder, const std::string& name) {
    SetRef set;
    set.folder = folder.empty() ? "." : WithoutTrailingSlashes(folder);
    set.name = LevelNameOf(name);
    set.shown = set.folder == "." ? name : JoinHostPath(set.folder, name);
    return set;
}

// The key for finding duplicates: "levels/a.dat" and "./levels/A.PNT" come out the same, since the
// folder is resolved and the name put in capitals. If resolving fails, the folder counts as
// written. Sets without a folder get a prefix of their own and are compared by name alone.
std::string Identity(const SetRef& set) {
    if (set.folder.empty()) return "name:" + Upper(set.name);
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(set.folder, ec);
    return (ec ? set.folder : folder.string()) + "/" + Upper(set.name);
}

// The sets of one folder, by their names' stems, in byte order.
std::vector<std::string> SetNamesIn(const fs::path& folder) {
    std::map<std::string, std::string> byUpper;  // NAME -> the stem first seen
    std::error_code ec;
    // A folder that cannot be opened gives an empty loop here, so it looks like one without sets.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        std::error_code typeEc;
        if (file.empty() || file[0] == '.' || !IsLevelFileName(file) || !entry.is_regular_file(typeEc)) continue;
        const std::string stem = file.substr(0, file.size() - 4);
        auto [it, added] = byUpper.emplace(Upper(stem), stem);
        // Of several spellings the smallest in byte order is kept, so the result does not depend
        // on the order of the directory: map1.PNT and MAP1.DAT give MAP1.
        if (!added && stem < it->second) it->second = stem;
    }
    std::vector<std::string> names;
    for (const auto& [upper, stem] : byUpper) names.push_back(stem);
    // Needed although the map is ordered, because its order is that of the capitals: a and B leave
    // it as a, B but sort as B, a.
    std::sort(names.begin(), names.end());
    return names;
}

// The folder and, when asked, its subfolders (not hidden ones, and links to
// folders are not followed), the folder first, each in byte order.
std::vector<std::string> FoldersOf(const std::string& folder, bool recursive) {
    std::vector<std::string> folders{folder};
    if (!recursive) return folders;
    std::vector<std::string> below;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeEc;
        // is_directory follows links, so the link test has to be made as well; without it a link
        // to a parent folder would lead the search round in circles.
        if (name.empty() || name[0] == '.' || entry.is_symlink(typeEc) || !entry.is_directory(typeEc)) continue;
        below.push_back(name);
    }
    std::sort(below.begin(), below.end());
    for (const std::string& name : below) {
        for (const std::string& f : FoldersOf(JoinHostPath(folder, name), true)) folders.push_back(f);
    }
    return folders;
}

}  // namespace

// Looks at the ending alone, not at the disk. Callers rely on a true result to cut off the last
// four characters.
bool IsLevelFileName(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string extension = Upper(path.substr(path.size() - 4));
    return std::any_of(kLevelFileExtensions.begin(), kLevelFileExtensions.end(),
                       [&](const char* e) { return extension == e; });
}

// See docs/deliberate.md, T4.
SetArguments SetsOfArguments(const std::vector<std::string>& args, bool recursive) {
    SetArguments result;
    std::set<std::string> seen;
    for (const std::string& arg : args) {
        auto add = [&](const SetRef& set) {
            if (!seen.insert(Identity(set)).second) return;
            result.sets.push_back(set);
            result.arguments.push_back(arg);
        };
        std::error_code ec;
        if (!arg.empty() && fs::is_directory(arg, ec)) {
            const std::string folder = WithoutTrailingSlashes(arg);
            std::size_t found = 0;
            for (const std::string& f : FoldersOf(folder, recursive)) {
                for (const std::string& name : SetNamesIn(f)) {
                    add(InFolder(f, name));
                    ++found;
                }
            }
            if (found == 0) {
                result.problems.push_back(folder + ": no level file sets" +
                                          (recursive ? " in it or its subfolders" : " (-r looks into subfolders)"));
            }
        } else if (IsLevelFileName(arg) || InExistingFolder(arg)) {
            // A file of a set stands for its set, read in the file's folder;
            // so does a name with a folder in front.
            const std::string stem = IsLevelFileName(arg) ? arg.substr(0, arg.size() - 4) : arg;
            const std::size_t slash = stem.rfind('/');
            if (slash == std::string::npos) {
                add(InFolder(".", stem));
            } else {
                add(InFolder(slash == 0 ? "/" : stem.substr(0, slash), stem.substr(slash + 1)));
            }
        } else if (IsBareName(arg) && !arg.empty()) {
            add(InFolder(".", arg));
        } else {
            // Drives, directories and backslashes as the load screen reads them.
            add(SetRef{"", LevelNameOf(arg), arg});
        }
    }
    return result;
}

namespace {

// The entry of dir equal to name with a to z taken as A to Z, if any.
bool EntryInAnyCase(const std::string& dir, const std::string& name) {
    std::error_code ec;
    if (fs::exists(fs::path(dir) / name, ec)) return true;
    const std::string upper = Upper(name);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        if (Upper(entry.path().filename().string()) == upper) return true;
    }
    return false;
}

}  // namespace

bool AnyFileOfSetExists(const SetRef& set) {
    const std::string path = set.folder.empty() || set.folder == "." ? set.name : JoinHostPath(set.folder, set.name);
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* extension : kLevelFileExtensions) {
        if (!stem.empty() && EntryInAnyCase(dir, stem + extension)) return true;
    }
    // Drives, backslashes and climbs as the load screen reads them.
    InSetFolder in(set);
    if (!in.Ok()) return false;
    for (const char* extension : kLevelFileExtensions) {
        const std::string onDisk = FileOnDisk(set.name + extension);
        std::error_code ec;
        if (onDisk != set.name + extension && fs::exists(onDisk, ec)) return true;
    }
    return false;
}

// See docs/deliberate.md, T12.
std::vector<SetRef> IncompleteSetsBeside(const std::vector<std::string>& args, const SetArguments& given) {
    std::set<std::string> seen;
    for (const SetRef& set : given.sets) seen.insert(Identity(set));
    std::set<std::string> folders;
    for (const std::string& arg : args) {
        std::error_code ec;
        if (!IsLevelFileName(arg) || fs::is_directory(arg, ec)) continue;
        const std::size_t slash = arg.rfind('/');
        folders.insert(slash == std::string::npos ? "." : slash == 0 ? "/" : arg.substr(0, slash));
    }
    std::vector<SetRef> incomplete;
    for (const std::string& folder : folders) {
        for (const std::string& name : SetNamesIn(folder)) {
            const SetRef set = InFolder(folder, name);
            if (!seen.insert(Identity(set)).second) continue;
            const bool whole = std::all_of(kLevelFileExtensions.begin(), kLevelFileExtensions.end(), [&](const char* e) {
                return EntryInAnyCase(folder, name + e);
            });
            if (!whole) incomplete.push_back(set);
        }
    }
    return incomplete;
}

// The path as spelled on disk, relative to the current working directory and without a leading
// "./". A name that the rules reject comes back unchanged.
std::string FileOnDisk(const std::string& fileName) {
    try {
        const std::source_location here = std::source_location::current();
        const HostName host = LocateOnHost(ApplyNameRules(fileName, here), here);
        std::string path = JoinHostPath(host.dir, FindEntry(host.dir, host.part));
        while (path.rfind("./", 0) == 0) path.erase(0, 2);
        return path;
    } catch (const ServiceError&) {
        return fileName;
    }
}

// One path for each entry of kLevelFileExtensions, in that order. The lookup happens inside the
// set's folder, so the folder is put in front again for the caller, who works outside it.
std::array<std::string, 3> SetFilesOnDisk(const SetRef& set) {
    std::array<std::string, 3> files;
    InSetFolder in(set);
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::string onDisk = in.Ok() ? FileOnDisk(set.name + kLevelFileExtensions[f]) : set.name + kLevelFileExtensions[f];
        files[f] = set.folder.empty() || set.folder == "." ? onDisk : JoinHostPath(set.folder, onDisk);
    }
    return files;
}

InSetFolder::InSetFolder(const SetRef& set) {
    if (set.folder.empty() || set.folder == ".") return;
    // Holds the starting directory open as a descriptor, so the way back does not depend on its
    // path. If this fails, the next line does not change directory at all, since there would be no
    // return.
    back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok_ = back_ >= 0 && ::chdir(set.folder.c_str()) == 0;
}

InSetFolder::~InSetFolder() {
    if (back_ < 0) return;
    if (::fchdir(back_) != 0) {
        // The working directory we came from is gone; nothing better to do.
    }
    ::close(back_);
}

}  // namespace tilepad
