// Ostrel: the projector's firmware and splash logo update program.
#include <exception>
#include <iostream>
#include <memory>

#include "app/ostrel/Flashimginfo.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "app/shell/AboutBox.h"
#include "app/shell/ProgramOptions.h"
#include "app/shell/ProgramStart.h"
#include "platform/vcl/Vcl.h"

int main(int argc, char** argv) {
    shell::ProgramOptions options(
        "ostrel", "Updates the firmware and the start-up splash logo of the projector over USB.");
    // Help, version and bad options end here with their exit code, before the toolkit is started.
    if (const auto exitCode = options.Parse(argc, argv, std::cout, std::cerr)) {
        return *exitCode;
    }
    // The toolkit gets the program name and the arguments the parser left unclaimed.
    vcl::TApplication application(options.ToolkitArgc(), options.ToolkitArgv());
    if (const auto exitCode = options.Begin(std::cerr)) {
        return *exitCode;
    }
    try {
        shell::StartProgram("Projector Ostrel");
        // Created first, before the about box and the image info window.
        vcl::Application->CreateForm(ostrel::FormOstrel);
        vcl::Application->CreateForm(shell::AboutBox);
        vcl::Application->CreateForm(ostrel::FormFlashImgInfo);
        vcl::Application->Run();
    } catch (...) {
        vcl::Application->HandleException(std::current_exception());
    }
    // Exits with 0 even after an exception was handed to the handler.
    return 0;
}
