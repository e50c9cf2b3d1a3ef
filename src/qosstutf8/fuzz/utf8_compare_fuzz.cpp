// Names come from topology files and callers: any bytes must compare without reading out of
// bounds, and the order must be antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>

#include "qosstutf8/utf8_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t split = data[0] % size;
    // Separate exact-size copies so that any overread of either text is caught.
    const std::size_t sizeA = split;
    const std::size_t sizeB = size - 1 - split;
    auto a = std::make_unique<char[]>(sizeA);
    auto b = std::make_unique<char[]>(sizeB);
    std::memcpy(a.get(), data + 1, sizeA);
    std::memcpy(b.get(), data + 1 + sizeA, sizeB);
    const std::int32_t ab = utf8_compareNoCase(a.get(), a.get() + sizeA, b.get(), b.get() + sizeB);
    const std::int32_t ba = utf8_compareNoCase(b.get(), b.get() + sizeB, a.get(), a.get() + sizeA);
    if (ab != -ba || ab < -1 || ab > 1 || utf8_compareNoCase(a.get(), a.get() + sizeA, a.get(), a.get() + sizeA) != 0) {
        std::abort();
    }
    return 0;
}
