#include "tsimport/host/ChangeWatch.h"

#include <exception>

namespace tsimport {

namespace {
std::optional<sys::FileStamp> Stamp(const std::string& name) {
    try {
        return sys::StampOf(sys::PathFromUtf8(name));
    } catch (const std::exception&) {
        return std::nullopt;  // a name the system cannot take: the plug-in could not open it either
    }
}
}  // namespace

void CChangeWatch::FileStarted(const FileInfo& file) {
    Finish();
    m_file.emplace().name = file.name;
    m_before = Stamp(file.name);
    m_inner.FileStarted(file);
}

void CChangeWatch::Finish() {
    if (!m_file) return;
    if (Stamp(m_file->name) != m_before) {
        m_inner.ErrorReported(*m_file, FileError{std::nullopt, kFileChangedMessage});
    }
    m_file.reset();
}

}  // namespace tsimport
