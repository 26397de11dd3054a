/*
 * Thin wrappers over POSIX calls for configfs and sysfs paths. Attribute writes and directory
 * creation report failure as an error sentence that names the path and gives the errno text. The
 * other calls fold a failure into an empty line, an empty list, false or nothing at all. The calls
 * share no state, so they can be used in any order.
 */
#include "sim/gadget/SysFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace sim::gadget {

bool WriteAttribute(const std::string& path, const std::string& text, std::string& error) {
    // No O_CREAT, so a missing attribute fails here rather than creating a file. O_CLOEXEC keeps
    // the descriptor from leaking into exec'd children.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // configfs and sysfs take an attribute in one write; an empty one clears it.
    const ssize_t written =
        ::write(fd, text.empty() ? "\n" : text.data(), text.empty() ? 1 : text.size());
    // errno is copied before close, because close may overwrite it and the message would then name
    // the wrong cause.
    const int saved = errno;
    ::close(fd);
    // Only a negative return counts as failure; a positive count is accepted as it is.
    if (written < 0) {
        error = "cannot write \"" + text + "\" to " + path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool MakeDirectory(const std::string& path, std::string& error) {
    // The 0755 mode is further narrowed by the process umask. EEXIST counts as success, so calling
    // this twice for the same path is fine.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        return true;
    }
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

void RemoveEntry(const std::string& path) {
    struct stat info {};
    // lstat looks at a link itself rather than its target, so a link to a directory is unlinked
    // and never rmdir'd. A path that is not there returns quietly.
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        ::unlink(path.c_str());
    } else {
        ::rmdir(path.c_str());
    }
}

bool Exists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is gone reports false.
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> DirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    // readdir gives entries in no fixed order, which is why the names are sorted before returning.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sim::gadget
