#pragma once
// A text every message box's caption carries after its own, naming what the program is
// working on when that is not plain ("Warning [1-4.2 serial SN-0042]"). Empty, the
// default: captions are shown as given. Any thread may show a box while the window
// thread changes it.
#include <string>

namespace vcl {

void SetMessageBoxSubject(std::string subject);
std::string MessageBoxSubject();

}  // namespace vcl
