/*
 * Turns the command line into an AppOptions value that names one mode and carries the values that
 * mode needs. Parser declares the options once, for both parsing and the help text. Parsing first
 * checks the count of free-standing arguments, then reads the options shared by several modes, and
 * last picks the mode. Problems are not printed here: the mode becomes Error, errorText holds the
 * message, and the caller decides what to do with it.
 */
#include "appoptions.h"

#include "camera/sources/localsource.h"
#include "settings/rendererchoice.h"

#include <QCommandLineParser>

namespace camloom {

namespace {

// Options are members so that parse() can ask for them by object instead of repeating their names.
// Their initializers run before the constructor body, which then registers them; an option added
// here must also go into that addOptions list, or it will be rejected as unknown.
struct Parser
{
    QCommandLineParser parser;
    // Help and version are ordinary options here. The parser does not print or exit for them;
    // AppOptions::parse turns them into modes.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version.")};
    QCommandLineOption demo{QStringLiteral("demo"),
                            QStringLiteral("Start with two test-pattern cameras listed and switched on.")};
    QCommandLineOption listDevices{QStringLiteral("list-devices"),
                                   QStringLiteral("Print the capture devices (id<TAB>name) and exit.")};
    QCommandLineOption listAudio{QStringLiteral("list-audio"),
                                 QStringLiteral("Print the audio inputs (id<TAB>name) and exit.")};
    QCommandLineOption backend{QStringLiteral("capture-backend"),
                               QStringLiteral("Capture backend: avfoundation, v4l2 or testpattern."),
                               QStringLiteral("name")};
    QCommandLineOption renderer{
        QStringLiteral("renderer"),
        QStringLiteral("How the window is drawn: auto (the default: the software renderer where OpenGL would "
                       "draw on the CPU), gpu or software. Wins over QT_QUICK_BACKEND and the stored "
                       "setting."),
        QStringLiteral("name")};
    QCommandLineOption openGLProbe{QStringLiteral("opengl-probe"), QStringLiteral("Internal.")};
    QCommandLineOption snapshot{QStringLiteral("snapshot"),
                                QStringLiteral("Save one PNG snapshot of a camera and print its path."),
                                QStringLiteral("id")};
    QCommandLineOption record{
        QStringLiteral("record"),
        QStringLiteral("Record an MP4 of a camera (with --duration) and print its path; with sound from the "
                       "selected microphone unless recording sound is switched off."),
        QStringLiteral("id")};
    QCommandLineOption duration{QStringLiteral("duration"), QStringLiteral("Recording length in seconds."),
                                QStringLiteral("seconds")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Run without a window (with --share).")};
    QCommandLineOption share{QStringLiteral("share"), QStringLiteral("Share a camera on the local network.")};
    QCommandLineOption camera{QStringLiteral("camera"),
                              QStringLiteral("Camera to share in headless mode (repeatable)."),
                              QStringLiteral("id")};
    // An option takes one value, so NAME is the value of this option and ADDRESS arrives as a
    // positional argument. The count check in AppOptions::parse makes sure that it is there.
    QCommandLineOption addCamera{
        QStringLiteral("add-camera"),
        QStringLiteral("Add a network camera: --add-camera NAME ADDRESS (rtsp://, rtsps://, http:// or "
                       "https://; - reads the address from standard input, which keeps a password out "
                       "of the process list). Prints its id."),
        QStringLiteral("name")};
    QCommandLineOption recordContinuously{
        QStringLiteral("record-continuously"),
        QStringLiteral(
            "With --headless: record cameras all the time into files of a set length, deleting the "
            "oldest as the Recordings settings say (the cameras of --camera; without it those set "
            "to record continuously, or else all).")};
    // Only ID is the option's value; FROM and TO arrive as two positional arguments and stay plain
    // strings at this stage.
    QCommandLineOption exportRange{
        QStringLiteral("export"),
        QStringLiteral("Write one MP4 of a camera's continuous recordings: --export ID FROM TO (local times "
                       "such as 2025-03-04T09:05:07). Prints its path."),
        QStringLiteral("id")};
    QCommandLineOption removeCamera{QStringLiteral("remove-camera"),
                                    QStringLiteral("Remove a network camera."), QStringLiteral("id")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral("Camloom - multi-camera desktop viewer"));
        // The flag only keeps the option out of the help text; it is parsed like the others.
        openGLProbe.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOptions({help, version, demo, listDevices, listAudio, backend, renderer, openGLProbe,
                           snapshot, record, duration, headless, share, camera, addCamera, removeCamera,
                           recordContinuously, exportRange});
    }
};

} // namespace

// The list must start with the program name, as QCommandLineParser skips the first entry. On an
// error the result comes back early, with later fields still at their defaults, so callers should
// look at mode first.
AppOptions AppOptions::parse(const QStringList &arguments)
{
    Parser p;
    AppOptions options;
    if (!p.parser.parse(arguments)) {
        options.mode = Mode::Error;
        options.errorText = p.parser.errorText();
        return options;
    }
    // The address of --add-camera is the one argument that stands alone.
    const QStringList positional = p.parser.positionalArguments();
    // --export cam FROM TO expects 2 and --add-camera Door ADDRESS expects 1; the rest expect 0.
    // If both options are given, --add-camera wins here and also in the mode chain below. The two
    // orders have to agree, or the chain could read a positional argument that was never checked
    // for.
    const qsizetype expected = p.parser.isSet(p.addCamera) ? 1 : p.parser.isSet(p.exportRange) ? 2 : 0;
    if (positional.size() > expected) {
        options.mode = Mode::Error;
        // The index is valid because there are more arguments than expected, and it picks the
        // first surplus one: with 0 expected and "a b" given, the message names a.
        options.errorText = QStringLiteral("Unexpected argument: ") + positional.at(expected);
        return options;
    }
    // This can only be true when 1 or 2 arguments are expected, so one of the two options is set
    // and two messages are enough.
    if (positional.size() < expected) {
        options.mode = Mode::Error;
        options.errorText =
            p.parser.isSet(p.exportRange)
                ? QStringLiteral("--export needs a camera, a start and an end: --export ID FROM TO")
                : QStringLiteral("--add-camera needs a name and an address: --add-camera NAME ADDRESS");
        return options;
    }
    options.demo = p.parser.isSet(p.demo);
    options.share = p.parser.isSet(p.share);
    options.recordContinuously = p.parser.isSet(p.recordContinuously);
    // values() collects each use of a repeatable option: --camera a --camera b gives both ids,
    // where value() would give only the last.
    options.cameraIds = p.parser.values(p.camera);
    if (p.parser.isSet(p.backend)) {
        options.captureBackend = p.parser.value(p.backend);
        // The name is checked against the same list that the message prints, so a mistyped backend
        // ends here and not when the camera source is created.
        if (!LocalSource::names().contains(options.captureBackend)) {
            options.mode = Mode::Error;
            options.errorText =
                QStringLiteral("Unknown capture backend: %1 (choose one of %2)")
                    .arg(options.captureBackend, LocalSource::names().join(QLatin1String(", ")));
            return options;
        }
    }
    options.openGLProbe = p.parser.isSet(p.openGLProbe);
    if (p.parser.isSet(p.renderer)) {
        options.renderer = p.parser.value(p.renderer);
        // The name is only checked and kept as text; an empty renderer later means that the option
        // was not given.
        if (!RendererChoice::preferenceNamed(options.renderer)) {
            options.mode = Mode::Error;
            options.errorText =
                QStringLiteral("Unknown renderer: %1 (choose one of %2)")
                    .arg(options.renderer, RendererChoice::preferenceNames().join(QLatin1String(", ")));
            return options;
        }
    }
    // This comes after the backend option is read, so an explicit choice wins: --demo
    // --capture-backend v4l2 keeps v4l2, while --demo alone gets testpattern.
    if (options.demo && options.captureBackend.isEmpty())
        options.captureBackend = QStringLiteral("testpattern");

    // The first match wins, so --help together with --record gives Help and the duration is not
    // looked at. If no branch matches, the mode stays Window, and demo, share and the other shared
    // options travel with it.
    if (p.parser.isSet(p.help)) {
        options.mode = Mode::Help;
    } else if (p.parser.isSet(p.version)) {
        options.mode = Mode::Version;
    } else if (p.parser.isSet(p.addCamera)) {
        options.mode = Mode::AddCamera;
        options.cameraName = p.parser.value(p.addCamera);
        // first() is valid because the count check above let through exactly one argument for
        // --add-camera.
        options.cameraAddress = positional.first();
    } else if (p.parser.isSet(p.exportRange)) {
        options.mode = Mode::Export;
        options.deviceId = p.parser.value(p.exportRange);
        options.exportFrom = positional.at(0);
        options.exportTo = positional.at(1);
    } else if (p.parser.isSet(p.removeCamera)) {
        options.mode = Mode::RemoveCamera;
        options.removeId = p.parser.value(p.removeCamera);
    } else if (p.parser.isSet(p.listDevices)) {
        options.mode = Mode::ListDevices;
    } else if (p.parser.isSet(p.listAudio)) {
        options.mode = Mode::ListAudio;
    } else if (p.parser.isSet(p.snapshot)) {
        options.mode = Mode::Snapshot;
        options.deviceId = p.parser.value(p.snapshot);
    } else if (p.parser.isSet(p.record)) {
        options.mode = Mode::Record;
        options.deviceId = p.parser.value(p.record);
        bool ok = false;
        // A missing --duration gives an empty string, which fails to convert, so it ends in the
        // same error as "abc". "0" converts but is refused by the <= 0 test, and "1.5" is accepted
        // as one and a half seconds.
        options.durationSeconds = p.parser.value(p.duration).toDouble(&ok);
        if (!ok || options.durationSeconds <= 0) {
            options.mode = Mode::Error;
            options.errorText = QStringLiteral("--record needs --duration SECONDS (a positive number)");
        }
    } else if (p.parser.isSet(p.headless)) {
        options.mode = Mode::Headless;
        // The two flags are equal when both or neither is set, and headless mode needs exactly
        // one. Since they are equal inside this branch, share alone tells which case it is: true
        // means both were given, false means neither.
        if (options.share == options.recordContinuously) {
            options.mode = Mode::Error;
            options.errorText = options.share
                                    ? QStringLiteral("--headless shares or records, one at a time")
                                    : QStringLiteral("--headless needs --share or --record-continuously");
        }
    }
    return options;
}

QString AppOptions::helpText()
{
    // A fresh Parser is enough, since the help is built from the declared options and needs no
    // parsed arguments.
    Parser p;
    return p.parser.helpText();
}

QString AppOptions::versionText()
{
    // CAMLOOM_VERSION has to be a macro that expands to a string literal, because QStringLiteral
    // does not take a run-time value.
    return QStringLiteral("camloom ") + QStringLiteral(CAMLOOM_VERSION);
}

} // namespace camloom
