#pragma once
// JSON text written piece by piece, byte for byte as nlohmann::json's dump with an indent of two
// would write the whole document, so that a writer need not build the document first.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "tsimport/formats/TextOut.h"
#include "tsimport/survey/Layers.h"

namespace tsimport::json {

using Json = nlohmann::ordered_json;

using COut = CTextOut;

// A string as JSON; invalid UTF-8 (from a file name) is replaced rather than failing the output.
void PutString(COut& out, std::string_view text);
// A number as JSON: 100.0, 0.25, 1e+21.
void PutNumber(COut& out, double value);
void PutInteger(COut& out, std::int64_t value);
inline void PutBool(COut& out, bool value) { out.Add(value ? std::string_view("true") : "false"); }
// A value dumped at an indentation of `indent` spaces, the first line not indented.
void PutIndented(COut& out, const Json& value, int indent);

// What an object and an array share: where they are written, at which indentation, and whether
// anything is in them yet.
class CBlock {
  public:
    int Indent() const { return m_indent; }

  protected:
    CBlock(COut& out, int indent, char open) : m_out(out), m_indent(indent) { m_out.Add(open); }
    // Ends the block: on a line of its own when anything is in it.
    void End(char close);

    COut& m_out;
    int m_indent;
    bool m_any = false;
};

// The members of one object, each on its own line at `indent` spaces, closed by Close.
class CObject : public CBlock {
  public:
    CObject(COut& out, int indent) : CBlock(out, indent, '{') {}
    // Begins a member: the caller writes its value.
    COut& Key(std::string_view key);
    // The same with what Key would write before the value, made already, after a comma: the comma
    // is left out for the first member.
    COut& Prepared(std::string_view withComma) {
        m_out.Add(m_any ? withComma : withComma.substr(1));
        m_any = true;
        return m_out;
    }
    void Text(std::string_view key, std::string_view value) { PutString(Key(key), value); }
    void TextIfGiven(std::string_view key, const std::optional<std::string>& value) {
        if (value) PutString(Key(key), *value);
    }
    void Number(std::string_view key, const std::optional<double>& value) {
        if (value) PutNumber(Key(key), *value);
    }
    void Integer(std::string_view key, std::int64_t value) { PutInteger(Key(key), value); }
    void Flag(std::string_view key, bool value) { PutBool(Key(key), value); }
    void Close() { End('}'); }
};

// The fields of `record` that have a value, as members of `object`, but none of the role left out.
void PutFields(CObject& object, std::span<const FieldRow> fields, const Record& record, FieldRole leftOut);

// The elements of one array, each on its own line at `indent` spaces.
class CArray : public CBlock {
  public:
    CArray(COut& out, int indent) : CBlock(out, indent, '[') {}
    // Begins an element: the caller writes it.
    COut& Next();
    void Close() { End(']'); }
};

}  // namespace tsimport::json
