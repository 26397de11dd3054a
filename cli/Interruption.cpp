#include "cli/Interruption.h"

#include <csignal>

#include <atomic>

namespace cli {
namespace {

std::atomic<int> pending{0};

extern "C" void Count(int /*signal*/) {
    pending.fetch_add(1);
}

}  // namespace

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = Count;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int TakeInterruptions() {
    return pending.exchange(0);
}

}  // namespace cli
