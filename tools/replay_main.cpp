// tilepad-replay SCRIPT [LEVEL | --recover [list | N]] [--png FILE] [--text FILE] [--state FILE]
// Runs the editor headless in the current directory, fed by a key script;
// LEVEL and --recover as the editor takes them (platform/command_line.h).
// tilepad-replay --record FILE
// Runs the editor in its window and writes the session as such a script.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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

namespace {

int Usage() {
    std::cerr << "usage: tilepad-replay SCRIPT [LEVEL | --recover [list | N]] [--png FILE] [--text FILE] [--state FILE]\n"
                 "       tilepad-replay --record FILE\n";
    return 2;
}

int Record(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        std::cerr << "tilepad-replay: cannot write " << path << "\n";
        return 2;
    }
    tilepad::ScriptRecorder recorder(out);
    std::string reason;
    auto host = tilepad::CreateWindowHost(reason, &recorder);
    if (!host) {
        std::fputs("\r\nError during run-time initialization\r\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "tilepad-replay: %s\n", reason.c_str());
        return 1;
    }
    const int code = tilepad::RunTilepad(*host);
    recorder.Finish();
    return code;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    out.close();
    if (!out) std::cerr << "tilepad-replay: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--record") return Record(argv[2]);
    std::string scriptPath, pngPath, textPath, statePath;
    tilepad::EditorArguments editorArguments;
    std::string argumentError;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--png") {
            if (!value(pngPath)) return Usage();
        } else if (arg == "--text") {
            if (!value(textPath)) return Usage();
        } else if (arg == "--state") {
            if (!value(statePath)) return Usage();
        } else if (scriptPath.empty() && (arg.empty() || arg[0] != '-' || arg == "-")) {
            scriptPath = arg;
        } else if (arg != "--help" && arg != "--version" &&
                   tilepad::TakeEditorArgument(argc, argv, i, editorArguments, argumentError)) {
            if (!argumentError.empty()) return Usage();
        } else {
            return Usage();
        }
    }
    if (scriptPath.empty() || !tilepad::CheckEditorArguments(editorArguments, argumentError)) return Usage();
    tilepad::PreparedStart start;
    if (const auto code = tilepad::PrepareStart(editorArguments, "tilepad-replay", start)) return *code;

    std::stringstream content;
    if (scriptPath == "-") {
        content << std::cin.rdbuf();
    } else {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) {
            std::cerr << "tilepad-replay: cannot read " << scriptPath << "\n";
            return 2;
        }
        content << in.rdbuf();
    }
    std::string error;
    auto script = tilepad::ParseScript(content.str(), error);
    if (!script) {
        std::cerr << "tilepad-replay: " << scriptPath << ": " << error << "\n";
        return 2;
    }

    tilepad::HeadlessHost host(std::move(*script));
    bool outputsWritten = true;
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
            for (const auto& line : tilepad::ScreenText(console)) text += line + "\n";
            outputsWritten &= WriteFile(textPath, text);
        }
        if (!statePath.empty()) outputsWritten &= WriteFile(statePath, tilepad::StateText(tilepad::editor));
    };
    const int code = tilepad::RunTilepad(host, start.options);
    std::fflush(stdout);
    if (!outputsWritten && code == 0) return 2;
    return code;
}
