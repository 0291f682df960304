// The row of the bandwidth sweep: GB/s per kernel, thread count and block size.

#include "model/Tests.h"

namespace vemra::model {

namespace {

// Constructing this static object puts the row into the shared table that AllTests hands out. With
// no time_kernels, IsTimeSeries is false for every series here, so all of them are rates judged by
// higher_is_better and range. The empty x_format makes XIsSize true, so x is read as a block size.
const RegisterTest bandwidthSweepRow{TestInfo{.name = "bandwidth-sweep",
                                              .unit = "GB/s",
                                              .higher_is_better = true,
                                              .shape = PointShape::Sized,
                                              .x_field = "bytes",
                                              .value_field = "gb_s",
                                              .median_field = "gb_s_median",
                                              .key_name = "kernel, threads, size",
                                              .key_fields = {"kernel", "threads"},
                                              .extra_fields = {},
                                              .called = "the bandwidth sweep",
                                              .range = GigabytesPerSecondRange}};

} // namespace

} // namespace vemra::model
