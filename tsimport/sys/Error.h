#pragma once
// The one error of tsimport: words for the user and the exit status they lead to. Whoever finds
// the fault says how bad it is; the command line turns it into a status in one place.
#include <stdexcept>
#include <string>

namespace tsimport {

// The statuses a script can count on (README, "Errors and exit status").
enum class ExitStatus : int {
    Success = 0,
    FileErrors = 1,    // a file reported errors; everything else was done
    Usage = 2,         // usage, a module that cannot be loaded, output that cannot be written
    NotCompleted = 3,  // out of memory, interrupted
};

class CError : public std::runtime_error {
  public:
    CError(ExitStatus status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    ExitStatus Status() const { return m_status; }

  private:
    ExitStatus m_status;
};

}  // namespace tsimport
