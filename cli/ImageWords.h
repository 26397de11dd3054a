#pragma once
// The words check and flash share about a firmware image that fails its check: the layout
// it was checked for, the models that take a layout, and why it failed.
#include <string>

#include "cli/Output.h"
#include "domain/firmware/FirmwareImage.h"

namespace cli {

// The known product ids whose projectors take `layout`: 7616 layout 2, the others layout 1.
Json ModelsOf(int layout);
// "layout 2, for model 7616" or "layout 1, for models 5010, 5020".
std::string LayoutWords(int layout);
// Why an image fails `layout`: "not layout 1, for models 5010, 5020: no flash table: ...".
std::string FaultLine(int layout, const std::string& text);
// An image of layout `found` where `asker` ("the projector") takes the other one.
std::string OtherLayoutText(int found, const std::string& asker);
// Why an image cannot go to a projector of `layout`, in one line: the window's "Invalid
// firmware signature!" and the fault's words, or the layout and models it has instead.
std::string RefusedImageText(firmware::ImageFault fault, int layout);

}  // namespace cli
