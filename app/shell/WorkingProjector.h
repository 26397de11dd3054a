#pragma once
// Which projector a window works with, and whether it must say so: when the command line
// chose one, by that choice; once several projectors have been present in this run, by
// the one the link has attached: its port and, once it was seen in its bootloader (a
// projector names its serial only there), its serial.
#include <map>
#include <string>

namespace shell {

class WorkingProjector {
  public:
    // The name to show now ("1-4.2 serial SN-0042"); empty while there is nothing to tell
    // apart. Asks the driver which devices are present (window thread, each status tick).
    std::string Name();

  private:
    bool several_ = false;
    std::map<std::string, std::string> serials_;  // port path -> serial seen there
    std::string name_;                            // the last projector attached
};

}  // namespace shell
