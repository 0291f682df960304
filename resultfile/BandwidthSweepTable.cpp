/*
 * Prints a finished bandwidth sweep as text: one line of run settings, then the result's series
 * regrouped by kernel, with a row for each point.
 */
#include "resultfile/BandwidthSweepTable.h"

#include "hierarchy/Sizes.h"
#include "resultfile/Text.h"

#include <ostream>
#include <string>
#include <vector>

namespace vemra::resultfile {

void PrintBandwidthSweep(const RunContext& C, const model::Result& R, std::ostream& Out) {
    std::string threads;
    // The comma goes before every count but the first, so 1, 2 and 4 give "1,2,4" and an empty
    // list gives an empty text.
    for (const unsigned t : model::SettingOr<std::vector<unsigned>>(R, "threads", {}))
        threads += (threads.empty() ? "" : ",") + std::to_string(t);
    const bool pinned = model::SettingOr<bool>(R, "threads_pinned", true);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology)
        << "; threads: " << threads
        << "; vector width: " << model::SettingOr<std::string>(R, "vector_width", "")
        << "; pinned: " << (pinned ? "yes" : "no, pinning was refused")
        << "; repeats: " << model::SettingOr<int>(R, "repeats", 0) << "\n";
    // A table per kernel, in the order asked for.
    for (const std::string& kernel : model::SettingOr<std::vector<std::string>>(R, "kernels", {})) {
        // Starts false for each kernel, so the heading waits for the first point and a kernel
        // without points prints nothing.
        bool header = false;
        for (const model::Series& series : R.series) {
            // The "kernels" setting decides what is shown: a series whose variant is not listed
            // there gets no row.
            if (series.key.variant != kernel)
                continue;
            for (const model::Point& p : series.points) {
                if (!header) {
                    Out << "\n"
                        << kernel << "\n"
                        << "    size  threads  GB/s best  GB/s median    CV %\n";
                    header = true;
                }
                // The widths 8, 9, 11, 13 and 8 equal the heading's columns, so change both
                // together; the doubt mark comes last and shifts no column.
                Out << Padded(hierarchy::SizeName(p.x), 8)
                    << Padded(std::to_string(series.key.threads), 9) << Padded(Fixed(p.best, 2), 11)
                    << Padded(Fixed(p.median, 2), 13) << Padded(CvText(p.cv, p.SpreadUnknown()), 8)
                    << DoubtMark(p) << "\n";
            }
        }
    }
}

} // namespace vemra::resultfile
