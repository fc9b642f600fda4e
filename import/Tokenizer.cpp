#include "import/Tokenizer.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/token_functions.hpp>
#include <boost/tokenizer.hpp>

namespace {

using platform::WChar;
using Iterator = platform::WString::const_iterator;

// A token that only remembers where it lies in the line, so splitting copies no text.
struct CTokenRange {
    Iterator first{};
    Iterator last{};
    void assign(Iterator b, Iterator e) {
        first = b;
        last = e;
    }
    void clear() { first = last = Iterator{}; }
    template <class Value>
    CTokenRange& operator+=(const Value&) {  // only used for input iterators, which we never pass
        return *this;
    }
};

using Separator = boost::char_separator<WChar, std::char_traits<WChar>>;
using Tokenizer = boost::tokenizer<Separator, Iterator, CTokenRange>;

const WChar kComma[] = {u',', 0};
const WChar kBlank[] = {u' ', 0};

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

Fields CLineSplitter::SplitByComma() {
    const Separator separator(kComma, nullptr, boost::keep_empty_tokens);
    const Iterator begin = m_buffer.cbegin();
    for (const CTokenRange& token : Tokenizer(begin, m_buffer.cend(), separator)) {
        const auto trimmed = boost::algorithm::trim_copy_if(
            boost::make_iterator_range(token.first, token.last), IsClassicSpace);
        m_ranges.emplace_back(trimmed.begin() - begin, trimmed.end() - begin);
    }
    return Terminate();
}

Fields CLineSplitter::SplitByBlank() {
    const Separator separator(kBlank, nullptr, boost::drop_empty_tokens);
    const Iterator begin = m_buffer.cbegin();
    for (const CTokenRange& token : Tokenizer(begin, m_buffer.cend(), separator)) {
        m_ranges.emplace_back(token.first - begin, token.last - begin);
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
