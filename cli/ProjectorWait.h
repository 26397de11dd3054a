#pragma once
// What every command that talks to a projector shares: the buses the window watches
// (simulators on this user's socket and real USB), the window's own `.USB` file, the
// link opened on them, and the wait for a projector with the answer why none came.
#include <string>
#include <vector>

#include "cli/ExitCode.h"

namespace cli {

class Output;

// Makes the link read the window's `.USB` file (ostrel.USB), in the places the window
// looks for it: beside this program, then the installed configuration folder.
void UseWindowConfiguration();
// The path of that file.
std::string ConfigurationPath();

// Adds the simulator and real-USB buses to the driver once per process. Devices of the
// real bus that could not be opened are remembered with the bus's message, which names
// the udev rule that grants access.
void StartBuses();
// Those messages so far.
std::vector<std::string> RefusedDevices();

enum class Presence { Attached, Absent, Inaccessible };

// Attached wins; a device that was seen but refused is inaccessible; else absent.
Presence Decide(bool attached, const std::vector<std::string>& refusals);
// The failure for a projector that did not come: exit code 2, or 5 with the refusal
// messages (the udev advice) as its text.
Failure AbsenceFailure(Presence presence, const std::vector<std::string>& refusals);

// Opens the window's link (message boxes of the link become notes on standard error).
// Throws a Failure with exit code 2 when the `.USB` file is missing or the link cannot
// start.
void OpenLink(const Output& output);
// Waits up to `seconds` for the link to attach a projector and read its identity.
Presence WaitForProjector(double seconds);
// With no projector chosen (--device, --serial) and more than one present once the link
// has attached one, a Failure with the usage code that lists them: a command that
// changes or reads one projector never guesses which.
void RefuseToGuess();
// The link opened, one projector attached within `seconds` and no guess among several:
// the Failures of OpenLink, AbsenceFailure and RefuseToGuess otherwise.
void OpenOneProjector(const Output& output, double seconds);
// The port paths of the projectors present now, in the order they came.
std::vector<std::string> PresentPorts();
// Stops the link (the library and its notifier thread) again.
void CloseLink();

}  // namespace cli
