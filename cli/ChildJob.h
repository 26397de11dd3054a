#pragma once
// One child process of `flash --all`: this program run again for one projector, its
// standard output (JSON lines) read through a pipe, its standard error discarded (the
// lines carry its messages and its failure), its standard input empty or a file.
#include <sys/types.h>

#include <string>
#include <vector>

namespace cli {

class ChildJob {
  public:
    // Starts `/proc/self/exe arguments...`; Started() tells whether it runs. Its standard
    // input reads the file at `input` from its start, on a reading of its own (several
    // children may read one file), or nothing when `input` is empty.
    explicit ChildJob(const std::vector<std::string>& arguments, const std::string& input = {});
    ~ChildJob();
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;

    bool Started() const { return pid_ > 0; }
    // The read end of its output; -1 once it ended.
    int Descriptor() const { return fd_; }
    // Reads what is there; complete lines go to `lines`. False at the end of its output.
    bool Read(std::vector<std::string>& lines);
    // Waits for it to end: its exit code, or -1 for a child ended by a signal.
    int Wait();
    void Signal(int signal) const;

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string partial_;
    bool reaped_ = false;
};

}  // namespace cli
