#include "import/Tokenizer.h"

#include <algorithm>

#include <boost/algorithm/string/trim.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/token_functions.hpp>
#include <boost/tokenizer.hpp>

namespace {

using platform::WChar;
using Iterator = CLineSplitter::Iterator;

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

// Built once: the separators hold their delimiters as strings.
const Separator& CommaSeparator() {
    static const Separator separator(kComma, nullptr, boost::keep_empty_tokens);
    return separator;
}
const Separator& BlankSeparator() {
    static const Separator separator(kBlank, nullptr, boost::drop_empty_tokens);
    return separator;
}

}  // namespace

bool IsClassicSpace(WChar c) noexcept {
    const auto unit = static_cast<char16_t>(c);
    if (unit <= 0xFF) return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0;
    // Above Latin-1: the Unicode space separators and the line and paragraph separators.
    return unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 ||
           unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

Fields CLineSplitter::SplitLine(platform::WStringView line, KeyFilter wantedKeys) {
    m_wantedKeys = wantedKeys;
    m_buffer.assign(line);
    m_ranges.clear();
    const auto firstNonSpace = boost::algorithm::trim_left_copy_if(
        boost::make_iterator_range(line.begin(), line.end()), IsClassicSpace);
    if (firstNonSpace.empty()) return Terminate();
    return firstNonSpace.front() == u'0' ? SplitByBlank() : SplitByComma();
}

Fields CLineSplitter::SplitByComma() {
    const Iterator begin = m_buffer.cbegin();
    for (const CTokenRange& token : Tokenizer(begin, m_buffer.cend(), CommaSeparator())) {
        const auto trimmed = boost::algorithm::trim_copy_if(
            boost::make_iterator_range(token.first, token.last), IsClassicSpace);
        m_ranges.emplace_back(trimmed.begin() - begin, trimmed.end() - begin);
        if (m_ranges.size() == 1 && !IsWanted(trimmed.begin(), trimmed.end())) break;
    }
    return Terminate();
}

Fields CLineSplitter::SplitByBlank() {
    const Iterator begin = m_buffer.cbegin();
    for (const CTokenRange& token : Tokenizer(begin, m_buffer.cend(), BlankSeparator())) {
        m_ranges.emplace_back(token.first - begin, token.last - begin);
        if (m_ranges.size() == 1 && !IsWanted(token.first, token.last)) break;
    }
    return Terminate();
}

bool CLineSplitter::IsWanted(Iterator first, Iterator last) const {
    if (m_wantedKeys.empty()) return true;
    const platform::WStringView key(&*first, static_cast<std::size_t>(last - first));
    return std::find(m_wantedKeys.begin(), m_wantedKeys.end(), key) != m_wantedKeys.end();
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
