#pragma once
// The USB device controllers of this machine and one gadget per virtual projector on
// them: what `ostrel-sim --gadget[=UDC,...]` sets up before the projectors plug in, with
// a plain sentence for each thing that is missing (root, configfs, the gadget modules,
// controllers enough for the projectors).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/gadget/GadgetPort.h"

namespace sim::gadget {

// The controllers to use for `count` projectors: those named (in order), else every
// controller under `udcClassDir` in name order. Nothing, with the reason, when there are
// fewer than `count` or a named one does not exist.
std::optional<std::vector<std::string>> ChooseControllers(const std::vector<std::string>& named,
                                                          const std::string& udcClassDir, int count,
                                                          std::string& error);

class GadgetBoard {
  public:
    explicit GadgetBoard(GadgetPort::Say say);
    ~GadgetBoard();

    // Checks the machine and makes `count` gadgets named "<prefix>-1", "<prefix>-2", ...
    bool Start(const std::vector<std::string>& named, int count, const std::string& prefix,
               std::string& error);
    GadgetPort& Port(size_t index) { return *ports_.at(index); }
    size_t Size() const { return ports_.size(); }
    // Unbinds and removes every gadget.
    void Stop();

  private:
    GadgetPort::Say say_;
    std::vector<std::unique_ptr<GadgetPort>> ports_;
};

}  // namespace sim::gadget
