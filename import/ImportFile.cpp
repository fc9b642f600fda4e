#include "import/ImportFile.h"

#include "import/LineList.h"
#include "import/ParseContext.h"
#include "import/ParseException.h"
#include "resources/StringTable.h"

namespace {

// One pass over all lines; the first parse error is reported and ends the pass.
void RunPass(const CLineList& lines, ParseContext& context, Plugin::IGroundBasedImportTarget* target,
             bool firstPass) {
    const std::uint64_t n = lines.Count();
    for (std::uint64_t i = 0; i < n; ++i) {
        target->SetCurrentLine(static_cast<std::int32_t>(i));
        try {
            context.ParseLine(lines[static_cast<std::size_t>(i)], firstPass);
        } catch (const CParseException& error) {
            target->ReportError(LoadText(error.Id()).c_str());
            return;
        }
        const std::uint64_t numerator = ((firstPass ? 0 : n) + i + 1) * 100;
        target->SetProgress(static_cast<float>(numerator) / static_cast<float>(2 * n));
    }
}

}  // namespace

CLineList::CLineList(platform::CTextFile& file) {
    // Each byte decodes to at most one UTF-16 unit, so the file's size bounds the text.
    m_text.reserve(static_cast<std::size_t>(file.SizeHint()));
    std::string bytes;
    while (file.ReadLine(bytes)) {
        platform::DecodeAnsiLine(bytes, m_text);
        m_ends.push_back(m_text.size());
    }
}

void ImportFile(const platform::WChar* name, Plugin::IGroundBasedImportTarget* target,
                const UnitSettings& settings) {
    const auto file = platform::CTextFile::Open(name);
    if (!file) {
        target->ReportError(LoadText(StringId::CannotOpenFile).c_str());
        return;
    }
    ParseContext context(target, settings);
    const CLineList lines(*file);

    RunPass(lines, context, target, true);
    RunPass(lines, context, target, false);
    target->SetProgress(100.0f);
    if (!context.IsRecognized()) {
        target->SetCurrentLine(-1);
        target->ReportError(LoadText(StringId::UnknownFormat).c_str());
    }
}
