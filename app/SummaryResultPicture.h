#pragma once
// The picture of a summary: its table, the short latency curve and the bandwidth columns,
// drawn alike by --chart and the window.

#include "model/Result.h"
#include "resultfile/Reporters.h"
#include "widgets/SummaryPicture.h"

// The picture of a summary result: the table's text, the short latency curve and the
// bandwidth columns over their blocks, titled with the run's processor and caches.
TSummaryPicture SummaryPictureOf(const vemra::model::Result& Result,
                                 const vemra::resultfile::RunContext& Context);
