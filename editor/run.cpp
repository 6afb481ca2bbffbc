#include "editor/run.h"

#include <new>

#include "base/errors.h"
#include "files/files.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "editor/main_loop.h"
#include "editor/state.h"

namespace tilepad {

int RunTilepad(Host& host) {
    ResetConsole(&host);
    ResetProgramEnd();
    editor = EditorState();
    // Every failure of a service ends up here, the one place that reports it.
    try {
        RunEditor();
        return EndProgram();
    } catch (const ServiceError& error) {
        return FatalError(error.Number(), error.Address());
    } catch (const BreakRequest&) {
        return BreakProgram();
    } catch (const ProgramEnd& end) {
        return EndProgram(end.exitCode);
    } catch (const std::bad_alloc&) {
        return FatalError(err::OutOfMemory, AddressOf(std::source_location::current()));
    } catch (...) {
        // See docs/deliberate.md, M9.
        // Nothing else throws but the standard library when the system has
        // no more of something to give (memory, a thread).
        return FatalError(err::OutOfMemory, AddressOf(std::source_location::current()));
    }
}

}  // namespace tilepad
