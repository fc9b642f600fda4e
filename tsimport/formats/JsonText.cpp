#include "tsimport/formats/JsonText.h"

#include "tsimport/survey/Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tsimport::json {

namespace {

// A line break and the indentation of the deepest block, cut to what each needs.
constexpr std::size_t kMostBlanks = 64;
constexpr char kBreak[] = ",\n                                                                ";
static_assert(sizeof kBreak == 2 + kMostBlanks + 1);
// Copied whole, comma or not, whatever the depth: a copy of a known size is a few moves, and what
// is past the indentation is written over.
constexpr std::size_t kBreakRun = sizeof kBreak - 1;

// What a number may take of the output while it is written: 32 for the longest, and room for the
// fixed-size copies of a few decimals' digits.
constexpr std::size_t kNumberRoom = 48;

// A line break and an indentation, after a comma when `comma`, then `then`.
void NewLine(COut& out, bool comma, int indent, std::string_view then = {}) {
    const auto spaces = static_cast<std::size_t>(std::max(indent, 0));
    if (spaces > kMostBlanks) {  // deeper than any document of ours
        out.Add(comma ? ",\n" : "\n");
        for (std::size_t more = spaces; more > 0;) {
            const std::size_t now = std::min(more, kMostBlanks);
            out.Add(kBreak + 2, now);
            more -= now;
        }
        out.Add(then);
        return;
    }
    const std::size_t head = (comma ? 2 : 1) + spaces;
    char* at = out.Room(kBreakRun + then.size());
    std::memcpy(at, comma ? kBreak : kBreak + 1, kBreakRun);
    at += head;
    if (!then.empty()) std::memcpy(at, then.data(), then.size());
    out.Advance(at + then.size());
}

// Printable ASCII but the quote and the backslash: a string the library would write as it is.
constexpr auto kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x7F; ++byte)
        plain[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
    return plain;
}();

// A reading of the instrument has a few decimals: the smallest count of them that reads back as
// `value` gives the shortest digits, with no search for them. Each candidate is checked by a
// division, rounded as reading the text back rounds; below 10^9 with at most six decimals no two
// candidates of one count read back as the same value, so the one found is the shortest form's.
// Returns the end of the text, or nullptr when `value` has more decimals or is out of that range.
char* FewDecimals(char* at, double value) {
    constexpr int kMostDecimals = 6;
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    if (!(value >= 1e-4 && value < 1e9)) return nullptr;
    // A computed value has all its digits: let it not try every count.
    const double scaled = value * kPowers[kMostDecimals];
    const double nearest = std::nearbyint(scaled);
    if (std::fabs(scaled - nearest) > scaled * 1e-14) return nullptr;
    // A value that reads back from d decimals scales to a whole number with 6 - d zeros at its end
    // (the scaling errs by far less than a half below 10^15), so fewer decimals than its zeros
    // allow cannot read back: the search begins there.
    int first = kMostDecimals;
    for (auto whole = static_cast<std::uint64_t>(nearest); first > 0 && whole % 10 == 0; whole /= 10) --first;
    for (int decimals = first; decimals <= kMostDecimals; ++decimals) {
        const double whole = std::nearbyint(value * kPowers[decimals]);
        if (whole / kPowers[decimals] != value) continue;
        // At most fifteen digits; the copies below are of sixteen, a few moves each, and what they
        // put past the number's end is written over (the caller has room for it: kNumberRoom).
        char digits[32] = {};
        const auto count = static_cast<int>(
            std::to_chars(digits, digits + 20, static_cast<std::uint64_t>(whole)).ptr - digits);
        if (decimals == 0) {
            std::memcpy(at, digits, 16);
            std::memcpy(at + count, ".0", 2);
            return at + count + 2;
        }
        if (count > decimals) {
            const int before = count - decimals;
            std::memcpy(at, digits, 16);
            at[before] = '.';
            std::memcpy(at + before + 1, digits + before, 16);
            return at + count + 1;
        }
        std::memcpy(at, "0.000000", 8);  // "0." and up to six zeros
        at += 2 + (decimals - count);
        std::memcpy(at, digits, 16);
        return at + count;
    }
    return nullptr;
}

