#pragma once
// The folder of valid result files that the readers' tests and the fuzz targets share.

#include <string>

inline const std::string Corpus = VEMRA_RESULTFILE_CORPUS;
