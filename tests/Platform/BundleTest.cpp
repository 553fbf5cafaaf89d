/*
 * Tests bundle reading and its neighbours on real temporary folders. Tests build a bundle with the
 * shared helpers, pass its path to `FileBundleReader`, `ProcessAppLauncher` or
 * `BundleIconProvider`, and check the result or the error reason. Also covered are the containment
 * of a bundle's executable path, the order of localization candidates, and the budget on icon
 * files of other formats, with their log lines.
 */
#include "Platform/AppLauncher.h"
#include "Platform/Bundle.h"
#include "Platform/PreferredLanguages.h"
#include "Platform/SystemIcons.h"

#include "Platform/PropertyList.h"

#include "common/BundleBuilder.h"
#include "common/HostilePropertyLists.h"
#include "common/LogCapture.h"
#include "common/PngBytes.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace corvanta;
using namespace corvanta::test;

TEST(FileBundleReader, ReadsXmlAndBinaryInfo)
{
    QTemporaryDir dir;
    // The same Info contents are written once as XML and once as binary, into differently named
    // bundles, and both must read alike.
    for (PlistForm form : {PlistForm::Xml, PlistForm::Binary}) {
        const QString path = makeBundle(dir.path(), form == PlistForm::Xml ? "X.app" : "B.app",
                                        infoWith("com.example.x", "X"), form);
        const auto bundle = FileBundleReader().bundle(path);
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(bundle->identifier, "com.example.x");
        EXPECT_EQ(bundle->info.name, "X");
        EXPECT_EQ(bundle->resourcesPath, path + "/Contents/Resources");
    }
}

// The reader takes only the keys it uses from the list; what it takes is what the whole list says.
TEST(FileBundleReader, ReadsItsKeysAsTheWholeListReadsThem)
{
    QTemporaryDir dir;
    // A binary list writing CFBundleName twice (the later one counts), an executable that is a
    // number rather than a text, and LSUIElement as the real number 1.
    const QByteArray info = binaryPlist({binaryDict({1, 2, 1, 3, 4}, {5, 6, 7, 8, 9}, 1), binaryAscii("CFBundleName"),
                                         binaryAscii("CFBundleIdentifier"), binaryAscii("CFBundleExecutable"),
                                         binaryAscii("LSUIElement"), binaryAscii("first"), binaryAscii("com.example.twice"),
                                         binaryAscii("second"), QByteArray("\x10\x05", 2),
                                         QByteArray("\x23\x3F\xF0\0\0\0\0\0\0", 9)},
                                        1);
    // This first confirms that the property-list parser itself takes the later `CFBundleName`, so
    // the reader checks below compare against what the whole list says.
    ASSERT_EQ(PropertyList::parse(info)->toMap().value("CFBundleName"), "second");
    const QString path = makeBundle(dir.path(), "Twice.app", {});
    writeFile(path + "/Contents/Info.plist", info);

    const auto bundle = FileBundleReader().bundle(path);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->identifier, "com.example.twice");
    EXPECT_EQ(bundle->info.name, "second");
    // A number where text is expected leaves the field absent rather than converted, and a key the
    // list never has stays absent too.
    EXPECT_FALSE(bundle->info.executable.has_value());
    EXPECT_FALSE(bundle->info.displayName.has_value());
    EXPECT_TRUE(bundle->info.agent);
    EXPECT_FALSE(bundle->info.backgroundOnly);
}

