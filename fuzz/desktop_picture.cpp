// Desktop pictures come from other people's files: whatever the bytes, decoding one at a bound
// gives no picture or one that fits the bound, without a crash or a hang.
#include "FuzzCheck.h"

#include "Platform/ImageFileDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int bound = 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString failure;
    const QImage image = corvanta::ImageFileDecoder::decodeData(bytes, bound, &failure);
    FUZZ_CHECK(image.isNull() ? !failure.isEmpty() : std::max(image.width(), image.height()) <= bound);
    return 0;
}
