// What the console needs of the machine it runs on: a place to show the
// picture, a keyboard, a beep and the process's standard output. The SDL
// window and the headless scripted host implement it; nothing above the
// platform layer knows which one runs.
#pragma once

#include <string>
#include <string_view>

namespace tilepad {

struct Console;

// Whether the designer's level is kept on disk: the set it was last saved as
// or loaded from ("" before either), and whether the level differs from that
// set (before either: from the empty level it started with).
struct DocumentState {
    std::string_view setName;
    bool unsaved = false;
    // What the designer must know about the unsaved work ("" nothing): no
    // copy of it can be kept, or an unsaved copy of the set is newer.
    std::string_view notice;
};

// See docs/deliberate.md, U1.
// The window's or page's title for that state: "TILEPAD" until a set is
// named, then "TILEPAD - NAME", with " *" while the level differs from it;
// a notice follows in brackets (See docs/deliberate.md, U12).
inline std::string DocumentTitle(const DocumentState& state) {
    std::string title = "TILEPAD";
    if (!state.setName.empty()) title += " - " + std::string(state.setName) + (state.unsaved ? " *" : "");
    if (!state.notice.empty()) title += " [" + std::string(state.notice) + "]";
    return title;
}

// Why the editor asks the keyboard; a host may wait longer where nothing but
// a key can move the editor on.
enum class KeyboardAsk {
    Poll,      // PollKey: never waits
    ScanCode,  // ReadScanCode: never waits
    KeyWait,   // the line editor or the end waiting for a key event
};

class Host {
public:
    virtual ~Host() = default;

    // Called every time the editor asks the keyboard: the host shows what has
    // changed and delivers key presses and releases to the console's
    // keyboard (Console::keyboard). A host whose user is gone (window closed,
    // script exhausted, termination signal) throws ProgramEnd from here.
    virtual void BeforeKeyboardAsk(Console& console, KeyboardAsk ask) = 0;

    // A short tone.
    virtual void Beep() = 0;

    // The editor's end: standard output and whether the picture is the
    // console the report goes to.
    virtual bool StdioIsConsole() const = 0;
    virtual void WriteStdout(std::string_view bytes) = 0;

    // A pause of the given length that still lets keys reach the keyboard.
    virtual void Pause(int milliseconds) = 0;

    // The editor is about to give the display back (the picture is final).
    virtual void OnProgramEnd(const Console& console) = 0;

    // The document state changed (told once at start-up, then at each
    // change); a host may show it. Called on the editor's thread, never
    // inside a key's handling of the keyboard model.
    virtual void OnDocumentState(const DocumentState& /*state*/) {}

    // From any thread: a host blocked until its next event returns soon, so
    // that the editor's next pass shows what changed beside it (the keeper's
    // notice). Never called once the document has ended.
    virtual void Wake() {}
};

// Thrown by a host when its user went away; ends the editor like q.
struct ProgramEnd {
    int exitCode = 0;
};

}  // namespace tilepad
