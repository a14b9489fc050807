// `camloom --headless --share` as a user runs it: real captures through the fake ffmpeg, the printed
// address and terminal QR code, real HTTP clients, and a clean stop on SIGINT or SIGTERM.

#include "shareclient.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// UTF-8 text, the form newer ZXing releases return without being asked.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <csignal>

using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

// The host in headless mode on any free port, with its output collected as it comes.
class Headless
{
public:
    // The environment is copied here, at construction, so a test has to finish setting up its
    // TestEnv and fake ffmpeg before it creates this object. The env parameter is not read; it
    // only makes the caller have one.
    explicit Headless(TestEnv &env, const QStringList &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
        m_process.setProcessEnvironment(environment);
        Q_UNUSED(env);
        m_process.start(TestEnv::hostBinary(),
                        QStringList{QStringLiteral("--headless"), QStringLiteral("--share"),
                                    QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")} +
                            extra);
    }

    // A failing QVERIFY returns from the test at once, so a host may still be running here. It is
    // killed and waited for before the TestEnv, declared earlier in each test, is destroyed.
    ~Headless()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }

    // Each read from the process returns only what is new, so it is appended to what came before.
    // Callers get the full output since the start and may ask as often as they like.
    QString out()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

    // The address printed on the line after the first one, once the share runs.
    QString waitForAddress()
    {
        waitUntil(
            [&] {
                return out().contains(QLatin1String("Press Ctrl+C to stop.")) ||
                       m_process.state() == QProcess::NotRunning;
            },
            20000);
        const QStringList lines = out().split(QLatin1Char('\n'));
        return lines.size() > 1 ? lines[1] : QString();
    }

    // Returns false on a timeout and leaves the host running; the destructor ends it.
    bool finish(int timeoutMs = 10000)
    {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

// The colon in "http:" has no digits after it, so only the one before the port matches. Without a
// port the result is -1.
int portOf(const QString &url)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(":(\\d+)/")).match(url);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::string targetOf(const QString &url)
{
    return url.mid(url.indexOf(QLatin1Char('/'), 7)).toStdString();
}

// The printed half-block code back into modules, drawn 4 pixels per module, black on white.
QImage terminalCode(const QString &out)
{
    QStringList block;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // all_of is true for an empty line, hence the separate test. The first unbroken run of
        // drawing lines is taken as the code, and a line of spaces alone counts as part of it.
        const bool drawing = !line.isEmpty() && std::all_of(line.cbegin(), line.cend(), [](QChar c) {
            return c == QLatin1Char(' ') || c == QChar(0x2580) || c == QChar(0x2584) || c == QChar(0x2588);
        });
        if (drawing)
            block.append(line);
        else if (!block.isEmpty())
            break;
    }
    if (block.isEmpty())
        return {};
    const int width = int(block.first().size());
    const int scale = 4;
    // Each character holds two modules, one above the other. With 4 pixels per module, the
    // character at row 3, x 5 covers pixels 20 to 23 across, its upper module 24 to 27 down and
    // its lower one 28 to 31.
    QImage image(width * scale, int(block.size()) * 2 * scale, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int row = 0; row < block.size(); ++row) {
        // The first line sets the width: a shorter line stays white to the right, a longer one is
        // cut off.
        for (int x = 0; x < width && x < block[row].size(); ++x) {
            const QChar c = block[row][x];
            const bool top = c == QChar(0x2580) || c == QChar(0x2588);
            const bool bottom = c == QChar(0x2584) || c == QChar(0x2588);
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    if (top)
                        image.setPixel(x * scale + dx, row * 2 * scale + dy, 0);
                    if (bottom)
                        image.setPixel(x * scale + dx, (row * 2 + 1) * scale + dy, 0);
                }
            }
        }
    }
    return image;
}

QString decode(const QImage &image)
{
    // The view points into the image's own pixels, one grey byte each, so the image must outlive
    // the read. Qt may pad rows, so the row length is passed along.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                int(image.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view);
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

// Linux lists children per thread, under the thread that started them, so all of the process's
// threads are read.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : file.readAll().split(' ')) {
                // The list ends with a space, so "12 34 " splits into "12", "34" and an empty
                // piece, which is skipped.
                if (!child.trimmed().isEmpty())
                    children.append(child.trimmed().toLongLong());
            }
        }
    }
    return children;
}

bool alive(qint64 pid)
{
    // A zombie still answers kill(); look at its state instead.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name, which stands in parentheses and may contain some
    // itself. In "41 (a) b) S 1" the last ")" is at index 8 and the state, S, at 10.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

} // namespace

