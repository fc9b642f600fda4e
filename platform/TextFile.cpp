// What both platforms' readers share: the file and our own buffering over it.
#include "platform/TextFile.h"

namespace platform {
namespace {
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

CTextFile::~CTextFile() { std::fclose(m_file); }

// In Windows' text mode fread already hands out LF for CR LF and stops for good at a Ctrl-Z byte;
// elsewhere ReadLine applies those rules to the raw bytes.
bool CTextFile::Fill() {
    if (m_ended) return false;
    m_buffer.resize(kChunk);
    m_position = 0;
    m_end = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (m_end == 0) m_ended = true;
    return m_end != 0;
}

}  // namespace platform
