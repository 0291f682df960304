/*
 * Prints a latency sweep as one header line of run settings and then a row per point, in the order
 * the result holds its series and points.
 */
#include "resultfile/LatencySweepTable.h"

#include "hierarchy/Sizes.h"
#include "resultfile/Text.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace vemra::resultfile {

void PrintLatencySweep(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const std::string pages = PagesObtained(R);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology) << "; pages: " << pages
        << "; pattern: " << model::SettingOr<std::string>(R, "pattern", "")
        << "; repeats: " << model::SettingOr<int>(R, "repeats", 0) << "\n";
    // The page pattern's size is the pages it touched times the page: both are shown.
    const uint64_t page = model::SettingOr<uint64_t>(R, "page_bytes", 0);
    // The header's pieces are 8, 9, 10, 11 and 8 characters wide, matching the padding of the rows
    // below; change both together.
    Out << "    size" << (page ? "    pages" : "") << "   ns best  ns median    CV %\n";
    for (const model::Series& series : R.series)
        for (const model::Point& p : series.points) {
            Out << Padded(hierarchy::SizeName(p.x), 8);
            // Zero means no page size was recorded, which drops the column and avoids dividing by
            // zero.
            if (page)
                Out << Padded(std::to_string(p.x / page), 9);
            Out << Padded(Fixed(p.best, 2), 10) << Padded(Fixed(p.median, 2), 11)
                << Padded(CvText(p.cv, p.SpreadUnknown()), 8) << DoubtMark(p) << "\n";
        }
}

} // namespace vemra::resultfile