class TestShareHeadless : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sharesTheFirstCameraAndStopsOnASignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    void sharesTheFirstCameraAndStopsOnASignal()
    {
        QFETCH(int, signalNumber);
        TestEnv env;
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        Headless host(env);
        const QString url = host.waitForAddress();
        QVERIFY2(url.startsWith(QLatin1String("http://")), qPrintable(host.out() + host.err()));
        QVERIFY(host.out().startsWith(
            QStringLiteral("Sharing FaceTime HD Camera (ffmpeg_0) on the local network:\n")));
        QVERIFY(QRegularExpression(QStringLiteral("^http://[^:/]+:\\d+/\\?token=[A-Za-z0-9_-]{22}$"))
                    .match(url)
                    .hasMatch());
        const int port = portOf(url);

        // Ties the drawn code to the printed text: a scanned code must give the very same address,
        // token included.
        QCOMPARE(decode(terminalCode(host.out())), url);

        ShareClient page;
        QVERIFY(page.request(port, targetOf(url)));
        QVERIFY(page.readToEnd(5s));
        QCOMPARE(ShareResponse::parse(page.data())->status, 200);

        // Real JPEG frames from the capture arrive.
        ShareClient stream;
        // Dropping the leading slash turns "/?token=x" into "/stream?token=x".
        QVERIFY(stream.request(port, "/stream" + targetOf(url).substr(1)));
        QVERIFY(stream.readHead(5s));
        // Bytes that came in with the head may already hold the start of the first picture, so
        // they begin the buffer. It is kept between polls, which lets a part split over two reads
        // be completed later.
        std::string body = ShareResponse::parse(stream.takeData())->body;
        std::vector<MjpegPart> parts;
        QVERIFY(waitUntil(
            [&] {
                stream.readUntil([](const std::string &d) { return !d.empty(); }, 20ms);
                body += stream.takeData();
                for (MjpegPart &part : takeMjpegParts(body))
                    parts.push_back(std::move(part));
                return parts.size() >= 3;
            },
            15000));
        for (const MjpegPart &part : parts) {
            QVERIFY(part.body.size() > 4);
            QVERIFY(part.body.compare(0, 2, "\xFF\xD8") == 0);
            // A JPEG starts with FF D8 and ends with FF D9, so a picture cut short or wrongly
            // split fails here.
            QVERIFY(part.body.compare(part.body.size() - 2, 2, "\xFF\xD9") == 0);
        }
        QVERIFY(waitUntil([&] { return host.err().contains(QLatin1String("Client connected (1 total)")); }));

        // Taken before the signal, since children that outlive the host are no longer listed under
        // it. The list must not be empty, or the later check that none is alive would prove
        // nothing.
        const QList<qint64> children = childrenOf(host.process().processId());
        QVERIFY(!children.isEmpty());
        ::kill(pid_t(host.process().processId()), signalNumber);
        QVERIFY(host.finish());
        // A process ended by the signal itself would count as a crash exit; a normal exit with
        // code 0 shows that the host handled the signal and shut down by itself.
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 0);
        QVERIFY(stream.readToEnd(2s));
        QVERIFY(host.err().contains(QLatin1String("MJPEG server stopped")));
        QVERIFY(host.out().endsWith(QLatin1String("Sharing stopped.\n")));
        QVERIFY(waitUntil([&] { return std::none_of(children.cbegin(), children.cend(), alive); }, 5000));
        // The address was matched above with the token at its very end, so this is the bare token.
        // It must not appear anywhere in the log, from start to stop.
        QVERIFY(!host.err().contains(url.section(QStringLiteral("token="), 1)));
    }

    void sharesTheCamerasAskedFor()
    {
        TestEnv env;
        env.useFakeFFmpeg(QStringLiteral("two-cameras.txt"));
        // The reverse of the listed order, to show that the first camera asked for becomes the
        // headline one.
        Headless host(env, {QStringLiteral("--camera"), QStringLiteral("ffmpeg_1"),
                            QStringLiteral("--camera"), QStringLiteral("ffmpeg_0")});
        const QString url = host.waitForAddress();
        QVERIFY2(url.startsWith(QLatin1String("http://")), qPrintable(host.out() + host.err()));
        QVERIFY(
            host.out().startsWith(QStringLiteral("Sharing USB Camera (ffmpeg_1) on the local network:\n")));
        const QRegularExpressionMatch other =
            QRegularExpression(QStringLiteral("FaceTime HD Camera \\(ffmpeg_0\\): (http://\\S+)"))
                .match(host.out());
        QVERIFY(other.hasMatch());
        ShareClient stream;
        // The second camera's path is requested on the first one's port: one server serves both.
        QVERIFY(stream.request(portOf(url), targetOf(other.captured(1))));
        QVERIFY(stream.readHead(5s));
        QCOMPARE(ShareResponse::parse(stream.data())->status, 200);
        ::kill(pid_t(host.process().processId()), SIGTERM);
        QVERIFY(host.finish());
        QCOMPARE(host.process().exitCode(), 0);
    }

    void refusesWhatItCannotShare_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown camera") << "two-cameras.txt" << QStringList{"--camera", "ffmpeg_7"} << 2
                                        << "camloom: no camera with the id ffmpeg_7 (see --list-devices)\n";
        QTest::newRow("no ffmpeg") << QString() << QStringList{} << 1 << "camloom: no camera to share\n";
    }

    void refusesWhatItCannotShare()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TestEnv env;
        // An empty scenario stands for a system without ffmpeg.
        if (scenario.isEmpty())
            env.useNoFFmpeg();
        else
            env.useFakeFFmpeg(scenario);
        Headless host(env, extra);
        QVERIFY(host.finish(20000));
        QCOMPARE(host.process().exitCode(), exitCode);
        // Only the end is compared, so log lines may come before the message. Standard output must
        // stay empty.
        QVERIFY2(host.err().endsWith(message), qPrintable(host.err()));
        QVERIFY(host.out().isEmpty());
    }
};

// Needs no display: QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestShareHeadless)
#include "tst_shareheadless.moc"
