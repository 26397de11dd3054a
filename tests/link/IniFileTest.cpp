/*
 * Exercises the INI text model and the file-backed TIniFile. IniDocument::Parse turns text into
 * sections and keys matched without regard to case, where the first of a repeated section or key
 * wins; Serialize writes untouched lines back byte for byte, and Set edits in place or appends.
 * TIniFile reads a missing file or a FIFO as empty and creates the file on its first write. Each
 * write replaces the whole file through a scratch file, refuses symbolic links, keeps mode and
 * owner, and waits a bounded time for a lock on the folder, so several processes can write one
 * file without losing keys.
 */
#include "platform/vcl/core/IniFile.h"
#include "platform/vcl/core/Paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock/Clock.h"

namespace {

namespace fs = std::filesystem;

// A unique folder under /tmp for one test, removed with everything in it when the test ends.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/ostrel-ini-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() {
        // Owner rights are restored first so remove_all can list and delete the folder even if a
        // test narrowed them; errors are ignored so the destructor does not throw.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Binary mode writes the bytes unchanged, CRLF pairs and byte order marks included.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// CRLF sample with a comment line, spaces around a key and a value, a key given twice, a line
// without '=', and the USB section repeated in lower case with another VID.
const char kSample[] =
    "; projectors\r\n"
    "[USB]\r\n"
    "VID = 1501 \r\n"
    "\r\n"
    "[PID_DMD]\r\n"
    "7616=XGA\r\n"
    "  1234 =  SVGA   \r\n"
    "7616=second\r\n"
    "no equals sign\r\n"
    "[usb]\r\n"
    "VID=9999\r\n";

TEST(IniDocument, ReadsKeysInFileOrderIgnoringCaseAndBlanks) {
    const vcl::IniDocument doc = vcl::IniDocument::Parse(kSample);
    EXPECT_EQ(doc.Value("usb", "vid"), "1501") << "first occurrence of a repeated section";
    EXPECT_EQ(doc.Value("PID_DMD", "1234"), "SVGA");
    EXPECT_EQ(doc.Value("PID_DMD", "7616"), "XGA") << "first occurrence of a repeated key";
    // Keys keeps every key line in file order, duplicates included, while Sections lists each
    // section once under its first spelling.
    EXPECT_EQ(doc.Keys("pid_dmd"), (std::vector<std::string>{"7616", "1234", "7616"}));
    EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"USB", "PID_DMD"}));
    EXPECT_FALSE(doc.Value("PID_DMD", "no equals sign").has_value());
    EXPECT_FALSE(doc.Value("NONE", "VID").has_value());
    EXPECT_TRUE(doc.Keys("NONE").empty());
}

TEST(IniDocument, EdgeCasesOfTheText) {
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    // A leading byte order mark is skipped, a key before any header belongs to no section, only
    // the first '=' splits, '#' starts a comment, text after ']' is ignored, a header without ']'
    // opens no section, and tabs are trimmed like spaces.
    const Case cases[] = {
        {"byte order mark", "\xEF\xBB\xBF[S]\nk=v", "S", "k", "v"},
        {"no final line break", "[S]\nk=v", "S", "k", "v"},
        {"entry before any section", "k=v\n[S]\n", "S", "k", std::nullopt},
        {"value with '='", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"comment with '#'", "[S]\n#k=v\n", "S", "k", std::nullopt},
        {"text after the bracket", "[S] trailing\nk=v\n", "S", "k", "v"},
        {"unclosed header is no section", "[S\nk=v\n", "S", "k", std::nullopt},
        {"tabs around", "[S]\n\tk\t=\tv\t\n", "S", "k", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vcl::IniDocument::Parse(c.text).Value(c.section, c.key), c.value) << c.name;
    }
}

