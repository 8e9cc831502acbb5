/*
 * Gives each test its own folder and environment, then checks how the program behaves from its
 * boxes, its exit code and the trace file. PrepareFolder has to run before Start, since it sets
 * the paths and the variables the new process inherits. The trace is read back from disk each time
 * it is needed.
 */
#include "tests/win/ProgramFixture.h"

#include <fstream>
#include <thread>

#include "tests/win/VirtualCapeEnvironment.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void ProgramFixture::PrepareFolder(const std::string& kind, int simulatorPort) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    // The process ID keeps test programs running side by side apart, and the counter does so for
    // the tests within one.
    dir_ = fs::path(temp) / ("tremblet-" + kind + "-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(++counter));
    fs::create_directories(dir_);
    settings_ = dir_ / "qvDevLink.ini";
    trace_ = dir_ / "trace.txt";
    WriteText(dir_ / "effect.qve", "effect");
    WriteText(dir_ / "conf.ini",
              "[DeviceLink]\r\nhost=127.0.0.1\r\nport=" + std::to_string(simulatorPort) + "\r\n");
    WriteSettings(dir_ / "conf.ini");
    ClearVirtualCapeVariables();
    SetEnv("VIRTUAL_CAPE_TRACE", trace_.string().c_str());
    SetEnv("VIRTUAL_CAPE_EFFECT", "7");
}

void ProgramFixture::TearDown() {
    // Also reached after a failed ASSERT, with the program perhaps still open.
    if (program_.Running()) {
        program_.CloseMainWindow();
        program_.WaitExit(5s);
    }
    std::error_code ignored;
    // With the error_code overload, a file that cannot be deleted does not throw and fail the
    // test.
    fs::remove_all(dir_, ignored);
}

void ProgramFixture::WriteSettings(const fs::path& confIni) {
    // extraSettings_ comes last and so falls under [Main]. It must be set before this call, and
    // PrepareFolder makes one itself.
    WriteText(settings_, "[Main]\r\nConfIni=" + confIni.string() + "\r\nShakeEff=" +
                             (dir_ / "effect.qve").string() + "\r\n" + extraSettings_);
}

void ProgramFixture::Start() {
    program_.Start(g_program, L"\"" + settings_.wstring() + L"\"");
}

void ProgramFixture::CloseAndExpectExitCodeZero() {
    program_.CloseMainWindow();
    const std::optional<DWORD> code = program_.WaitExit(10s);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 0u);
}

void ProgramFixture::ExpectWriteRefusedAndIdle(const std::string& path) {
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Unable to write to " + path + ".");
    EXPECT_EQ(box->caption, "qvdevlink");
    program_.Press(*box, IDOK);

    ASSERT_TRUE(program_.MainWindow());
    // Leaves time for a tick to show itself, as the next two checks are for things that must not
    // happen.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(program_.ControlText(kIdLabel7), "Shake Level:") << "no tick has run";
    EXPECT_FALSE(fs::exists(trace_)) << "no cape object is made";
    CloseAndExpectExitCodeZero();
}

void ProgramFixture::ExpectCapeClosedAndReleased() {
    const Lines trace = ReadLines(trace_);
    // Stops here on a shorter trace, where size() - 2 would wrap round.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "qvClose");
    EXPECT_EQ(trace.back(), "Release 0");
}

Lines ProgramFixture::TraceSince(size_t from) {
    Lines lines = ReadLines(trace_);
    // With five lines and from = 3 the last two are returned; from = 5 or more gives none.
    return from < lines.size() ? Lines(lines.begin() + static_cast<long>(from), lines.end())
                               : Lines{};
}

}  // namespace tremblet::testing
