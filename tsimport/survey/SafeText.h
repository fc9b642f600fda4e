#pragma once
// Text from a survey or a command line on its way to places that would take some of its bytes as
// commands or refuse them: a terminal, and XML.
#include <string>
#include <string_view>

namespace tsimport {

// Control characters (C0, DEL and C1, also a lone byte 0x80 to 0x9F) shown as escapes, `\x1b` or
// `\u009b`, so that a name cannot retitle, recolour or clear the user's terminal; everything else,
// other bytes that are no UTF-8 included, as it is.
std::string ForTerminal(std::string_view text);
// The same in place, touching `text` only when it holds a control character.
void EscapeForTerminal(std::string& text);
// Text of several lines for a terminal: as ForTerminal, but line ends and tabs stay as they are.
std::string ForTerminalLines(std::string_view text);
// True when ForTerminal would give `text` back unchanged; quick, and false for some texts it would.
bool TerminalSafe(std::string_view text);

// What XML 1.0 cannot hold (control characters other than tab, LF and CR, U+FFFE, U+FFFF, and
// bytes that are no UTF-8) replaced by U+FFFD, one for each character or invalid byte.
std::string ForXml(std::string_view text);

}  // namespace tsimport
