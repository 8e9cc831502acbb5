// An INI file read and written through the system's wide profile functions. The object holds
// only the path: every call goes to the file (through the system's cache), nothing is kept.
// Section and key names match without regard to case, as the profile functions do.
//
// The file keeps its encoding: the system reads and writes a file that begins with the
// UTF-16 byte order mark as UTF-16 and any other file through the ANSI code page. A value that
// the code page cannot hold exactly turns an ANSI file into UTF-16 (see WriteString), so that
// nothing is ever written as "?".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tremblet {

class IniFile {
public:
    // The longest value ReadString returns; longer values are cut.
    static constexpr size_t kMaxValueLength = 2047;

    // A name without a directory part means a file in the Windows directory, as for the
    // profile functions. Nothing is read or created yet.
    explicit IniFile(std::wstring path);
    // Asks the system to flush its cached copy of the file.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::wstring& Path() const { return path_; }
    // The file the reads go to: Path(), or the copy ReadFromUtf16Copy made.
    const std::wstring& ReadPath() const { return readCopy_.empty() ? path_ : readCopy_; }

    // Section and key names are ASCII. The value, whole, or "" when the file, the section or
    // the key is missing.
    std::wstring ReadString(const std::string& section, const std::string& key) const;

    // The value as a signed 32-bit decimal number: optional leading blanks, an optional
    // "+" or "-", then digits only. Anything else (empty, "0x10", "12abc", out of range)
    // gives defaultValue.
    int32_t ReadInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;

    // Creates the file, section or key where missing and leaves every other entry alone. A
    // value that an ANSI file cannot hold exactly first turns the file into UTF-16 with its
    // byte order mark, every line kept; a file whose values fit stays as it is.
    // Throws AppError "Unable to write to <path>" when the system refuses the write.
    void WriteString(const std::string& section, const std::string& key, const std::wstring& value);
    // Writes the decimal text of value, as WriteString.
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);

    // The file's bytes as they are on the disk now (the system's cached copy is flushed
    // first); a missing file reads as empty; none when the file cannot be read.
    std::optional<std::string> ReadFileBytes() const;

    // Replaces the file whole with text in UTF-16 LE with its byte order mark. The text goes
    // to a file beside it first, flushed to the disk, which then takes the file's place: a
    // full disk or a removed stick leaves the old file byte for byte. Throws AppError
    // "Unable to write to <path>" on any failure, and for a read-only file.
    void ReplaceWithUtf16(std::wstring_view text);
    // The same without the throw: ERROR_SUCCESS, or the system's error code
    // (ERROR_FILE_READ_ONLY for a read-only file). A replacement held by another program (an
    // editor, an antivirus) is tried again for about half a second.
    unsigned long TryReplaceWithUtf16(std::wstring_view text);

    // For a file that cannot be rewritten: from now on the reads go to a copy of the text in
    // UTF-16 in the temporary folder, removed with this object; writes still go to the file.
    // False when no copy could be made (the reads stay with the file).
    bool ReadFromUtf16Copy(std::wstring_view text);

private:
    // Rewrites an ANSI file as UTF-16, its text taken through the ANSI code page as the
    // system reads it; a missing file becomes one holding only the mark.
    void ConvertToUtf16();
    [[noreturn]] void ThrowUnableToWrite() const;

    std::wstring path_;
    std::wstring readCopy_;  // empty: the reads go to path_
};

// Why a rewrite was refused, for the log: "read-only", "may not be written", "held open by
// another program", "the disk is full" or "system error <code>".
std::string RewriteRefusalText(unsigned long error);

}  // namespace tremblet