TEST(IniDocument, SetReplacesInPlaceAndKeepsEverythingElse) {
    vcl::IniDocument doc = vcl::IniDocument::Parse(kSample);
    // Set on an existing key rewrites only that line, as key=value without the old padding, while
    // untouched lines such as "VID = 1501 " keep their spacing.
    doc.Set("pid_dmd", "1234", "WXGA");
    // A new key goes after the last line of the first [USB] section, ahead of its blank line; a
    // new section goes at the end after a blank line, and the new lines follow the file's CRLF
    // endings and keep the value's trailing spaces.
    doc.Set("USB", "New", "x");
    doc.Set("Log", "Process status", "Update Completed!   ");
    EXPECT_EQ(doc.Serialize(),
              "; projectors\r\n"
              "[USB]\r\n"
              "VID = 1501 \r\n"
              "New=x\r\n"
              "\r\n"
              "[PID_DMD]\r\n"
              "7616=XGA\r\n"
              "1234=WXGA\r\n"
              "7616=second\r\n"
              "no equals sign\r\n"
              "[usb]\r\n"
              "VID=9999\r\n"
              "\r\n"
              "[Log]\r\n"
              "Process status=Update Completed!   \r\n");
}

TEST(IniDocument, KeepsPaddedKeysAndPutsLineBreaksOnOneLine) {
    vcl::IniDocument doc;
    // A new document ends lines in LF; the padded key is stored as given but lookups trim it, and
    // a newline in a value becomes a space so the entry stays on one line.
    doc.Set("S", "Device        ", "XGA");
    doc.Set("S", "Process status", "two\nlines");
    EXPECT_EQ(doc.Serialize(), "[S]\nDevice        =XGA\nProcess status=two lines\n");
    EXPECT_EQ(doc.Value("S", "Device"), "XGA");
    // Set matches "device" to the padded key without regard to case and replaces the key with the
    // new spelling.
    doc.Set("S", "device", "SVGA");
    EXPECT_EQ(doc.Keys("S"), (std::vector<std::string>{"device", "Process status"}));
}

TEST(IniDocument, ByteOrderMarkIsWrittenBackOnce) {
    // Only one leading mark is stripped; the second stays at the start of the first line, so "[S]"
    // is not read as a header, yet Serialize writes both marks back ahead of the original text.
    vcl::IniDocument doc = vcl::IniDocument::Parse("\xEF\xBB\xBF\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_TRUE(doc.Sections().empty()) << "a second mark belongs to the first line";
    doc.Set("T", "k", "w");
    EXPECT_EQ(doc.Serialize(), "\xEF\xBB\xBF\xEF\xBB\xBF[S]\nk=v\n\n[T]\nk=w\n");
}

TEST(TIniFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
    TempDir dir;
    vcl::TIniFile ini(dir.File("ostrel.LOG"));
    // Reading a missing file gives the defaults and creates nothing; the first write creates it, a
    // later write to the same key replaces its value in place, and section names match without
    // regard to case.
    EXPECT_EQ(ini.ReadString("USB", "VID", "1501"), "1501");
    EXPECT_TRUE(ini.ReadSection("PID_DMD").empty());
    EXPECT_FALSE(fs::exists(ini.FileName()));
    ini.WriteString("2026-12-11 10:00:00 AM", "File", "/tmp/a.img");
    ini.WriteString("2026-12-11 10:00:00 AM", "Process status", "");
    ini.WriteString("2026-12-11 10:00:00 AM", "File", "/tmp/b.img");
    EXPECT_EQ(ReadFile(ini.FileName()),
              "[2026-12-11 10:00:00 AM]\nFile=/tmp/b.img\nProcess status=\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"2026-12-11 10:00:00 AM"}));
    EXPECT_TRUE(ini.SectionExists("2026-12-11 10:00:00 am"));
}

TEST(TIniFile, ReadsWhatAnotherWriterLeft) {
    TempDir dir;
    // A CRLF file written elsewhere is read as is; the repeated 7616 key counts too, giving three
    // keys.
    WriteFile(dir.File("ostrel.USB"), kSample);
    const vcl::TIniFile ini(dir.File("ostrel.USB"));
    EXPECT_EQ(ini.ReadString("USB", "VID", "0"), "1501");
    EXPECT_EQ(ini.ReadSection("PID_DMD").size(), 3u);
}

TEST(TIniFile, FailedWriteRaisesAndLeavesTheFile) {
    TempDir dir;
    vcl::TIniFile missingFolder(dir.File("no/such/folder.LOG"));
    // A write into a folder that does not exist raises an exception.
    EXPECT_THROW(missingFolder.WriteString("S", "k", "v"), vcl::EIniFileException);

    // Root can write a read-only file, so the second half only means something when run as another
    // user.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes to read-only files";
    }
    WriteFile(dir.File("ro.LOG"), "[S]\nk=old\n");
    ::chmod(dir.File("ro.LOG").c_str(), 0444);
    vcl::TIniFile readOnly(dir.File("ro.LOG"));
    EXPECT_THROW(readOnly.WriteString("S", "k", "new"), vcl::EIniFileException);
    // After the failed write the file still reads the old value.
    EXPECT_EQ(readOnly.ReadString("S", "k", ""), "old");
}

}  // namespace