// Copies `text` to `at` and tells whether every byte of it is plain (kPlainBytes), eight bytes at
// a time: the keys are our own names, and each member of every record has one.
bool CopyPlain(char* at, std::string_view text) {
    // A lane's top bit is set where its byte is below 0x20, above 0x7E, not ASCII, the quote or the
    // backslash; a borrow or a carry reaches a lane only from one already marked.
    const auto outside = [](auto word) {
        using Word = decltype(word);
        constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
        const auto equal = [word](Word byte) {
            return static_cast<Word>((word ^ (kOnes * byte)) - kOnes);  // top bit set where equal
        };
        return static_cast<Word>(((word - kOnes * 0x20) | (word + kOnes) | word | equal('"') | equal('\\')) &
                                 kOnes * 0x80);
    };
    const std::size_t size = text.size();
    const char* const data = text.data();
    if (size >= 8) {
        std::uint64_t bad = 0;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            std::memcpy(at + i, &word, 8);
            bad |= outside(word);
        }
        if (i < size) {
            std::uint64_t last = 0;  // the last eight, overlapping what was checked
            std::memcpy(&last, data + size - 8, 8);
            std::memcpy(at + size - 8, &last, 8);
            bad |= outside(last);
        }
        return bad == 0;
    }
    if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, data, 4);
        std::memcpy(&last, data + size - 4, 4);
        std::memcpy(at, &first, 4);
        std::memcpy(at + size - 4, &last, 4);
        return (outside(first) | outside(last)) == 0;
    }
    bool plain = true;
    for (std::size_t i = 0; i < size; ++i) {
        plain &= kPlainBytes[static_cast<unsigned char>(data[i])];
        at[i] = data[i];
    }
    return plain;
}

}  // namespace

void PutString(COut& out, std::string_view text) {
    // Copied and checked in one pass; a string the library would escape is left to it.
    char* const at = out.Room(text.size() + 2);
    *at = '"';
    if (!CopyPlain(at + 1, text)) {
        out.Add(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    at[1 + text.size()] = '"';
    out.Advance(at + text.size() + 2);
}

void PutInteger(COut& out, std::int64_t value) {
    char* at = out.Room(24);
    out.Advance(std::to_chars(at, at + 24, value).ptr);
}

void PutNumber(COut& out, double value) {
    // The shortest digits that read back as the value, laid out as the library's dump lays them out
    // (a whole number keeps ".0"; exponents from 10^16 and below 10^-4, of two digits at least),
    // without building a value and a serializer for each number.
    if (!std::isfinite(value)) {
        out.Add("null", 4);
        return;
    }
    // At most a sign, 17 digits, "0." and three zeros, or an exponent of five.
    char* const start = out.Room(kNumberRoom);
    char* at = start;
    if (std::signbit(value)) *at++ = '-';
    if (value == 0) {
        std::memcpy(at, "0.0", 3);
        out.Advance(at + 3);
        return;
    }
    constexpr int kLeast = -4;
    constexpr int kMost = std::numeric_limits<double>::digits10;
    if (char* end = FewDecimals(at, std::fabs(value))) {
        out.Advance(end);
        return;
    }
    // The shortest form most often comes out in fixed notation (coordinates, angles, distances),
    // and then it is the library's layout when at most kMost digits come before the point: taken
    // as it is, with ".0" after a whole number. Fixed notation is never chosen below 10^kLeast,
    // where it is longer than the exponent's.
    {
        char* const end = std::to_chars(at, start + 32, std::fabs(value)).ptr;
        // An exponent is "e", its sign and two or three digits, at the end.
        const auto length = end - at;
        const bool exponent = (length >= 4 && end[-4] == 'e') || (length >= 5 && end[-5] == 'e');
        const char* point =
            exponent ? end : static_cast<const char*>(std::memchr(at, '.', static_cast<std::size_t>(length)));
        if (point == nullptr) point = end;
        if (!exponent && point - at <= kMost) {
            if (point != end) {
                out.Advance(end);
            } else {
                std::memcpy(end, ".0", 2);
                out.Advance(end + 2);
            }
            return;
        }
    }
    // "d.ddde+XX": the digits, and the exponent of the first.
    std::array<char, 32> scientific;
    const char* end = std::to_chars(scientific.data(), scientific.data() + scientific.size(),
                                    std::fabs(value), std::chars_format::scientific)
                          .ptr;
    const char* e = std::find(static_cast<const char*>(scientific.data()), end, 'e');
    std::array<char, 20> digits;
    int count = 0;
    for (const char* p = scientific.data(); p != e; ++p) {
        if (*p != '.') digits[static_cast<std::size_t>(count++)] = *p;
    }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    const int point = exponent + 1;  // where the decimal point falls among the digits
    const auto put = [&at](const char* from, int n) {
        std::memcpy(at, from, static_cast<std::size_t>(n));
        at += n;
    };
    if (count <= point && point <= kMost) {
        put(digits.data(), count);
        at = std::fill_n(at, point - count, '0');
        put(".0", 2);
    } else if (0 < point && point <= kMost) {
        put(digits.data(), point);
        *at++ = '.';
        put(digits.data() + point, count - point);
    } else if (kLeast < point && point <= 0) {
        put("0.", 2);
        at = std::fill_n(at, -point, '0');
        put(digits.data(), count);
    } else {
        *at++ = digits[0];
        if (count > 1) {
            *at++ = '.';
            put(digits.data() + 1, count - 1);
        }
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) *at++ = '0';
        at = std::to_chars(at, start + 32, magnitude).ptr;
    }
    out.Advance(at);
}

void PutIndented(COut& out, const Json& value, int indent) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.Add(text.data() + start, end - start);
        NewLine(out, false, indent);
        start = end + 1;
    }
    out.Add(text.data() + start, text.size() - start);
}

