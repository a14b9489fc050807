// A real browser on the share: headless Chromium opens the printed share address (token included) of
// `camloom --headless --share` and its screenshot must show the camera picture as the page lays it out,
// which also proves that the page's security policy lets through what the page uses.

#include "testenv.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace camloom::test;

namespace {

QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Share of the pixels in `area` that differ clearly from the page's background (#111).
double pictureShare(const QImage &image, const QRect &area)
{
    qint64 picture = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0x11) + std::abs(c.green() - 0x11) + std::abs(c.blue() - 0x11) > 48)
                ++picture;
        }
    }
    return double(picture) / double(qint64(area.width()) * area.height());
}

} // namespace

class TestShareBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chromiumShowsTheCamera()
    {
        const QString browser = chromium();
        if (browser.isEmpty())
            QSKIP("chromium is not installed (Debian package: chromium)");

        TestEnv env;
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
        host.setProcessEnvironment(environment);
        host.start(TestEnv::hostBinary(),
                   {QStringLiteral("--headless"), QStringLiteral("--share"),
                    QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")});
        QString out;
        QVERIFY(waitUntil(
            [&] {
                out += QString::fromUtf8(host.readAllStandardOutput());
                return out.contains(QLatin1String("Press Ctrl+C")) || host.state() == QProcess::NotRunning;
            },
            20000));
        const QString url = out.section(QLatin1Char('\n'), 1, 1);
        QVERIFY2(url.startsWith(QLatin1String("http://")), qPrintable(out + host.readAllStandardError()));

        QTemporaryDir profile;
        const QString shot = profile.filePath(QStringLiteral("shot.png"));
        QProcess browserProcess;
        browserProcess.start(
            browser, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                      QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                      QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                      QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                      QStringLiteral("--user-data-dir=") + profile.filePath(QStringLiteral("profile")),
                      // The stream never ends, so the page never finishes loading: take the picture after
                      // a few seconds instead.
                      QStringLiteral("--timeout=6000"), QStringLiteral("--screenshot=") + shot,
                      QStringLiteral("--window-size=640,480"), url});
        const bool finished = browserProcess.waitForFinished(90000);
        if (!finished)
            browserProcess.kill();
        QVERIFY2(finished, "chromium did not finish");

        const QImage picture(shot);
        QVERIFY2(!picture.isNull(), qPrintable(QString::fromUtf8(browserProcess.readAllStandardError())));
        QCOMPARE(picture.size(), QSize(640, 480));
        // The 16:9 camera picture, fitted to the 640x480 window and centred, fills the middle 360 rows;
        // the bands above and below are the page's near-black. Without its inline styles (a policy
        // that blocks them) the page is white and the picture sits unscaled in the corner; without the
        // stream, the middle is empty.
        const double middle = pictureShare(picture, QRect(0, 90, 640, 300));
        const double top = pictureShare(picture, QRect(0, 0, 640, 40));
        const double bottom = pictureShare(picture, QRect(0, 440, 640, 40));
        qInfo("picture in the middle %.2f, top band %.2f, bottom band %.2f", middle, top, bottom);
        QVERIFY2(middle > 0.5,
                 qPrintable(QStringLiteral("only %1 of the middle shows the picture").arg(middle)));
        QVERIFY2(top < 0.02 && bottom < 0.02, "the bands around the picture are not the page's background");

        ::kill(pid_t(host.processId()), SIGTERM);
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitCode(), 0);
        const QString log = QString::fromUtf8(host.readAllStandardError());
        QVERIFY(log.contains(QLatin1String("Client connected (1 total)")));
    }
};

QTEST_GUILESS_MAIN(TestShareBrowser)
#include "tst_sharebrowser.moc"
