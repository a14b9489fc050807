// What a user installs: the install tree, the .deb and the macOS bundle description.
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
};

Run run(const QString &program, const QStringList &arguments, int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAll());
    return result;
}

const QStringList InstalledFiles{
    QStringLiteral("bin/camloom"),
    QStringLiteral("share/applications/app.camloom.Camloom.desktop"),
    QStringLiteral("share/icons/hicolor/scalable/apps/app.camloom.Camloom.svg"),
    QStringLiteral("share/metainfo/app.camloom.Camloom.metainfo.xml"),
};

} // namespace

class TestPackaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installTree()
    {
        QTemporaryDir prefix;
        const Run install =
            run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(CAMLOOM_BUILD_DIR),
                                          QStringLiteral("--prefix"), prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.out));
        for (const QString &file : InstalledFiles)
            QVERIFY2(QFile::exists(prefix.filePath(file)), qPrintable(file));
        QVERIFY(!QDir(prefix.filePath(QStringLiteral("lib")))
                     .entryList({QStringLiteral("libcamloom-app.so*")})
                     .isEmpty() ||
                !QDir(prefix.path()).entryList({QStringLiteral("lib*")}, QDir::Dirs).isEmpty());

        if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
            const Run validate =
                run(QStringLiteral("desktop-file-validate"), {prefix.filePath(InstalledFiles.at(1))});
            QVERIFY2(validate.exitCode == 0 && validate.out.trimmed().isEmpty(), qPrintable(validate.out));
        }
        // Runs from the installed tree, finding its App library through its own relative search path.
        QProcess camloom;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        camloom.setProcessEnvironment(env);
        camloom.start(prefix.filePath(QStringLiteral("bin/camloom")), {QStringLiteral("--version")});
        QVERIFY(camloom.waitForFinished(20000));
        QCOMPARE(camloom.readAllStandardOutput(), QByteArray("camloom 4.0.2\n"));
    }

    void debianPackage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            QSKIP("dpkg-deb is not available on this system");
        QTemporaryDir out;
        const Run cpack =
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(CAMLOOM_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()});
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out));
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")});
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb});
        QCOMPARE(info.exitCode, 0);
        const QRegularExpression depends(QStringLiteral("^ Depends: (.*)$"),
                                         QRegularExpression::MultilineOption);
        const QString deps = depends.match(info.out).captured(1);
        for (const char *package : {"libqt6quick6", "libqt6quickcontrols2-6", "libqcoro6core0",
                                    "libcpp-httplib0.11", "libqrcodegencpp1", "ffmpeg"})
            QVERIFY2(deps.contains(QLatin1String(package)), package);

        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
        QCOMPARE(contents.exitCode, 0);
        for (const QString &file : InstalledFiles)
            QVERIFY2(contents.out.contains(QStringLiteral("./usr/") + file), qPrintable(file));
        QVERIFY(contents.out.contains(QStringLiteral("libcamloom-app.so")));
    }

    void macBundleDeclaresItsPermissions()
    {
        QFile plist(QStringLiteral(CAMLOOM_SOURCE_DIR "/src/host/macos/Info.plist.in"));
        QVERIFY(plist.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(plist.readAll());
        for (const char *key :
             {"NSCameraUsageDescription", "NSMicrophoneUsageDescription", "NSLocalNetworkUsageDescription"}) {
            // Each key followed by a non-empty description.
            const QRegularExpression entry(
                QStringLiteral("<key>%1</key>\\s*<string>[^<]+</string>").arg(QLatin1String(key)));
            QVERIFY2(entry.match(text).hasMatch(), key);
        }
        QFile entitlements(QStringLiteral(CAMLOOM_SOURCE_DIR "/src/host/macos/camloom.entitlements"));
        QVERIFY(entitlements.open(QIODevice::ReadOnly));
        const QString ent = QString::fromUtf8(entitlements.readAll());
        for (const char *key : {"com.apple.security.device.camera", "com.apple.security.device.audio-input",
                                "com.apple.security.network.client", "com.apple.security.network.server",
                                "com.apple.security.files.user-selected.read-write"})
            QVERIFY2(QRegularExpression(QStringLiteral("<key>%1</key>\\s*<true/>").arg(QLatin1String(key)))
                         .match(ent)
                         .hasMatch(),
                     key);
        QVERIFY(QRegularExpression(QStringLiteral("<key>com.apple.security.app-sandbox</key>\\s*<false/>"))
                    .match(ent)
                    .hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
