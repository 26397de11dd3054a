// OstrelProbe: walks the user through the USB driver set-up for both of the projector's
// personalities and checks that it can be switched into Ostrel mode.
#include <exception>
#include <iostream>
#include <memory>

#include "app/shell/AboutBox.h"
#include "app/shell/ProgramOptions.h"
#include "app/shell/ProgramStart.h"
#include "platform/vcl/Vcl.h"
#include "probe/ProbeWindow.h"

int main(int argc, char** argv) {
    shell::ProgramOptions options("ostrel-probe",
                                  "Walks through the USB set-up of the projector and checks that "
                                  "it can be switched into Ostrel mode.");
    if (const auto exitCode = options.Parse(argc, argv, std::cout, std::cerr)) {
        return *exitCode;
    }
    vcl::TApplication application(options.ToolkitArgc(), options.ToolkitArgv());
    if (const auto exitCode = options.Begin(std::cerr)) {
        return *exitCode;
    }
    try {
        shell::StartProgram("Projector Ostrel");
        vcl::Application->CreateForm(probe::FormOstrel);
        vcl::Application->CreateForm(shell::AboutBox);
        vcl::Application->Run();
    } catch (...) {
        vcl::Application->HandleException(std::current_exception());
    }
    return 0;
}
