/*
 * Tests for the process log. StartProcessLog opens a section named after the job's start time
 * (LogSection) and writes the job's keys, and WriteProcessStatus and WriteProcessSerial fill keys
 * of that section later. ProcessLogPath tells which file is used: the one next to the executable,
 * or one below XDG_STATE_HOME when that folder is unusable. The fixture points both into a
 * per-process temporary folder and records message boxes through vcl::MessageBoxResponder, so
 * every failure is checked as exactly one box or none. SetUp sets the platform clock to speed
 * 1000, one test sets it back to 1 so its jobs share a second, and TearDown restores 1.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "log/LogFile.h"
#include "log/Myini.h"
#include "platform/clock/Clock.h"
#include "platform/vcl/core/MessageBox.h"
#include "platform/vcl/core/Paths.h"

namespace processlog {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// "yyyy-mm-dd hh:mm:ss AM" or "... PM".
bool LooksLikeSectionName(const std::string& name) {
    // 'd' stands for any digit and 'x' for A or P; every other character must match exactly, so
    // only a 22-character name of that shape passes.
    const std::string shape = "dddd-dd-dd dd:dd:dd xM";
    // The length check comes first so the loop below can index name[i] without running past its
    // end.
    if (name.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
        const bool ok = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                        : shape[i] == 'x' ? (name[i] == 'A' || name[i] == 'P')
                                          : name[i] == shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

class ProcessLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named by process id so test processes running at once never share it; it
        // is removed first to drop what an earlier run left.
        folder_ = fs::temp_directory_path() / ("ostrel-log-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        // Only "bin" is made; the "state" folder is left for the log code to create when it falls
        // back to it.
        fs::create_directories(folder_ / "bin");
        // The log goes next to the executable, so this makes bin/ostrel.LOG the default path that
        // the tests below expect.
        vcl::SetExecutablePathForTesting((folder_ / "bin" / "ostrel").string());
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        plat::SetClockSpeed(1000);
    }
    void TearDown() override {
        vcl::SetExecutablePathForTesting("");
        ::unsetenv("XDG_STATE_HOME");
        plat::SetClockSpeed(1);
        fs::remove_all(folder_);
    }

    // Lines that are empty or only spaces are dropped, so expectations list just section headers
    // and keys.
    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.find_first_not_of(' ') != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static JobDescription FirmwareJob() {
        return {"/data/fw/new.img",
                "XGA",
                "Release:2007/03/01C",
                "Version:1.2.3.4",
                "Life:0002:05",
                0x08010200,
                "1-4.2",
                "SN-0042"};
    }

    // Removed in TearDown together with everything the log wrote into it.
    fs::path folder_;
    // Collects the message boxes the log code would show, so a test can count them and read their
    // caption and text.
    vcl::MessageBoxResponder boxes_;
};

TEST_F(ProcessLog, SectionPerJobWithKeysInOrderAndLastStatus) {
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    EXPECT_TRUE(LooksLikeSectionName(LogSection)) << LogSection;
    const std::string firstSection = LogSection;
    EXPECT_TRUE(WriteProcessStatus("Erasing old firmware...                          "));
    // The second status takes the place of the first: only the last one appears in the expected
    // lines.
    EXPECT_TRUE(WriteProcessStatus("Update Completed!   Checksum:0x0001E240 Verified!"));

    // Section names go down to the second, so the pause gives the second job a later name.
    plat::Sleep(1500);  // the next job starts in a later second
    JobDescription logoJob = FirmwareJob();
    logoJob.file = "/data/logo.jpg";
    // Resetting the optional fileRelease drops the FileRelease line from the section, while the
    // cleared port below still prints an empty DevicePort key.
    logoJob.fileRelease.reset();
    logoJob.port.clear();
    logoJob.serial.clear();  // named by the projector once the job runs
    ASSERT_TRUE(StartProcessLog(logoJob));
    // Fills DeviceSerial of the current section; no status is written, so that section ends with
    // an empty "Process status=".
    EXPECT_TRUE(WriteProcessSerial("SN-0077"));
    ASSERT_NE(LogSection, firstSection);

    const std::string path = (folder_ / "bin" / "ostrel.LOG").string();
    EXPECT_EQ(ProcessLogPath(), path);
    EXPECT_THAT(Lines(path),
                ElementsAre("[" + firstSection + "]", "File=/data/fw/new.img", "Device        =XGA",
                            "DeviceRelease =Release:2007/03/01C", "DeviceVersion =Version:1.2.3.4",
                            "DeviceLife    =Life:0002:05", "FileRelease   =2008/01/02A",
                            "DevicePort    =1-4.2", "DeviceSerial  =SN-0042",
                            "Process status=Update Completed!   Checksum:0x0001E240 Verified!",
                            "[" + LogSection + "]", "File=/data/logo.jpg", "Device        =XGA",
                            "DeviceRelease =Release:2007/03/01C", "DeviceVersion =Version:1.2.3.4",
                            "DeviceLife    =Life:0002:05",
                            "DevicePort    =", "DeviceSerial  =SN-0077", "Process status="));
    // A run where every write succeeds shows no box.
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// Jobs that start in the same second (several processes, or a job started again at once)
// each keep a record; a named log and a section suffix are taken as given.
TEST_F(ProcessLog, JobsStartedInOneSecondKeepARecordEach) {
    // Both settings are process-wide: the name gives bin/window.LOG and the suffix ends each
    // section name with " 1-4.2", so both are cleared before the checks.
    SetProcessLogName("window");
    SetSectionSuffix("1-4.2");
    // At speed 1 the three jobs run in real time and can start within one second, so their section
    // names must still come out distinct.
    plat::SetClockSpeed(1);
    std::vector<std::string> sections;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(StartProcessLog(FirmwareJob()));
        ASSERT_TRUE(WriteProcessStatus("job " + std::to_string(i)));
        sections.push_back(LogSection);
    }
    SetProcessLogName("");
    SetSectionSuffix("");
    EXPECT_TRUE(sections[0].ends_with(" 1-4.2")) << sections[0];
    EXPECT_NE(sections[0], sections[1]);
    EXPECT_NE(sections[1], sections[2]);
    const std::vector<std::string> lines = Lines((folder_ / "bin" / "window.LOG").string());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Process status=job " + std::to_string(i)),
                  lines.end());
    }
}

// The executable's folder does not exist, so the log falls back to
// XDG_STATE_HOME/ostrel/ostrel.LOG and creates those folders.
TEST_F(ProcessLog, UnwritableExecutableFolderUsesTheStateFolder) {
    vcl::SetExecutablePathForTesting((folder_ / "missing" / "ostrel").string());
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    EXPECT_EQ(ProcessLogPath(), (folder_ / "state" / "ostrel" / "ostrel.LOG").string());
    EXPECT_TRUE(fs::exists(ProcessLogPath()));
}

TEST_F(ProcessLog, AnExecutableInASystemFolderLogsToTheStateFolderEvenForRoot) {
    // Root may write /usr/bin; the log goes to the state folder all the same.
    vcl::SetExecutablePathForTesting("/usr/bin/ostrel");
    // ProcessLogPath can be asked before any job has started.
    ASSERT_EQ(ProcessLogPath(), (folder_ / "state" / "ostrel" / "ostrel.LOG").string());
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    EXPECT_TRUE(fs::exists(folder_ / "state" / "ostrel" / "ostrel.LOG"));
    EXPECT_FALSE(fs::exists("/usr/bin/ostrel.LOG"));
}

TEST_F(ProcessLog, UnwritableLogIsReportedOnceAndTheJobGoesOn) {
    vcl::SetExecutablePathForTesting((folder_ / "missing" / "ostrel").string());
    ::setenv("XDG_STATE_HOME", "/dev/null", 1);  // no folder can be made below a device
    EXPECT_FALSE(StartProcessLog(FirmwareJob()));
    EXPECT_FALSE(WriteProcessStatus("Erasing old firmware...                          "));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Process log");
    EXPECT_THAT(boxes_.Boxes()[0].text, ::testing::HasSubstr("cannot be written"));
}

TEST_F(ProcessLog, LogThatCannotBeReadIsReportedLikeOneThatCannotBeWritten) {
    // Something that is no file stands where the log goes: reading it already fails.
    fs::create_directories(ProcessLogPath());
    EXPECT_FALSE(StartProcessLog(FirmwareJob()));
    EXPECT_FALSE(WriteProcessStatus("Erasing old firmware...                          "));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Process log");
}

// Another user (nobody) holding an exclusive lock on each of `paths` it can open, for as
// long as the object lives.
class LocksHeldByAnotherUser {
  public:
    // Two pipes: the child reports through "ready" how many locks it took, and it blocks reading
    // "release" until the parent closes its end in the destructor.
    explicit LocksHeldByAnotherUser(const std::vector<std::string>& paths) {
        int ready[2];
        int release[2];
        // If a pipe cannot be made no child exists and Held stays 0.
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        child_ = ::fork();
        // In the child, the unused pipe ends are closed so that the parent closing its end reaches
        // the child as end-of-file.
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char held = 0;
            // The group is dropped before the user, since after setuid the process could no longer
            // change its group; without root both calls fail and held stays 0.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                for (const std::string& path : paths) {
                    // A read-only open works for the folder as well as for the file, and flock
                    // takes an exclusive lock on either.
                    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    // Adds one for each path both opened and locked, so Held is 2 when both paths
                    // are locked.
                    held += static_cast<char>(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
                }
            }
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &held, 1);
            char byte;
            // Blocks until the parent closes the write end; the locks live until the child exits.
            [[maybe_unused]] const ssize_t released = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char held = 0;
        // Waiting for this byte means the test only goes on once the child holds its locks.
        if (::read(ready[0], &held, 1) == 1) {
            held_ = held;
        }
        ::close(ready[0]);
    }
    // Closing the release end ends the child's wait, and waitpid returns once it has exited and
    // its locks are gone.
    ~LocksHeldByAnotherUser() {
        ::close(releaseFd_);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    LocksHeldByAnotherUser(const LocksHeldByAnotherUser&) = delete;
    LocksHeldByAnotherUser& operator=(const LocksHeldByAnotherUser&) = delete;
    int Held() const { return held_; }

  private:
    pid_t child_ = -1;
    int releaseFd_ = -1;
    int held_ = 0;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A job's record while another user holds the log's folder and the log itself locked, and
// the log has grown past the size that moves it aside: the job waits a bounded time for
// the lock it could use, never for the lock it cannot get.
TEST_F(ProcessLog, LocksHeldByAnotherUserNeverHoldUpTheJob) {
    const std::string path = (folder_ / "bin" / "ostrel.LOG").string();
    {
        std::ofstream big(path, std::ios::binary);
        // The file is kRotateBytes + 2 bytes, past the size at which a job moves the log aside.
        big << std::string(static_cast<size_t>(kRotateBytes) + 1, ';') << "\n";
    }
    ::chmod(path.c_str(), 0644);
    ::chmod(folder_.c_str(), 0755);
    const LocksHeldByAnotherUser locks({(folder_ / "bin").string(), path});
    // Both the bin folder and the log must be held by the other user, which needs the test to run
    // as root.
    ASSERT_EQ(locks.Held(), 2);
    auto job = std::async(std::launch::async, [] {
        return StartProcessLog(FirmwareJob()) && WriteProcessStatus("Erasing old firmware...") &&
               WriteProcessStatus("Update Completed!   ");
    });
    // Sixty seconds bound the wait: a job that waited for the other user's lock would not finish
    // within it.
    ASSERT_EQ(job.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the job waited for another user's lock";
    EXPECT_TRUE(job.get());
    EXPECT_THAT(Lines(path), ::testing::Contains("Process status=Update Completed!   "));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// Records go at the end of the log and the status is overwritten in place: what the log
// held stays byte for byte in the same file, another program's lines appended after ours
// stay too, and a log past the limit is moved aside whole before a job starts a new one.
TEST_F(ProcessLog, RecordsAreAppendedAndABigLogIsMovedAsideNotRead) {
    const std::string path = (folder_ / "bin" / "ostrel.LOG").string();
    const std::string earlier = "[earlier]\nProcess status=old job\n";
    { std::ofstream(path, std::ios::binary) << earlier; }
    // The inode taken before the job shows later whether the log was written in place or swapped
    // for a new file.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    { std::ofstream(path, std::ios::binary | std::ios::app) << "[other program]\nFile=x\n"; }
    // The line break inside the status comes out as a space, as the expected line shows.
    ASSERT_TRUE(WriteProcessStatus("Changing new logo...\nsecond line"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced, not appended to";
    // The bytes the log held before the job stay unchanged at its start.
    EXPECT_TRUE(FileText(path).starts_with(earlier));
    const std::vector<std::string> expected = {"[other program]", "File=x",
                                               "Process status=Changing new logo... second line"};
    EXPECT_THAT(Lines(path), ::testing::IsSupersetOf(expected));

    // Past the limit: moved aside to ".old" untouched, the next job starts a fresh log.
    ASSERT_EQ(::truncate(path.c_str(), kRotateBytes + 1), 0);
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    // The ".old" file keeps exactly the size it had, so the log was moved whole and not rewritten.
    EXPECT_EQ(fs::file_size(path + ".old"), static_cast<uintmax_t>(kRotateBytes + 1));
    EXPECT_EQ(Lines(path).front(), "[" + LogSection + "]");
}

TEST_F(ProcessLog, AStatusKeepsToItsRoomOnOneLine) {
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    const std::string path = ProcessLogPath();
    // wide fills all but one byte of the status room.
    const std::string wide(kStatusRoom - 1, 'x');
    // The long status is cut to its room, and "short" then takes its place without leaving a trace
    // of it on the line.
    for (const std::string& status : {wide + "\xC3\xA9" + "cut", std::string("short")}) {
        ASSERT_TRUE(WriteProcessStatus(status));
    }
    EXPECT_THAT(Lines(path), ::testing::Contains("Process status=short"));
    // With one byte of room left, the two-byte é is dropped whole instead of being split.
    ASSERT_TRUE(WriteProcessStatus(wide + "\xC3\xA9"));  // the two-byte letter does not fit
    EXPECT_THAT(Lines(path), ::testing::Contains("Process status=" + wide));
    // The field has the same size for an empty or a 500-character status, so a status can always
    // be overwritten in place.
    EXPECT_EQ(StatusField("").size(), kStatusRoom + 2);
    EXPECT_EQ(StatusField(std::string(500, 'y')).size(), kStatusRoom + 2);
}

// The state folder is private: made 0700, never reached through a link, never another
// user's (root run with another user's HOME, as "sudo -E" does). Each refusal names the
// folder, and the job goes on without its record.
TEST_F(ProcessLog, TheStateFolderIsPrivateAndNeverAnotherUsers) {
    vcl::SetExecutablePathForTesting((folder_ / "missing" / "ostrel").string());
    const fs::path state = folder_ / "state";
    ASSERT_TRUE(StartProcessLog(FirmwareJob()));
    // The state folder the log creates is made with mode 0700.
    EXPECT_EQ(fs::status(state / "ostrel").permissions(), fs::perms::owner_all);

    // named is the folder the refusal box must mention.
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string named;
    };
    const fs::path elsewhere = folder_ / "elsewhere";
    const std::vector<Case> cases = {
        {"a link", [&] { fs::create_directory_symlink(elsewhere, state / "ostrel"); },
         (state / "ostrel").string()},
        {"another user's folder",
         [&] {
             // A folder of the right name that belongs to user 65534; chown needs root.
             fs::create_directory(state / "ostrel");
             ASSERT_EQ(::chown((state / "ostrel").c_str(), 65534, 65534), 0);
         },
         (state / "ostrel").string()},
        {"another user's HOME",
         [&] {
             ::unsetenv("XDG_STATE_HOME");
             ::setenv("HOME", state.c_str(), 1);
             // XDG_STATE_HOME is unset for this case, so the state folder is found through HOME,
             // and the box names HOME itself.
             ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
         },
         state.string()},
    };
    const char* home = std::getenv("HOME");
    // HOME is saved because the third case changes it; it is set back after the loop.
    const std::string savedHome = home != nullptr ? home : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh state folder and an empty elsewhere, and XDG_STATE_HOME is
        // set again after the previous case may have unset it.
        fs::remove_all(state);
        fs::create_directories(elsewhere);
        fs::create_directories(state);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        c.plant();
        // Clears the box count so each case is checked on its own.
        boxes_.Clear();
        EXPECT_FALSE(StartProcessLog(FirmwareJob()));
        EXPECT_FALSE(WriteProcessStatus("Erasing old firmware..."));
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        // The trailing space keeps a longer path that merely starts with the named folder from
        // matching.
        EXPECT_THAT(boxes_.Boxes()[0].text, ::testing::HasSubstr("The folder " + c.named + " "));
        // Nothing may be written through the link into the folder it points to.
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ProcessLog, SomethingOtherThanAFileAtTheLogsNameIsRefusedWithoutWaiting) {
    const std::string path = ProcessLogPath();
    const std::string target = (folder_ / "target").string();
    { std::ofstream(target) << "kept"; }
    for (const bool fifo : {true, false}) {
        fs::remove(path);
        // A FIFO would block an open for reading until a writer comes, and a link would lead to
        // the target; both must be refused with one box.
        ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::symlink(target.c_str(), path.c_str()), 0);
        boxes_.Clear();
        EXPECT_FALSE(StartProcessLog(FirmwareJob()));
        EXPECT_EQ(boxes_.Boxes().size(), 1u);
    }
    // The file the link pointed to keeps its content.
    EXPECT_EQ(FileText(target), "kept");
}

}  // namespace
}  // namespace processlog