COut& CObject::Key(std::string_view key) {
    const bool comma = m_any;
    m_any = true;
    const auto spaces = static_cast<std::size_t>(std::max(m_indent + 2, 0));
    if (spaces <= kMostBlanks) {
        // The line break, the indentation and the quoted key in one piece, the key checked as it
        // is copied; one that needs escapes is written again below.
        char* at = m_out.Room(kBreakRun + key.size() + 4);
        std::memcpy(at, comma ? kBreak : kBreak + 1, kBreakRun);
        at += (comma ? 2 : 1) + spaces;
        *at++ = '"';
        if (CopyPlain(at, key)) {
            at += key.size();
            std::memcpy(at, "\": ", 3);
            m_out.Advance(at + 3);
            return m_out;
        }
    }
    NewLine(m_out, comma, m_indent + 2);
    PutString(m_out, key);
    m_out.Add(": ", 2);
    return m_out;
}

void CBlock::End(char close) {
    if (m_any) {
        NewLine(m_out, false, m_indent, std::string_view(&close, 1));
    } else {
        m_out.Add(close);
    }
}

COut& CArray::Next() {
    NewLine(m_out, m_any, m_indent + 2);
    m_any = true;
    return m_out;
}

namespace {

// What comes before each member's value in one table of fields at one indentation, made once: the
// comma, the line break, the indentation and the quoted key. Every record of a layer has the same
// keys, and a key made anew is most of a short member's cost.
struct PreparedKeys {
    const FieldRow* fields = nullptr;
    int indent = 0;
    std::vector<const char*> names;  // the table's, to tell it is the same table
    std::vector<std::string> keys;   // with the comma; empty where a key needs more than a copy
};

const PreparedKeys& KeysFor(std::span<const FieldRow> fields, int indent) {
    // A few tables, each at one or two indentations; of each thread, since writers may run in any.
    thread_local std::vector<PreparedKeys> made;
    const auto same = [&](const PreparedKeys& keys) {
        if (keys.fields != fields.data() || keys.indent != indent || keys.names.size() != fields.size())
            return false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (keys.names[i] != fields[i].name) return false;
        }
        return true;
    };
    for (const PreparedKeys& keys : made) {
        if (same(keys)) return keys;
    }
    constexpr std::size_t kMostTables = 32;
    if (made.size() >= kMostTables) made.clear();
    PreparedKeys& keys = made.emplace_back();
    keys.fields = fields.data();
    keys.indent = indent;
    const auto spaces = static_cast<std::size_t>(std::max(indent + 2, 0));
    for (const FieldRow& field : fields) {
        keys.names.push_back(field.name);
        const std::string_view name(field.name);
        std::string key;
        if (spaces <= kMostBlanks) {
            key.assign(kBreak, 2 + spaces);
            key += '"';
            key.resize(key.size() + name.size() + 8);  // CopyPlain may copy eight at a time
            if (CopyPlain(key.data() + 2 + spaces + 1, name)) {
                key.resize(2 + spaces + 1 + name.size());
                key += "\": ";
            } else {
                key.clear();
            }
        }
        keys.keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace

void PutFields(CObject& object, std::span<const FieldRow> fields, const Record& record, FieldRole leftOut) {
    const PreparedKeys& prepared = KeysFor(fields, object.Indent());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldRow& field = fields[i];
        if (field.role == leftOut) continue;
        const FieldValue value = field.value(record);
        const auto key = [&]() -> COut& {
            const std::string& made = prepared.keys[i];
            return made.empty() ? object.Key(field.name) : object.Prepared(made);
        };
        if (const auto* text = std::get_if<std::string_view>(&value)) {
            PutString(key(), *text);
        } else if (const auto* number = std::get_if<double>(&value)) {
            PutNumber(key(), *number);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            PutInteger(key(), *integer);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            PutBool(key(), *flag);
        } else if (const auto* names = std::get_if<const std::vector<std::string>*>(&value)) {
            PutIndented(key(), Json(**names), object.Indent() + 2);
        }
    }
}

}  // namespace tsimport::json
