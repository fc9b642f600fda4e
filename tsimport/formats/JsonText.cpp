/*
 * Writes JSON straight to a stream, with no document in memory. A block puts its opening bracket
 * on construction; Key or Next then writes the comma, line break and indentation and hands back
 * the stream, on which the caller writes one value before the next call. Blocks nest by sharing
 * that stream, and no destructor closes them, so an inner block has to be closed before its parent
 * goes on. PutFields drives an object this way from a table of fields.
 */
#include "tsimport/formats/JsonText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tsimport::json {

namespace {

// Long indentations go out in several writes; zero or less writes nothing.
void Indent(std::ostream& out, int spaces) {
    static constexpr char kBlanks[] = "                                ";
    while (spaces > 0) {
        const int now = std::min(spaces, static_cast<int>(sizeof kBlanks) - 1);
        out.write(kBlanks, now);
        spaces -= now;
    }
}

// Short pieces are put together first and written at once: each write on a stream costs more than
// the few bytes it carries.
class CPiece {
  public:
    // Add and Blanks do not check for room, so the total has to pass here first.
    bool Fits(std::size_t size) const { return m_size + size <= sizeof m_text; }
    CPiece& Add(std::string_view text) {
        // An empty view may have no data at all, which memcpy must not be given.
        if (text.empty()) return *this;
        std::memcpy(m_text + m_size, text.data(), text.size());
        m_size += text.size();
        return *this;
    }
    CPiece& Blanks(std::size_t count) {
        std::memset(m_text + m_size, ' ', count);
        m_size += count;
        return *this;
    }
    void WriteTo(std::ostream& out) const { out.write(m_text, static_cast<std::streamsize>(m_size)); }

  private:
    char m_text[256];
    std::size_t m_size = 0;
};

// A line break and an indentation, after a comma when `comma`.
void NewLine(std::ostream& out, bool comma, int indent, std::string_view then = {}) {
    CPiece piece;
    // A negative indent would turn into a huge count as size_t.
    const auto spaces = static_cast<std::size_t>(std::max(indent, 0));
    // The 2 allows for the longer break, a comma and a newline.
    if (!piece.Fits(2 + spaces + then.size())) {
        out << (comma ? ",\n" : "\n");
        Indent(out, indent);
        out << then;
        return;
    }
    piece.Add(comma ? ",\n" : "\n").Blanks(spaces).Add(then).WriteTo(out);
}

// True for text that JSON takes unescaped; an empty one counts.
bool Plain(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
    });
}

}  // namespace

void PutString(std::ostream& out, std::string_view text) {
    if (Plain(text)) {
        if (CPiece piece; piece.Fits(text.size() + 2)) {
            piece.Add("\"").Add(text).Add("\"").WriteTo(out);
            return;
        }
        out.put('"');
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.put('"');
        return;
    }
    // Valid UTF-8 stays as it is, since ASCII output is off.
    out << Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void PutNumber(std::ostream& out, double value) {
    // The library's own conversion, which its dump uses, without building a value and a serializer
    // (and looking up the locale) for each number.
    if (!std::isfinite(value)) {
        out.write("null", 4);
        return;
    }
    std::array<char, 64> buffer;
    // The conversion adds no terminating zero, so the returned end gives the length.
    const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.write(buffer.data(), end - buffer.data());
}

void PutIndented(std::ostream& out, const Json& value, int indent) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::size_t start = 0;
    // Newlines inside strings are escaped by dump, so each one found here is layout. With an
    // indent of 2, a member that dump puts at column 2 lands at column 4.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.write(text.data() + start, static_cast<std::streamsize>(end + 1 - start));
        Indent(out, indent);
        start = end + 1;
    }
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

std::ostream& CObject::Key(std::string_view key) {
    const bool comma = m_any;
    m_any = true;
    // At most 63 characters plus the quotes, colon and space make 67 bytes, which fit in the 68.
    if (Plain(key) && key.size() < 64) {
        char quoted[68] = "\"";
        std::memcpy(quoted + 1, key.data(), key.size());
        std::memcpy(quoted + 1 + key.size(), "\": ", 3);
        NewLine(m_out, comma, m_indent + 2, std::string_view(quoted, key.size() + 4));
        return m_out;
    }
    NewLine(m_out, comma, m_indent + 2);
    PutString(m_out, key);
    m_out << ": ";
    return m_out;
}

// An empty block closes on the same line, as {} or [].
void CBlock::End(char close) {
    if (m_any) {
        NewLine(m_out, false, m_indent, std::string_view(&close, 1));
    } else {
        m_out.put(close);
    }
}

std::ostream& CArray::Next() {
    NewLine(m_out, m_any, m_indent + 2);
    m_any = true;
    return m_out;
}

void PutFields(CObject& object, std::span<const FieldRow> fields, const Record& record, FieldRole leftOut) {
    for (const FieldRow& field : fields) {
        if (field.role == leftOut) continue;
        // Fetched before Key, which already writes the name: a value of no listed type leaves no
        // trace.
        const FieldValue value = field.value(record);
        if (const auto* text = std::get_if<std::string_view>(&value)) {
            object.Text(field.name, *text);
        } else if (const auto* number = std::get_if<double>(&value)) {
            PutNumber(object.Key(field.name), *number);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            // Inserting the integer itself would let the stream's locale group its digits.
            object.Key(field.name) << std::to_string(*integer);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            object.Key(field.name) << (*flag ? "true" : "false");
        } else if (const auto* names = std::get_if<const std::vector<std::string>*>(&value)) {
            // For an object at 8, the member is at 10, the names at 12 and the closing bracket at
            // 10.
            PutIndented(object.Key(field.name), Json(**names), object.Indent() + 2);
        }
    }
}

}  // namespace tsimport::json
