#pragma once
// The value of one hexadecimal digit, either case; -1 for any other character. hostwin's own:
// it sits below every layer of the library and includes none of their headers.

namespace nHostWin_15_0 {

constexpr int hexDigit(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

constexpr int hexDigit(char c) noexcept
{
    return hexDigit(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

}  // namespace nHostWin_15_0
