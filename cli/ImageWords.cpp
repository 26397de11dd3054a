/*
 * Builds the words for an image that fails its check from the layout number: layout 2 is the 7616
 * alone, and layout 1 is every other known model.
 */
#include "cli/ImageWords.h"

#include "cli/LogoTarget.h"

namespace cli {
namespace {

constexpr uint16_t kModel7616 = 0x7616;

}  // namespace

Json ModelsOf(int layout) {
    Json models = Json::array();
    for (const uint16_t id : KnownModels()) {
        // A model belongs to layout 2 exactly when it is the 7616, so any layout number other than
        // 2 lists the other models.
        if ((id == kModel7616) == (layout == 2)) {
            models.push_back(Hex(id, 4).substr(2));
        }
    }
    return models;
}

std::string LayoutWords(int layout) {
    const Json models = ModelsOf(layout);
    std::string words = "layout " + std::to_string(layout) + ", for model";
    if (models.empty()) {
        return words + "s the .USB file does not list";
    }
    words += models.size() == 1 ? " " : "s ";
    for (size_t i = 0; i < models.size(); ++i) {
        words += (i == 0 ? "" : ", ") + models[i].get<std::string>();
    }
    return words;
}

std::string FaultLine(int layout, const std::string& text) {
    return "not " + LayoutWords(layout) + ": " + text;
}

std::string OtherLayoutText(int found, const std::string& asker) {
    // 3 - found turns layout 1 into 2 and 2 into 1, which is the layout the asker takes.
    return "The image has " + LayoutWords(found) + "; " + asker + " takes layout " +
           std::to_string(3 - found) + ": it cannot be flashed.";
}

std::string RefusedImageText(firmware::ImageFault fault, int layout) {
    if (fault == firmware::ImageFault::OtherLayout) {
        // The projector takes `layout`, so the image it was given has the other one.
        return OtherLayoutText(3 - layout, "the projector");
    }
    return "Invalid firmware signature! (" + FaultLine(layout, firmware::WordsOf(fault).text) + ")";
}

}  // namespace cli
