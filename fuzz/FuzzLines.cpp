// The tokenizer and the record dispatcher on lines of any content, under any settings: both passes
// run over every line, and a parse error is caught per line instead of ending the pass, so that
// every line meets the context in whatever state the lines before it left. Each line is also split
// by boost::tokenizer, whose rules the line splitter follows, and the fields must agree.
#include <boost/algorithm/string/trim.hpp>
#include <boost/tokenizer.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "import/ParseContext.h"
#include "import/ParseException.h"
#include "import/Tokenizer.h"
#include "platform/TextFile.h"

namespace {

// The lines of the input: bytes decoded from the ANSI code page as the file reader does, or,
// when `wide`, pairs of bytes taken as UTF-16 code units, which reach characters no code page gives.
std::vector<platform::WString> Lines(const std::string& bytes, bool wide) {
    std::vector<platform::WString> lines;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view line(bytes.data() + start, end - start);
        platform::WString text;
        if (wide) {
            for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
                text.push_back(static_cast<platform::WChar>(static_cast<unsigned char>(line[i]) |
                                                            static_cast<unsigned char>(line[i + 1]) << 8));
            }
        } else {
            platform::DecodeAnsiLine(line, text);
        }
        lines.push_back(std::move(text));
        start = end + 1;
    }
    return lines;
}

std::vector<platform::WString> ReferenceSplit(const platform::WString& line) {
    using Separator = boost::char_separator<platform::WChar>;
    using Tokenizer = boost::tokenizer<Separator, platform::WString::const_iterator, platform::WString>;
    const platform::WChar comma[] = {',', 0};
    const platform::WChar blank[] = {' ', 0};
    std::vector<platform::WString> fields;
    const platform::WString key = boost::algorithm::trim_left_copy_if(line, IsClassicSpace);
    if (key.empty()) return fields;
    if (key.front() == '0') {
        for (const auto& token : Tokenizer(line, Separator(blank, nullptr, boost::drop_empty_tokens))) {
            fields.push_back(token);
        }
    } else {
        for (const auto& token : Tokenizer(line, Separator(comma, nullptr, boost::keep_empty_tokens))) {
            fields.push_back(boost::algorithm::trim_copy_if(token, IsClassicSpace));
        }
    }
    return fields;
}

// The full split must equal boost::tokenizer's; a split filtered by keys must stop after a key that
// is not wanted and be the full split otherwise.
void CheckSplit(CLineSplitter& splitter, const platform::WString& line, checking::CCheckingHost& host) {
    const std::vector<platform::WString> expected = ReferenceSplit(line);
    const auto same = [&](Fields fields, std::size_t count) {
        if (fields.size() != count) return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (fields[i].View() != expected[i] || fields[i].CStr()[expected[i].size()] != 0) return false;
        }
        return true;
    };
    if (!same(splitter.SplitLine(line), expected.size())) {
        host.Violation("the line splitter and boost::tokenizer disagree");
    }
    const platform::WStringView keys[] = {TS_TEXT("03NM"), TS_TEXT("A"), TS_TEXT("C")};
    for (std::size_t first = 0; first < std::size(keys); ++first) {
        const CLineSplitter::KeyFilter filter(keys + first, 1);
        const bool wanted = !expected.empty() && expected.front() == keys[first];
        const std::size_t count = expected.empty() ? 0 : wanted ? expected.size() : 1;
        if (!same(splitter.SplitLine(line, filter), count)) {
            host.Violation("the line splitter filtered by a key disagrees with boost::tokenizer");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const UnitSettings settings = fuzz::ConsumeSettings(input);
    const checking::HostOptions options = fuzz::ConsumeHostOptions(input);
    const bool wide = input.ConsumeBool();
    const std::vector<platform::WString> lines = Lines(input.ConsumeRemainingBytesAsString(), wide);

    checking::CCheckingHost host(options);
    host.BeginFile(TS_TEXT("lines"));
    CLineSplitter splitter;
    for (const platform::WString& line : lines) CheckSplit(splitter, line, host);
    {
        ParseContext context(&host, settings);
        for (const bool firstPass : {true, false}) {
            for (const platform::WString& line : lines) {
                try {
                    context.ParseLine(line, firstPass);
                } catch (const CParseException& error) {
                    if (error.Id() < StringId::UnknownAngleUnits || error.Id() > StringId::BadUnitsHeader ||
                        error.Id() == StringId::UnknownFormat) {
                        host.Violation("parse error with id " + std::to_string(IdNumber(error.Id())));
                    }
                }
            }
        }
    }
    const std::vector<std::string> violations = host.Finish();
    if (!violations.empty()) fuzz::Finding(violations);
    return 0;
}
