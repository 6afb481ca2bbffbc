// Unsaved work on the desktop: copies of the level in the user's state
// folder ($XDG_STATE_HOME/tilepad, by default ~/.local/state/tilepad), never
// in the level folder. One file per editor run, kept-ID.level, written whole
// (a temporary renamed over it); the newest 20 are kept. A running editor
// holds its copy (an flock on the file, held for the run), so no other
// editor continues or removes it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
    // The number the list shows and --recover takes; it stays while the copy
    // exists. 0 for a file named as copies were before numbers.
    int id = 0;
    bool readable = false;
    std::string problem;  // why it cannot be read
    KeptLevel kept;       // when readable
    pid_t holder = 0;     // the editor that holds it open (-1: one we cannot name)
};

// Every file of the folder named as a copy: the readable ones newest first,
// then those that cannot be read (with the reason), never left out.
std::vector<RecoveryCopy> ListRecoveryCopies(const std::string& folder);

// Whether the set the copy was made from was saved after it (its files in
// the copy's folder are newer than the copy). It changes the working folder
// for a moment: only while the process has no other thread (at start).
bool SavedAfter(const KeptLevel& kept);

// Writes text as the file `name` of the folder (made 0700 when missing):
// a temporary created O_EXCL|O_NOFOLLOW, mode 0600, then renamed over it.
// `durable` flushes it to the disk first. False, with the reason, on failure.
bool WriteRecoveryFile(const std::string& folder, const std::string& name, const std::string& text, bool durable,
                       std::string& error);
// Removes, of the copies nobody holds, all but the newest kKeptCopies
// readable ones and each older twin of a newer identical copy; a copy that
// cannot be read is left (the list shows it). Temporaries left by a writer
// killed a while ago go too.
void PruneRecoveryCopies(const std::string& folder);

// A copy this run continues, held by it.
struct TakenCopy {
    std::string path;
    int fd = -1;  // open and flocked; the keeper takes it over
    KeptLevel kept;
};
enum class TakeResult { Taken, Held, Unreadable };
// Opens and locks the copy at path, then reads it. Held: another editor has
// it (holder its pid, -1 when unknown; kept still read for a new copy).
TakeResult TakeRecoveryCopy(const std::string& path, TakenCopy& taken, pid_t& holder, std::string& error);

// The editor's LevelKeeper on the desktop: Keep hands a copy of the level
// to a writer thread (started at the first hand-over), which writes at most
// once a second; Ending writes the last state itself. A copy that cannot be
// kept is said at once (standard error, and the title through
// TakeNotice); how to get the level back is said when the keeper goes, after
// the host has given the display or the terminal back.
class RecoveryKeeper : public LevelKeeper {
public:
    // `program` names the editor in its messages; `takeOver` a copy this
    // run continues (a recovered one), held already. With folder "" the
    // reason why there is none is `folderError`.
    RecoveryKeeper(std::string folder, std::string program, TakenCopy* takeOver = nullptr,
                   std::string folderError = "");
    ~RecoveryKeeper() override;

    void Keep(const Level& level, const std::string& setName) override;
    void Settled(bool loaded) override;
    void Ending(const Level& level, const std::string& setName, bool unsaved) override;
    bool TakeNotice(std::string& notice) override;
    void ReportNow() override;
    void SetWake(std::function<void()> wake) override;

    // A note for the title from the start (a newer copy of the set opened),
    // kept until the level is saved or loaded, or a copy write fails.
    void SetStartNotice(std::string notice);
    // Failures are said only at the end (the terminal host's screen would
    // swallow a line on the terminal while it runs).
    void HoldReportsUntilEnd() { reportNow_ = false; }

    // The path of this run's copy ("" before its first write).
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
    void RunWrites();
    void Carry(const Pending& pending, bool durable);
    bool Write(const KeptLevel& kept, bool durable, std::string& error);
    void Release();
    void Failed(const std::string& error);
    void Succeeded();
    void SetNotice(std::string notice);  // with mutex_ held
    void Stop();

    const std::string folder_;
    const std::string folderError_;  // why there is none, with folder_ ""
    const std::string program_;
    const std::string workingFolder_;
    bool reportNow_ = true;
    // This run's copy: its file name ("" until the first write) and the open
    // file that holds its lock. Only the writer changes them (the editor's
    // thread once the writer has stopped).
    std::string name_;
    int heldFd_ = -1;
    std::string lastError_;    // the failure the notice tells of ("" none)
    std::string startNotice_;  // a newer copy of the set opened
    std::vector<std::string> notes_;  // for standard error, at the end

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Pending> pending_;
    bool stop_ = false;
    bool idle_ = false;  // the writer waits for work
    bool writerFailed_ = false;
    std::string notice_;
    std::function<void()> wakeHost_;  // called with mutex_ held
    std::atomic<bool> noticeChanged_{false};
    std::thread writer_;
};

}  // namespace tilepad
