/*
 * Turns the results of a check run into text lines or a single JSON document, written to the
 * stream the caller passes. The text form has one part per set and a closing part for the whole
 * run, while the JSON form takes the whole run at once. Both take their totals from the same
 * tally, so their counts agree. Strings that come from the run pass through one escaping function
 * before they enter the JSON, which is otherwise assembled by hand.
 */
#include "tools/check_output.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace tilepad {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 if there is none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms; 0x80 to 0xBF cannot
    // lead a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would spell U+FFFF, which fits in three bytes, so the second byte must be at
        // least 0x90.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test must come first: it keeps b(i + 1) and the loop below inside the text when a
    // sequence is cut off at its end.
    if (i + length > text.size() || b(i + 1) < low || b(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    }
    return length;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = Utf8SequenceAt(text, i); length > 0) {
            // Host names are UTF-8 (CAFÉ1.DAT): their characters as they are.
            out.append(text, i, length);
            // The loop's own ++i steps over the last byte of the sequence.
            i += length - 1;
        } else {
            // A byte that is no UTF-8 (a set stored under its code page
            // bytes) is shown as the Latin-1 character of its value, so any
            // name gives valid JSON.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// A line of 0 or below means the finding has no line, and is written as null.
std::string JsonFinding(const CheckFinding& f) {
    return "{\"file\": " + JsonText(f.file) + ", \"line\": " + (f.line > 0 ? std::to_string(f.line) : "null") +
           ", \"severity\": " + JsonText(SeverityWord(f.severity)) + ", \"message\": " + JsonText(f.message) + "}";
}

std::string JsonTexts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ", ") + JsonText(texts[i]);
    return out + "]";
}

struct Tally {
    std::size_t withErrors = 0, warningsOnly = 0, notLoaded = 0, fixed = 0;
};

// A set with both errors and warnings counts only under withErrors. notLoaded and fixed are
// counted independently, so one set can add to several fields and their sum may exceed the number
// of sets.
Tally TallyOf(const CheckRunReport& run) {
    Tally t;
    for (const CheckedSet& set : run.sets) {
        if (set.report.HasErrors()) {
            ++t.withErrors;
        } else if (set.report.HasWarnings()) {
            ++t.warningsOnly;
        }
        if (!set.report.Loaded()) ++t.notLoaded;
        if (!set.fixed.empty()) ++t.fixed;
    }
    return t;
}

}  // namespace

// Loading is tested first, so a set that does not load gets that verdict whatever findings it also
// has.
std::string Verdict(const SetReport& report) {
    if (!report.Loaded()) return "does not load";
    if (report.HasErrors()) return "errors";
    return report.HasWarnings() ? "warnings" : "clean";
}

void WriteSetLines(const CheckedSet& set, bool quiet, std::ostream& out) {
    for (const std::string& file : set.fixed) out << file << ": note: line ends rewritten as CR LF\n";
    if (set.notFixed) out << FindingText(*set.notFixed) << "\n";
    // With quiet, a note goes with the error it belongs to.
    bool shown = false;
    for (const CheckFinding& f : set.report.findings) {
        // A note leaves shown as the finding before it set it, so the order of findings matters.
        // With quiet, the sequence warning, note, error, note prints only the last two.
        if (f.severity != Severity::Note) shown = !quiet || f.severity == Severity::Error;
        if (shown) out << FindingText(f) << "\n";
    }
    if (set.report.failure) out << FindingText(*set.report.failure) << "\n";
}

// For three sets, one with errors that does not load and one with only warnings, this gives "3
// sets checked: 1 with errors (1 does not load), 1 with warnings only".
std::string Summary(const CheckRunReport& run) {
    const Tally t = TallyOf(run);
    const std::size_t checked = run.sets.size();
    std::string text = std::to_string(checked) + (checked == 1 ? " set" : " sets") + " checked: " +
                       std::to_string(t.withErrors) + " with errors";
    if (t.notLoaded > 0) text += " (" + std::to_string(t.notLoaded) + (t.notLoaded == 1 ? " does" : " do") + " not load)";
    text += ", " + std::to_string(t.warningsOnly) + " with warnings only";
    if (t.fixed > 0) text += ", " + std::to_string(t.fixed) + " fixed";
    return text;
}

void WriteClosingLines(const CheckRunReport& run, std::ostream& out) {
    for (const ArgumentProblem& p : run.problems) out << p.path << ": error: " << p.message << "\n";
    out << Summary(run) << "\n";
}

// Separators go before every element except the first, so an empty list stays valid JSON and no
// comma trails.
void WriteJson(const CheckRunReport& run, std::ostream& out) {
    out << "{\n  \"sets\": [";
    for (std::size_t s = 0; s < run.sets.size(); ++s) {
        const CheckedSet& set = run.sets[s];
        const SetReport& r = set.report;
        out << (s == 0 ? "\n" : ",\n") << "    {\"name\": " << JsonText(r.name) << ", \"files\": [";
        for (std::size_t f = 0; f < r.files.size(); ++f) out << (f == 0 ? "" : ", ") << JsonText(r.files[f]);
        // The failure is held apart from the findings, so it is added to the error count here.
        out << "], \"verdict\": " << JsonText(Verdict(r)) << ", \"errors\": "
            << r.Count(Severity::Error) + (r.failure ? 1 : 0) << ", \"warnings\": " << r.Count(Severity::Warning)
            << ",\n     \"findings\": [";
        for (std::size_t f = 0; f < r.findings.size(); ++f) {
            out << (f == 0 ? "\n       " : ",\n       ") << JsonFinding(r.findings[f]);
        }
        out << "],\n     \"failure\": " << (r.failure ? JsonFinding(*r.failure) : "null");
        out << ", \"fixed\": " << JsonTexts(set.fixed)
            << ", \"not_fixed\": " << (set.notFixed ? JsonFinding(*set.notFixed) : "null") << "}";
    }
    const Tally t = TallyOf(run);
    std::vector<std::string> problems, missing;
    // A missing path appears in both lists: with its message in problems, and bare in missing.
    for (const ArgumentProblem& p : run.problems) {
        problems.push_back(p.path + ": " + p.message);
        if (p.missing) missing.push_back(p.path);
    }
    out << "\n  ],\n  \"problems\": " << JsonTexts(problems) << ", \"missing\": " << JsonTexts(missing)
        << ",\n  \"checked\": " << run.sets.size() << ", \"with_errors\": " << t.withErrors
        << ", \"with_warnings_only\": " << t.warningsOnly << "\n}\n";
}

}  // namespace tilepad
