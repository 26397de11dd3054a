#pragma once
// What the process log records of a job: the file by its full path and the projector by
// where it is plugged in and its serial, as the link knows them, for both front ends alike.
#include <string>

#include "job/Engine.h"
#include "log/Myini.h"

namespace job {

// The job's section as it starts: the request's lines, the file's full path, the attached
// projector's port and, when it has named one already, its serial.
processlog::JobDescription DescribeJob(const Request& request);

// The serial the attached projector names: only its bootloader names one (its application
// names none, and what the link reads there is not one). Empty otherwise.
std::string NamedSerial();

// The file's absolute path with links and "." and ".." resolved as far as the file system
// allows; "-" (standard input) and an empty name stay as given.
std::string FullPath(const std::string& fileName);

}  // namespace job
