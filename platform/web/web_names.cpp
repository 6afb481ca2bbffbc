// The names files brought into the page take (platform/web/imports.js): the
// editor's own rule for an imported file's name (files/file_names.h
// NameOfImportedFile), so a file is stored under the name the editor on any
// host would give it. Called directly as Module._tilepad_import_name (ccall
// would wait for the sleeping editor); it only reads its argument. See
// docs/deliberate.md, W12.
#include <emscripten.h>

#include <string>

#include "files/file_names.h"

namespace {

char argument[1024];

}  // namespace

extern "C" {

// Where the page writes the name to judge (UTF-8, NUL-terminated).
EMSCRIPTEN_KEEPALIVE char* tilepad_name_argument() { return argument; }
EMSCRIPTEN_KEEPALIVE int tilepad_name_argument_size() { return sizeof argument; }

// The host name (UTF-8, a JavaScript string then) the editor gives the file
// or folder named in tilepad_name_argument; "" when no level file name can
// stand for it.
EMSCRIPTEN_KEEPALIVE const char* tilepad_import_name() {
    static std::string result;
    argument[sizeof argument - 1] = '\0';
    const tilepad::ImportedName name = tilepad::NameOfImportedFile(argument);
    result = name.usable ? name.hostName : std::string();
    return result.c_str();
}

}
