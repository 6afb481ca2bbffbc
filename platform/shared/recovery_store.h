// Unsaved work on the desktop: copies of the level in the user's state
// folder ($XDG_STATE_HOME/tilepad, by default ~/.local/state/tilepad), never
// in the level folder. One file per editor run, written whole (a temporary
// renamed over it); the newest 20 are kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/document.h"
#include "platform/shared/kept_level.h"

namespace tilepad {

inline constexpr std::size_t kKeptCopies = 20;

// The folder, or "" with the reason when there is no home to put it in.
std::string RecoveryFolder(std::string& error);

struct RecoveryCopy {
    std::string path;
    KeptLevel kept;
};

// The copies in the folder, newest first; unreadable files are left out.
std::vector<RecoveryCopy> ListRecoveryCopies(const std::string& folder);

// Writes text as the file `name` of the folder (made 0700 when missing):
// a temporary created O_EXCL|O_NOFOLLOW, mode 0600, then renamed over it.
// `durable` flushes it to the disk first. False, with the reason, on failure.
bool WriteRecoveryFile(const std::string& folder, const std::string& name, const std::string& text, bool durable,
                       std::string& error);
// Removes all but the newest kKeptCopies copies (the regular files of ours)
// and temporaries left by a writer killed a while ago.
void PruneRecoveryCopies(const std::string& folder);

// The editor's LevelKeeper on the desktop: Keep hands a copy of the level
// to a writer thread, which writes at most once a second; Ending writes the
// last state itself. What there is to say (how to get the level back, a
// copy that could not be written) goes to standard error when the keeper
// goes, after the host has given the display or the terminal back.
class RecoveryKeeper : public LevelKeeper {
public:
    // `program` names the editor in its messages; `takeOver` is the path of
    // a copy this run continues (a recovered one), "" for a new one.
    RecoveryKeeper(std::string folder, std::string program, std::string takeOver = "");
    ~RecoveryKeeper() override;

    void Keep(const Level& level, const std::string& setName) override;
    void Settled(bool loaded) override;
    void Ending(const Level& level, const std::string& setName, bool unsaved) override;

    // The path of this run's copy (written or not yet).
    std::string Path() const;

private:
    struct Pending {
        KeptLevel kept;
        bool remove = false;   // the copy is no longer needed
        bool detach = false;   // the copy stays; a later one gets a new name
    };
    void Hand(Pending next);
    void Note(std::string line);
    void Run();
    void Carry(const Pending& pending, bool durable);
    void Stop();
    std::string NewName() const;

    const std::string folder_;
    const std::string program_;
    const std::string workingFolder_;
    std::string name_;  // the file name of this run's copy; only the writer changes it
    bool written_ = false;
    std::string lastError_;
    std::vector<std::string> notes_;  // for standard error, at the end

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Pending> pending_;
    bool stop_ = false;
    bool idle_ = false;  // the writer waits for work
    int sequence_ = 0;
    std::thread writer_;
};

}  // namespace tilepad
