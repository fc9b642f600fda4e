#pragma once
// Text for the user on standard output and error. A Windows console shows UTF-16 only as it is
// given to it whole, through the console itself, whatever its code page; pipes and files take the
// UTF-8 bytes, the same on every system.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/WideChar.h"

namespace tsimport::sys {

// UTF-8 arriving in pieces, handed on as UTF-16: a sequence cut at the end of one piece is kept
// back until the next completes it, so that no letter is lost where a buffer happened to end.
class CUtf16Feed {
  public:
    platform::WString Take(std::string_view bytes);
    // What is still held back, for the end of the output: bytes that no piece completed.
    platform::WString Rest();

  private:
    std::string m_held;
};

// True when `stream` (standard output or error) is a console window rather than a pipe or file.
bool IsConsole(std::FILE* stream);
// Writes `text` (UTF-8) to `stream`: to a console as UTF-16 in one piece, elsewhere as its bytes.
// False, with errno set, when the write failed.
bool Write(std::FILE* stream, std::string_view text);

// True when tsimport has its console window to itself: it was started from Explorer, by a double
// click or with files dropped on it, and the window would close as soon as it ends.
bool HasOwnConsoleWindow();
// Asks for a key and waits for it, so that the user can read the window before it closes.
void WaitForKey();

}  // namespace tsimport::sys
