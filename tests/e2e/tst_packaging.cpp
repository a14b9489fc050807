// What a user installs: the install tree, the .deb and the macOS bundle description.
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The outcome of one finished program. An exit code of -1 means that it did not end normally: not
// started, timed out or crashed.
struct Run
{
    int exitCode = -1;
    QString out;
};

Run run(const QString &program, const QStringList &arguments, int timeoutMs = 240000)
{
    QProcess process;
    // Error output lands in the same text, so a failed check can print the tool's own message.
    // Callers that parse the text see both streams mixed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    // False on a timeout and also when the program could not be started; both return -1 and no
    // text. The second wait lets the killed process end before QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() has no valid meaning, so -1 takes its place.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAll());
    return result;
}

// The build's install script, copied into a folder of its own with its manifest redirected there:
// installing straight from the build folder would overwrite the manifest a developer's own install left.
class InstallScript
{
public:
    // Each early return leaves m_ok false, so callers must check ok() before they use the script.
    InstallScript()
    {
        QFile original(QStringLiteral(CAMLOOM_BUILD_DIR "/cmake_install.cmake"));
        if (!m_dir.isValid() || !original.open(QIODevice::ReadOnly))
            return;
        QByteArray text = original.readAll();
        // The CMake variable is searched for as literal text, quotes included; CMake fills it in
        // only when the script runs.
        const QByteArray manifest = "\"" CAMLOOM_BUILD_DIR "/${CMAKE_INSTALL_MANIFEST}\"";
        // Exactly one match is required. With none the script would still write into the build
        // folder, and with several it is unclear which to redirect.
        if (text.count(manifest) != 1)
            return;
        // Nothing but the manifest's folder is changed; the other paths in the script stay as the
        // build wrote them.
        text.replace(manifest, "\"" + m_dir.path().toUtf8() + "/${CMAKE_INSTALL_MANIFEST}\"");
        QFile copy(m_dir.filePath(QStringLiteral("cmake_install.cmake")));
        m_ok = copy.open(QIODevice::WriteOnly) && copy.write(text) == text.size();
    }

    // False when the script could not be copied or no longer names its manifest the way this expects.
    bool ok() const { return m_ok; }
    // A folder that stands in for the build folder wherever a tool runs its install script.
    QString folder() const { return m_dir.path(); }
    // The copy keeps this name because cpack looks for cmake_install.cmake in the folder it is
    // given.
    QString path() const { return m_dir.filePath(QStringLiteral("cmake_install.cmake")); }

private:
    // The folder is deleted with this object, so keep the object alive until the tool that runs
    // the script has ended.
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Paths are relative to the install prefix; the package test puts ./usr/ in front. The desktop
// file is picked by its index, 1, so keep the order.
const QStringList InstalledFiles{
    QStringLiteral("bin/camloom"),
    QStringLiteral("share/applications/app.camloom.Camloom.desktop"),
    QStringLiteral("share/icons/hicolor/scalable/apps/app.camloom.Camloom.svg"),
    QStringLiteral("share/metainfo/app.camloom.Camloom.metainfo.xml"),
};

} // namespace

