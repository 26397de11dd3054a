/*
 * Starts this same program again as a child through posix_spawn, reads its standard output through
 * a pipe, and reaps it. Its standard input is a new descriptor of the input file or /dev/null, and
 * its standard error goes to /dev/null. Read turns the pipe's bytes into lines and holds an
 * unfinished last line in partial_ until its newline or the end of output. Wait reaps the child
 * and sets reaped_, after which Signal and the destructor leave the pid alone.
 */
#include "cli/ChildJob.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Handed to posix_spawn so that the child gets this process's environment.
extern "C" char** environ;

namespace cli {

ChildJob::ChildJob(const std::vector<std::string>& arguments, const std::string& input) {
    // Each child opens the file itself, so each reads from the start with an offset of its own. A
    // file that cannot be opened returns with pid_ still -1, so Started() is false.
    const int reading = input.empty() ? -1 : ::open(input.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (!input.empty() && reading < 0) {
        return;
    }
    int pipe[2];
    // O_CLOEXEC keeps both pipe ends out of children spawned later. The copy that dup2 puts on the
    // child's standard output is not close-on-exec, so only that one reaches the child.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        if (reading >= 0) {
            ::close(reading);
        }
        return;
    }
    // /proc/self/exe is this program's own executable on Linux, so the child runs the same build
    // whatever argv[0] was.
    std::vector<std::string> words{"/proc/self/exe"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (reading >= 0) {
        posix_spawn_file_actions_adddup2(&actions, reading, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A group of its own: Ctrl+C at the terminal reaches the parent only, which hands
    // each one on once; the child counting it twice would take it for a second Ctrl+C.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // On failure pid_ is reset, so Started() is false and the read end is closed below.
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (reading >= 0) {
        ::close(reading);
    }
    if (pid_ > 0) {
        fd_ = pipe[0];
    } else {
        ::close(pipe[0]);
    }
}

// The read end is closed before the wait. A child still writing then gets an error instead of
// blocking on a full pipe that nobody reads.
ChildJob::~ChildJob() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (pid_ > 0 && !reaped_) {
        // Only after the parent itself failed: a child is never left behind.
        Wait();
    }
}

// Example: reads of "a\nb" and then the end give "a" first, then "b" as a last line without its
// newline. EINTR returns true with no lines.
bool ChildJob::Read(std::vector<std::string>& lines) {
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got <= 0) {
        ::close(fd_);
        fd_ = -1;
        if (!partial_.empty()) {
            lines.push_back(std::move(partial_));
            partial_.clear();
        }
        return false;
    }
    partial_.append(buffer, static_cast<size_t>(got));
    for (size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return true;
}

// The call is retried through interruptions. A child killed by a signal gives -1 rather than its
// status bits.
int ChildJob::Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The check on reaped_ keeps kill away from a pid that the system may already have given to
// another process.
void ChildJob::Signal(int signal) const {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
    }
}

}  // namespace cli
