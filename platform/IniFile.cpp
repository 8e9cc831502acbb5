#include "platform/IniFile.h"

#include <windows.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/AppError.h"
#include "platform/Text.h"

namespace tremblet {
namespace {

constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Decimal only: the simulator reads "port" as a plain number, so a form it would not take
// (such as "0x52D0") must not pass as a port here either; it is replaced by the default.
std::optional<int32_t> ParseDecimalInteger(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') {
        text.remove_prefix(1);
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Section and key names are ASCII: the same characters in every encoding.
std::wstring AsciiToWide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The file that the profile functions open for this name: one without a "\" or "/" lies in
// the Windows directory.
std::wstring ProfileFile(const std::wstring& path) {
    if (path.find_first_of(L"\\/") != std::wstring::npos) {
        return path;
    }
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetWindowsDirectoryW(folder.data(), MAX_PATH));
    return folder + L"\\" + path;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (Valid()) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// The file's bytes, or none when it cannot be read; a missing file reads as empty.
std::optional<std::string> ReadBytes(const std::wstring& file) {
    const FileHandle handle(CreateFileW(file.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.Valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return std::string();
        }
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.Get(), &size) || size.QuadPart > MAXDWORD) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        !ReadFile(handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(read);
    return bytes;
}

// The text in UTF-16 LE with its byte order mark.
std::string Utf16Bytes(std::wstring_view text) {
    std::string utf16(kUtf16Mark);
    for (const wchar_t c : text) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>((c >> 8) & 0xFF);
    }
    return utf16;
}

// Writes the bytes into a new file and has the system put them on the disk before it
// returns, so that the file can take another's place whole. ERROR_SUCCESS or the error, taken
// before the handle is closed.
DWORD WriteFlushedFile(const std::wstring& file, const std::string& bytes) {
    const FileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!handle.Valid()) {
        return GetLastError();
    }
    DWORD written = 0;
    if (!WriteFile(handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
        return GetLastError();
    }
    if (written != bytes.size()) {
        return ERROR_DISK_FULL;  // a short write: the drive took no more
    }
    return FlushFileBuffers(handle.Get()) ? ERROR_SUCCESS : GetLastError();
}

// Another program (an editor, an antivirus) holding the file for a moment.
bool IsSharingError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Whether ReplaceFileW refused the call itself (a file system or a system that cannot do it),
// as opposed to failing on these files.
bool IsRefusedCall(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Puts replacement in file's place, file byte for byte where anything fails; ERROR_SUCCESS or
// the error. ReplaceFileW keeps what the file was (its attributes, owner, security, hard
// links); the old file goes to backup first, which is removed once the new one is in place.
DWORD PutInPlace(const std::wstring& file, const std::wstring& replacement,
                 const std::wstring& backup) {
    constexpr int kTries = 5;
    constexpr DWORD kTryEveryMs = 120;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            Sleep(kTryEveryMs);
        }
        if (ReplaceFileW(file.c_str(), replacement.c_str(), backup.c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            DeleteFileW(backup.c_str());
            return ERROR_SUCCESS;
        }
        error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            // The old file was moved to the backup name and the new one not moved in: the
            // old one goes back.
            MoveFileExW(backup.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH);
        }
        if (IsRefusedCall(error)) {
            if (MoveFileExW(replacement.c_str(), file.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return ERROR_SUCCESS;
            }
            error = GetLastError();
        }
        if (!IsSharingError(error)) {
            return error;
        }
    }
    return error;
}

}  // namespace

std::string RewriteRefusalText(unsigned long error) {
    switch (error) {
        case ERROR_FILE_READ_ONLY:
        case ERROR_WRITE_PROTECT:
            return "read-only";
        case ERROR_ACCESS_DENIED:
            return "may not be written";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "held open by another program";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        default:
            return "system error " + std::to_string(error);
    }
}

IniFile::IniFile(std::wstring path) : path_(std::move(path)) {}

IniFile::~IniFile() {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());
    if (!readCopy_.empty()) {
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, readCopy_.c_str());
        DeleteFileW(readCopy_.c_str());
    }
}

