#pragma once
// What a flash job takes, made as the window makes it when a file is loaded: a firmware
// image read once and checked for the projector's layout, or a picture fitted to the
// projector's display and encoded in its logo format, held against the logo's room.
#include <string>

#include "cli/InputFile.h"
#include "cli/Output.h"
#include "cli/ProjectorFacts.h"
#include "job/Engine.h"

namespace cli {

// The projector as the engine needs it, from the facts read on attach.
job::Projector EngineProjector(const ProjectorFacts& facts);

// The job's bytes from `file`. A Failure with exit code 3 for a file that is not a valid
// image or picture (for an image, why it fails the projector's layout), or a logo over the
// limit; nothing is sent then.
job::Source LoadSource(const InputFile& file, const ProjectorFacts& facts, const Output& output);

}  // namespace cli
