#pragma once
// The report page around its data: HTML, styles and scripts, embedded at build time
// (cmake/EmbedReportPage.cmake), so that the page needs nothing beside itself.
#include <cstddef>
#include <ostream>

#include "tsimport/report/ReportData.h"

namespace tsimport::report {

extern const char kPage_head[];
extern const std::size_t kPage_headSize;
extern const char kPage_tail[];
extern const std::size_t kPage_tailSize;

inline void WritePage(const CReportData& data, std::ostream& out) {
    out.write(kPage_head, static_cast<std::streamsize>(kPage_headSize));
    data.Write(out);
    out.write(kPage_tail, static_cast<std::streamsize>(kPage_tailSize));
}

}  // namespace tsimport::report