std::wstring IniFile::ReadString(const std::string& section, const std::string& key) const {
    wchar_t buffer[kMaxValueLength + 1];
    const DWORD length =
        GetPrivateProfileStringW(AsciiToWide(section).c_str(), AsciiToWide(key).c_str(), L"",
                                 buffer, kMaxValueLength + 1, ReadPath().c_str());
    return std::wstring(buffer, length);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t defaultValue) const {
    // A number has the same digits in every encoding; anything else is no number.
    const std::wstring text = ReadString(section, key);
    if (text.find_first_not_of(L" \t+-0123456789") != std::wstring::npos) {
        return defaultValue;
    }
    return ParseDecimalInteger(std::string(text.begin(), text.end())).value_or(defaultValue);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::wstring& value) {
    // The system writes a file that does not begin with the byte order mark through the ANSI
    // code page, a character it cannot hold as "?".
    if (!FitsAnsiCodePage(value)) {
        ConvertToUtf16();
    }
    if (!WritePrivateProfileStringW(AsciiToWide(section).c_str(), AsciiToWide(key).c_str(),
                                    value.c_str(), path_.c_str())) {
        ThrowUnableToWrite();
    }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, AsciiToWide(std::to_string(value)));
}

std::optional<std::string> IniFile::ReadFileBytes() const {
    // The system may hold a copy of the file: it goes first, so that the bytes are the
    // file's as it is now.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());
    return ReadBytes(ProfileFile(path_));
}

void IniFile::ReplaceWithUtf16(std::wstring_view text) {
    if (TryReplaceWithUtf16(text) != ERROR_SUCCESS) {
        ThrowUnableToWrite();
    }
}

unsigned long IniFile::TryReplaceWithUtf16(std::wstring_view text) {
    const std::string utf16 = Utf16Bytes(text);
    const std::wstring file = ProfileFile(path_);
    // A read-only file is one the user protects: the profile functions refuse to write it,
    // and so does this.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return ERROR_FILE_READ_ONLY;
    }
    // The system's copy goes first, so that nothing it holds is written over the new file.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());
    const std::wstring replacement = file + L".new";
    DWORD error = WriteFlushedFile(replacement, utf16);
    if (error == ERROR_SUCCESS && attributes == INVALID_FILE_ATTRIBUTES) {
        // Nothing to keep: the new file simply takes the name.
        if (!MoveFileExW(replacement.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
            error = GetLastError();
        }
    } else if (error == ERROR_SUCCESS) {
        error = PutInPlace(file, replacement, file + L".replaced");
        if (error == ERROR_SUCCESS) {
            // What ReplaceFileW keeps on Windows, kept where a file system or MoveFileExW
            // did not.
            constexpr DWORD kKept =
                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
            const DWORD now = GetFileAttributesW(file.c_str());
            if (now != INVALID_FILE_ATTRIBUTES && (now & kKept) != (attributes & kKept)) {
                SetFileAttributesW(file.c_str(), (now & ~kKept) | (attributes & kKept));
            }
        }
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(replacement.c_str());
        return error;
    }
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());
    return ERROR_SUCCESS;
}

bool IniFile::ReadFromUtf16Copy(std::wstring_view text) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t copy[MAX_PATH];
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tre", 0, copy) == 0) {
        return false;
    }
    if (WriteFlushedFile(copy, Utf16Bytes(text)) != ERROR_SUCCESS) {
        DeleteFileW(copy);
        return false;
    }
    readCopy_ = copy;
    return true;
}

void IniFile::ConvertToUtf16() {
    // Decided on the very bytes that are converted: one read, no second look at the mark.
    const std::optional<std::string> bytes = ReadFileBytes();
    if (!bytes) {
        ThrowUnableToWrite();
    }
    if (bytes->starts_with(kUtf16Mark)) {
        return;
    }
    // A file that says it is UTF-8 keeps its text as such, a line in the code page too.
    ReplaceWithUtf16(bytes->starts_with(kUtf8Mark)
                         ? MarkedUtf8ToWide(std::string_view(*bytes).substr(kUtf8Mark.size()))
                         : AnsiToWide(*bytes));
}

void IniFile::ThrowUnableToWrite() const {
    throw AppError("Unable to write to " + WideToUtf8(path_));
}

}  // namespace tremblet
