// The level file sets that the tools' arguments stand for: a set's name as
// the load screen takes it, any of a set's files (NAME.DAT, name.pnt: the set
// once), or a folder (every set in it, and in its subfolders if asked).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tilepad {

struct SetRef {
    // The host folder the set is read in, "" for a name that is read from
    // the working directory as the load screen reads it (with its own
    // drive or directories, if it has any).
    std::string folder;
    std::string name;   // the level name, read in folder
    std::string shown;  // the set in reports: folder/NAME as given
};

struct SetArguments {
    std::vector<SetRef> sets;
    // The argument each set came from, one for each of sets.
    std::vector<std::string> arguments;
    // Arguments that stand for no set ("levels: no level file sets").
    std::vector<std::string> problems;
};

SetArguments SetsOfArguments(const std::vector<std::string>& args, bool recursive);

// Whether any of the set's three files is on disk (in any case of letters).
bool AnyFileOfSetExists(const SetRef& set);

// The sets in the folders of the FILE arguments that lack one of their files
// and are not among the given sets: a shell's levels/*.DAT never names a set
// whose ground file is gone, but its other files are still there.
std::vector<SetRef> IncompleteSetsBeside(const std::vector<std::string>& args, const SetArguments& given);

// Whether the argument names a file of a set by its extension (any case).
bool IsLevelFileName(const std::string& path);

// The host file that the name rules give name + extension in the working
// directory, as it is on disk (found case-insensitively); the name itself
// when the rules refuse it.
std::string FileOnDisk(const std::string& fileName);

// The set's three files as reports show them: on disk, with the folder.
std::array<std::string, 3> SetFilesOnDisk(const SetRef& set);

// Reads in the set's folder while it lives (the working directory comes
// back at its end). Ok() is false when the folder cannot be entered.
class InSetFolder {
public:
    explicit InSetFolder(const SetRef& set);
    ~InSetFolder();
    InSetFolder(const InSetFolder&) = delete;
    InSetFolder& operator=(const InSetFolder&) = delete;
    bool Ok() const { return ok_; }

private:
    int back_ = -1;
    bool ok_ = true;
};

}  // namespace tilepad
