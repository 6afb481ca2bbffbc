// tilepad-replay [--png FILE] [--text FILE] [--state FILE] SCRIPT [LEVEL | --recover [list | N | PATH]]
// Runs the editor headless in the current directory, fed by a key script;
// LEVEL and --recover as the editor takes them (platform/command_line.h).
// tilepad-replay --record FILE
// Runs the editor in its window and writes the session as such a script.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/guarded_main.h"
#include "console/screen.h"
#include "editor/run.h"
#include "editor/state.h"
#include "editor/state_text.h"
#include "platform/command_line.h"
#include "platform/headless/headless_host.h"
#include "platform/shared/png_output.h"
#include "platform/shared/screen_text.h"
#include "platform/headless/script_recorder.h"
#include "platform/window/window_host.h"
#include "tools/tool_options.h"

namespace {

// What the command line asks for; one table entry per option below.
struct ReplayCall {
    // An empty path means the option was not given, and that output is left out; a recordPath
    // switches Main to recording.
    std::string pngPath, textPath, statePath, recordPath;
    bool recover = false;
};

// Declares --recover as a bare flag: the word that may follow it is not taken here but stays among
// the operands after SCRIPT, where Main hands it to the editor's own parser.
tilepad::ToolCommandLine CommandLine(ReplayCall& call) {
    using tilepad::StoresValue;
    return {
        "tilepad-replay",
        {"[--png FILE] [--text FILE] [--state FILE] SCRIPT [LEVEL | --recover [list | N | PATH]]", "--record FILE"},
        "Runs the editor without a window in the current directory, fed by the key script\n"
        "SCRIPT (- for standard input), and exits with the editor's exit code. With\n"
        "--record, runs the editor in its window and writes the session as a script.",
        {
            {"--png", "", "FILE", "write the final picture as a PNG, one pixel per screen pixel", StoresValue(call.pngPath)},
            {"--text", "", "FILE", "write the final screen read back as text", StoresValue(call.textPath)},
            {"--state", "", "FILE", "write the cursor, the counts and every cell at the end", StoresValue(call.statePath)},
            {"--record", "", "FILE", "run the editor in its window and record the session into FILE",
             StoresValue(call.recordPath)},
            {"--recover", "", "", "start with the newest kept copy of unsaved work (list, N: as tilepad takes them)",
             tilepad::SetsFlag(call.recover)},
        },
        "Script lines: press KEY, release KEY, tap KEY, type TEXT, idle N; see tilepad-replay(1).\n"
        "Exit status: the editor's (0 after q or the script's end, 1 after a failure);\n"
        "2 for a wrong call, a script that does not parse or an output not written.",
    };
}

int Record(const std::string& path) {
    // Opened before the editor starts, so a path that cannot be written ends the run with 2 and
    // not after a session has been played.
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        std::cerr << "tilepad-replay: cannot write " << path << "\n";
        return 2;
    }
    // The order of these locals matters: the recorder uses the stream and the host uses the
    // recorder, and they are destroyed in reverse, the host first.
    tilepad::ScriptRecorder recorder(out);
    // Unsaved work is kept as the editor keeps it, copies and the hint alike.
    tilepad::PreparedStart start;
    // Default arguments, since --record takes no LEVEL and no --recover.
    if (const auto code = tilepad::PrepareStart(tilepad::EditorArguments{}, "tilepad-replay", start)) return *code;
    std::string reason;
    auto host = tilepad::CreateWindowHost(reason, &recorder);
    if (!host) {
        std::fputs("\r\nError during run-time initialization\r\n", stdout);
        // Pushes the message out of stdout's buffer before the reason goes to standard error, so
        // the two appear in order.
        std::fflush(stdout);
        std::fprintf(stderr, "tilepad-replay: %s\n", reason.c_str());
        return 1;
    }
    const int code = tilepad::RunTilepad(*host, start.options);
    // Called after the editor has returned, while the stream is still open, whatever the exit code
    // was.
    recorder.Finish();
    return code;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Closed before the test below: buffered data may reach the disk only now, and a full disk
    // would go unnoticed if the stream were tested earlier.
    out.close();
    if (!out) std::cerr << "tilepad-replay: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

}  // namespace

