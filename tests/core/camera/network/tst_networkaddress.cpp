// The rules for a network camera's address (what is accepted, what is refused and why, a share link
// turned into its stream), how its secrets are kept out of what is shown, logged or handed to ffmpeg,
// and the words a failure is put in.
#include "camera/network/multipartmjpeg.h"
#include "camera/network/networkaddress.h"
#include "camera/network/networkfailure.h"
#include "camera/sources/rtspsource.h"

#include <QTest>

using namespace camloom;

namespace {

using Source = CameraDevice::Source;

// A JPEG as far as the splitters are concerned: start marker, a body, end marker.
QByteArray jpeg(char fill, int size = 64, const QByteArray &inside = {})
{
    return QByteArray("\xFF\xD8", 2) + inside + QByteArray(size, fill) + QByteArray("\xFF\xD9", 2);
}

QByteArray part(const QByteArray &picture, bool withLength, const QByteArray &boundary = "--frame")
{
    QByteArray head = boundary + "\r\nContent-Type: image/jpeg\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(picture.size()) + "\r\n";
    return head + "\r\n" + picture + "\r\n";
}

QList<QByteArray> split(MultipartMjpeg &parser, const QByteArray &body, qsizetype chunk)
{
    QList<QByteArray> frames;
    for (qsizetype at = 0; at < body.size(); at += chunk)
        parser.feed(body.mid(at, chunk), [&frames](QByteArray &&frame) { frames.append(frame); });
    return frames;
}

} // namespace

class TestNetworkAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("read");  // the address as read, secrets included
        QTest::addColumn<QString>("shown"); // as the list shows it
        QTest::addColumn<QString>("subtitle");

        const QString scheme =
            QStringLiteral("Only rtsp://, rtsps://, http:// and https:// addresses can be added");
        const int rtsp = int(Source::Rtsp);
        const int http = int(Source::HttpMjpeg);
        const int none = int(Source::Local);

        QTest::newRow("rtsp") << "rtsp://192.0.2.7:554/stream1"
                              << "" << rtsp << "rtsp://192.0.2.7:554/stream1"
                              << "rtsp://192.0.2.7:554/stream1"
                              << "Network (RTSP)";
        QTest::newRow("rtsp with credentials") << "rtsp://admin:hunter22@cam.local/live"
                                               << "" << rtsp << "rtsp://admin:hunter22@cam.local/live"
                                               << "rtsp://admin:***@cam.local/live"
                                               << "Network (RTSP)";
        QTest::newRow("rtsps, scheme in capitals, blanks around")
            << "  RTSPS://viewer:pa55@10.0.0.3/ch0  "
            << "" << rtsp << "rtsps://viewer:pa55@10.0.0.3/ch0"
            << "rtsps://viewer:***@10.0.0.3/ch0"
            << "Network (RTSP)";
        QTest::newRow("password with an @ and a quote")
            << "rtsp://u:it's%40home@127.0.0.1:8554/cam"
            << "" << rtsp << "rtsp://u:it's%40home@127.0.0.1:8554/cam"
            << "rtsp://u:***@127.0.0.1:8554/cam"
            << "Network (RTSP)";
        QTest::newRow("http mjpeg") << "http://192.0.2.9/video.mjpg"
                                    << "" << http << "http://192.0.2.9/video.mjpg"
                                    << "http://192.0.2.9/video.mjpg"
                                    << "Network (HTTP MJPEG)";
        QTest::newRow("https with credentials") << "https://me:secret99@cam.example/mjpeg"
                                                << "" << http << "https://me:secret99@cam.example/mjpeg"
                                                << "https://me:***@cam.example/mjpeg"
                                                << "Network (HTTP MJPEG)";
        QTest::newRow("share link becomes its stream")
            << "http://192.168.1.20:7373/?token=8tGWma803et-NQDPH5YJ1A"
            << "" << http << "http://192.168.1.20:7373/stream?token=8tGWma803et-NQDPH5YJ1A"
            << "http://192.168.1.20:7373/stream?token=***"
            << "Network (Camloom share)";
        QTest::newRow("share link without the slash")
            << "http://192.168.1.20:7373?token=abcDEF123"
            << "" << http << "http://192.168.1.20:7373/stream?token=abcDEF123"
            << "http://192.168.1.20:7373/stream?token=***"
            << "Network (Camloom share)";
        QTest::newRow("one camera of a share")
            << "http://10.1.1.1:7373/stream?camera=ffmpeg_1&token=abcDEF123"
            << "" << http << "http://10.1.1.1:7373/stream?camera=ffmpeg_1&token=abcDEF123"
            << "http://10.1.1.1:7373/stream?camera=ffmpeg_1&token=***"
            << "Network (Camloom share)";
        QTest::newRow("a fragment is dropped") << "http://cam/video#top"
                                               << "" << http << "http://cam/video"
                                               << "http://cam/video"
                                               << "Network (HTTP MJPEG)";

        QTest::newRow("empty") << "   "
                               << "Enter the camera's address" << none << ""
                               << ""
                               << "";
        QTest::newRow("file") << "file:///etc/passwd" << scheme << none << ""
                              << ""
                              << "";
        QTest::newRow("a device path") << "/dev/video0" << scheme << none << ""
                                       << ""
                                       << "";
        QTest::newRow("no scheme") << "192.0.2.7:554/stream" << scheme << none << ""
                                   << ""
                                   << "";
        QTest::newRow("rtmp") << "rtmp://192.0.2.7/live" << scheme << none << ""
                              << ""
                              << "";
        QTest::newRow("ffmpeg protocol") << "concat:rtsp://a|rtsp://b" << scheme << none << ""
                                         << ""
                                         << "";
        QTest::newRow("udp") << "udp://0.0.0.0:1234" << scheme << none << ""
                             << ""
                             << "";
        QTest::newRow("no host") << "rtsp:///stream"
                                 << "The address has no host name" << none << ""
                                 << ""
                                 << "";
        QTest::newRow("a line break") << "rtsp://cam/a\noption x y"
                                      << "An address has no spaces or control characters" << none << ""
                                      << ""
                                      << "";
        QTest::newRow("a blank inside") << "rtsp://cam/a b"
                                        << "An address has no spaces or control characters" << none << ""
                                        << ""
                                        << "";
        QTest::newRow("bad port") << "rtsp://cam:99999/x"
                                  << "This is not a valid address" << none << ""
                                  << ""
                                  << "";
        QTest::newRow("too long") << "rtsp://cam/" + QString(3000, QLatin1Char('a'))
                                  << "The address is too long" << none << ""
                                  << ""
                                  << "";
    }

    void addressRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(int, source);
        QFETCH(QString, read);
        QFETCH(QString, shown);
        QFETCH(QString, subtitle);

        const NetworkAddress address = NetworkAddress::parse(typed);
        QCOMPARE(address.error(), error);
        if (!error.isEmpty())
            return;
        QCOMPARE(int(address.source()), source);
        QCOMPARE(address.text(), read);
        QCOMPARE(address.display(), shown);
        QCOMPARE(address.subtitle(), subtitle);
        for (const QString &secret : address.secrets())
            QVERIFY2(!address.display().contains(secret), qPrintable(secret));
    }

    void refusalsNeverQuoteTheAddress()
    {
        const QString typed = QStringLiteral("rtsp://admin:topsecret@cam:99999/x");
        const NetworkAddress address = NetworkAddress::parse(typed);
        QVERIFY(!address.isValid());
        QVERIFY(!address.error().contains(QLatin1String("topsecret")));
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("redacted");

        QTest::newRow("ffmpeg names the input")
            << "[concat @ 0x55] Impossible to open 'rtsp://alice:s3cret@127.0.0.1:8554/cam'" << QStringList()
            << "[concat @ 0x55] Impossible to open 'rtsp://alice:***@127.0.0.1:8554/cam'";
        QTest::newRow("password with an @")
            << "rtsp://u:p@ss@host/x failed" << QStringList() << "rtsp://u:***@host/x failed";
        QTest::newRow("token in a query") << "GET /stream?camera=a&token=abcDEF123 HTTP/1.1" << QStringList()
                                          << "GET /stream?camera=a&token=*** HTTP/1.1";
        QTest::newRow("a secret outside any address")
            << "Authorization failed for password hunter22" << QStringList{"hunter22"}
            << "Authorization failed for password ***";
        QTest::newRow("user name alone is not secret")
            << "rtsp://viewer@cam/live" << QStringList() << "rtsp://viewer@cam/live";
    }

    void redaction()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, secrets);
        QFETCH(QString, redacted);
        QCOMPARE(NetworkAddress::redact(line, secrets), redacted);
    }

    // The script ffmpeg reads on its standard input: the address quoted so that nothing in it can end the
    // quote and add a directive of its own.
    void theInputScriptQuotesTheAddress()
    {
        const NetworkAddress address = NetworkAddress::parse(QStringLiteral("rtsp://u:it's@cam/x"));
        QVERIFY(address.isValid());
        const QByteArray script = RtspSource::inputScript(address, std::chrono::seconds(5));
        QCOMPARE(script, QByteArray("ffconcat version 1.0\n"
                                    "file 'rtsp://u:it'\\''s@cam/x'\n"
                                    "option rtsp_transport tcp\n"
                                    "option timeout 5000000\n"));
        const QStringList arguments = RtspSource::inputArguments();
        QVERIFY(arguments.contains(QLatin1String("pipe:0")));
        // Only RTSP and its transports may be opened: neither files nor HTTP.
        const QString allowed = arguments.at(arguments.indexOf(QLatin1String("-protocol_whitelist")) + 1);
        QVERIFY(!allowed.split(QLatin1Char(',')).contains(QLatin1String("file")));
        QVERIFY(!allowed.split(QLatin1Char(',')).contains(QLatin1String("http")));
    }

    void failureWords_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("words");

        QTest::newRow("refused")
            << QStringList{"[tcp @ 0x1] Connection to tcp://192.0.2.7:554?timeout=5000000 failed: Connection "
                           "refused",
                           "[concat @ 0x2] Impossible to open 'rtsp://192.0.2.7/cam'",
                           "pipe:0: Connection refused"}
            << "Cannot reach 192.0.2.7: Connection refused";
        QTest::newRow("timed out") << QStringList{"[tcp @ 0x1] Connection to tcp://192.0.2.7:554 failed: "
                                                  "Connection timed out"}
                                   << "Cannot reach 192.0.2.7: Connection timed out";
        QTest::newRow("unknown host") << QStringList{"[tcp @ 0x1] Failed to resolve hostname nosuch.invalid: "
                                                     "Name or service not known",
                                                     "pipe:0: Input/output error"}
                                      << "Cannot reach 192.0.2.7: Name or service not known";
        QTest::newRow("wrong password")
            << QStringList{"[rtsp @ 0x1] method DESCRIBE failed: 401 Unauthorized",
                           "pipe:0: Server returned 401 Unauthorized (authorization "
                           "failed)"}
            << "Wrong user name or password";
        QTest::newRow("no such stream") << QStringList{"[rtsp @ 0x1] method DESCRIBE failed: 404 Not Found"}
                                        << "The camera has no stream at this address (404 Not Found)";
        QTest::newRow("anything else") << QStringList{"[h264 @ 0x1] decode_slice_header error",
                                                      "pipe:0: Invalid data found when processing input"}
                                       << "Invalid data found when processing input";
    }

    void failureWords()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, words);
        QCOMPARE(NetworkFailure::fromFFmpeg(lines, QStringLiteral("192.0.2.7")), words);
    }

    void httpFailureWords()
    {
        QCOMPARE(NetworkFailure::fromHttp(401, {}, "cam", false),
                 QStringLiteral("Wrong user name or password"));
        QCOMPARE(NetworkFailure::fromHttp(401, {}, "cam", true),
                 QStringLiteral(
                     "The share link's token is not accepted: copy the link again from the sharing Camloom"));
        QCOMPARE(NetworkFailure::fromHttp(0, "Connection refused", "192.0.2.7", false),
                 QStringLiteral("Cannot reach 192.0.2.7: Connection refused"));
    }

    void streamListing()
    {
        const StreamInfo info = StreamInfo::parse(
            "Input #0, concat, from 'pipe:0':\n  Duration: N/A, start: 0.000000, bitrate: N/A\n"
            "  Stream #0:0: Video: h264 (Constrained Baseline), yuv420p(tv, bt709, progressive), 1280x720 "
            "[SAR 1:1 DAR 16:9], 30 fps, 30 tbr, 90k tbn\n");
        QCOMPARE(info.codec, QStringLiteral("h264"));
        QCOMPARE(info.size, QSize(1280, 720));
        QCOMPARE(info.summary(), QStringLiteral("Connected: 1280x720, H.264"));
        QVERIFY(StreamInfo::parse("  Stream #0:0: Audio: aac, 48000 Hz, stereo").codec.isEmpty());
    }

    // Decoded pictures are turned into RGB by the colour matrix the stream names; the profile in brackets
    // and the primaries or transfer alone do not count.
    void streamColourMatrix_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("bt709");
        QTest::newRow("bt709") << "Video: h264 (High), yuv420p(tv, bt709, progressive), 1920x1080" << true;
        QTest::newRow("full range, all three")
            << "Video: h264 (Main), yuvj420p(pc, bt709/bt709/bt709), 2560x1440" << true;
        QTest::newRow("untagged") << "Video: h264 (Constrained Baseline), yuv420p, 640x480" << false;
        QTest::newRow("range only") << "Video: hevc (Main), yuv420p(tv), 1280x720" << false;
        QTest::newRow("601 space, 709 primaries")
            << "Video: h264 (High), yuv420p(tv, smpte170m/bt709/bt709, progressive), 1280x720" << false;
        QTest::newRow("709 in the profile only")
            << "Video: h264 (bt709), yuv420p(tv, bt470bg), 1280x720" << false;
    }
    void streamColourMatrix()
    {
        QFETCH(QString, line);
        QFETCH(bool, bt709);
        const StreamInfo info =
            StreamInfo::parse(QStringLiteral("  Stream #0:0: ") + line +
                              QStringLiteral(" [SAR 1:1 DAR 16:9], 30 fps, 30 tbr, 90k tbn\n"));
        QVERIFY(!info.codec.isEmpty());
        QCOMPARE(info.bt709, bt709);
    }

    // Parts are cut by their length where they give one, whatever markers the picture holds (an EXIF
    // thumbnail brings a second start and end marker), and by the next boundary where they do not; the
    // cut falls at any offset of the reads.
    void multipartParts_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<QByteArray>("boundary");
        QTest::addRow("with length") << true << QByteArray("--frame");
        QTest::addRow("without length") << false << QByteArray("--frame");
        QTest::addRow("boundary without dashes") << true << QByteArray("frame");
    }

    void multipartParts()
    {
        QFETCH(bool, withLength);
        QFETCH(QByteArray, boundary);
        const QByteArray thumbnail = jpeg('t', 16);
        const QList<QByteArray> pictures{jpeg('a'), jpeg('b', 300, withLength ? thumbnail : QByteArray()),
                                         jpeg('c', 5)};
        QByteArray body;
        for (const QByteArray &picture : pictures)
            body += part(picture, withLength, boundary);
        for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(64), body.size()}) {
            MultipartMjpeg parser("frame");
            QCOMPARE(split(parser, body, chunk), pictures);
        }
    }

    void multipartDropsWhatIsNoPictureOrTooBig()
    {
        QCOMPARE(MultipartMjpeg::boundaryOf("multipart/x-mixed-replace; boundary=frame"),
                 QByteArray("frame"));
        QCOMPARE(MultipartMjpeg::boundaryOf("multipart/x-mixed-replace;boundary=\"--myb\""),
                 QByteArray("--myb"));
        QVERIFY(MultipartMjpeg::boundaryOf("image/jpeg").isEmpty());

        MultipartMjpeg parser("frame", 1000);
        const QByteArray body =
            part("not a picture", true) + part(jpeg('x', 5000), true) + part(jpeg('y'), true);
        QCOMPARE(split(parser, body, 100), QList<QByteArray>{jpeg('y')});
        QCOMPARE(parser.oversizeDrops(), 1);
    }

    // Whatever a server sends, the reader holds a few KB between reads, drops what cannot be a part, and
    // finds its feet at the next boundary.
    void multipartStaysSmallOnHostileStreams_data()
    {
        QTest::addColumn<QByteArray>("head"); // what comes before the flood
        QTest::addColumn<int>("malformed");
        QTest::addColumn<int>("oversize");

        QTest::newRow("a boundary line that never ends") << QByteArray("--frame") << 1 << 0;
        QTest::newRow("headers that never end")
            << QByteArray("--frame\r\nContent-Type: image/jpeg\r\nX-Junk: ") << 1 << 0;
        QTest::newRow("a part of 1 GiB")
            << QByteArray("--frame\r\nContent-Length: 1073741824\r\n\r\n\xFF\xD8") << 0 << 1;
        QTest::newRow("no boundary at all") << QByteArray() << 0 << 0;
    }

    void multipartStaysSmallOnHostileStreams()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, malformed);
        QFETCH(int, oversize);
        MultipartMjpeg parser("frame", 1024 * 1024);
        QList<QByteArray> frames;
        const auto keep = [&frames](QByteArray &&frame) { frames.append(frame); };
        parser.feed(head, keep);
        const QByteArray flood(64 * 1024, 'x');
        qsizetype held = 0;
        for (int i = 0; i < 512; ++i) { // 32 MiB
            parser.feed(flood, keep);
            held = std::max(held, parser.bufferedBytes());
        }
        QVERIFY2(held <= 16 * 1024, qPrintable(QString::number(held)));
        QVERIFY(frames.isEmpty());
        parser.feed("\r\n" + part(jpeg('y'), true), keep);
        QCOMPARE(frames, QList<QByteArray>{jpeg('y')});
        QCOMPARE(parser.malformedDrops(), malformed);
        QCOMPARE(parser.oversizeDrops(), oversize);
    }
};

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "tst_networkaddress.moc"
