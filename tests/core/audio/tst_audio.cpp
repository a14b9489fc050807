/*
 * Checks the path from the devices of a sound system to the user's choices, and the meter that
 * turns samples into levels. An AudioService supplies the device lists, and an AudioNotifier loads
 * them, picks a device and holds the volume, listen mode and record switch. The notifier has no
 * selection until a load has finished, so most of its cases call load() first. With a
 * StorageService the choices outlive the notifier, and a case has to wait until a value is stored
 * before it relies on it. The parsers and the meter are tried on their own, with recorded listings
 * and samples made by hand.
 */
#include "audio/audiodevice.h"
#include "audio/audiolisting.h"
#include "audio/audionotifier.h"
#include "audio/audioservice.h"
#include "audio/levelmeter.h"
#include "log/loggingservice.h"
#include "settings/storageservice.h"
#include "testenv.h"

#include <QFile>

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;

namespace {

// "<tag>: <message>" of every entry, oldest first.
QStringList logLines(const LoggingService &log)
{
    QStringList lines;
    for (const LogEntry &entry : log.entries())
        lines << entry.tag + QStringLiteral(": ") + entry.message;
    return lines;
}

void load(AudioNotifier &notifier)
{
    // loadDevices is a coroutine. waitFor runs the event loop until it has ended, so the caller
    // can read the new state on the next line.
    QCoro::waitFor(notifier.loadDevices());
}

QString fixture(const QString &name)
{
    // The path is joined at compile time and points into the source tree, which must still be
    // there when the test runs. A file that cannot be opened gives an empty string, so a caller
    // has to check for that; otherwise a missing file would look like a listing without devices.
    QFile file(QStringLiteral(CAMLOOM_SOURCE_DIR "/tests/core/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A sound system with the default devices and, while plugged, one USB microphone of its own.
class UsbMicService : public AudioService
{
public:
    using AudioService::AudioService;
    // Changed by the test between loads. The device list follows at the next enumerateDevices,
    // whereas hasMicrophone and inputEndpoint answer with the new value at once.
    bool plugged = true;
    // The input id last handed to useDevices; it shows what the notifier passed on to the service.
    QString usedInput;

    // Assigns both lists anew, so repeated loads do not add the same device twice. The default
    // comes first because the notifier takes the first device when it has no better choice.
    QCoro::Task<> enumerateDevices(bool) override
    {
        m_inputs = {defaultInput()};
        m_outputs = {defaultOutput()};
        if (plugged)
            m_inputs.append(AudioDevice{QStringLiteral("pulse:usb"), QStringLiteral("USB Mic"), true, false});
        // Makes the function a coroutine although it never waits for anything; without it the body
        // would have to return a Task itself.
        co_return;
    }
    void useDevices(const QString &input, const QString &) override { usedInput = input; }
    // Only the USB microphone can be recorded from. The default input has no endpoint here, so
    // recordingInput is empty while the default is selected.
    std::optional<AudioEndpoint> inputEndpoint(const QString &id) const override
    {
        if (id == QLatin1String("pulse:usb") && plugged)
            return AudioEndpoint{QStringLiteral("pulse"), QStringLiteral("usb")};
        return std::nullopt;
    }
    bool hasMicrophone() const override { return plugged; }
};

} // namespace

class TestAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deviceIsEqualByIdAndPrintsIdAndName()
    {
        const AudioDevice mic{QStringLiteral("default_input"), QStringLiteral("Default Microphone"), true,
                              false};
        // Same id as mic, but name and both direction flags differ; they must still compare equal.
        // The device below is the opposite case, with the same name under another id.
        const AudioDevice renamed{QStringLiteral("default_input"), QStringLiteral("USB Mic"), false, true};
        const AudioDevice other{QStringLiteral("usb"), QStringLiteral("Default Microphone"), true, false};
        QCOMPARE(mic, renamed);
        // Equal devices need equal hashes, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(mic), qHash(renamed));
        QVERIFY(mic != other);
        QCOMPARE(mic.toString(), QStringLiteral("AudioDevice(default_input: Default Microphone)"));
    }

    void loadingListsTheDefaultsAndSelectsThem()
    {
        LoggingService log;
        AudioService service(&log);
        AudioNotifier notifier(&service);
        QCOMPARE(notifier.state().volume, 1.0);
        // Before the first load the selection is an empty optional, not an empty id.
        QVERIFY(!notifier.state().selectedInputId);
        QVERIFY(notifier.inputItems().isEmpty());

        QSignalSpy changed(&notifier, &AudioNotifier::stateChanged);
        load(notifier);
        // Both lists and both selections arrive with a single signal, so a listener does not see
        // them half filled.
        QCOMPARE(changed.size(), 1);
        const AudioState &state = notifier.state();
        QCOMPARE(state.inputDevices.size(), 1);
        QCOMPARE(state.outputDevices.size(), 1);
        QCOMPARE(state.inputDevices.first().name, QStringLiteral("Default Microphone"));
        QVERIFY(state.inputDevices.first().isInput && !state.inputDevices.first().isOutput);
        QCOMPARE(state.outputDevices.first().name, QStringLiteral("Default Speaker"));
        QVERIFY(state.outputDevices.first().isOutput && !state.outputDevices.first().isInput);
        QCOMPARE(state.selectedInputId, std::optional(QStringLiteral("default_input")));
        QCOMPARE(state.selectedOutputId, std::optional(QStringLiteral("default_output")));
        QCOMPARE(state.volume, 1.0);
        QCOMPARE(state.listenMode, false);
        const QVariantList items{
            QVariantMap{{QStringLiteral("value"), QStringLiteral("default_input")},
                        {QStringLiteral("label"), QStringLiteral("Default Microphone")}}};
        QCOMPARE(notifier.inputItems(), items);
        const QStringList enumerated{
            QStringLiteral("AudioService: Enumerating audio devices (placeholder)..."),
            QStringLiteral("AudioService: Found 1 input(s), 1 output(s) (placeholder)")};
        // Each load writes these two lines. The log is not cleared before the second load below,
        // which is why the same pair is then expected twice.
        QCOMPARE(logLines(log), enumerated);

        // Again: the lists are emptied first, and an earlier pick gives way to the first device.
        notifier.selectInput(QStringLiteral("usb_mic"));
        QCOMPARE(notifier.selectedInputId(), QStringLiteral("usb_mic"));
        load(notifier);
        QCOMPARE(notifier.state().inputDevices.size(), 1);
        QCOMPARE(notifier.state().outputDevices.size(), 1);
        QCOMPARE(notifier.selectedInputId(), QStringLiteral("default_input"));
        QCOMPARE(logLines(log), enumerated + enumerated);
    }

    void choicesChangeTheStateAndOnlyListenModeLogs()
    {
        LoggingService log;
        AudioService service(&log);
        AudioNotifier notifier(&service);
        load(notifier);
        // Drops the lines of the load, so the checks below see only what the choices themselves
        // write.
        log.clear();

        // Any id is taken, also one that is not listed; the selection cannot be cleared by a copy.
        notifier.selectOutput(QStringLiteral("hdmi"));
        QCOMPARE(notifier.selectedOutputId(), QStringLiteral("hdmi"));
        // Only the volume is given. A field left empty means keep the old value, so the output
        // picked above survives the copy.
        QCOMPARE(notifier.state().copyWith({.volume = 0.5}).selectedOutputId,
                 std::optional(QStringLiteral("hdmi")));

        notifier.setVolume(0.25);
        QCOMPARE(notifier.volume(), 0.25);
        QVERIFY(log.entries().isEmpty());

        notifier.toggleListenMode();
        QCOMPARE(notifier.listenMode(), true);
        notifier.toggleListenMode();
        QCOMPARE(notifier.listenMode(), false);
        QCOMPARE(logLines(log), (QStringList{QStringLiteral("AudioService: Listen mode: true"),
                                             QStringLiteral("AudioService: Listen mode: false")}));
        // Switching listen mode twice must leave the other fields of the state as they were.
        QCOMPARE(notifier.volume(), 0.25);
        QCOMPARE(notifier.selectedInputId(), QStringLiteral("default_input"));
    }

    // Recorded listings, as "id|name|what ffmpeg opens" per device.
    void listingsNameTheDevices_data()
    {
        // Each row names a recorded listing and the devices expected from it, in the order of the
        // listing. A row with an empty list expects a readable listing that has no microphone.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("avfoundation: the audio half only")
            << "avfoundation-macbook.txt"
            << QStringList{"avfoundation:MacBook Pro Microphone|MacBook Pro Microphone|avfoundation :0",
                           "avfoundation:ZoomAudioDevice|ZoomAudioDevice|avfoundation :1"};
        QTest::newRow("avfoundation: no microphone") << "avfoundation-no-audio.txt" << QStringList{};
        // Twins are told apart by their turn; the id keeps the name, the index opens it.
        QTest::newRow("avfoundation: twins, brackets, blanks")
            << "avfoundation-twin-mics.txt"
            << QStringList{"avfoundation:USB Audio Device|USB Audio Device|avfoundation :0",
                           "avfoundation:Studio Display Microphone|Studio Display Microphone|avfoundation :1",
                           "avfoundation:USB Audio Device#2|USB Audio Device|avfoundation :2",
                           "avfoundation:Mikrofon (C\u00e9line's AirPods)|Mikrofon (C\u00e9line's "
                           "AirPods)|avfoundation :3"};
        // A speaker's monitor is no microphone.
        QTest::newRow("pulse sources")
            << "pulse-sources.txt"
            << QStringList{"pulse:alsa_input.pci-0000_00_1f.3.analog-stereo|Built-in Audio Analog "
                           "Stereo|pulse alsa_input.pci-0000_00_1f.3.analog-stereo",
                           "pulse:alsa_input.usb-046d_HD_Pro_Webcam_C920-02.analog-stereo|HD Pro Webcam C920 "
                           "Analog Stereo|pulse alsa_input.usb-046d_HD_Pro_Webcam_C920-02.analog-stereo"};
        // One shared entry per card; plug-ins and raw views are left out.
        QTest::newRow("alsa sources")
            << "alsa-sources.txt"
            << QStringList{"alsa:sysdefault:CARD=PCH|HDA Intel PCH|alsa sysdefault:CARD=PCH",
                           "alsa:sysdefault:CARD=C920|HD Pro Webcam C920|alsa sysdefault:CARD=C920"};
    }

    void listingsNameTheDevices()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        const QString text = fixture(file);
        // Needed above all for the row that expects no devices, which would pass with an
        // unreadable file too.
        QVERIFY(!text.isEmpty());
        QList<ListedAudioDevice> listed;
        // The start of the file name selects the parser, and any other name goes to the ALSA one.
        // A new fixture must be named accordingly.
        if (file.startsWith(QLatin1String("avfoundation")))
            listed = AudioListing::parseAvFoundation(text);
        else if (file.startsWith(QLatin1String("pulse")))
            listed = AudioListing::parsePulse(text, true);
        else
            listed = AudioListing::parseAlsa(text, true);
        QStringList got;
        for (const ListedAudioDevice &device : listed) {
            QVERIFY(device.device.isInput && !device.device.isOutput);
            // The capture arguments end with what ffmpeg opens, so the last one is enough to tell
            // the devices apart.
            const QStringList args = device.endpoint.captureArguments(std::chrono::milliseconds(20));
            // For the second of two equal microphones the parts are an id ending in #2, the plain
            // name, and :2 as the input. The id stays unique while the user still reads the real
            // name.
            got << device.device.id + QLatin1Char('|') + device.device.name + QLatin1Char('|') +
                       device.endpoint.format + QLatin1Char(' ') + args.last();
        }
        QCOMPARE(got, expected);
    }

    void failedListingsAreToldApart()
    {
        // The output holds only the heading and the error text tells of a failure, so this must
        // not be taken for a system without microphones.
        QVERIFY(AudioListing::listingFailed(
            QStringLiteral("Auto-detected sources for pulse:\n"),
            QStringLiteral("Cannot list sources: Generic error in an external library\n")));
        QVERIFY(!AudioListing::listingFailed(fixture(QStringLiteral("pulse-sources.txt")), QString()));
        // With false the parser reads the entries as outputs. The star in front and the (none) at
        // the end do not stop the line from being a device.
        const QList<ListedAudioDevice> sinks = AudioListing::parsePulse(
            QStringLiteral("Auto-detected sinks for pulse:\n* hdmi [HDMI Out] (none)\n"), false);
        QCOMPARE(sinks.size(), 1);
        QVERIFY(sinks.first().device.isOutput && !sinks.first().device.isInput);
    }

    void levelMeterReadsBlockPeaksInDecibels()
    {
        // A block is 4 samples, which is 8 bytes of 16-bit sound. The 8 samples below therefore
        // give two readings.
        LevelMeter meter(4);
        // Writes the low byte first. The cast to quint16 comes before the shift so that the sign
        // of a negative sample is not dragged into the high byte.
        const auto samples = [](std::initializer_list<qint16> values) {
            QByteArray bytes;
            for (qint16 v : values)
                bytes.append(char(quint16(v) & 0xFF)).append(char(quint16(v) >> 8));
            return bytes;
        };
        // A sample split between two reads still counts; each block reports its own peak.
        const QByteArray first = samples({0, 100, -16384, 5, 0, 0, 0, 0});
        // Five bytes are two samples and the first half of -16384. No block is full yet, so there
        // is no reading, and the odd byte has to be kept for the next call.
        QCOMPARE(meter.feed(first.left(5)), QList<double>{});
        const QList<double> readings = meter.feed(first.mid(5));
        QCOMPARE(readings.size(), 2);
        // The peak counts by its size, not its sign: 16384 of 32768 is one half, about -6.02 dB.
        // On a scale from -60 to 0 dB that is 1 - 6.02 / 60, or about 0.9.
        QVERIFY(qAbs(readings.at(0) - 0.9) < 0.01); // -6 dBFS
        QCOMPARE(readings.at(1), 0.0);
        // Full scale reads as 1.0. The size of -32768 does not fit into a qint16, so it must be
        // widened before the sign is dropped.
        QCOMPARE(meter.feed(samples({-32768, 0, 0, 0})), QList<double>{1.0});
        // 32 of 32768 is 1/1024, about -60.2 dB, just under the bottom of the scale.
        QCOMPARE(LevelMeter::levelOf(32), 0.0); // -60 dBFS and below read as nothing
    }

    // The chosen devices and "Record sound" outlive a restart; a chosen microphone that is unplugged gives
    // way to the default and comes back when it is plugged in again.
    void choicesAreRememberedAndFollowTheDevices()
    {
        test::TestEnv env;
        StorageService storage;
        QVERIFY(storage.init().ok());
        LoggingService log;
        // The notifiers below are given the addresses of service and storage. Both are declared
        // before them and so outlive them.
        UsbMicService service(&log);
        {
            // Lives in a block of its own, so it is gone before the next notifier is made. That
            // stands for the restart: only what reached the storage can carry over.
            AudioNotifier notifier(&service, &storage);
            load(notifier);
            QCOMPARE(notifier.selectedInputId(), QStringLiteral("default_input"));
            // A microphone of its own: recordings take sound unless told otherwise.
            QVERIFY(notifier.recordSound());
            notifier.selectInput(QStringLiteral("pulse:usb"));
            QCOMPARE(service.usedInput, QStringLiteral("pulse:usb"));
            QCOMPARE(notifier.recordingInput(), std::optional(AudioEndpoint{"pulse", "usb"}));
            // The setting may be stored after selectInput has returned. Leaving the block without
            // waiting could let the next notifier start before the choice is there.
            QVERIFY(test::waitUntil([&] { return storage.getSetting<QString>("audioInput").has_value(); }));
        }
        AudioNotifier restarted(&service, &storage);
        load(restarted);
        // The USB microphone is second in the list, so this selection can come only from the
        // stored choice and not from the rule that takes the first device.
        QCOMPARE(restarted.selectedInputId(), QStringLiteral("pulse:usb"));

        service.plugged = false;
        QCoro::waitFor(restarted.loadDevices(true));
        QCOMPARE(restarted.selectedInputId(), QStringLiteral("default_input"));
        QCOMPARE(restarted.recordingInput(), std::nullopt); // no sound system answers for the default
        // The user has not touched the switch yet, so it follows whether there is a microphone at
        // all. It does not follow the endpoint: at the start it was on while the default, which
        // has none, was selected.
        QVERIFY(!restarted.recordSound());
        service.plugged = true;
        QCoro::waitFor(restarted.loadDevices(true));
        // Works only if falling back to the default did not overwrite the stored choice.
        QCOMPARE(restarted.selectedInputId(), QStringLiteral("pulse:usb"));
        QCOMPARE(service.usedInput, QStringLiteral("pulse:usb"));

        // Switched off by the user: stays off, with a microphone or without.
        restarted.setRecordSound(false);
        // The USB microphone is plugged in and selected, so it has an endpoint; the result is
        // empty only because the switch is off.
        QCOMPARE(restarted.recordingInput(), std::nullopt);
        // Compares with an optional holding false, since a stored false has to be told apart from
        // no setting at all. Only the latter lets the microphone decide.
        QVERIFY(
            test::waitUntil([&] { return storage.getSetting<bool>("recordSound") == std::optional(false); }));
        AudioNotifier third(&service, &storage);
        load(third);
        // The microphone is plugged in, so without the stored value the switch would be on here.
        QVERIFY(!third.recordSound());
    }
};

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
