#include "import/ImportFile.h"

#include "import/ParseException.h"
#include "platform/TextFile.h"
#include "resources/StringTable.h"

void ImportFile(const platform::WChar* name, Plugin::IGroundBasedImportTarget* target,
                const UnitSettings& /*settings*/) {
    const auto file = platform::CTextFile::Open(name);
    if (!file) {
        target->ReportError(LoadString(kCannotOpenFileId).c_str());
        return;
    }
}
