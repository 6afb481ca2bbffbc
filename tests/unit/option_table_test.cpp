// The one option table every program's command line is read by.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/option_table.h"

namespace tilepad {
namespace {

// Reads argument lists through one small table of three options and compares what came out: the
// error text, the operands, the value of an option that may go without one, and whether help or
// version was asked for. Table binds its options to the fields of a Taken, Parse runs
// TakeCommandLine over it and hands the Taken back, and the last test goes through
// ParseCommandLine to check exit codes and printed text. The table writes into the Taken it was
// built from, so that object has to outlive it.
struct Taken {
    bool flag = false;
    std::string value, optional = "(not given)";
    std::vector<std::string> operands;
    AskedFor asked = AskedFor::nothing;
    std::string wrong;
};

ToolCommandLine Table(Taken& t) {
    return {"tilepad-x",
            {"[--flag] [--value V] [--maybe [W]] ARG..."},
            "",
            {
                {"--flag", "-f", "", "a flag", SetsFlag(t.flag)},
                {"--value", "", "V", "a value", StoresValue(t.value)},
                {"--maybe", "", "W", "a value that may be left out",
                 [&t](const std::string& w) {
                     // The word is stored before it is judged; the returned text is the error, and
                     // an empty one accepts the word.
                     t.optional = w;
                     return w == "bad" ? std::string("--maybe takes no bad") : std::string();
                 },
                 [](const std::string& next) { return next == "one" || next == "bad"; }},
            },
            ""};
}

Taken Parse(const std::vector<std::string>& args) {
    Taken t;
    const ToolCommandLine line = Table(t);
    t.wrong = TakeCommandLine(line, args, t.operands, t.asked);
    return t;
}

TEST(OptionTable, OptionsOperandsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string wrong;  // "" for a call that is right
        std::vector<std::string> operands;
        std::string optional = "(not given)";
    };
    // An optional of "(not given)" means the callback of --maybe did not run, while "" means it
    // ran with no word: --maybe two stores "" and leaves two as an operand, because the table's
    // rule accepts just one and bad.
    const std::vector<Case> cases = {
        {{"a", "-f", "b"}, "", {"a", "b"}},
        {{"--value", "x", "a"}, "", {"a"}},
        {{"--value=x=y"}, "", {}},
        {{"--value"}, "--value needs V", {}},
        {{"--value="}, "--value= gives an empty V", {}},
        {{"--flag=1"}, "--flag takes no value", {}},
        {{"--maybe"}, "", {}, ""},
        {{"--maybe", "one", "a"}, "", {"a"}, "one"},
        // The next word is the option's only where its rule says so.
        {{"--maybe", "two"}, "", {"two"}, ""},
        {{"--maybe=two"}, "", {}, "two"},
        {{"--maybe", "bad"}, "--maybe takes no bad", {}, "bad"},
        {{"--", "-f", "--value"}, "", {"-f", "--value"}},
        {{"-"}, "", {"-"}},
        {{"--nope"}, "unknown option --nope", {}},
        {{"-x"}, "unknown option -x", {}},
        {{"--help=1"}, "--help takes no value", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Taken t = Parse(c.args);
        EXPECT_EQ(t.wrong, c.wrong);
        if (!c.wrong.empty()) continue;
        EXPECT_EQ(t.operands, c.operands);
        EXPECT_EQ(t.optional, c.optional);
        EXPECT_EQ(t.asked, AskedFor::nothing);
    }
}

TEST(OptionTable, HelpAndVersionEndTheReadingAndEveryProgramAnswersAlike) {
    EXPECT_EQ(Parse({"-h", "--nope"}).asked, AskedFor::help);
    EXPECT_EQ(Parse({"--version"}).asked, AskedFor::version);

    Taken t;
    const ToolCommandLine line = Table(t);
    std::ostringstream out, err;
    std::vector<std::string> operands;
    EXPECT_EQ(ParseCommandLine(line, {"--help"}, operands, out, err), 0);
    // Six columns come before a long name, filled by the short form or by blanks, so the long
    // names line up.
    EXPECT_NE(out.str().find("  -h, --help "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("      --maybe [W] "), std::string::npos) << out.str();
    out.str("");
    EXPECT_EQ(ParseCommandLine(line, {"--version"}, operands, out, err), 0);
    EXPECT_TRUE(out.str().starts_with("tilepad-x (TILEPAD) ")) << out.str();
    // Checked before the failing call below, so the exact comparison after it covers that call's
    // text alone.
    EXPECT_TRUE(err.str().empty());

    EXPECT_EQ(ParseCommandLine(line, {"--nope"}, operands, out, err), 2);
    EXPECT_EQ(err.str(),
              "tilepad-x: unknown option --nope\n"
              "usage: tilepad-x [--flag] [--value V] [--maybe [W]] ARG...\n"
              "Try 'tilepad-x --help' for its options.\n");
}

}  // namespace
}  // namespace tilepad
