/*
 * Turns the environment into one Behaviour value. FromEnvironment starts from the struct's
 * defaults and overwrites a field only where its variable holds something usable, so malformed
 * numbers are dropped silently. Variable fetches the text, ParseNumber checks it and NameList
 * splits the comma lists. Later fields build on earlier ones, so the order of some assignments
 * matters.
 */
#include "Behaviour.h"

#include <cwchar>
#include <cwctype>

#include "Variables.h"

namespace virtual_cape {
namespace {

// The sizing call counts the terminating null and the second call does not, hence the resize. A
// variable set to nothing has size 1 and comes back as an empty string, not as nullopt.
std::optional<std::wstring> Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

template <class Number>
void ReadNumber(const wchar_t* name, Number& target) {
    if (const auto text = Variable(name)) {
        if (const auto number = ParseNumber(*text)) {
            // Any 32-bit pattern is accepted, signed or not: -1 and 4294967295 are the same.
            target = static_cast<Number>(static_cast<uint32_t>(*number));
        }
    }
}

std::set<std::string> NameList(const std::wstring& text) {
    std::set<std::string> names;
    size_t start = 0;
    // With <=, a trailing comma gives one last empty name, which is dropped; end + 1 then passes
    // the size and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(L',', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::string name;
        for (size_t i = start; i < end; ++i) {
            if (text[i] != L' ') {
                name += static_cast<char>(text[i]);  // method names are ASCII
            }
        }
        if (!name.empty()) {
            names.insert(name);
        }
        start = end + 1;
    }
    return names;
}

}  // namespace

std::optional<int64_t> ParseNumber(const std::wstring& text) {
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const wchar_t* begin = text.c_str() + (hex ? 2 : 0);
    // wcstoll would itself skip leading spaces and take a sign after "0x", so both are refused
    // first.
    if (*begin == L'\0' || std::iswspace(*begin) || (hex && (*begin == L'-' || *begin == L'+'))) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(begin, &end, hex ? 16 : 10);
    // Spans signed and unsigned 32 bits together, so -1 and 0xFFFFFFFF both pass. wcstoll
    // saturates on overflow, which lands outside the range too.
    if (*end != L'\0' || value < INT32_MIN || value > UINT32_MAX) {
        return std::nullopt;
    }
    return value;
}

Behaviour Behaviour::FromEnvironment() {
    Behaviour behaviour;
    ReadNumber(kOpenResultVariable, behaviour.openResult);
    ReadNumber(kStatusVariable, behaviour.status);
    ReadNumber(kEffectVariable, behaviour.firstEffect);
    ReadNumber(kPumpVariable, behaviour.pumpMs);
    ReadNumber(kCloseVariable, behaviour.closeMs);
    if (const auto version = Variable(kVersionVariable)) {
        if (*version == L"none") {
            behaviour.version.reset();
        } else if (const auto number = ParseNumber(*version)) {
            behaviour.version = static_cast<uint32_t>(*number);
        }
    }
    ReadNumber(kAbsentVariable, behaviour.absentMs);
    if (const auto unplug = Variable(kUnplugVariable)) {
        const size_t colon = unplug->find(L':');
        // "5000:2000" gives Span{5000, 2000}. Without a colon substr takes the whole text, but
        // length stays empty and no unplug is set.
        const auto at = ParseNumber(unplug->substr(0, colon));
        const auto length =
            colon == std::wstring::npos ? std::nullopt : ParseNumber(unplug->substr(colon + 1));
        if (at && length && *at >= 0 && *length >= 0) {
            behaviour.unplug = Span{*at, *length};
        }
    }
    const std::wstring unplugMode = Variable(kUnplugModeVariable).value_or(L"");
    behaviour.closeBeforeOpen = unplugMode == L"strict";
    behaviour.reopenAfterUnplug = unplugMode == L"reopen" || behaviour.closeBeforeOpen;
    if (const auto refused = Variable(kRefuseVariable)) {
        const std::set<std::string> kinds = NameList(*refused);
        behaviour.refuseIdleStop = kinds.count("idle-stop") != 0;
        behaviour.refuseUnknownHandle = kinds.count("unknown-handle") != 0;
        behaviour.refuseUnlisted = kinds.count("unlisted") != 0;
    }
    if (const auto failing = Variable(kFailVariable)) {
        behaviour.failing = NameList(*failing);
    }
    behaviour.tracePath = Variable(kTraceVariable).value_or(L"");
    behaviour.traceTime = Variable(kTraceTimeVariable).value_or(L"") == L"1";
    const std::wstring window = Variable(kWindowVariable).value_or(L"");
    // Needs tracePath already set: unset or empty shows the window only when there is no trace,
    // and any text but "1" hides it.
    behaviour.window = window.empty() ? behaviour.tracePath.empty() : window == L"1";
    return behaviour;
}

}  // namespace virtual_cape