namespace {

TEST(TIniFile, WriteReplacesTheFileWholeAndLeavesNoScratchFile) {
    TempDir dir;
    WriteFile(dir.File("job.LOG"), "; kept\n[S]\nk=old\n");
    vcl::TIniFile ini(dir.File("job.LOG"));
    // The write leaves the new value in the log and no file named job.LOG.new beside it.
    ini.WriteString("S", "k", "new");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "new");
    EXPECT_FALSE(vcl::FileExists(dir.File("job.LOG.new")));
}

}  // namespace

namespace {

// Mode of the path itself rather than a link's target, since lstat is used; only permission,
// setuid, setgid and sticky bits are kept, and a failed lstat leaves the zeroed struct, giving 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(TIniFile, NeverWritesThroughALinkPlantedAtTheFileOrItsScratchName) {
    TempDir dir;
    const std::string victim = dir.File("victim");
    WriteFile(victim, "precious\n");
    ::chmod(victim.c_str(), 0600);
    // A link where a fixed scratch name would be.
    WriteFile(dir.File("job.LOG"), "[S]\nk=old\n");
    // A link at job.LOG.new points at victim; the write must still succeed and leave victim
    // untouched.
    fs::create_symlink(victim, dir.File("job.LOG.new"));
    vcl::TIniFile job(dir.File("job.LOG"));
    job.WriteString("S", "k", "new");
    EXPECT_EQ(job.ReadString("S", "k", ""), "new");
    // A log that is itself a link: refused, the link and its target left as they were.
    fs::create_symlink(victim, dir.File("linked.LOG"));
    vcl::TIniFile linked(dir.File("linked.LOG"));
    try {
        // A log that is itself a symbolic link must raise an error whose text names the link.
        linked.WriteString("S", "k", "v");
        ADD_FAILURE() << "a write through a link succeeded";
    } catch (const vcl::EIniFileException& error) {
        EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::is_symlink(dir.File("linked.LOG")));
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_EQ(ModeOf(victim), 0600u);
    // No scratch file with ".new-" in its name may be left behind by either write.
    for (const auto& entry : fs::directory_iterator(dir.File(""))) {
        EXPECT_EQ(entry.path().string().find(".new-"), std::string::npos) << entry.path();
    }
}

