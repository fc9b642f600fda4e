#include "platform/TextFile.h"

namespace platform {

std::unique_ptr<CTextFile> CTextFile::Open(const WChar* /*name*/) { return nullptr; }

CTextFile::~CTextFile() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool CTextFile::ReadLine(std::string& /*line*/) { return false; }

void DecodeAnsiLine(const std::string& /*bytes*/, WString& out) { out.clear(); }

}  // namespace platform
