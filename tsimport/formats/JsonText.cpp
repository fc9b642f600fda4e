#include "tsimport/formats/JsonText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tsimport::json {

namespace {

void Indent(std::ostream& out, int spaces) {
    static constexpr char kBlanks[] = "                                ";
    while (spaces > 0) {
        const int now = std::min(spaces, static_cast<int>(sizeof kBlanks) - 1);
        out.write(kBlanks, now);
        spaces -= now;
    }
}

bool Plain(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
    });
}

}  // namespace

void PutString(std::ostream& out, std::string_view text) {
    if (Plain(text)) {
        out.put('"');
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.put('"');
        return;
    }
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
    const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.write(buffer.data(), end - buffer.data());
}

void PutIndented(std::ostream& out, const Json& value, int indent) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.write(text.data() + start, static_cast<std::streamsize>(end + 1 - start));
        Indent(out, indent);
        start = end + 1;
    }
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

std::ostream& CObject::Key(std::string_view key) {
    m_out << (m_any ? ",\n" : "\n");
    m_any = true;
    Indent(m_out, m_indent + 2);
    PutString(m_out, key);
    m_out << ": ";
    return m_out;
}

void CObject::Close() {
    if (m_any) {
        m_out << '\n';
        Indent(m_out, m_indent);
    }
    m_out << '}';
}

std::ostream& CArray::Next() {
    m_out << (m_any ? ",\n" : "\n");
    m_any = true;
    Indent(m_out, m_indent + 2);
    return m_out;
}

void CArray::Close() {
    if (m_any) {
        m_out << '\n';
        Indent(m_out, m_indent);
    }
    m_out << ']';
}

}  // namespace tsimport::json
