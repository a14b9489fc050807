/*
 * Checks how an AudioNotifier turns device loading and user choices into state, and which of these
 * steps reach the log. The notifier works on an AudioService, which writes to a LoggingService, so
 * a test builds them in the order log, service, notifier, and they are destroyed in reverse.
 * Devices arrive through a coroutine that load() waits for; after that the state, the getters and
 * the log lines can be compared at once.
 */
#include "audio/audiodevice.h"
#include "audio/audionotifier.h"
#include "audio/audioservice.h"
#include "log/loggingservice.h"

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

// waitFor runs an event loop until the task is done, so the caller sees the loaded state on the
// next line.
void load(AudioNotifier &notifier)
{
    QCoro::waitFor(notifier.loadDevices());
}

} // namespace

class TestAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deviceIsEqualByIdAndPrintsIdAndName()
    {
        // mic and renamed share nothing but the id, while mic and other differ in nothing but the
        // id, so the id alone decides.
        const AudioDevice mic{QStringLiteral("default_input"), QStringLiteral("Default Microphone"), true,
                              false};
        const AudioDevice renamed{QStringLiteral("default_input"), QStringLiteral("USB Mic"), false, true};
        const AudioDevice other{QStringLiteral("usb"), QStringLiteral("Default Microphone"), true, false};
        QCOMPARE(mic, renamed);
        // Equal devices must hash alike, or a QSet or QHash could hold both.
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
        QVERIFY(!notifier.state().selectedInputId);
        QVERIFY(notifier.inputItems().isEmpty());

        // The spy starts before the load, so a single signal has to cover the new lists and both
        // selections.
        QSignalSpy changed(&notifier, &AudioNotifier::stateChanged);
        load(notifier);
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
        // Each item carries the device id as value and its name as label.
        const QVariantList items{
            QVariantMap{{QStringLiteral("value"), QStringLiteral("default_input")},
                        {QStringLiteral("label"), QStringLiteral("Default Microphone")}}};
        QCOMPARE(notifier.inputItems(), items);
        // Kept as a list because the second load must add the same two lines again.
        const QStringList enumerated{
            QStringLiteral("AudioService: Enumerating audio devices (placeholder)..."),
            QStringLiteral("AudioService: Found 1 input(s), 1 output(s) (placeholder)")};
        QCOMPARE(logLines(log), enumerated);

        // Again: the lists are emptied first, and an earlier pick gives way to the first device.
        notifier.selectInput(QStringLiteral("usb_mic"));
        QCOMPARE(notifier.selectedInputId(), QStringLiteral("usb_mic"));
        load(notifier);
        QCOMPARE(notifier.state().inputDevices.size(), 1);
        QCOMPARE(notifier.state().outputDevices.size(), 1);
        QCOMPARE(notifier.selectedInputId(), QStringLiteral("default_input"));
        // Four lines in all, so selectInput() between the two loads logged nothing.
        QCOMPARE(logLines(log), enumerated + enumerated);
    }

    void choicesChangeTheStateAndOnlyListenModeLogs()
    {
        LoggingService log;
        AudioService service(&log);
        AudioNotifier notifier(&service);
        load(notifier);
        // Drops the two lines of the load, so the exact comparisons below see only what the
        // choices log.
        log.clear();

        // Any id is taken, also one that is not listed; the selection cannot be cleared by a copy.
        notifier.selectOutput(QStringLiteral("hdmi"));
        QCOMPARE(notifier.selectedOutputId(), QStringLiteral("hdmi"));
        // Only the volume is given, and a field left out keeps its old value, so hdmi stays in the
        // copy.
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
        // Toggling twice must leave the volume and the input selection as they were.
        QCOMPARE(notifier.volume(), 0.25);
        QCOMPARE(notifier.selectedInputId(), QStringLiteral("default_input"));
    }
};

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