TEST(FileBundleReader, FolderWithoutInfoIsABundleButAFileIsNot)
{
    QTemporaryDir dir;
    // A folder with no Info.plist is still a bundle, with an empty identifier, empty info and no
    // resources path.
    QDir().mkpath(dir.filePath("Bare.app"));
    const auto bare = FileBundleReader().bundle(dir.filePath("Bare.app"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->identifier.isEmpty());
    EXPECT_TRUE(bare->info.isEmpty());
    EXPECT_FALSE(bare->resourcesPath.has_value());

    // A regular file named like a bundle and a path that does not exist both give no bundle.
    writeFile(dir.filePath("File.app"), "x");
    EXPECT_FALSE(FileBundleReader().bundle(dir.filePath("File.app")).has_value());
    EXPECT_FALSE(FileBundleReader().bundle(dir.filePath("Missing.app")).has_value());
}

TEST(Bundle, ExecutableStaysInsideTheBundle)
{
    Bundle bundle;
    bundle.path = "/a/Calc.app";
    // With no executable named, the name comes from the bundle folder without `.app`.
    EXPECT_EQ(bundle.executablePath(), "/a/Calc.app/Contents/MacOS/Calc");
    bundle.info.executable = "calc-bin";
    EXPECT_EQ(bundle.executablePath(), "/a/Calc.app/Contents/MacOS/calc-bin");
    // A name that climbs out with `..` or holds a slash gives no path at all, rather than one
    // outside `Contents/MacOS`.
    for (const char* escape : {"../../bin/sh", "..", "a/b"}) {
        bundle.info.executable = QString::fromLatin1(escape);
        EXPECT_FALSE(bundle.executablePath().has_value()) << escape;
    }
}

TEST(PreferredLanguages, CandidateOrder)
{
    const struct {
        QStringList tags;
        QStringList expected;
    } cases[] = {
        {{"zh-Hans-CN", "en-US"}, {"zh-Hans-CN", "zh-Hans", "zh", "en-US", "en", "Base"}},
        {{"en"}, {"en", "Base"}},
        {{"de-DE", "de"}, {"de-DE", "de", "en", "Base"}},
        {{"-"}, {"-", "en", "Base"}},
        {{}, {"en", "Base"}},
    };
    // Each tag is followed by its shorter forms with trailing subtags dropped, without repeating
    // one already listed. `en` is added if not yet present, and `Base` always comes last. A tag
    // with nothing to drop, such as `-`, stays as written.
    for (const auto& c : cases)
        EXPECT_EQ(localizationCandidates(c.tags), c.expected) << c.tags.join(',').toStdString();
}

TEST(ProcessAppLauncher, RunsTheBundleExecutableAndReportsFailures)
{
    QTemporaryDir dir;
    QVariantMap info = infoWith("com.example.run");
    info.insert("CFBundleExecutable", "run");
    const QString good = makeBundle(dir.path(), "Good.app", info);
    QDir().mkpath(good + "/Contents/MacOS");
    // The good bundle's executable is a symbolic link to `/bin/true`, so starting it succeeds.
    QFile::link("/bin/true", good + "/Contents/MacOS/run");
    const QString plain = makeBundle(dir.path(), "Plain.app", info);
    // Plain gets a file with content but no execute permission, and Empty gets no executable file
    // at all.
    writeFile(plain + "/Contents/MacOS/run", "not executable");
    const QString empty = makeBundle(dir.path(), "Empty.app", info);

    // The runner runs each task inline, so `start` returns its result synchronously.
    ProcessAppLauncher launcher(std::make_shared<FileBundleReader>(), [](Task task) { task(); });
    // Success is reported as no error. Each later `start` call runs a fresh launch attempt.
    EXPECT_EQ(launcher.start(good), std::nullopt);
    EXPECT_EQ(launcher.start(plain)->reason, LaunchError::Reason::notExecutable);
    EXPECT_TRUE(launcher.start(plain)->description.contains("not executable"));
    EXPECT_EQ(launcher.start(empty)->reason, LaunchError::Reason::executableMissing);
    EXPECT_TRUE(launcher.start(empty)->description.contains("executable is missing"));
    EXPECT_EQ(launcher.start(dir.filePath("Gone.app"))->reason, LaunchError::Reason::notFound);
    EXPECT_TRUE(launcher.start(dir.filePath("Gone.app"))->description.contains("can’t be found"));

    // The outcome arrives through the completion, from the runner's thread.
    ProcessAppLauncher pooled;
    // The promise blocks the test until the completion runs, so the assertion waits for the
    // runner.
    std::promise<std::optional<LaunchError>> outcome;
    pooled.open(dir.filePath("Gone.app"), [&](const std::optional<LaunchError>& error) { outcome.set_value(error); });
    EXPECT_TRUE(outcome.get_future().get().has_value());
}

TEST(BundleIconProvider, LargestPictureOfTheNamedIconOrTheGenericOne)
{
    QTemporaryDir dir;
    QVariantMap info = infoWith("com.example.icon");
    info.insert("CFBundleIconFile", "AppIcon");
    const QString withIcon = makeBundle(dir.path(), "Icon.app", info);
    const QImage art = iconWithContent({512, 512}, {40, 40, 432, 432});
    ASSERT_TRUE(art.save(withIcon + "/Contents/Resources/AppIcon.icns", "icns"));
    const QString without = makeBundle(dir.path(), "None.app", infoWith("com.example.none"));

    BundleIconProvider icons;
    // The named icon resolves to its largest picture, 512 × 512.
    EXPECT_EQ(icons.iconForFile(withIcon).size(), QSize(512, 512));
    const QImage generic = BundleIconProvider::genericApplicationIcon();
    EXPECT_FALSE(generic.isNull());
    // Equal cache keys show the missing-icon and missing-bundle cases return the very same generic
    // image.
    EXPECT_EQ(icons.iconForFile(without).cacheKey(), generic.cacheKey());
    EXPECT_EQ(icons.iconForFile(dir.filePath("Gone.app")).cacheKey(), generic.cacheKey());
}

namespace {

// An ICO file of `count` pictures of 16 pixels, each a 32-bit bitmap with its mask.
QByteArray icoFile(int count)
{
    // Writes `v` as `bytes` little-endian bytes.
    const auto le = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // Each picture is 40 header bytes plus 16 × 16 × 4 pixel bytes plus 16 × 4 mask bytes, which
    // is 1128 bytes.
    QByteArray picture = le(40, 4) + le(16, 4) + le(32, 4) + le(1, 2) + le(32, 2) + QByteArray(24, '\0');
    picture += QByteArray(16 * 16 * 4, '\x7F') + QByteArray(16 * 4, '\0');
    QByteArray out = le(0, 2) + le(1, 2) + le(quint32(count), 2);
    // Pictures start after the 6-byte header and one 16-byte directory entry each. For a count of
    // 3, the first starts at 54 and the others at 1182 and 2310.
    const qsizetype first = 6 + 16 * qsizetype(count);
    for (int i = 0; i < count; ++i)
        out += QByteArray("\x10\x10\x00\x00", 4) + le(1, 2) + le(32, 2) + le(quint32(picture.size()), 4)
            + le(quint32(first + i * picture.size()), 4);
    for (int i = 0; i < count; ++i)
        out += picture;
    return out;
}

} // namespace

// Icon files of other formats keep to the same budget, each picture judged by its header before it
// is decoded: a lone picture larger than an icon is made smaller as it is read, up to a bound on
// the pixels it has; past that, or with more pictures than an icon file holds, the file is refused
// with one line in the log and the generic icon stands in.
TEST(BundleIconProvider, PicturesOfOtherFormatsKeepToTheBudget)
{
    QTemporaryDir root;
    const struct {
        const char* name;
        QByteArray file;
        QSize expected; // invalid: refused
        QString line;
    } cases[] = {
        {"a PNG of 2,048 pixels", largePng(2048, 2048, Qt::red, Qt::blue), QSize(256, 256), QString()},
        {"a PNG of 4,200 pixels", largePng(4200, 4200, Qt::red, Qt::blue), QSize(), QStringLiteral("图标文件超出预算（图片大于 1024px），不予解码：")},
        {"an ICO of 300 pictures", icoFile(300), QSize(), QStringLiteral("图标文件超出预算（图片多于 256 张），不予解码：")},
        {"an ICO of 3 pictures", icoFile(3), QSize(16, 16), QString()},
    };
    BundleIconProvider icons;
    int n = 0;
    // Each case gets its own numbered bundle and a fresh log capture, so only that case's file and
    // lines are checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = makeBundle(root.path(), QStringLiteral("App%1.app").arg(++n), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon.img")}});
        const QString file = bundle + QStringLiteral("/Contents/Resources/AppIcon.img");
        writeFile(file, c.file);
        LogCapture log;
        // The 256 requested here is the size a large lone picture is scaled down to when read, as
        // in the 2,048-pixel case.
        const QImage icon = icons.bundleIcon(bundle, 256);
        EXPECT_EQ(icon.isNull() ? QSize() : icon.size(), c.expected);
        if (c.line.isEmpty()) {
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
        } else {
            ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
            EXPECT_EQ(log.messages()[0], c.line + file);
            // After a refusal, `iconForFile` for the same bundle falls back to the shared generic
            // image.
            EXPECT_EQ(icons.iconForFile(bundle, 256).cacheKey(), BundleIconProvider::genericApplicationIcon().cacheKey());
        }
    }
}