static int Main(int argc, char** argv) {
    ReplayCall call;
    const tilepad::ToolCommandLine line = CommandLine(call);
    std::vector<std::string> operands;
    if (auto code = tilepad::ParseCommandLine(line, {argv + 1, argv + argc}, operands, std::cout, std::cerr)) {
        return *code;
    }
    if (!call.recordPath.empty()) {
        // Refuses every other option and operand, so Record needs nothing but the path.
        if (!operands.empty() || !call.pngPath.empty() || !call.textPath.empty() || !call.statePath.empty() ||
            call.recover) {
            return tilepad::WrongCall(line, "--record takes no script and no other option", std::cerr);
        }
        return Record(call.recordPath);
    }
    if (operands.empty()) return tilepad::WrongCall(line, "no SCRIPT given", std::cerr);
    // After SCRIPT: the editor's LEVEL, or the word of --recover.
    std::vector<std::string> editorWords = {"tilepad-replay"};
    // The words are put in the order the editor's parser expects, after a program name. "--recover
    // s.txt 2" leaves the operands "s.txt" and "2" and becomes "tilepad-replay --recover 2".
    if (call.recover) editorWords.push_back("--recover");
    // Skips SCRIPT; begin() + 1 is valid because an empty list was turned away above.
    editorWords.insert(editorWords.end(), operands.begin() + 1, operands.end());
    std::vector<char*> editorArgv;
    // Points into the strings of editorWords, hence the loop by reference. The list must not grow
    // or change from here until the parser is done, or the pointers dangle.
    for (std::string& word : editorWords) editorArgv.push_back(word.data());
    tilepad::EditorArguments editorArguments;
    std::string argumentError;
    if (!tilepad::ParseEditorArguments(static_cast<int>(editorArgv.size()), editorArgv.data(), editorArguments,
                                       argumentError)) {
        return tilepad::WrongCall(line, argumentError, std::cerr);
    }
    tilepad::PreparedStart start;
    // A code from here ends the run before the script is read.
    if (const auto code = tilepad::PrepareStart(editorArguments, "tilepad-replay", start)) return *code;
    const std::string& scriptPath = operands[0];
    const std::string& pngPath = call.pngPath;
    const std::string& textPath = call.textPath;
    const std::string& statePath = call.statePath;

    std::stringstream content;
    if (scriptPath == "-") {
        // Reads standard input to its end before the editor starts, so the keys are not fed live.
        content << std::cin.rdbuf();
    } else {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) {
            std::cerr << "tilepad-replay: cannot read " << scriptPath << "\n";
            return 2;
        }
        // An empty file sets content's fail bit, as nothing was inserted, but str() still gives
        // the empty text to the parser.
        content << in.rdbuf();
    }
    std::string error;
    // The whole script is parsed first, so a mistake in its last line stops the run before any key
    // reaches the editor.
    auto script = tilepad::ParseScript(content.str(), error);
    if (!script) {
        std::cerr << "tilepad-replay: " << scriptPath << ": " << error << "\n";
        return 2;
    }

    tilepad::HeadlessHost host(std::move(*script));
    // Set from inside onEnd, which captures it and the paths by reference; they must stay in scope
    // until RunTilepad has returned.
    bool outputsWritten = true;
    // Writes the outputs asked for from the console the host passes in. One that fails is noted
    // and the others are still tried.
    host.onEnd = [&](const tilepad::Console& console) {
        if (!pngPath.empty()) {
            std::string why;
            if (!tilepad::WritePicturePng(console, pngPath, why)) {
                std::cerr << "tilepad-replay: " << why << "\n";
                outputsWritten = false;
            }
        }
        if (!textPath.empty()) {
            std::string text;
            for (const auto& row : tilepad::ScreenText(console)) text += row + "\n";
            // With &= the write always takes place, even after an earlier failure; && with the
            // flag on the left would skip it.
            outputsWritten &= WriteFile(textPath, text);
        }
        // Unlike the picture and the text, the state comes from the global editor and not from the
        // console.
        if (!statePath.empty()) outputsWritten &= WriteFile(statePath, tilepad::StateText(tilepad::editor));
    };
    const int code = tilepad::RunTilepad(host, start.options);
    std::fflush(stdout);
    // A failed output changes only a clean exit: with the editor's code 0 the result is 2, while a
    // 1 from the editor stays 1.
    if (!outputsWritten && code == 0) return 2;
    return code;
}

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad-replay", [&] { return Main(argc, argv); });
}
