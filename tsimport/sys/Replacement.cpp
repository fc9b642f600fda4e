#include "tsimport/sys/Replacement.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "tsimport/sys/Error.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport::sys {

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinks = 40;  // as the system follows in one path

[[noreturn]] void Throw(const std::string& name, const std::string& reason) {
    throw CError(ExitStatus::Usage, "cannot write " + name + ": " + reason);
}

fs::path TargetOf(const fs::path& destination, const std::string& name) {
    try {
        return FinalTarget(destination);
    } catch (const std::system_error& e) {
        Throw(name, ErrorText(e.code().value()));
    }
}

CTemporary MakeBeside(const fs::path& target, const std::string& name) {
    try {
        return CTemporary::File(target);
    } catch (const std::system_error& e) {
        Throw(name, ErrorText(e.code().value()));
    }
}

}  // namespace

fs::path FinalTarget(const fs::path& path) {
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        if (!fs::is_symlink(target, error)) return target;
        const fs::path next = fs::read_symlink(target, error);
        if (error) throw std::system_error(error, PathToUtf8(target));
        if (links == kMostLinks) throw std::system_error(ELOOP, std::generic_category(), PathToUtf8(target));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

// Everything is settled before the first byte is written: the file replaced, and the new one's
// permissions, so that a private file never shows its new content to others.
CReplacement::CReplacement(const fs::path& destination, std::string name)
    : m_target(TargetOf(destination, name)),
      m_name(std::move(name)),
      m_temporary(MakeBeside(m_target, m_name)) {
    if (!TakePermissions(m_temporary.Stream(), m_target)) Fail(LastErrorText());
}

void CReplacement::Commit() {
    errno = 0;
    if (!FlushToDisk(m_temporary.Stream()) || !m_temporary.Close()) Fail(ErrorText(errno));
    if (!MoveIntoPlace(m_temporary.Path(), m_target)) Fail(ReplaceFailureText(m_target));
    m_temporary.Keep();
}

void CReplacement::Fail(const std::string& reason) const { Throw(m_name, reason); }

}  // namespace tsimport::sys
