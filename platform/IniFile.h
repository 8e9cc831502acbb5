// An INI file read and written through the system's profile functions. The object holds
// only the path: every call goes to the file (through the system's cache), nothing is kept.
// Section and key names match without regard to case, as the profile functions do.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Text.h"

namespace tremblet {

class IniFile {
public:
    // The longest value ReadString returns; longer values are cut.
    static constexpr size_t kMaxValueLength = 2047;

    // A name without a directory part means a file in the Windows directory, as for the
    // profile functions. Nothing is read or created yet.
    explicit IniFile(AnsiString path);
    // Asks the system to flush its cached copy of the file.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const AnsiString& Path() const { return path_; }

    // Section and key names are ASCII; values are ANSI text, as the file holds them.
    // The value, or "" when the file, the section or the key is missing.
    AnsiString ReadString(const std::string& section, const std::string& key) const;

    // The value as a signed 32-bit decimal number: optional leading blanks, an optional
    // "+" or "-", then digits only. Anything else (empty, "0x10", "12abc", out of range)
    // gives defaultValue.
    int32_t ReadInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;

    // Creates the file, section or key where missing and leaves every other entry alone.
    // Throws AppError "Unable to write to <path>" when the system refuses the write.
    void WriteString(const std::string& section, const std::string& key, const AnsiString& value);
    // Writes the decimal text of value, as WriteString.
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);

private:
    AnsiString path_;
};

}  // namespace tremblet
