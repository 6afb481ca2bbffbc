/*
 * Makes a directory, works in it and removes it again, with a fixture that does this around each
 * test.
 */
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace tilepad::testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(std::string_view prefix, const fs::path& parent) {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    // On failure path_ stays empty and back_ -1, which leaves the destructor nothing to do.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    back_ = ::open(".", O_RDONLY | O_DIRECTORY);
    entered_ = back_ >= 0 && ::chdir(path_.c_str()) == 0;
}

ScratchDirectory::~ScratchDirectory() {
    if (back_ >= 0) {
        // Goes back first, so the directory being removed is no longer the working one.
        EXPECT_EQ(::fchdir(back_), 0);
        ::close(back_);
    }
    if (path_.empty()) return;
    // A test may have taken its own write permission away; without it the
    // entries could not go.
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
    EXPECT_FALSE(error) << "scratch directory " << path_ << " left behind: " << error.message();
}

void ScratchDirectoryTest::SetUp() {
    scratch_.emplace(prefix_, parent_);
    dir_ = scratch_->Path().string();
    ASSERT_TRUE(scratch_->Entered()) << "no scratch directory below " << parent_;
}

void ScratchDirectoryTest::TearDown() { scratch_.reset(); }

}  // namespace tilepad::testing
