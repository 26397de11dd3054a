/*
 * Checks the path helpers: splitting a path into folder, name and extension, the executable path
 * with its testing override, the list of places a config file is looked for, and which folders
 * count as system folders. ConfigFileCandidates builds its list from the executable's location and
 * ConfigFilePath takes the first entry that exists, so SetExecutablePathForTesting is set before
 * either is called and cleared with an empty string afterwards.
 */
#include "platform/vcl/core/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(Paths, SplitsAndChangesExtensionsLikeTheRunTime) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* bare;
        const char* ext;
        const char* usb;
    };
    // The extension starts at the last dot within the file name only, so "/a.b/file" has none and
    // "archive.tar.gz" loses just ".gz"; a file at the root has folder "/" and a relative name has
    // an empty folder.
    const Case cases[] = {
        {"/opt/ostrel/bin/ostrel", "/opt/ostrel/bin", "ostrel", "ostrel", "",
         "/opt/ostrel/bin/ostrel.USB"},
        {"/home/u/logo.jpg", "/home/u", "logo.jpg", "logo", ".jpg", "/home/u/logo.USB"},
        {"/a.b/file", "/a.b", "file", "file", "", "/a.b/file.USB"},
        {"/x/archive.tar.gz", "/x", "archive.tar.gz", "archive.tar", ".gz", "/x/archive.tar.USB"},
        {"/rootfile.img", "/", "rootfile.img", "rootfile", ".img", "/rootfile.USB"},
        {"relative.img", "", "relative.img", "relative", ".img", "relative.USB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vcl::ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(vcl::ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(vcl::ExtractFileNameWithoutExt(c.path), c.bare) << c.path;
        EXPECT_EQ(vcl::ExtractFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(vcl::ChangeFileExt(c.path, ".USB"), c.usb) << c.path;
    }
}

TEST(Paths, ExecutablePathIsThisProgramUnlessSet) {
    // Without an override the path is the running program itself, compared through /proc/self/exe;
    // an empty string removes the override.
    EXPECT_TRUE(fs::equivalent(vcl::ExecutablePath(), "/proc/self/exe"));
    vcl::SetExecutablePathForTesting("/somewhere/bin/ostrel");
    EXPECT_EQ(vcl::ExecutablePath(), "/somewhere/bin/ostrel");
    vcl::SetExecutablePathForTesting("");
    EXPECT_TRUE(fs::equivalent(vcl::ExecutablePath(), "/proc/self/exe"));
}

TEST(Paths, ConfigFileIsLookedForBesideThenInTheInstalledFolder) {
    char pattern[] = "/tmp/ostrel-paths-XXXXXX";
    const fs::path prefix = ::mkdtemp(pattern);
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "etc/ostrel");
    vcl::SetExecutablePathForTesting((prefix / "bin/ostrel").string());

    // Three places in order: beside the executable, etc/ostrel under the folder above bin, and
    // /etc/ostrel.
    const auto candidates = vcl::ConfigFileCandidates(".USB");
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], (prefix / "bin/ostrel.USB").string());
    EXPECT_EQ(candidates[1], (prefix / "etc/ostrel/ostrel.USB").string());
    EXPECT_EQ(candidates[2], "/etc/ostrel/ostrel.USB");

    // ConfigFilePath returns the first candidate that exists and falls back to the first one when
    // none does.
    EXPECT_EQ(vcl::ConfigFilePath(".USB"), candidates[0]) << "none exists: the one beside";
    std::ofstream(candidates[1]) << "[USB]\n";
    EXPECT_EQ(vcl::ConfigFilePath(".USB"), candidates[1]);
    std::ofstream(candidates[0]) << "[USB]\n";
    EXPECT_EQ(vcl::ConfigFilePath(".USB"), candidates[0]);
    EXPECT_TRUE(vcl::FileExists(candidates[0]));
    EXPECT_FALSE(vcl::FileExists(prefix.string())) << "a folder is not a file";

    // Another program's file, in this program's places.
    vcl::SetExecutablePathForTesting((prefix / "bin/ostrel-cli").string());
    EXPECT_EQ(vcl::ConfigFileCandidates(".USB", "ostrel"), candidates);
    EXPECT_EQ(vcl::ConfigFilePath(".USB", "ostrel"), candidates[0]);
    EXPECT_EQ(vcl::ConfigFileCandidates(".USB")[0], (prefix / "bin/ostrel-cli.USB").string());
    vcl::SetExecutablePathForTesting("/usr/bin/ostrel-cli");
    EXPECT_EQ(vcl::ConfigFileCandidates(".USB", "ostrel"),
              (std::vector<std::string>{"/usr/bin/ostrel.USB", "/etc/ostrel/ostrel.USB"}));

    // For /usr/bin and /bin the list has only two entries, the file beside the program and the one
    // in /etc/ostrel.
    vcl::SetExecutablePathForTesting("/usr/bin/ostrel");
    EXPECT_EQ(vcl::ConfigFileCandidates(".USB"),
              (std::vector<std::string>{"/usr/bin/ostrel.USB", "/etc/ostrel/ostrel.USB"}));
    vcl::SetExecutablePathForTesting("/bin/ostrel");
    EXPECT_EQ(vcl::ConfigFileCandidates(".USB"),
              (std::vector<std::string>{"/bin/ostrel.USB", "/etc/ostrel/ostrel.USB"}));
    vcl::SetExecutablePathForTesting("");
    fs::remove_all(prefix);
}

TEST(Paths, SystemFoldersAreTheInstalledTreesWhoeverAsks) {
    const std::pair<const char*, bool> cases[] = {
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/bin", true},
        {"/opt/ostrel/bin", true},
        {"/lib64", true},
        {"/etc/ostrel", true},
        {"/usr", true},
        {"/tmp/build/bin", false},
        {"/home/ann/ostrel", false},
        {"/usrlocal/bin", false},
        {"/optional/bin", false},
        {"/tmp/../usr/bin", true},
        {"relative/bin", true},
        {"/", true},
        {"", true},
    };
    // A folder counts as a system folder when whole leading path components match an installed
    // tree, so "/usrlocal/bin" and "/optional/bin" do not; ".." is resolved first, and relative,
    // "/" and empty paths count as system.
    for (const auto& [folder, system] : cases) {
        EXPECT_EQ(vcl::IsSystemFolder(folder), system) << folder;
    }
}

}  // namespace
