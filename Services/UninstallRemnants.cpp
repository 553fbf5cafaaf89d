/*
 * Reads and writes the remembered remnants file as JSON, an object whose "remnants" array holds a
 * path, device, inode and identifier per record. Serialising writes the numbers as decimal text,
 * which recordedDecimal reads back whole. Parsing keeps a record only when its path, identity and
 * identifier all pass the checks here.
 */
#include "Services/UninstallRemnants.h"

#include "Services/UninstallGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvanta::Uninstall {

namespace {

constexpr qsizetype kMaxPathLength = 4096;
constexpr qsizetype kMaxIdentifierLength = 255;

} // namespace

quint64 recordedDecimal(const QJsonValue& value)
{
    const QString text = value.toString();
    // A JSON number or any other non-string value gives an empty text here and so 0, as does a
    // text over 20 characters.
    if (text.isEmpty() || text.size() > 20)
        return 0;
    // Digits only, so signs, blanks or a base prefix never reach toULongLong; a 20-digit text
    // beyond the 64-bit range fails its ok flag and gives 0.
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const quint64 number = text.toULongLong(&ok);
    return ok ? number : 0;
}

namespace {

// What a bundle identifier may hold; an identifier is compared with the catalogue's and may be
// shown, so control characters and odd texts never come back from the file. A remnant without one
// would vouch for any folder.
bool isPlausibleIdentifier(const QString& identifier)
{
    if (identifier.isEmpty() || identifier.size() > kMaxIdentifierLength)
        return false;
    for (const QChar c : identifier)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') || c.unicode() > 0x7f)
            return false;
    return true;
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

} // namespace

bool isRecordablePath(const QString& path)
{
    // The path must already equal its standardised form, so a record never names a path that
    // standardising would turn into another.
    return path.size() <= kMaxPathLength && path.startsWith(u'/') && !hasControlCharacter(path)
        && standardizePath(path, QString()) == path;
}

QList<RemnantRecord> parseRemnants(const QByteArray& bytes, qsizetype maxRecords)
{
    QList<RemnantRecord> records;
    // Oversized input yields no records; invalid JSON gives a null document whose empty object has
    // no "remnants" array, so none either.
    if (bytes.size() > kMaxRemnantsBytes)
        return records;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    for (const QJsonValue& value : document.object().value(QStringLiteral("remnants")).toArray()) {
        // maxRecords bounds the records kept, not the entries looked at; 0 keeps none.
        if (records.size() >= maxRecords)
            break;
        const QJsonObject record = value.toObject();
        RemnantRecord remnant{record.value(QStringLiteral("path")).toString(),
                              FileIdentity{recordedDecimal(record.value(QStringLiteral("device"))),
                                           recordedDecimal(record.value(QStringLiteral("inode")))},
                              record.value(QStringLiteral("identifier")).toString()};
        // Device and inode both 0, what recordedDecimal gives for anything unreadable, make the
        // identity invalid and drop the record.
        if (!isRecordablePath(remnant.path) || !remnant.identity.isValid() || !isPlausibleIdentifier(remnant.identifier))
            continue;
        records << remnant;
    }
    return records;
}

QByteArray serializeRemnants(const QList<RemnantRecord>& records)
{
    QJsonArray array;
    for (const RemnantRecord& record : records)
        array.append(QJsonObject{{QStringLiteral("path"), record.path},
                                 {QStringLiteral("device"), QString::number(record.identity.device)},
                                 {QStringLiteral("inode"), QString::number(record.identity.inode)},
                                 {QStringLiteral("identifier"), record.identifier}});
    return QJsonDocument(QJsonObject{{QStringLiteral("remnants"), array}}).toJson(QJsonDocument::Compact);
}

} // namespace corvanta::Uninstall
