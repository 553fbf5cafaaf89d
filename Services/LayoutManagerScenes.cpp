// Scenes, and backup and restore of the whole scene store.
#include "Services/LayoutManager.h"

#include "Models/LayoutJson.h"
#include "Models/StoredLimits.h"
#include "Platform/OwnFiles.h"
#include "Support/AtomicFile.h"
#include "Support/Logger.h"
#include "Support/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

namespace corvanta {

namespace {

qsizetype indexOfScene(const QList<TilehallScene>& scenes, const QUuid& id)
{
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        if (scenes[i].id == id)
            return i;
    }
    return -1;
}

QString bracketed(const QString& name)
{
    return QStringLiteral("「") + name + QStringLiteral("」");
}

// What failed, on which file, and the system's reason in the interface's language.
QString fileErrorText(const QString& what, const QString& path, const QString& reason)
{
    return what + path + QStringLiteral("”：") + reason;
}

} // namespace

// Does nothing for the current id or an id no scene has. Otherwise the working layout is first
// written back into the scene being left, so its edits survive. The target scene is then copied,
// its layout becomes the working layout, the app lookup is rebuilt and a save is scheduled.
void LayoutManager::switchScene(const QUuid& id)
{
    if (id == m_currentSceneID)
        return;
    const qsizetype index = indexOfScene(m_scenes, id);
    if (index < 0)
        return;
    syncCurrentSceneLayout();
    const TilehallScene scene = m_scenes[index];
    setCurrentSceneID(scene.id);
    setLayout(scene.layout);
    rebuildAppLookup();
    save();
    CLOG_INFO(QStringLiteral("阶段62：切换场景 — %1（共 %2 个）").arg(bracketed(scene.name), QString::number(m_scenes.size())));
}

QUuid LayoutManager::createScene(const std::optional<QString>& name)
{
    syncCurrentSceneLayout();
    // A name that is empty after bounding gets the smallest free "场景 n". For example, with "场景 1"
    // and "场景 3" taken, the loop stops at n = 2.
    QString sceneName = boundedName(name.value_or(QString()));
    if (sceneName.isEmpty()) {
        QSet<QString> taken;
        for (const TilehallScene& scene : std::as_const(m_scenes))
            taken.insert(scene.name);
        for (qsizetype n = 1;; ++n) {
            sceneName = QStringLiteral("场景 %1").arg(n);
            if (!taken.contains(sceneName))
                break;
        }
    }
    // A new scene starts with a single empty page and becomes the current scene.
    const TilehallScene scene{QUuid::createUuid(), sceneName, TilehallLayout{{newEmptyPage()}, {}}};
    // The list is copied, changed and handed back through setScenes, never edited in place.
    QList<TilehallScene> scenes = m_scenes;
    scenes.append(scene);
    setScenes(std::move(scenes));
    setCurrentSceneID(scene.id);
    setLayout(scene.layout);
    rebuildAppLookup();
    save();
    CLOG_INFO(QStringLiteral("阶段62：新建场景 — ") + bracketed(sceneName));
    return scene.id;
}

std::optional<QUuid> LayoutManager::duplicateScene(const std::optional<QUuid>& id)
{
    syncCurrentSceneLayout();
    // With no id the current scene is duplicated. The copy is inserted right after its source and
    // becomes current.
    const qsizetype index = indexOfScene(m_scenes, id.value_or(m_currentSceneID));
    if (index < 0)
        return std::nullopt;
    const TilehallScene& source = m_scenes[index];
    const TilehallScene copy{QUuid::createUuid(), cutName(source.name + QStringLiteral(" 副本")), source.layout};
    // Copied because source refers into m_scenes, which setScenes replaces, so it cannot be read
    // after that call.
    const QString sourceName = source.name;
    QList<TilehallScene> scenes = m_scenes;
    scenes.insert(index + 1, copy);
    setScenes(std::move(scenes));
    setCurrentSceneID(copy.id);
    setLayout(copy.layout);
    rebuildAppLookup();
    save();
    CLOG_INFO(QStringLiteral("阶段62：复制场景 — %1→%2").arg(bracketed(sourceName), bracketed(copy.name)));
    return copy.id;
}

void LayoutManager::renameScene(const QUuid& id, const QString& name)
{
    // A name that is empty after bounding, an unknown id or an unchanged name returns without
    // saving.
    const QString trimmed = boundedName(name);
    if (trimmed.isEmpty())
        return;
    const qsizetype index = indexOfScene(m_scenes, id);
    if (index < 0 || m_scenes[index].name == trimmed)
        return;
    QList<TilehallScene> scenes = m_scenes;
    scenes[index].name = trimmed;
    setScenes(std::move(scenes));
    save();
    CLOG_INFO(QStringLiteral("阶段62：重命名场景 — ") + bracketed(trimmed));
}

