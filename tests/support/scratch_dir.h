// A directory of its own for a test, so the files one test makes never meet
// another's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tilepad::testing {

// Makes a fresh directory (prefix plus six random characters, below parent)
// and works in it; on destruction it goes back to the directory it came from
// and removes the new one with everything in it.
class ScratchDirectory {
public:
    explicit ScratchDirectory(std::string_view prefix,
                              const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // False when the directory could not be made or entered.
    bool Entered() const { return entered_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    int back_ = -1;  // the directory to go back to, open so it is found even if renamed
    bool entered_ = false;
};

// A test fixture whose tests each run in a ScratchDirectory; the test fails
// at once when the directory cannot be had.
class ScratchDirectoryTest : public ::testing::Test {
protected:
    explicit ScratchDirectoryTest(std::string prefix,
                                  std::filesystem::path parent = std::filesystem::temp_directory_path())
        : prefix_(std::move(prefix)), parent_(std::move(parent)) {}
    void SetUp() override;
    void TearDown() override;

    std::string dir_;  // the scratch directory, absolute

private:
    std::string prefix_;
    std::filesystem::path parent_;
    std::optional<ScratchDirectory> scratch_;
};

}  // namespace tilepad::testing
