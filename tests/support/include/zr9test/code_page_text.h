// UTF-8 text in a Windows code page through glibc, independent of the system's own conversions:
// what a test expects a code-page text to be.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace zr9test {

// A character the page lacks becomes '?'.
inline std::string inCodePage(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result == static_cast<std::size_t>(-1) && errno == EILSEQ) {
            // one character the page lacks
            const auto lead = static_cast<unsigned char>(*in);
            const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            in += length;
            inLeft -= length;
            out.push_back('?');
        } else if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ADD_FAILURE() << "iconv " << charset;
            break;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace zr9test
