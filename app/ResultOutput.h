#pragma once
// The result files and the clock check that every verb of vemra-cli shares.

#include "resultfile/ClockCheck.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

// Writes the result document to FileName, or to Out for "-".
void SaveResultJson(const nlohmann::json& Document, const std::string& FileName, std::ostream& Out);
// Ends the run's clock check with the calibrated rate; each warning goes to Err.
vemra::resultfile::ClockRecord FinishClockCheck(const vemra::resultfile::ClockCheck& Check,
                                                double CalibratedHz, std::ostream& Err);
// The clock record as "info" prints it, one line per field.
void PrintClockRecord(const vemra::resultfile::ClockRecord& Clock, std::ostream& Out);