TEST(TIniFile, ARewriteKeepsTheModeAndOwnerOfTheFile) {
    TempDir dir;
    // With umask 022 a new file is expected to be 0644, which is 0666 with the 022 bits cleared.
    const mode_t oldMask = ::umask(022);
    vcl::TIniFile fresh(dir.File("fresh.LOG"));
    fresh.WriteString("S", "k", "v");
    EXPECT_EQ(ModeOf(fresh.FileName()), 0644u);

    const std::string privateLog = dir.File("private.LOG");
    WriteFile(privateLog, "[S]\nk=old\n");
    ::chmod(privateLog.c_str(), 0600);
    // A rewrite keeps the existing 0600 rather than the umask's default.
    vcl::TIniFile(privateLog).WriteString("S", "k", "new");
    EXPECT_EQ(ModeOf(privateLog), 0600u);
    ::umask(oldMask);

    // chown to another user needs root, so the owner check runs only as root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can write a log that another user owns";
    }
    // Root writing a user's log leaves it that user's.
    const uid_t nobody = 65534;
    const std::string usersLog = dir.File("user.LOG");
    WriteFile(usersLog, "[S]\nk=old\n");
    ASSERT_EQ(::chown(usersLog.c_str(), nobody, nobody), 0);
    ::chmod(usersLog.c_str(), 0640);
    vcl::TIniFile(usersLog).WriteString("S", "k", "new");
    struct stat info {};
    ASSERT_EQ(::stat(usersLog.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody);
    EXPECT_EQ(info.st_gid, nobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Another user's program holds the folder's lock: a write gives up after a bounded wait
// with a write error instead of waiting as long as the other pleases; a FIFO planted at
// a file's name reads as no file instead of blocking the reader.
TEST(TIniFile, NeitherALockHeldByAnotherUserNorAFifoHoldsUpTheCaller) {
    TempDir dir;
    plat::SetClockSpeed(1000);  // the lock's bounded wait passes quickly
    // The child reports through this pipe whether it holds the lock, so the parent writes only
    // once the lock is taken.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child opens the folder, switches to uid 65534 and takes an exclusive flock on it;
        // held is 1 only when all three succeed, and pause keeps the lock until the parent kills
        // the child.
        const int folder = ::open(dir.File("").c_str(), O_RDONLY | O_DIRECTORY);
        const char held = folder >= 0 && ::setuid(65534) == 0 && ::flock(folder, LOCK_EX) == 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 1);
    vcl::TIniFile ini(dir.File("locked.LOG"));
    // With the lock held, the write gives up after its bounded wait and raises.
    EXPECT_THROW(ini.WriteString("S", "k", "v"), vcl::EIniFileException);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Once the killed child is reaped its flock is gone, so at normal clock speed the write
    // succeeds.
    plat::SetClockSpeed(1);
    ini.WriteString("S", "k", "v");  // the lock is free again

    ASSERT_EQ(::mkfifo(dir.File("fifo.USB").c_str(), 0600), 0);
    // Opening a FIFO for reading would block until some writer opened it; TIniFile instead treats
    // it as no file and returns the default.
    EXPECT_EQ(vcl::TIniFile(dir.File("fifo.USB")).ReadString("USB", "VID", "none"), "none");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(TIniFile, ProgramsWritingAtOnceLoseNoKeyAndSeeNoError) {
    TempDir dir;
    const std::string log = dir.File("shared.LOG");
    constexpr int kWriters = 4;
    constexpr int kKeys = 40;
    std::vector<pid_t> children;
    // Four processes write 40 keys each into their own section of one file; every section must end
    // up with all 40 keys, so no write replaced the file from a copy that missed another process's
    // keys.
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child counts failed writes and leaves through _exit with status 1 if any raised,
            // skipping the exit handling that belongs to the parent test process.
            int failures = 0;
            for (int key = 0; key < kKeys; ++key) {
                try {
                    vcl::TIniFile(log).WriteString("W" + std::to_string(writer),
                                                   "k" + std::to_string(key), "v");
                } catch (...) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw an error";
    }
    const vcl::TIniFile ini(log);
    for (int writer = 0; writer < kWriters; ++writer) {
        EXPECT_EQ(ini.ReadSection("W" + std::to_string(writer)).size(), size_t{kKeys});
    }
}

}  // namespace
