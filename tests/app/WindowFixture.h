#pragma once
// A window for tests: calibrated in a few milliseconds, with small test sizes, errors
// collected instead of shown, and a stopwatch whose intervals a test can script.

#include "app/TfrmVemra.h"
#include "platform/Clocks.h"
#include "platform/RegionalSettings.h"
#include "platform/Registry.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "widgets/VemraApplication.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

class WindowTest : public ::testing::Test {
protected:
    static constexpr int64_t Frequency = 100'000;

    void SetUp() override {
        TClockHooks hooks;
        hooks.QueryPerformanceFrequency = [](int64_t* f) {
            *f = Frequency;
            return true;
        };
        hooks.QueryPerformanceCounter = [this](int64_t* c) {
            *c = NextCount();
            return true;
        };
        // The calibration window closes after one pass.
        hooks.GetLocalTime = [this] {
            TSystemTime t{2026, 12, 2, 15, 13, 0, 0, 0};
            t.Second = static_cast<uint16_t>((FLocalReads++ * 2) % 60);
            return t;
        };
        SetClockHooks(hooks);
        SetRegionalSettingsOverride(TRegionalSettings{".", ",", "%m/%d/%Y", "%I:%M:%S %p"});
        SetErrorBoxHook([this](const std::string& Text) { Errors.push_back(Text); });
        OverheadTime = 0;
        Window = std::make_unique<TfrmVemra>();
        Window->Sizes = SmallSizes();
        // The question before a file is replaced: noted, and answered from ReplaceAnswers
        // (Yes once they run out).
        Window->SaveDialog1.SetConfirmHook([this](const std::string& FileName) {
            ReplaceQuestions.push_back(FileName);
            if (ReplaceAnswers.empty())
                return true;
            const bool answer = ReplaceAnswers.front();
            ReplaceAnswers.pop_front();
            return answer;
        });
    }

    void TearDown() override {
        Window.reset();
        ResetClockHooks();
        SetErrorBoxHook(nullptr);
        SetRegionalSettingsOverride(std::nullopt);
        RegistryUseTree(nullptr);
        OverheadTime = 0;
    }

    static TTestSizes SmallSizes() {
        TTestSizes s;
        s.OuterPasses = 20;
        s.InnerPasses = 1000;
        s.LatencyElements = 2'000'000;
        s.GraphSteps = 512;
        s.GraphStepElements = 1024;
        s.GraphPasses = 1;
        s.BandwidthElements = 2'000;
        return s;
    }

    // From now on each Start..Stop of the stopwatch takes the next of these seconds (the
    // last one repeats), measured on the performance counter.
    void ScriptIntervals(std::vector<long double> Seconds) {
        FIntervals.assign(Seconds.begin(), Seconds.end());
        FScripted = true;
        FStopPending = false;
        Window->StopWatch()->SetMode(tmPerformanceCounter);
    }

    std::vector<std::string> Errors;
    std::vector<std::string> ReplaceQuestions;
    std::deque<bool> ReplaceAnswers;
    std::unique_ptr<TfrmVemra> Window;

private:
    int64_t NextCount() {
        if (!FScripted) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC_RAW, &now);
            return now.tv_sec * Frequency + now.tv_nsec / (1'000'000'000 / Frequency);
        }
        // Readings alternate: a Start, then its Stop.
        if (FStopPending) {
            const long double seconds = FIntervals.front();
            if (FIntervals.size() > 1)
                FIntervals.pop_front();
            FCount += static_cast<int64_t>(seconds * Frequency + 0.5L);
        }
        FStopPending = !FStopPending;
        return FCount;
    }

    int FLocalReads = 0;
    bool FScripted = false;
    bool FStopPending = false;
    std::deque<long double> FIntervals;
    int64_t FCount = 1'000'000;
};
