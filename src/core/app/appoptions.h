#pragma once

#include <QString>
#include <QStringList>

namespace camloom {

// What the command line asked for. Parsing needs no application object, so the host can decide between
// a windowed and a console application before it creates one.
struct AppOptions
{
    enum class Mode {
        Window,
        Help,
        Version,
        ListDevices,
        ListAudio,
        Snapshot,
        Record,
        Headless,
        AddCamera,
        RemoveCamera,
        Export,
        Error
    };

    Mode mode = Mode::Window;
    QString captureBackend; // empty: the platform's default
    QString renderer;       // --renderer auto|gpu|software; empty when not given
    // Internal: the app runs itself with this to ask the OpenGL driver its name in a process of its own.
    bool openGLProbe = false;
    bool demo = false;
    bool share = false;
    bool watch = false; // --headless --watch: motion
    QStringList cameraIds;
    QString deviceId; // --snapshot / --record
    double durationSeconds = 0;
    QString cameraName;              // --add-camera NAME ADDRESS
    QString cameraAddress;           // "-": read from standard input
    QString cameraSmallAddress;      // --small ADDRESS2; "-": read from standard input
    QString removeId;                // --remove-camera ID
    bool recordContinuously = false; // --headless --record-continuously
    QString exportFrom;              // --export ID FROM TO (ID in deviceId)
    QString exportTo;
    QString errorText;

    bool needsWindow() const { return mode == Mode::Window; }

    static AppOptions parse(const QStringList &arguments);
    static QString helpText();
    static QString versionText();
};

} // namespace camloom
