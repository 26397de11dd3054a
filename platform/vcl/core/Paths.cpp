/*
 * Provides string helpers that split a path at its last '/' (NameStart) and at the last '.' after
 * that (ExtensionStart); every public splitter is built from these two. ExecutablePath reads the
 * /proc/self/exe link unless a test override has been set. ConfigFileCandidates derives an ordered
 * lookup list from the executable's path, and ConfigFilePath returns the first entry that exists
 * on disk. IsSystemFolder judges a path by its text alone and never touches the disk.
 */
#include "platform/vcl/core/Paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>

namespace vcl {
namespace {

std::mutex seamMutex;
std::string executableOverride;

// Index where the file name part begins.
size_t NameStart(std::string_view path) {
    // "/a/b.txt" gives 3, and "b.txt" gives 0.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Index of the extension's dot within `path`, or npos.
size_t ExtensionStart(std::string_view path) {
    const size_t name = NameStart(path);
    const size_t dot = path.rfind('.');
    // A dot that lies before the file name belongs to a folder: for "/x.d/file" the dot is at 2
    // and the name starts at 5, so there is no extension.
    if (dot == std::string_view::npos || dot < name) {
        return std::string_view::npos;
    }
    return dot;
}

}  // namespace

std::string ExecutablePath() {
    {
        std::lock_guard lock(seamMutex);
        if (!executableOverride.empty()) {
            return executableOverride;
        }
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed readlink yields an empty string rather than an exception.
    return error ? std::string() : path.string();
}

void SetExecutablePathForTesting(std::string path) {
    std::lock_guard lock(seamMutex);
    executableOverride = std::move(path);
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
    const size_t dot = ExtensionStart(path);
    // substr(0, npos) keeps the whole path when there is no extension, so "/opt/app" becomes
    // "/opt/app.ini", and "/opt/app.bin" becomes "/opt/app.ini" too.
    std::string result(path.substr(0, dot));
    result += extension;
    return result;
}

std::string ExtractFileDir(std::string_view path) {
    const size_t name = NameStart(path);
    // For "b" the name starts at 0, giving ""; for "/b" it starts at 1, giving "/"; for "/a/b" it
    // starts at 3, giving "/a".
    if (name == 0) {
        return {};
    }
    if (name == 1) {
        return "/";
    }
    return std::string(path.substr(0, name - 1));
}

std::string ExtractFileName(std::string_view path) {
    return std::string(path.substr(NameStart(path)));
}

std::string ExtractFileNameWithoutExt(std::string_view path) {
    // The extension is removed first and the folder second: "/a/b.c" becomes "/a/b" and then "b".
    return ExtractFileName(ChangeFileExt(path, ""));
}

std::string ExtractFileExt(std::string_view path) {
    const size_t dot = ExtensionStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

bool FileExists(std::string_view path) {
    struct stat info {};
    const std::string name(path);
    // stat follows links, so a link to a regular file counts; a folder does not.
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsSystemFolder(std::string_view folder) {
    static constexpr std::string_view kSystemRoots[] = {
        "/usr",    "/bin", "/sbin", "/lib",  "/lib32", "/lib64",
        "/libx32", "/opt", "/etc",  "/boot", "/snap",
    };
    // Empty, root and relative paths, and any path with "." or ".." components, are treated as
    // system folders.
    if (folder.empty() || folder == "/" || folder.front() != '/' ||
        folder.find("/./") != std::string_view::npos ||
        folder.find("/../") != std::string_view::npos || folder.ends_with("/.") ||
        folder.ends_with("/..")) {
        return true;
    }
    return std::any_of(std::begin(kSystemRoots), std::end(kSystemRoots),
                       [&](std::string_view root) {
                           // The boundary check keeps "/optics" from matching "/opt", while both
                           // "/opt" and "/opt/x" match.
                           return folder.starts_with(root) &&
                                  (folder.size() == root.size() || folder[root.size()] == '/');
                       });
}

std::vector<std::string> ConfigFileCandidates(std::string_view extension, std::string_view name) {
    const std::string executable = ExecutablePath();
    // With an empty name, "/usr/local/bin/probe" and ".ini" give "/usr/local/bin/probe.ini".
    const std::string beside = name.empty() ? ChangeFileExt(executable, extension)
                                            : executable.substr(0, NameStart(executable)) +
                                                  std::string(name) + std::string(extension);
    const std::string fileName = ExtractFileName(beside);
    // Two folder levels up from the file: "/usr/local/bin/probe.ini" gives "/usr/local", and
    // "/bin/probe.ini" gives "/".
    const std::string prefix = ExtractFileDir(ExtractFileDir(beside));
    std::vector<std::string> candidates{beside};
    // The system prefix keeps its configuration in /etc, as the file hierarchy has it.
    const bool systemPrefix = prefix == "/" || prefix == "/usr";
    const std::string installed =
        (systemPrefix ? std::string() : prefix) + "/etc/ostrel/" + fileName;
    // For "/usr/bin/probe" the prefix is "/usr", so installed equals the /etc/ostrel path and is
    // skipped to avoid listing it twice.
    if (installed != "/etc/ostrel/" + fileName) {
        candidates.push_back(installed);
    }
    candidates.push_back("/etc/ostrel/" + fileName);
    return candidates;
}

std::string ConfigFilePath(std::string_view extension, std::string_view name) {
    const std::vector<std::string> candidates = ConfigFileCandidates(extension, name);
    for (const std::string& candidate : candidates) {
        if (FileExists(candidate)) {
            return candidate;
        }
    }
    // When no candidate exists, the path beside the executable is returned.
    return candidates.front();
}

}  // namespace vcl
