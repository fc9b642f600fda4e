#include "tsimport/host/FileList.h"

#include "platform/Utf8.h"
#include "tsimport/host/LineScan.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TextLines.h"

namespace tsimport {

namespace fs = std::filesystem;

std::optional<sys::EncodingProblem> CFileList::Select(std::size_t index) {
    m_current = {};
    m_current.index = index;
    if (AtEnd()) return std::nullopt;
    const FileToImport& file = m_files[index];
    m_current.opened = file.opened;
    try {
        m_current.source = sys::PathFromUtf8(platform::ToUtf8(file.opened));
        // A pipe or a device gives its bytes once, to the module: it cannot be read again.
        std::error_code error;
        if (!fs::is_regular_file(m_current.source, error)) m_current.source.clear();
    } catch (const std::exception&) {
        m_current.source.clear();  // a name the system cannot take: the module will say it cannot open it
    }
    // A file that cannot be read goes to the module as it is: it says so, and why.
    if (!m_fromUtf8 || m_current.source.empty() || !sys::WhyCannotRead(m_current.source).empty())
        return std::nullopt;
    const std::string what = "the copy in " + sys::AnsiCodePageName();
    m_current.copy = NewCopy(what);
    sys::LinesRead read;
    if (auto problem = sys::WriteAnsiCopy(m_current.source, m_current.copy->Stream(), &read)) return problem;
    m_current.copiedFrom = read;
    CloseCopy(*m_current.copy, what);
    m_current.source = m_current.copy->Path();
    m_current.opened = platform::FromUtf8(sys::PathToUtf8(m_current.source));
    return std::nullopt;
}

}  // namespace tsimport
