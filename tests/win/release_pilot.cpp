// release_pilot: does with the release what its README.txt tells a pilot without the
// simulator, the way a person would: starts devlink-sim.exe with no arguments (its output to
// SIM_LOG, outside the release's folder), then qvDevLink.exe with none, answers the file
// chooser that asks for the simulator's conf.ini (Cancel; with --choose, the file's name typed
// and Open), watches the window for the given seconds, closes it and then devlink-sim. It
// prints what it saw: devlink-sim's first words, a line for each new text of the status and
// level lines, and the exit code, for tests/release_check.sh to check.
//   release_pilot DEVLINK_SIM SIM_LOG PROGRAM SECONDS [--choose FILE]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <thread>

#include "platform/Text.h"
#include "tests/win/ProgramDriver.h"
#include "ui/ControlIds.h"

using namespace tremblet;
using namespace tremblet::testing;

namespace {

// Under QEMU a cold start of the 32-bit program takes seconds, the chooser longer.
constexpr auto kChooserTimeout = 120s;
constexpr auto kWindowTimeout = 60s;
constexpr auto kExitTimeout = 60s;

int Fail(const char* what) {
    std::printf("release_pilot: %s\n", what);
    return 1;
}

// A console program started as from Explorer, no arguments, its output going to a file.
class ConsoleProgram {
public:
    ConsoleProgram(const std::wstring& exe, const std::wstring& output) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = file;
        std::wstring commandLine = L"\"" + exe + L"\"";
        started_ = file != INVALID_HANDLE_VALUE &&
                   CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process_);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    ~ConsoleProgram() {
        if (started_) {
            // As a person closes its window.
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    bool Running() const {
        return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

std::string FileText(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 7 && std::string(argv[5]) == "--choose")) {
        return Fail("usage: release_pilot DEVLINK_SIM SIM_LOG PROGRAM SECONDS [--choose FILE]");
    }
    // Arguments come in the ANSI code page.
    const auto wide = [](const char* ansi) {
        const int length = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
        std::wstring text(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, ansi, -1, text.data(), length);
        text.resize(text.find(L'\0'));
        return text;
    };
    const std::wstring simulatorLog = wide(argv[2]);
    const std::wstring program = wide(argv[3]);
    const int seconds = std::atoi(argv[4]);
    const std::wstring chosen = argc == 7 ? wide(argv[6]) : L"";

    ConsoleProgram simulator(wide(argv[1]), simulatorLog);
    std::string said;
    WaitFor(
        [&] {
            said = FileText(simulatorLog);
            return said.find('\n', said.find("listening on")) != std::string::npos ||
                   !simulator.Running();
        },
        kWindowTimeout);
    std::this_thread::sleep_for(500ms);  // the line after it, if any
    std::istringstream lines(FileText(simulatorLog));
    for (std::string line; std::getline(lines, line) && line.rfind("devlink-sim: ", 0) == 0;) {
        std::printf("%s\n", line.c_str());
    }
    if (!simulator.Running()) {
        return Fail("devlink-sim.exe did not start or ended");
    }

    ProgramDriver driver;
    driver.Start(program, L"");
    const auto chooser = driver.WaitBox(kChooserTimeout);
    if (!chooser) {
        return Fail("no file chooser came");
    }
    if (!FileNameField(chooser->hwnd)) {
        std::printf("a box came instead of the file chooser: %s: %s\n", chooser->caption.c_str(),
                    chooser->text.c_str());
        return 1;
    }
    std::printf("chooser: \"%s\", answered with %s\n", chooser->caption.c_str(),
                chosen.empty() ? "Cancel" : ("Open, " + WideToUtf8(chosen)).c_str());
    std::fflush(stdout);
    driver.AnswerChooser(*chooser, chosen);
    if (!driver.MainWindow(kWindowTimeout)) {
        return Fail("the main window did not come after the chooser");
    }

    std::set<std::string> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until && driver.Running()) {
        for (const auto& [name, id] : {std::pair{"Label10", kIdLabel10}, {"Label7", kIdLabel7}}) {
            const std::string line = std::string(name) + ": " + driver.ControlText(id);
            if (seen.insert(line).second) {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    if (!driver.Running()) {
        return Fail("qvDevLink.exe ended by itself");
    }
    driver.CloseMainWindow();
    const auto code = driver.WaitExit(kExitTimeout);
    if (!code) {
        return Fail("qvDevLink.exe did not end within 60 s of its window being closed");
    }
    std::printf("exit code: %lu\n", *code);
    return *code == 0 ? 0 : 1;
}
