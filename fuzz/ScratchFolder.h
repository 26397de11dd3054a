#pragma once
// A folder of the fuzz run's own under /tmp, for targets that need files or sockets;
// removed when the run ends.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzing {

inline const std::string& ScratchFolder(const char* name) {
    struct Folder {
        explicit Folder(const char* name) {
            std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
            }
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static const Folder folder(name);
    return folder.path;
}

}  // namespace fuzzing
