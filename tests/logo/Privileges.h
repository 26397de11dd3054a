#pragma once
// The tests run as root, whom file modes do not stop. These helpers act as an ordinary user
// would: a child process that becomes `nobody`, or the calling thread without its power to
// pass over file modes (capabilities are per thread; the permitted set keeps them, so they
// come back when the guard ends).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace privileges {

constexpr uid_t kNobody = 65534;

// Runs `work` in a child process as user and group nobody; true when it returned true.
inline bool AsNobody(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ok = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && work();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// While alive, the calling thread is held to file modes as any user is.
class FileModesApply {
  public:
    FileModesApply() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        dropped_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (dropped_) {
            __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
            const unsigned mask =
                (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
            reduced[0].effective &= ~mask;
            dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
        }
    }
    ~FileModesApply() {
        if (dropped_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    FileModesApply(const FileModesApply&) = delete;
    FileModesApply& operator=(const FileModesApply&) = delete;
    bool Active() const { return dropped_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace privileges
