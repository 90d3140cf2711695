#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel {

namespace detail {

// The length of the well-formed UTF-8 sequence that starts with a byte >= 0x80 at `i` (no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
inline size_t utf8SequenceAt(std::string_view text, size_t i)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data()) + i;
    const size_t left = text.size() - i;
    const unsigned char c = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0)
            low = 0xa0;
        else if (c == 0xed)
            high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0)
            low = 0x90;
        else if (c == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (p[k] < 0x80 || p[k] > 0xbf)
            return 0;
    return length;
}

// Bytes written as they are inside a JSON string: printable ASCII but quote and backslash.
inline constexpr std::array<bool, 256> kPlainJsonByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

} // namespace detail

// Appends `utf8` as a JSON string, the bytes the JSON library writes with ensure_ascii off:
// quote, backslash and control characters escaped, everything else (UTF-8 included) as it
// is. Returns false, with `out` partly written, when `utf8` is not well-formed UTF-8 (no
// overlong forms, no surrogates, nothing past U+10FFFF), which the library refuses.
inline bool appendJsonString(std::string &out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (detail::kPlainJsonByte[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const size_t length = detail::utf8SequenceAt(utf8, i);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        out.append(utf8.data() + plain, i - plain);
        plain = ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
    out += '"';
    return true;
}

} // namespace orvel
