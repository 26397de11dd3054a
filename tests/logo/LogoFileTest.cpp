// The logo file on disk: made new beside its name and renamed into place, so that a symlink,
// a file planted by another user or a full disk never costs another file or the old logo;
// and the user's cache folder when the picture's folder takes no file.
#include "domain/logo/LogoFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/BmpFile.h"
#include "tests/logo/Privileges.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class SafeLogoFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/logo-file-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    fs::path Name() const { return dir_ / logo::kSplbFileName; }
    static Bytes Read(const fs::path& path) { return vcl::ReadWholeFile(path.string()); }
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Nothing but `names` in the folder: no scratch file left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    const Bytes logo_ = Bytes(3000, 0x5A);
};

TEST_F(SafeLogoFile, SymlinkAtTheNameIsReplacedAndItsTargetKept) {
    const fs::path victim = dir_ / "victim";
    Write(victim, "keep me");
    fs::create_symlink(victim, Name());
    logo::ReplaceFileSafely(Name().string(), logo_);
    EXPECT_FALSE(fs::is_symlink(Name()));
    EXPECT_EQ(Read(Name()), logo_);
    EXPECT_EQ(Read(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST_F(SafeLogoFile, FilePlantedByAnotherUserIsNeitherWrittenNorKept) {
    fs::permissions(dir_, fs::perms::all);  // a shared folder
    const std::string name = Name().string();
    ASSERT_TRUE(privileges::AsNobody([&name] {
        std::ofstream(name) << "planted";
        return ::chmod(name.c_str(), 0666) == 0;
    }));
    const int planted = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(planted, 0);
    logo::ReplaceFileSafely(name, logo_);
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::getuid()) << "the logo file is ours, its owner cannot change it";
    EXPECT_EQ(Read(Name()), logo_);
    char text[16] = {};
    EXPECT_EQ(::pread(planted, text, sizeof text, 0), 7) << "the planted file was not written";
    ::close(planted);
}

TEST_F(SafeLogoFile, FullDiskKeepsTheOldLogoAndLeavesNoScratchFile) {
    Write(Name(), "old logo");
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;  // a write past it fails as on a full disk
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(logo::ReplaceFileSafely(Name().string(), logo_), logo::LogoWriteError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(Read(Name()), Bytes({'o', 'l', 'd', ' ', 'l', 'o', 'g', 'o'}));
    EXPECT_EQ(Entries(), std::vector<std::string>{logo::kSplbFileName});
}

TEST_F(SafeLogoFile, ReadOnlyFolderSendsTheLogoToTheCacheFolder) {
    const fs::path pictures = dir_ / "stick";
    fs::create_directories(pictures);
    fs::permissions(pictures, fs::perms::owner_read | fs::perms::owner_exec);
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = oldCache != nullptr ? oldCache : "";
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    const fs::path oldFolder = fs::current_path();
    fs::current_path(pictures);
    logo::PlacedLogoFile placed;
    {
        privileges::FileModesApply asUser;
        ASSERT_TRUE(asUser.Active());
        EXPECT_THROW(logo::ReplaceFileSafely(logo::kSplcFileName, logo_), logo::LogoCreateError);
        placed = logo::PlaceLogoFile(logo::kSplcFileName, logo_);
    }
    fs::current_path(oldFolder);
    if (oldCache != nullptr) {
        ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    EXPECT_TRUE(placed.inCacheFolder);
    EXPECT_EQ(placed.path, (dir_ / "cache" / "ostrel" / logo::kSplcFileName).string());
    EXPECT_EQ(Read(placed.path), logo_);
    EXPECT_TRUE(fs::is_empty(pictures));
}

// A folder planted at the logo file's name takes no file: the logo goes to the cache
// folder as it does for a read-only folder, not to an error about the disk.
TEST_F(SafeLogoFile, AFolderAtTheNameSendsTheLogoToTheCacheFolder) {
    fs::create_directories(dir_ / "pictures" / logo::kSplbFileName / "inside");
    const fs::path oldFolder = fs::current_path();
    fs::current_path(dir_ / "pictures");
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    logo::PlacedLogoFile placed;
    EXPECT_NO_THROW(placed = logo::PlaceLogoFile(logo::kSplbFileName, logo_));
    ::unsetenv("XDG_CACHE_HOME");
    fs::current_path(oldFolder);
    EXPECT_TRUE(placed.inCacheFolder);
    EXPECT_EQ(Read(placed.path), logo_);
}

// The cache folder is private: made 0700, never reached through a link, never another
// user's; a refusal names the folder.
TEST_F(SafeLogoFile, TheCacheFolderIsNeverALinkNorAnotherUsers) {
    const fs::path cache = dir_ / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_EQ(logo::LogoCacheFolder(), (cache / "ostrel").string());
    EXPECT_EQ(fs::status(cache / "ostrel").permissions(), fs::perms::owner_all);
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    const std::vector<std::function<void()>> plants = {
        [&] { fs::create_directory_symlink(elsewhere, cache / "ostrel"); },
        [&] {
            fs::create_directory(cache / "ostrel");
            ASSERT_EQ(::chown((cache / "ostrel").c_str(), 65534, 65534), 0);
        },
    };
    for (const auto& plant : plants) {
        fs::remove_all(cache / "ostrel");
        plant();
        try {
            logo::PlaceLogoFile((dir_ / "missing" / "logo.splb").string(), logo_);
            ADD_FAILURE() << "a logo file was placed";
        } catch (const logo::LogoCreateError& error) {
            EXPECT_NE(std::string(error.what()).find((cache / "ostrel").string()),
                      std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
