// The editor's command line, shared by tilepad and tilepad-replay:
//   [LEVEL]                  open that level file set at start
//   --terminal               (tilepad) in the terminal it was started from
//   --recover [list | N | PATH]  start with a kept copy of unsaved work (the
//                            newest, N of the list, or the file), or list them
//   --help, --version
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "editor/run.h"
#include "platform/shared/recovery_store.h"

namespace tilepad {

struct EditorArguments {
    std::string level;      // "" when none was given
    bool recover = false;
    bool recoverList = false;
    int recoverNumber = 0;  // with recover: the copy's number in the list (0: the newest)
    std::string recoverPath;  // with recover: the copy's file
    bool help = false;
    bool version = false;
    bool terminal = false;  // tilepad only: the text terminal's host
};

// Takes argv[i] (and the word after --recover) when it is one of the
// editor's options or its LEVEL; false when it is not one of them. A
// malformed option sets `error`.
bool TakeEditorArgument(int argc, char** argv, int& i, EditorArguments& into, std::string& error);
// The whole command line of tilepad; false with the reason on a usage error.
bool ParseEditorArguments(int argc, char** argv, EditorArguments& into, std::string& error);
// Conflicts between the options taken (LEVEL with --recover, ...).
bool CheckEditorArguments(const EditorArguments& arguments, std::string& error);

std::string EditorUsage();
// The usage, the keys and the options.
std::string EditorHelp();
std::string EditorVersion();

// What the editor starts with: the options and the keeper of unsaved work
// (which lives as long as the run). `program` names it in messages.
struct PreparedStart {
    StartOptions options;
    std::unique_ptr<RecoveryKeeper> keeper;
};

// Prepares the run from the arguments: reads the recovered copy or prints
// the list. Returns an exit code when the program should end here (the
// list printed: 0; no copy to recover: 1), else nothing.
std::optional<int> PrepareStart(const EditorArguments& arguments, const std::string& program, PreparedStart& start);

}  // namespace tilepad
