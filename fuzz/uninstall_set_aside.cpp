#include "FuzzCheck.h"
#include "Services/UninstallGuard.h"
#include "Services/UninstallSetAside.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

// The record of what removals set aside lies in the user's folders. Whatever the bytes, reading it
// ends without crashing, keeps no more records than asked, and every record kept is an absolute
// standardised path whose name is the set-aside name of the inode recorded; writing the records
// and reading them again gives the same records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvanta;
    using namespace corvanta::Uninstall;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<SetAsideRecord> records = parseSetAsideRecords(bytes, 8);
    FUZZ_CHECK(records.size() <= 8);
    for (const SetAsideRecord& record : records) {
        FUZZ_CHECK(record.path.startsWith(u'/'));
        FUZZ_CHECK(standardizePath(record.path, QString()) == record.path);
        FUZZ_CHECK(record.identity.isValid());
        FUZZ_CHECK(record.path.section(u'/', -1) == QFile::decodeName(SafeFiles::setAsideName(record.identity.inode)));
    }
    FUZZ_CHECK(parseSetAsideRecords(serializeSetAsideRecords(records), 8) == records);
    return 0;
}
