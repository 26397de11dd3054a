#pragma once
// The FILE a command reads: a path, or "-" for standard input. Standard input is copied
// once into a private temporary file that loses its name as soon as it is made, so that
// nothing of it is left behind however the program ends (an error, a signal, a kill); the
// command then reads the copy as it reads any file, as often as it needs, by the
// descriptor's /proc path, and hands each child process of --all a reading of its own.
#include <cstdint>
#include <span>
#include <string>

#include "cli/PictureFile.h"

namespace cli {

class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The file as given: a path, or "-". The JSON documents and the process log name it so.
    const std::string& Given() const { return given_; }
    // Where it is read: the path, or the copy of standard input.
    const std::string& Path() const { return path_; }
    FileKind Kind() const { return kind_; }
    // How messages name it: the path, or "standard input".
    std::string Shown() const;
    // What a child process of --all reads as its standard input: the copy of standard
    // input, or empty (the child reads its file by its path).
    std::string ChildInput() const { return fd_ >= 0 ? path_ : std::string(); }

    friend InputFile OpenInput(const std::string& given);
    friend InputFile InputFromStream(int fd, const std::string& folder);

  private:
    std::string given_;
    std::string path_;
    FileKind kind_ = FileKind::Unknown;
    int fd_ = -1;  // the copy of standard input; -1 for a path
};

// The file a command takes, before it waits for a projector. Throws a Failure with exit
// code 3 for a file of no kind the commands take or one that cannot be opened; for "-",
// one with the usage code when standard input is a terminal, and exit code 3 when it is
// empty, cannot be copied, or holds more than the largest file of its kind.
InputFile OpenInput(const std::string& given);

// The copy of `fd` (standard input for OpenInput) into a private file in `folder`.
InputFile InputFromStream(int fd, const std::string& folder);

// The largest file taken of `kind`: a firmware image's or a picture's limit.
uint64_t MostBytesOf(FileKind kind);

// The words of a file refused because a given FILE cannot be of any kind the commands take.
std::string UnknownKindText(const std::string& shown);

}  // namespace cli
