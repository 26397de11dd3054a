/*
 * Prepares the machine for gadget-mode projectors and owns one GadgetPort per projector. Start
 * checks for root, makes sure configfs is mounted and holds usb_gadget, picks controllers with
 * ChooseControllers, and creates the ports in order. Any failure leaves an explanatory sentence in
 * `error`. Stop, which the destructor also runs, removes every port and empties the list, so a
 * failed Start leaves no ports behind.
 */
#include "sim/gadget/GadgetBoard.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/gadget/SysFiles.h"

namespace sim::gadget {
namespace {

constexpr const char* kConfigfs = "/sys/kernel/config";
constexpr const char* kUdcClass = "/sys/class/udc";

// configfs mounted, with the gadget framework's folder in it.
bool GadgetConfigfs(std::string& error) {
    const std::string gadgets = std::string(kConfigfs) + "/usb_gadget";
    if (Exists(gadgets)) {
        return true;
    }
    if (!Exists(kConfigfs)) {
        error = std::string("configfs is missing (no ") + kConfigfs +
                "): the kernel needs CONFIG_CONFIGFS_FS (modprobe configfs)";
        return false;
    }
    // An empty listing is taken to mean configfs is not mounted yet, and EBUSY counts as already
    // mounted. The usb_gadget check below still makes the final call.
    if (DirectoryNames(kConfigfs).empty() &&
        ::mount("none", kConfigfs, "configfs", 0, nullptr) != 0 && errno != EBUSY) {
        error = std::string("cannot mount configfs on ") + kConfigfs + ": " + std::strerror(errno);
        return false;
    }
    if (!Exists(gadgets)) {
        error =
            "configfs has no usb_gadget folder: load the gadget framework "
            "(modprobe libcomposite)";
        return false;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    // Returns "none" for an empty list, so the error messages never end on an empty list.
    return text.empty() ? "none" : text;
}

}  // namespace

std::optional<std::vector<std::string>> ChooseControllers(const std::vector<std::string>& named,
                                                          const std::string& udcClassDir, int count,
                                                          std::string& error) {
    const std::vector<std::string> present = DirectoryNames(udcClassDir);
    for (const std::string& name : named) {
        if (std::find(present.begin(), present.end(), name) == present.end()) {
            error = "no USB device controller " + name + " (present: " + Joined(present) +
                    "; dummy_hcd makes one for tests: modprobe dummy_hcd)";
            return std::nullopt;
        }
    }
    // The named controllers were checked against `present` above, so either pool holds only
    // existing controllers.
    const std::vector<std::string>& pool = named.empty() ? present : named;
    if (pool.size() < static_cast<size_t>(count)) {
        error =
            std::to_string(count) + " projector(s) need as many USB device controllers; " +
            (named.empty() ? "present: " : "named: ") + Joined(pool) +
            (present.empty() ? " (a board's device-mode port, or modprobe dummy_hcd num=N)" : "");
        return std::nullopt;
    }
    // Takes the first `count` controllers of the pool in its order: two projectors with named {b,
    // a, c} get b and a.
    return std::vector<std::string>(pool.begin(), pool.begin() + count);
}

GadgetBoard::GadgetBoard(GadgetPort::Say say) : say_(std::move(say)) {}

GadgetBoard::~GadgetBoard() {
    Stop();
}

bool GadgetBoard::Start(const std::vector<std::string>& named, int count, const std::string& prefix,
                        std::string& error) {
    if (::geteuid() != 0) {
        error = "--gadget needs root: configfs and FunctionFS belong to root";
        return false;
    }
    if (!GadgetConfigfs(error)) {
        return false;
    }
    const auto controllers = ChooseControllers(named, kUdcClass, count, error);
    if (!controllers) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        auto port = std::make_unique<GadgetPort>(kConfigfs, prefix + "-" + std::to_string(i + 1),
                                                 (*controllers)[static_cast<size_t>(i)], say_);
        const bool made = port->Create(error);
        // The port joins the list even when Create failed, so Stop below also undoes whatever part
        // of it was made.
        ports_.push_back(std::move(port));
        if (!made) {
            // Removes the ports made earlier too, so Start either makes all `count` gadgets or
            // none.
            Stop();
            return false;
        }
    }
    return true;
}

void GadgetBoard::Stop() {
    for (auto& port : ports_) {
        port->Remove();
    }
    ports_.clear();
}

}  // namespace sim::gadget
