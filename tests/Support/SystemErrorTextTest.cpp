#include "Support/SystemErrorText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace corvanta;

// A file that cannot be made in a folder: "not there" blames the folder only when it is missing;
// /proc and /sys answer the same to a file they refuse in a folder that is there.
TEST(FolderErrorText, NotThereBlamesTheFolderOnlyWhenItIsMissing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        int error;
        QString folder;
        QString expected;
    } cases[] = {
        {ENOENT, folder.path() + QStringLiteral("/gone"), QStringLiteral("文件夹不存在")},
        {ENOENT, folder.path(), QStringLiteral("这个文件夹里不能新建文件")},
        {EACCES, folder.path(), QStringLiteral("权限不足")},
        {EROFS, folder.path() + QStringLiteral("/gone"), QStringLiteral("位于只读文件系统上")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderErrorText(c.error, c.folder), c.expected) << c.error << ' ' << c.folder.toStdString();
}
