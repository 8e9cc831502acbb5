// What the end-to-end tests of qvDevLink.exe share: a fresh folder with settings, conf.ini
// and an effect file for each test, the virtual cape's trace, and a clean exit to check.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/FileLines.h"
#include "tests/win/ProgramDriver.h"

namespace tremblet::testing {

namespace fs = std::filesystem;

inline std::wstring g_program;  // qvDevLink.exe, set by each test program's main

void WriteText(const fs::path& path, const std::string& text);
inline void SetEnv(const char* name, const char* value) {
    SetEnvironmentVariableA(name, value);
}

class ProgramFixture : public ::testing::Test {
protected:
    // A new folder named after the test kind, with qvDevLink.ini pointing at conf.ini (the
    // simulator on the given port) and at an existing effect file; the virtual cape traces
    // to trace.txt, with effect handle 7 and otherwise its defaults.
    void PrepareFolder(const std::string& kind, int simulatorPort);
    void TearDown() override;

    void WriteSettings(const fs::path& confIni);
    void Start();
    void CloseAndExpectExitCodeZero();
    // After a start whose write to the given settings file was refused: the error box, then
    // an idle window (no tick, no cape object) that still closes cleanly.
    void ExpectWriteRefusedAndIdle(const std::string& path);
    // The cape object was closed and its last reference given up.
    void ExpectCapeClosedAndReleased();
    // The cape calls traced since the given line.
    Lines TraceSince(size_t from);

    ProgramDriver program_;
    fs::path dir_, settings_, trace_;
    std::string extraSettings_;  // further "Main" lines for WriteSettings, each ending in CRLF
};

}  // namespace tremblet::testing
