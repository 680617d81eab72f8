/*
 * Checks which output paths check_output_writable accepts and what it says about the ones it
 * refuses. The cases are real files and folders inside a temporary folder, with permissions
 * changed where a refusal depends on them.
 */
#include "output_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "error.h"
#include "test_files.h"

namespace asfenc {
namespace {

// Turns the outcome into text: an empty string means the path was accepted. Exceptions other than
// Error pass through and fail the test.
std::string refusal(const std::string& path) {
    try {
        check_output_writable(path);
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

TEST(CheckOutputWritable, AcceptsANewOrAnExistingFileInAWritableFolder) {
    testing::TemporaryFolder folder;
    EXPECT_EQ(refusal(folder.path("new.wmv")), "");
    EXPECT_EQ(refusal(folder.file("old.wmv", std::vector<uint8_t>{1})), "");
}

TEST(CheckOutputWritable, NamesTheMissingFolderOrTheFolderGiven) {
    testing::TemporaryFolder folder;
    std::string missing = folder.path("no/such/x.wmv");
    EXPECT_EQ(refusal(missing), "cannot write '" + missing + "': the folder '" + folder.path("no/such") +
                                    "' does not exist; create it first");
    // Joining an empty name yields the folder's own path, so the output names a folder.
    EXPECT_NE(refusal(folder.path("")).find("it is a folder"), std::string::npos);
}

TEST(CheckOutputWritable, RefusesReadOnlyPlaces) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    testing::TemporaryFolder folder;
    std::string locked = folder.path("locked");
    std::filesystem::create_directory(locked);
    // Without write permission on the folder no new file can be created in it, though it can still
    // be listed and entered.
    chmod(locked.c_str(), 0555);
    EXPECT_NE(refusal(locked + "/x.wmv").find("is not writable"), std::string::npos);
    std::string read_only = folder.file("ro.wmv", std::vector<uint8_t>{1});
    chmod(read_only.c_str(), 0444);
    EXPECT_NE(refusal(read_only).find("read-only"), std::string::npos);
    chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace asfenc
