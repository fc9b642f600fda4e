// What both platforms' readers share: the file, and reading its whole text in chunks.
#include "platform/TextFile.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {
// Small enough that a chunk is still in the cache when its bytes are taken in.
constexpr std::size_t kChunk = 256 * 1024;
}  // namespace

CTextFile::~CTextFile() { std::fclose(m_file); }

std::unique_ptr<CTextFile> CTextFile::Adopt(std::FILE* file, std::uint64_t sizeHint) {
    try {
        return std::make_unique<CTextFile>(Opened{}, file, sizeHint);
    } catch (...) {
        std::fclose(file);  // the stream is closed even when the object cannot be made
        throw;
    }
}

void CFileText::Reserve(std::size_t size, std::size_t capacity) {
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy_n(m_bytes.get(), size, bytes.get());
    m_bytes = std::move(bytes);
    m_size = size;
    m_capacity = capacity;
}

std::optional<std::uint64_t> CTextFile::ReadText(CFileText& text, std::uint64_t maxLines) {
    m_lines = 0;
    m_lineStart = 0;
    // Room for the whole file and one byte more, so that the read that meets its end needs no
    // growth; a file without a size, or one that grows while it is read, grows the text.
    text.Reserve(0, m_sizeHint > 0 ? static_cast<std::size_t>(m_sizeHint) + 1 : kChunk);
    std::size_t held = 0;
    while (!m_ended) {
        if (held == text.m_capacity) text.Reserve(held, held * 2);
        const std::size_t room = std::min(text.m_capacity - held, kChunk);
        const std::size_t count = std::fread(text.m_bytes.get() + held, 1, room, m_file);
        if (count == 0) break;  // the end of the file, or an error, told apart below
        held = TakeIn(text.m_bytes.get(), held, count);
        if (m_lines > maxLines) break;
    }
    // A failed read is no end of the file: what came before it is not the file's text.
    if (std::ferror(m_file) != 0) {
        text = CFileText();
        return std::nullopt;
    }
    text.m_size = held;
    if (m_lineStart < held) {  // a last line without LF
        ++m_lines;
        CheckDecodable(text.View().substr(m_lineStart));
    }
    if (m_lines > maxLines) {
        text = CFileText();
        return std::nullopt;
    }
    return m_lines;
}

}  // namespace platform