bool LayoutManager::deleteScene(const QUuid& id)
{
    // The last scene cannot be deleted, so the call to m_scenes.first() below always finds a
    // scene.
    if (m_scenes.size() <= 1)
        return false;
    const qsizetype index = indexOfScene(m_scenes, id);
    if (index < 0)
        return false;
    const QString name = m_scenes[index].name;
    QList<TilehallScene> scenes = m_scenes;
    scenes.removeAt(index);
    setScenes(std::move(scenes));
    // Deleting the current scene makes the first remaining scene current.
    if (id == m_currentSceneID) {
        // The deleted scene's unsaved working changes go with it.
        const TilehallScene& first = m_scenes.first();
        setCurrentSceneID(first.id);
        setLayout(first.layout);
        rebuildAppLookup();
    }
    save();
    CLOG_INFO(QStringLiteral("阶段62：删除场景 — %1（剩 %2 个）").arg(bracketed(name), QString::number(m_scenes.size())));
    return true;
}

std::optional<LayoutFileError> LayoutManager::backupLayout(const QString& path)
{
    // Syncing first means the backup also carries working changes that have not yet been written
    // into their scene.
    syncCurrentSceneLayout();
    const QByteArray bytes = encodeSceneStore(SceneStore{m_currentSceneID, m_scenes});
    // A backup the restore would refuse is none.
    if (bytes.size() > StoredLimits::maxLayoutFileBytes) {
        CLOG_ERROR(QStringLiteral("布局过大（") + QString::number(bytes.size()) + QStringLiteral(" 字节），未写入备份：") + path);
        // Code 2 in the "Corvanta" domain means too large, the same code restore gives a file over
        // the limit.
        return LayoutFileError{QStringLiteral("Corvanta"), 2,
                               QStringLiteral("布局过大（上限 ") + QString::number(StoredLimits::maxLayoutFileBytes / (1024 * 1024))
                                   + QStringLiteral(" MB），未写入备份文件“") + path + QStringLiteral("”")};
    }
    int code = 0;
    // The file is replaced atomically and synced to disk; on failure code holds the system's
    // reason, and the message describes it in terms of the folder.
    if (!writeFileAtomically(path, bytes, nullptr, FileSync::toDisk, &code))
        return LayoutFileError{QStringLiteral("File"), code, fileErrorText(QStringLiteral("无法写入备份文件“"), path, folderErrorText(code, QFileInfo(path).absolutePath()))};
    return std::nullopt;
}

// error is optional and is left untouched on success. "File" errors carry a system error number,
// while "Corvanta" errors use 1 for unparsable, 2 for too large and 3 for not a regular file.
std::optional<SceneStore> LayoutManager::readRestorableStore(const QString& path, LayoutFileError* error)
{
    const auto failed = [error](LayoutFileError failure) {
        if (error)
            *error = std::move(failure);
        return std::nullopt;
    };
    // A path typed in the dialog may name anything: a pipe is not waited on, a device not opened.
    const OwnFileRead file = readOwnFile(path, StoredLimits::maxLayoutFileBytes);
    const QString cannotRead = QStringLiteral("无法读取备份文件“");
    switch (file.outcome) {
    case OwnFileRead::Outcome::read:
        break;
    case OwnFileRead::Outcome::missing:
        return failed({QStringLiteral("File"), ENOENT, fileErrorText(cannotRead, path, systemErrorText(ENOENT))});
    case OwnFileRead::Outcome::unreadable:
        return failed({QStringLiteral("File"), file.error, fileErrorText(cannotRead, path, systemErrorText(file.error))});
    case OwnFileRead::Outcome::notRegular:
        return failed({QStringLiteral("Corvanta"), 3, QStringLiteral("所选项目“") + path + QStringLiteral("”不是普通文件，未读取")});
    case OwnFileRead::Outcome::tooLarge:
        return failed({QStringLiteral("Corvanta"), 2,
                       QStringLiteral("备份文件“") + path + QStringLiteral("”过大（上限 ")
                           + QString::number(StoredLimits::maxLayoutFileBytes / (1024 * 1024)) + QStringLiteral(" MB）")});
    }
    // Reading the file is not enough: the bytes must also decode as an accepted layout or scene
    // store.
    std::optional<SceneStore> store = decodeAcceptedStore(file.bytes, nullptr);
    if (!store)
        return failed({QStringLiteral("Corvanta"), 1,
                       QStringLiteral("无法解析备份文件“") + path + QStringLiteral("”（不是有效的布局或场景备份）")});
    return store;
}

std::optional<LayoutFileError> LayoutManager::restoreLayout(const QString& path)
{
    LayoutFileError error;
    std::optional<SceneStore> store = readRestorableStore(path, &error);
    if (!store)
        return error;

    // The name is taken before the store is moved into applyStore.
    const QString current = store->currentScene().name;
    // Every scene and the current-scene choice are replaced by the backup's, with the backup's
    // current scene becoming current.
    applyStore(std::move(*store));
    rebuildAppLookup();
    save();
    CLOG_INFO(QStringLiteral("阶段62：恢复备份 — 共 %1 个场景，当前%2").arg(QString::number(m_scenes.size()), bracketed(current)));
    return std::nullopt;
}

} // namespace corvanta
