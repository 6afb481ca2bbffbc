// What an open or a save does with a commit journal found beside a set,
// decided from what was seen of it, as tables of cases: no disk needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/commit_journal.h"
#include "files/commit_settle.h"

namespace tilepad {
namespace {

// The user being judged for is handed in as the third value of Owners, after the journal's owner
// and the folder's owner; the fourth says whether the folder is sticky. The cases therefore name
// their users themselves instead of using whoever runs the tests.
constexpr uid_t kUs = 1000;
constexpr uid_t kOther = 65534;
constexpr uid_t kRoot = 0;

// JournalConcernsUs weighs ownership alone, before any content. Our own journal counts wherever it
// lies, and another user's counts in a folder of ours. The folder owner's counts for an open but
// not for a save: the last two cases differ only in forReading, and the answer flips.
TEST(CommitSettle, WhoseJournalIsLookedInto) {
    const struct {
        const char* what;
        Owners owners;
        bool forReading;
        bool concerns;
    } cases[] = {
        {"ours, in anyone's folder", {kUs, kOther, kUs, true}, false, true},
        {"another user's, in our folder", {kOther, kUs, kUs, true}, false, true},
        {"another user's, in a third user's folder", {kOther, kRoot, kUs, true}, false, false},
        {"the folder owner's, for a save", {kOther, kOther, kUs, false}, false, false},
        {"the folder owner's, for an open (read through)", {kOther, kOther, kUs, false}, true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(JournalConcernsUs(c.owners, c.forReading), c.concerns) << c.what;
}

// In a sticky folder a file may be renamed over only by its own owner, the folder's owner or root.
// With journal owner kOther, folder owner kUs and the bit set, a target of kUs gives false and a
// target of kOther gives true. Without the bit the target's owner does not matter.
TEST(CommitSettle, WhoCouldHaveRenamedOverATarget) {
    const struct {
        const char* what;
        Owners owners;
        bool targetExists;
        // Means nothing when targetExists is false. The case without a target passes 0, which is
        // also root's id, so existence has to be checked before this value is used.
        uid_t targetOwner;
        bool may;
    } cases[] = {
        {"a folder without the sticky bit", {kOther, kUs, kUs, false}, true, kUs, true},
        {"sticky: no target yet", {kOther, kUs, kUs, true}, false, 0, true},
        {"sticky: the target is the journal owner's", {kOther, kUs, kUs, true}, true, kOther, true},
        {"sticky: the target is someone else's", {kOther, kUs, kUs, true}, true, kUs, false},
        {"sticky: the journal owner owns the folder", {kOther, kOther, kUs, true}, true, kUs, true},
        {"sticky: root's journal", {kRoot, kUs, kUs, true}, true, kUs, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OwnerMayReplace(c.owners, c.targetExists, c.targetOwner), c.may) << c.what;
    }
}

TEST(CommitSettle, OneJournal) {
    const Owners ours{kUs, kUs, kUs, false};
    // This passes JournalConcernsUs for saves and opens alike, so a LeaveAlone in its cases comes
    // from the lock, the content or the form, not from whose journal it is.
    const Owners othersInOurFolder{kOther, kUs, kUs, true};
    const Owners folderOwners{kOther, kOther, kUs, false};
    using K = JournalKind;
    using S = JournalStep;
    const struct {
        const char* what;
        // Filled by position: owners, for reading, folder writable, held, empty, kind, looks left.
        // Four bools stand in a row, so two swapped by mistake still compile. A held journal
        // outranks its kind: ours is Foreign in both the held and the "another form" case, yet the
        // first gives Wait and the second LeaveAlone. An empty one of ours gives LookAgain with 3
        // looks left and Discard with 0.
        JournalLook look;
        JournalStep step;
    } cases[] = {
        {"ours, held by its saver", {ours, false, true, true, false, K::Foreign, 3}, S::Wait},
        // Another user's lock never holds anyone up: planted and held, it
        // would block every save for as long as its planter lives.
        {"another user's, held", {othersInOurFolder, false, true, true, true, K::Foreign, 3}, S::LeaveAlone},
        {"the folder owner's, held, for an open", {folderOwners, true, false, true, false, K::Foreign, 3}, S::LeaveAlone},
        {"ours, empty, not held yet", {ours, false, true, false, true, K::Incomplete, 3}, S::LookAgain},
        {"ours, empty after every look", {ours, false, true, false, true, K::Incomplete, 0}, S::Discard},
        // Each of these looks costs a wait: never for another user's.
        {"another user's, empty", {othersInOurFolder, false, true, false, true, K::Incomplete, 3}, S::LeaveAlone},
        {"ours, cut short", {ours, false, true, false, false, K::Incomplete, 3}, S::Discard},
        {"ours, cut short, the folder read-only", {ours, true, false, false, false, K::Incomplete, 3}, S::Stays},
        {"another user's, cut short", {othersInOurFolder, false, true, false, false, K::Incomplete, 3}, S::LeaveAlone},
        {"ours, complete", {ours, false, true, false, false, K::Complete, 3}, S::LookAtFiles},
        {"another user's, complete", {othersInOurFolder, false, true, false, false, K::Complete, 3}, S::LookAtFiles},
        {"the folder owner's, complete, for an open", {folderOwners, true, false, false, false, K::Complete, 3},
         S::LookAtFiles},
        {"the folder owner's, complete, for a save", {folderOwners, false, false, false, false, K::Complete, 3},
         S::LeaveAlone},
        {"ours, in another form", {ours, false, true, false, false, K::Foreign, 3}, S::LeaveAlone},
        {"a third user's", {{kOther, kRoot, kUs, true}, true, true, false, false, K::Complete, 3}, S::LeaveAlone},
    };
    for (const auto& c : cases) EXPECT_EQ(JudgeJournal(c.look), c.step) << c.what;
}

// A commit can be finished only if each file is either New already or Old with a whole temporary.
// One Old file with a short temporary proves that the renames never began, so the old set is still
// complete and the journal can go. A target in state Other means later work, which is never
// overwritten.
TEST(CommitSettle, ACompleteCommit) {
    using T = TargetState;
    using C = CommitStep;
    // The values are: temporary whole, what the target holds now, and whether the journal's owner
    // could rename over that target.
    const FileLook oldWhole{true, T::Old, true};
    const FileLook oldShort{false, T::Old, true};
    // A rename moves the temporary onto its target, so a finished file has no temporary left. The
    // false here is no sign of damage, unlike in oldShort.
    const FileLook renamed{false, T::New, true};
    const FileLook newer{false, T::Other, true};
    const FileLook oldNotTheirs{true, T::Old, false};
    // The target already has its new content and needs no further rename, so the missing right
    // does not block the rest: beside two oldWhole files the commit is still carried out.
    const FileLook renamedNotTheirs{false, T::New, false};
    const struct {
        const char* what;
        // By position: ours, for reading, folder writable, files. Refuse needs a mixed set that
        // cannot be finished: one New file beside Old ones the journal's owner could not replace.
        // With all three Old the same journal is merely left alone.
        CommitLook look;
        CommitStep step;
    } cases[] = {
        {"ours, none renamed, every temporary whole", {true, false, true, {oldWhole, oldWhole, oldWhole}}, C::CarryOut},
        {"ours, one renamed", {true, false, true, {renamed, oldWhole, oldWhole}}, C::CarryOut},
        {"ours, all renamed", {true, false, true, {renamed, renamed, renamed}}, C::CarryOut},
        {"ours, a temporary short: never reached the renames", {true, false, true, {oldWhole, oldShort, oldWhole}},
         C::Discard},
        {"ours, newer work over it", {true, false, true, {renamed, newer, oldWhole}}, C::Discard},
        {"ours, read-only folder, for an open", {true, true, false, {renamed, oldWhole, oldWhole}}, C::ReadThrough},
        {"ours, read-only folder, for a save", {true, false, false, {renamed, oldWhole, oldWhole}}, C::Stays},
        {"ours, read-only folder, never reached the renames", {true, true, false, {oldShort, oldWhole, oldWhole}},
         C::Stays},
        {"ours, read-only folder, newer work", {true, true, false, {newer, oldWhole, oldWhole}}, C::LeaveAlone},
        {"another user's that could have been made", {false, true, true, {renamed, oldWhole, oldWhole}},
         C::CarryOut},
        {"another user's under newer work", {false, true, true, {renamed, newer, oldWhole}}, C::LeaveAlone},
        {"another user's, never reached the renames", {false, true, true, {oldShort, oldWhole, oldWhole}},
         C::Discard},
        // A commit nobody could have made in a sticky folder: never carried
        // out; over a set it left whole nothing needs saying, over a mixed
        // one the open says so.
        {"another user's over our files", {false, true, true, {oldNotTheirs, oldNotTheirs, oldNotTheirs}},
         C::LeaveAlone},
        {"another user's over our files, one of theirs renamed",
         {false, true, true, {renamedNotTheirs, oldNotTheirs, oldNotTheirs}}, C::Refuse},
        {"another user's, only the renamed file was someone else's",
         {false, true, true, {renamedNotTheirs, oldWhole, oldWhole}}, C::CarryOut},
        {"ours over files we cannot rename over: tried, and its error said",
         {true, true, true, {oldNotTheirs, oldNotTheirs, oldNotTheirs}}, C::CarryOut},
    };
    for (const auto& c : cases) EXPECT_EQ(JudgeCommit(c.look), c.step) << c.what;
}

// For another user's journal each file must be New already or replaceable by its owner; one Old
// file that is not replaceable spoils the whole commit. The temporaries are marked not whole
// throughout, even where true is expected, so the answer must not depend on them.
TEST(CommitSettle, WhenTemporariesAreRead) {
    using T = TargetState;
    const struct {
        const char* what;
        bool ours;
        std::vector<FileLook> files;
        bool read;
    } cases[] = {
        {"ours, always", true, {{false, T::Old, false}}, true},
        {"another user's that could be made", false, {{false, T::Old, true}, {false, T::New, false}}, true},
        {"another user's over a file they could not replace", false, {{false, T::New, true}, {false, T::Old, false}},
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(CommitCouldBeMade(c.ours, c.files), c.read) << c.what;
}

TEST(CommitJournalNames, EveryFormIsToldApart) {
    // The bare name without a suffix; on its own it counts as Other.
    const std::string first = JournalName("LEVEL1");
    const struct {
        std::string name;
        // Length separates the forms that begin with u. The largest 32-bit user id has ten digits,
        // so u with its digits takes at most eleven characters, while u12345678901 has twelve and
        // is read as a random part.
        JournalNameForm form;
    } cases[] = {
        {first + "-u0", JournalNameForm::User},
        {first + "-u4294967295", JournalNameForm::User},
        {first + "-" + RandomText(0), JournalNameForm::Random},
        // A random part that begins with u is still a random one.
        {first + "-u" + RandomText(0).substr(1), JournalNameForm::Random},
        {first + "-uuuuuuuuuuuu", JournalNameForm::Random},
        {first + "-u12345678901", JournalNameForm::Random},
        {first + "-u", JournalNameForm::Other},
        {first + "-u12x", JournalNameForm::Other},
        // An older version's next names: no form of ours.
        {first + "-1", JournalNameForm::Other},
        {first, JournalNameForm::Other},
        {JournalName("OTHER") + "-u0", JournalNameForm::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(JournalNameFormOf(c.name, "LEVEL1"), c.form) << c.name;
    // Names the program makes itself must come back as Random whatever the bits, up to all ones;
    // otherwise a journal could be written under a name that is later taken for another form.
    for (std::uint64_t bits : {0x1e1e1e1e1e1e1e1eull, ~0ull, 0x123456789abcdefull}) {
        EXPECT_EQ(JournalNameFormOf(RandomJournalName("LEVEL1", RandomText(bits)), "LEVEL1"), JournalNameForm::Random);
    }
}

TEST(CommitJournalFormat, WrittenRecordsReadBack) {
    // The old identity uses different numbers in each place, so two fields swapped in writing or
    // reading would make the comparison below fail.
    JournalFile file{TempName("LEVEL1.DAT", RandomText(7)), "LEVEL1.DAT", {}, {true, 1, 2, 3, 4}};
    file.contents.Add(" 16 \r\n", 6);
    // The order matters: the header names the form, the temporary is announced before the record
    // with its contents, and the end record alone makes the journal complete.
    const std::string whole = JournalHeader() + NewRecord(file.temp, file.target) + FileRecord(file) + EndRecord();
    Journal journal;
    ASSERT_EQ(ParseJournal(whole, "LEVEL1", journal), JournalKind::Complete);
    // Stops the test here on a wrong count, since the next lines index the first element.
    ASSERT_EQ(journal.files.size(), 1u);
    EXPECT_EQ(journal.files[0].contents, file.contents);
    EXPECT_EQ(journal.files[0].old, file.old);
    EXPECT_EQ(journal.created, std::vector<std::string>{file.temp});
    // Cuts at every length from 0 to one byte short of the whole. Even a journal lacking only its
    // last byte must be Incomplete, never Complete or Foreign, because a saver can be stopped
    // after any byte.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        Journal part;
        EXPECT_EQ(ParseJournal(whole.substr(0, cut), "LEVEL1", part), JournalKind::Incomplete) << cut;
    }
    Journal other;
    // The same bytes judged for another set: the target LEVEL1.DAT does not belong to LEVEL2, so a
    // journal can only ever name files of its own set.
    EXPECT_EQ(ParseJournal(whole, "LEVEL2", other), JournalKind::Foreign);
    std::string older = whole;
    // The header comes first, so the first 3 in the text is its version digit; the 3 in the old
    // identity lies further on.
    older[older.find('3')] = '2';
    EXPECT_EQ(ParseJournal(older, "LEVEL1", other), JournalKind::Foreign);
}

}  // namespace
}  // namespace tilepad
