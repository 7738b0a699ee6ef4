#pragma once
// What an error report says of the system, through QtCore. Kept apart from
// GuruMeditation so that a program reaches QtCore only when it first writes
// such a report (quorvel-find loads it from a module beside it). Any thread.

#include <string>

namespace corvix {

// The distribution's name, the kernel's type and its version, as
// "Debian GNU/Linux 12 (bookworm) linux 6.1.0".
std::string operatingSystemDescription();

}  // namespace corvix
