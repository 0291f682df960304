#pragma once
// One application object for a whole test binary, made before the first test and gone
// before exit. Including this header is enough to register it.

#include "widgets/VemraApplication.h"

#include <gtest/gtest.h>

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FApp = new TVemraApplication(FArgc, FArgv); }
    void TearDown() override { delete FApp; }

private:
    int FArgc = 1;
    char FName[16] = "vemra-tests";
    char* FArgv[2] = {FName, nullptr};
    TVemraApplication* FApp = nullptr;
};

inline ::testing::Environment* const QtApplicationRegistered =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
