// FormatMessageA over the system texts of the codes hostwin produces, and the
// LocalFree that releases its buffers.

#include <cstdlib>
#include <cstring>

#include "hostwin/hostwin.h"

namespace {

// Turns a Win32 error code into its English system text. FormatMessageA checks the flags, then the
// language, then looks the code up in kMessages, and either copies the text into the caller's
// buffer or returns a newly allocated block that LocalFree releases. Success returns the length
// without the terminator; failure returns 0 with the last error set. The table is constant, so
// calls share no changing data.
struct sMessage {
    DWORD code;
    // Points to a string literal, so what findMessage returns stays valid for the whole run and is
    // never freed.
    const char* text;
};

// The English texts Windows gives, line break included.
constexpr sMessage kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {11, "An attempt was made to load a program with an incorrect format.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {233, "No process is on the other end of the pipe.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {317,
     "The system cannot find message text for message number 0x%1 in the message file for "
     "%2.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1010, "The configuration registry key is invalid.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1784, "The supplied user buffer is not valid for the requested operation.\r\n"},
    {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
};

// Both codes are also rows of kMessages, so the error left by a failed lookup can itself be
// formatted.
constexpr DWORD kErrorMessageNotFound = 317;
constexpr DWORD kErrorLanguageNotFound = 1815;

// Scans from the top and returns null for a code without a row. Code 0 has a row, so it is a hit
// and not a miss.
const char* findMessage(DWORD code)
{
    for (const sMessage& message : kMessages) {
        if (message.code == code) {
            return message.text;
        }
    }
    return nullptr;
}

// The texts are English; a request for another language finds none.
bool knownLanguage(DWORD language)
{
    // The low ten bits of a language ID are the primary language, the bits above them the
    // sublanguage: 0x0409 and 0x0809 both give 0x09, English, while 0x0407 gives 0x07 and is
    // refused.
    const DWORD primary = language & 0x3FF;
    return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

}  // namespace

extern "C" {

DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* /*arguments*/)
{
    // Only system texts exist here; there are no message tables in modules.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_FROM_STRING) != 0 ||
        buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!knownLanguage(languageId)) {
        SetLastError(kErrorLanguageNotFound);
        return 0;
    }
    const char* text = findMessage(messageId);
    if (text == nullptr) {
        SetLastError(kErrorMessageNotFound);
        return 0;
    }
    // Inserts would need the arguments, which no caller here passes.
    if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && std::strchr(text, '%') != nullptr) {
        // Only the texts of 193 and 317 hold a '%', so only they fail without the flag; with it,
        // their %1 and %2 come back as written.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = std::strlen(text);
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // When allocating, size is the least number of bytes wanted: a text of 16 characters takes
        // 17 bytes for size 0 and 100 bytes for size 100. The buffer argument is then the address
        // of a pointer, which receives the block.
        const size_t bytes = length + 1 > size ? length + 1 : size;
        auto* block = static_cast<char*>(std::malloc(bytes));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text, length + 1);
        *reinterpret_cast<LPSTR*>(buffer) = block;
        return static_cast<DWORD>(length);
    }
    // The text is never cut; a buffer too small for text and terminator stays untouched. "Invalid
    // flags." with its line break is 16 characters and needs a size of 17.
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}

// Frees what FormatMessageA allocated; hostwin hands out no other local memory.
HLOCAL LocalFree(HLOCAL memory)
{
    // Pairs with the malloc in FormatMessageA. Null is accepted, since free ignores it, and the
    // null returned is Win32's sign of success.
    std::free(memory);
    return nullptr;
}

}  // extern "C"
