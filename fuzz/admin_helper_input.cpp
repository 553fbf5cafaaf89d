#include "FuzzCheck.h"
#include "Platform/AdminDeleter.h"

#include <cstddef>
#include <cstdint>

// The administrator helper reads its paths, as root, from whatever is on its standard input.
// Whatever the bytes, they are taken whole or not at all: every path taken is non-empty and holds
// no NUL, there are no more than the bound allows, and written out again the paths are exactly the
// input, so no byte was dropped, added or moved from one path to another.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvanta;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto paths = AdminHelperInput::parse(bytes, 4096, 16);
    if (!paths)
        return 0;
    FUZZ_CHECK(!paths->isEmpty() && paths->size() <= 16 && bytes.size() <= 4096);
    QByteArray again;
    for (const QByteArray& path : *paths) {
        FUZZ_CHECK(AdminHelperInput::fits(path));
        again += path + '\0';
    }
    FUZZ_CHECK(again == bytes);
    return 0;
}
