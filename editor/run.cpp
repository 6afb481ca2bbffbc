#include "editor/run.h"

#include <new>

#include "base/errors.h"
#include "files/files.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "editor/main_loop.h"
#include "editor/state.h"

namespace tilepad {

int RunTilepad(Host& host, const StartOptions& options) {
    ResetConsole(&host);
    ResetProgramEnd();
    editor = EditorState();
    // See docs/deliberate.md, U6.
    // Every failure of a service ends up here, the one place that reports it.
    // Whatever the end, the level is handed to the keeper before the report
    // and its key wait, so a kill meanwhile cannot cost the work.
    try {
        RunEditor(options);
        EndDocument(editor);
        return EndProgram();
    } catch (const ServiceError& error) {
        EndDocument(editor);
        return FatalError(error.Number(), error.Address());
    } catch (const BreakRequest&) {
        EndDocument(editor);
        return BreakProgram();
    } catch (const ProgramEnd& end) {
        EndDocument(editor);
        return EndProgram(end.exitCode);
    } catch (const std::bad_alloc&) {
        // See docs/deliberate.md, V10.
        // Handing the level over may need memory too (the copy writer's
        // thread); the report comes whether or not it could.
        try {
            EndDocument(editor);
        } catch (...) {
        }
        return FatalError(err::OutOfMemory, AddressOf(std::source_location::current()));
    } catch (...) {
        // See docs/deliberate.md, M9.
        // Nothing else throws but the standard library when the system has
        // no more of something to give (memory, a thread). The level is still
        // handed over if that can be done at all.
        try {
            EndDocument(editor);
        } catch (...) {
        }
        return FatalError(err::OutOfMemory, AddressOf(std::source_location::current()));
    }
}

}  // namespace tilepad