// Each test makes its own temporary folders or only reads source files, so they can run alone and
// in any order.
class TestPackaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Installs into a temporary prefix, then checks the result from outside: the files, the
    // library the loader picks, the desktop entry and a run of the program.
    void installTree()
    {
        QTemporaryDir prefix;
        InstallScript script;
        QVERIFY(script.ok());
        const QString buildManifest = QStringLiteral(CAMLOOM_BUILD_DIR "/install_manifest.txt");
        // The manifest may be missing if nobody has installed from this build. Its existence and
        // time are noted now and must be the same after the install.
        const bool manifestExisted = QFileInfo::exists(buildManifest);
        const QDateTime manifestTime = QFileInfo(buildManifest).lastModified();
        const Run install =
            run(QStringLiteral("cmake"), {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix.path(),
                                          QStringLiteral("-P"), script.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.out));
        QVERIFY(QFileInfo::exists(script.folder() + QStringLiteral("/install_manifest.txt")));
        QCOMPARE(QFileInfo::exists(buildManifest), manifestExisted);
        QCOMPARE(QFileInfo(buildManifest).lastModified(), manifestTime);
        for (const QString &file : InstalledFiles)
            QVERIFY2(QFile::exists(prefix.filePath(file)), qPrintable(file));

        // The App library is installed under the prefix's library folder...
        QStringList libraries;
        // Found by pattern, since the library folder and version suffix differ between systems.
        // Links are resolved, so each name ends up as the real file.
        QDirIterator found(prefix.path(), {QStringLiteral("libcamloom-app.so*")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext())
            libraries << QFileInfo(found.next()).canonicalFilePath();
        QVERIFY2(!libraries.isEmpty(), "libcamloom-app.so is not installed");
        for (const QString &library : libraries)
            QVERIFY2(library.startsWith(QDir(prefix.path()).canonicalPath() + QStringLiteral("/lib")),
                     qPrintable(library));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Otherwise the developer's own setting could lead the loader to a library that the
        // installed program would not find by itself.
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
#ifdef Q_OS_LINUX
        // ...and the installed program loads that copy, not the one in the build folder it was linked in.
        QProcess ldd;
        ldd.setProcessEnvironment(env);
        ldd.start(QStringLiteral("ldd"), {prefix.filePath(QStringLiteral("bin/camloom"))});
        QVERIFY(ldd.waitForFinished(20000));
        const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        // From "libcamloom-app.so.1 => /tmp/p/lib/libcamloom-app.so.1 (0x...)" this takes the path
        // after the arrow. For "=> not found" it takes "not", which matches no installed library,
        // so the check below fails.
        const QRegularExpressionMatch loaded =
            QRegularExpression(QStringLiteral("libcamloom-app\\.so\\S* => (\\S+)")).match(linked);
        QVERIFY2(loaded.hasMatch(), qPrintable(linked));
        QVERIFY2(libraries.contains(QFileInfo(loaded.captured(1)).canonicalFilePath()), qPrintable(linked));

        // desktop-file-utils is one of the packages the install script installs.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (Debian: desktop-file-utils)");
        const Run validate = run(validator, {prefix.filePath(InstalledFiles.at(1))});
        // A warning fails the test too: the validator must exit with 0 and print nothing.
        QVERIFY2(validate.exitCode == 0 && validate.out.trimmed().isEmpty(), qPrintable(validate.out));
#endif
        // Runs from the installed tree, finding its App library through its own relative search path.
        QProcess camloom;
        camloom.setProcessEnvironment(env);
        camloom.start(prefix.filePath(QStringLiteral("bin/camloom")), {QStringLiteral("--version")});
        QVERIFY(camloom.waitForFinished(20000));
        QCOMPARE(camloom.readAllStandardOutput(), QByteArray("camloom " CAMLOOM_VERSION "\n"));
    }

    void debianPackage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            QSKIP("dpkg-deb is not available on this system");
        QTemporaryDir out;
        InstallScript script;
        QVERIFY(script.ok());
        // The build's own package settings are used with two changes: -B sends the package to the
        // temporary folder, and -D names the copied script's folder as the one to install from.
        // The four parts are folder, project, component and target directory.
        const Run cpack =
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(CAMLOOM_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path(),
                 QStringLiteral("-D"),
                 QStringLiteral("CPACK_INSTALL_CMAKE_PROJECTS=%1;Camloom;ALL;/").arg(script.folder())});
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out));
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")});
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb});
        QCOMPARE(info.exitCode, 0);
        // dpkg-deb indents the control fields by one space. The multiline option lets ^ and $
        // match at each line of the output, not just at its ends.
        const QRegularExpression depends(QStringLiteral("^ Depends: (.*)$"),
                                         QRegularExpression::MultilineOption);
        // Without a Depends line this is empty, and the loop fails on its first package.
        const QString deps = depends.match(info.out).captured(1);
        for (const char *package : {"libqt6quick6", "libqt6quickcontrols2-6", "libqcoro6core0",
                                    "libcpp-httplib0.11", "libqrcodegencpp1", "ffmpeg"})
            QVERIFY2(deps.contains(QLatin1String(package)), package);

        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
        QCOMPARE(contents.exitCode, 0);
        for (const QString &file : InstalledFiles)
            QVERIFY2(contents.out.contains(QStringLiteral("./usr/") + file), qPrintable(file));
        // Checked by name alone, because the library folder inside the package depends on the
        // architecture.
        QVERIFY(contents.out.contains(QStringLiteral("libcamloom-app.so")));
    }

    // Reads the two files as text from the source tree, so it needs no Mac and no built bundle.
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
        // The key must be there and set to false; leaving it out fails as well.
        QVERIFY(QRegularExpression(QStringLiteral("<key>com.apple.security.app-sandbox</key>\\s*<false/>"))
                    .match(ent)
                    .hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
