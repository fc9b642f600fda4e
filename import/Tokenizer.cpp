#include "import/Tokenizer.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/range/iterator_range.hpp>

namespace {

using platform::WChar;

constexpr WChar kComma = WChar(',');
constexpr WChar kBlank = WChar(' ');

}  // namespace

bool IsClassicSpace(WChar c) noexcept {
    const auto unit = static_cast<char16_t>(c);
    if (unit <= 0xFF) return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0;
    // Above Latin-1: the Unicode space separators and the line and paragraph separators.
    return unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 ||
           unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

Fields CLineSplitter::SplitLine(platform::WStringView line) {
    m_buffer.assign(line);
    m_ranges.clear();
    const auto firstNonSpace = boost::algorithm::trim_left_copy_if(
        boost::make_iterator_range(line.begin(), line.end()), IsClassicSpace);
    if (firstNonSpace.empty()) return Terminate();
    return firstNonSpace.front() == u'0' ? SplitByBlank() : SplitByComma();
}

// The two splitters follow the rules of boost::tokenizer over boost::char_separator (a comma line
// keeps its empty tokens, a blank line drops them), written as plain scans: the generic tokenizer
// copies its separator for every line and looks every character up in a string of delimiters, which
// cost a third of the whole import.
Fields CLineSplitter::SplitByComma() {
    const std::size_t size = m_buffer.size();
    std::size_t begin = 0;
    for (;;) {  // n commas make n + 1 fields
        const std::size_t comma = m_buffer.find(kComma, begin);
        const std::size_t end = comma == platform::WString::npos ? size : comma;
        const auto trimmed = boost::algorithm::trim_copy_if(
            boost::make_iterator_range(m_buffer.cbegin() + begin, m_buffer.cbegin() + end), IsClassicSpace);
        m_ranges.emplace_back(trimmed.begin() - m_buffer.cbegin(), trimmed.end() - m_buffer.cbegin());
        if (end == size) break;
        begin = end + 1;
    }
    return Terminate();
}

Fields CLineSplitter::SplitByBlank() {
    const std::size_t size = m_buffer.size();
    std::size_t begin = 0;
    while (begin < size) {
        if (m_buffer[begin] == kBlank) {
            ++begin;
            continue;
        }
        const std::size_t blank = m_buffer.find(kBlank, begin);
        const std::size_t end = blank == platform::WString::npos ? size : blank;
        m_ranges.emplace_back(begin, end);
        begin = end;
    }
    return Terminate();
}

// Each field ends at a separator, at trimmed white space or at the end of the line, so writing a
// null there cuts no other field.
Fields CLineSplitter::Terminate() {
    m_fields.clear();
    for (const auto& [begin, end] : m_ranges) {
        m_buffer[end] = 0;  // index size() is the string's own terminator
        m_fields.emplace_back(m_buffer.data() + begin, end - begin);
    }
    return m_fields;
}
