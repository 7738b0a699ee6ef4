#pragma once
// Names shown on a terminal: a file name is untrusted text, and an escape
// sequence or a line break in it would reach the terminal as a command or a
// false line. quorvel-find shows such characters escaped when it writes to a
// terminal and writes names as they are everywhere else (a pipe, a file), so
// that scripts get the exact bytes.

#include <string>
#include <string_view>

namespace quorvel::tools {

// `text` with every character a terminal could act on written as an escape: the
// C0 controls BEL, BS, TAB, LF, VT, FF, CR and ESC as \a \b \t \n \v \f \r \e,
// every other C0 control, DEL and each byte of a C1 control (U+0080 to U+009F,
// two bytes in UTF-8) as \xNN (two lower-case hex digits), and each byte that
// is not part of well-formed UTF-8 as \xNN too. A backslash becomes \\, so
// that an escape and the same characters typed in a name read differently.
// Everything else (printable ASCII, well-formed UTF-8 above U+009F) stays.
std::string terminalEscaped(std::string_view text);

// True when standard output (standard error) is a terminal.
bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

}  // namespace quorvel::tools
