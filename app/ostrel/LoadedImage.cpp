#include "app/ostrel/LoadedImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ostrel {

firmware::ImageCheckState imageCheck;
bool imageCheckedAsLayout2 = false;
std::vector<uint8_t> loadedJobBytes;

std::FILE* OpenLoadedJobBytes() {
    if (loadedJobBytes.empty()) {
        return nullptr;
    }
    const int fd = ::memfd_create("ostrel-job", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    // Sealed once written: nothing can change the bytes the job reads.
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    const bool ready = std::fwrite(loadedJobBytes.data(), 1, loadedJobBytes.size(), file) ==
                           loadedJobBytes.size() &&
                       std::fflush(file) == 0 && ::fcntl(fd, F_ADD_SEALS, kSeals) == 0 &&
                       std::fseek(file, 0, SEEK_SET) == 0;
    if (!ready) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

}  // namespace ostrel
