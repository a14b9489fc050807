/*
 * Builds the ffmpeg command lines for three kinds of video source and reads ffmpeg's text answers
 * back into devices and modes. create picks a backend by name; the output of its listArguments
 * command goes to parseListing, and the resulting CameraDevice goes back in to build input
 * options, live capture options or a mode probe. The backends hold no data of their own.
 * Coroutines that run ffmpeg take their arguments by value and finish using the object before they
 * suspend, because it may be destroyed while ffmpeg runs.
 */
#include "capturebackend.h"

#include "ffmpegprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace camloom {

namespace {

// Long enough for a camera that is slow to answer, short enough that a hung driver does not hang the list.
constexpr std::chrono::seconds ModeProbeTimeout{10};

} // namespace

// The base encoding: Motion-JPEG at fixed quality 5 (for ffmpeg a lower number is better) and at
// the mode's rate.
QStringList CaptureBackend::liveOutputArguments(const CaptureMode &mode) const
{
    return {QStringLiteral("-f"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"),
            QStringLiteral("5"),  QStringLiteral("-r"),    CaptureMode::rateText(mode.effectiveRate())};
}

// Settled at compile time. Each name returned here has to be one that create accepts.
QString CaptureBackend::defaultName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("avfoundation");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("v4l2");
#else
    return QStringLiteral("testpattern");
#endif
}

// The same list on every platform. A new backend needs its name here and a branch in create.
QStringList CaptureBackend::names()
{
    return {QStringLiteral("avfoundation"), QStringLiteral("v4l2"), QStringLiteral("testpattern")};
}

QCoro::Task<QStringList> CaptureBackend::liveCaptureArguments(CameraDevice device, CaptureMode mode) const
{
    // ffmpeg applies options to the next file named, so the input options, which end with -i and
    // the device, have to come before the output options.
    co_return inputArguments(device, mode.effectiveSize(), mode.effectiveRate()) + liveOutputArguments(mode);
}

QCoro::Task<QList<CaptureMode>> CaptureBackend::captureModes(CameraDevice) const
{
    // An empty list stands for "could not tell", not for a device without modes.
    co_return QList<CaptureMode>{};
}

// The match is exact and case-sensitive, and it does not look at the platform.
std::unique_ptr<CaptureBackend> CaptureBackend::create(const QString &name)
{
    if (name == QLatin1String("avfoundation"))
        return std::make_unique<AvFoundationBackend>();
    if (name == QLatin1String("v4l2"))
        return std::make_unique<V4l2Backend>();
    if (name == QLatin1String("testpattern"))
        return std::make_unique<TestPatternBackend>();
    return nullptr;
}

// --- AVFoundation -------------------------------------------------------------------------------------

QStringList AvFoundationBackend::listArguments() const
{
    // With -list_devices ffmpeg prints the devices instead of opening one; "dummy" only fills the
    // place of the input name that -i requires.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-list_devices"), QStringLiteral("true"),
            QStringLiteral("-f"),           QStringLiteral("avfoundation"),  QStringLiteral("-i"),
            QStringLiteral("dummy")};
}

// Reads standard error, where ffmpeg logs the device list, and keeps only the lines between the
// video heading and the audio heading.
QList<CameraDevice> AvFoundationBackend::parseListing(const QString &, const QString &standardError) const
{
    // Matches "[0] Desk Camera" as index 0 and the name. The brackets must hold digits alone, so a
    // log prefix such as "[AVFoundation indev @ 0x7f]" in front of it is passed over.
    static const QRegularExpression devicePattern(QStringLiteral("\\[(\\d+)\\]\\s+(.+)"));
    QList<CameraDevice> devices;
    QHash<QString, int> seen; // name -> how often it came up so far
    // Audio devices are listed in the same "[n] name" form, so without this flag microphones would
    // turn up as cameras.
    bool inVideo = false;
    const QStringList lines = standardError.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("AVFoundation video devices:"))) {
            inVideo = true;
            continue;
        }
        if (line.contains(QLatin1String("AVFoundation audio devices:"))) {
            inVideo = false;
            continue;
        }
        if (!inVideo)
            continue;
        const QRegularExpressionMatch match = devicePattern.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int index = match.captured(1).toInt(&ok);
        if (!ok)
            continue; // more digits than an int holds; no real listing has that
        const QString name = match.captured(2).trimmed();
        // AVFoundation's index follows the order it found the devices in; two cameras of the same model
        // are told apart by their turn among cameras of that name.
        const int occurrence = ++seen[name];
        // Two cameras named "Desk Camera" at indexes 0 and 1 get the keys "avfoundation:Desk
        // Camera#1" and "avfoundation:Desk Camera#2". The key leaves out the index, which may
        // change when another camera is plugged in.
        devices.append(CameraDevice{CameraDevice::IdPrefix + QString::number(index), name, index,
                                    QString::number(index),
                                    QStringLiteral("avfoundation:%1#%2").arg(name).arg(occurrence)});
    }
    return devices;
}

QStringList AvFoundationBackend::inputArguments(const CameraDevice &device, QSize size,
                                                std::optional<double> frameRate) const
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("avfoundation")};
    // Without a rate the option is left out altogether, which leaves the choice to ffmpeg and the
    // device.
    if (frameRate)
        args << QStringLiteral("-framerate") << CaptureMode::rateText(*frameRate);
    // A device without an index falls back to 0, the first in ffmpeg's listing.
    args << QStringLiteral("-video_size") << CaptureMode::sizeText(size) << QStringLiteral("-i")
         << QString::number(device.ffmpegIndex.value_or(0));
    return args;
}

QStringList AvFoundationBackend::modeProbeArguments(const QString &input)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-f"),
            QStringLiteral("avfoundation"),
            QStringLiteral("-video_size"),
            QStringLiteral("1x1"),
            QStringLiteral("-i"),
            input};
}

// The probe is meant to fail, so the exit status is not consulted: what counts is that ffmpeg
// started and ended in time, and the modes are read from its error text.
QCoro::Task<QList<CaptureMode>> AvFoundationBackend::captureModes(CameraDevice device) const
{
    const QStringList probe = modeProbeArguments(QString::number(device.ffmpegIndex.value_or(0)));
    const ProcessResult result = co_await FFmpegProgram::run(probe, ModeProbeTimeout);
    if (!result.started || result.timedOut)
        co_return QList<CaptureMode>{};
    co_return CaptureMode::parseAvFoundation(QString::fromUtf8(result.standardError));
}

// --- video4linux2 -------------------------------------------------------------------------------------

QStringList V4l2Backend::listArguments() const
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-sources"), QStringLiteral("v4l2")};
}

// Reads standard output, unlike the AVFoundation listing. The sample line below yields the path
// "/dev/video0", the index 0 and the name "Integrated Camera: Integrated C"; the heading has no
// device path and does not match.
QList<CameraDevice> V4l2Backend::parseListing(const QString &standardOutput, const QString &) const
{
    // "Auto-detected sources for video4linux2,v4l2:" then one line per device, the default marked "*":
    //   * /dev/video0 [Integrated Camera: Integrated C]
    static const QRegularExpression devicePattern(
        QStringLiteral("^\\s*\\*?\\s*(/dev/video(\\d+))\\s+\\[(.*)\\]\\s*$"));
    QList<CameraDevice> devices;
    const QStringList lines = standardOutput.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = devicePattern.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int index = match.captured(2).toInt(&ok);
        if (!ok)
            continue;
        QString name = match.captured(3).trimmed();
        // Empty brackets, or only blanks in them, would leave a camera without a name to show, so
        // its path stands in.
        if (name.isEmpty())
            name = match.captured(1);
        devices.append(CameraDevice{CameraDevice::IdPrefix + QString::number(index), name, index,
                                    match.captured(1), stableKeyFor(match.captured(1))});
    }
    return devices;
}

// Compares canonical paths, so links are followed on both sides. by-id is searched before by-path,
// because it names the camera itself and not the port it is plugged into.
QString V4l2Backend::stableKeyFor(const QString &devicePath, const QString &linkRoot)
{
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    // The canonical path of a missing device is empty, and so is that of a dangling link. Without
    // this test the two would compare equal and the key would name an unrelated link.
    if (!device.isEmpty()) {
        for (const QString &kind : {QStringLiteral("by-id"), QStringLiteral("by-path")}) {
            const QDir folder(linkRoot + QLatin1Char('/') + kind);
            // QDir::System is needed because the links lead to device nodes, which QDir::Files
            // alone leaves out. Sorting by name makes the choice repeatable when several links
            // lead to the same device.
            QStringList links =
                folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &link : std::as_const(links)) {
                if (QFileInfo(folder.filePath(link)).canonicalFilePath() == device)
                    return QStringLiteral("v4l2:") + kind + QLatin1Char('/') + link;
            }
        }
    }
    // This key follows the device number, so it can change with the plug-in order.
    return QStringLiteral("v4l2:") + devicePath;
}

// Callers in this class rely on the layout: "-f v4l2" takes the first two places, so more input
// options can be inserted at 2, and the path comes last, where they read it with last().
QStringList V4l2Backend::inputArguments(const CameraDevice &device, QSize size,
                                        std::optional<double> frameRate) const
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("v4l2")};
    if (frameRate)
        args << QStringLiteral("-framerate") << CaptureMode::rateText(*frameRate);
    // The path from the listing is preferred; one is built from the index only when input is
    // empty.
    const QString path = device.input.isEmpty()
                             ? QStringLiteral("/dev/video%1").arg(device.ffmpegIndex.value_or(0))
                             : device.input;
    args << QStringLiteral("-video_size") << CaptureMode::sizeText(size) << QStringLiteral("-i") << path;
    return args;
}

// There are three ways out. A chosen Motion-JPEG mode is copied through and any other chosen mode
// is encoded, both without asking the device. The default mode runs a probe first, then copies if
// the camera has Motion-JPEG at the live size and encodes otherwise.
QCoro::Task<QStringList> V4l2Backend::liveCaptureArguments(CameraDevice device, CaptureMode mode) const
{
    // Every answer is built before the probe runs: nothing of this object is touched after it.
    // "-f v4l2 -framerate R -video_size WxH -i <path>"
    const QStringList input = inputArguments(device, mode.effectiveSize(), mode.effectiveRate());
    QStringList passThrough = input;
    // Inserted right after "-f v4l2", giving "-f v4l2 -input_format mjpeg -framerate ...": as an
    // input option it has to stand before -i.
    passThrough.insert(2, QStringLiteral("-input_format"));
    passThrough.insert(3, QStringLiteral("mjpeg"));
    passThrough << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-f")
                << QStringLiteral("mjpeg");
    if (!mode.isDefault()) {
        // A chosen mode names its format. A raw one is encoded at whatever rate the driver settles on
        // (V4L2 lists no rates, and it takes the nearest it has): a fixed output rate would only repeat
        // pictures.
        if (mode.isMotionJpeg())
            co_return passThrough;
        QStringList raw = input;
        // Without a named format the option is left out and the format is not forced.
        if (!mode.pixelFormat.isEmpty()) {
            raw.insert(2, QStringLiteral("-input_format"));
            raw.insert(3, mode.pixelFormat);
        }
        raw << QStringLiteral("-f") << QStringLiteral("mjpeg") << QStringLiteral("-q:v")
            << QStringLiteral("5");
        if (mode.frameRate > 0)
            raw << QStringLiteral("-r") << CaptureMode::rateText(mode.frameRate);
        co_return raw;
    }
    // Built now although the probe may make it unnecessary, because liveOutputArguments is a
    // virtual call on this object and cannot be made after the suspension.
    const QStringList encoded = input + liveOutputArguments(mode);

    const QStringList probe = formatListArguments(input.last());
    const ProcessResult listing = co_await FFmpegProgram::run(probe, std::chrono::seconds(10));
    // A probe that failed or timed out counts as no Motion-JPEG, since encoding does not depend on
    // the camera offering it. Only locals, a static function and a constant are used from here on.
    if (listing.started && !listing.timedOut &&
        offersMjpeg(QString::fromUtf8(listing.standardError), LiveSize))
        co_return passThrough;
    co_return encoded;
}

QCoro::Task<QList<CaptureMode>> V4l2Backend::captureModes(CameraDevice device) const
{
    // inputArguments is called only for its last element, the device path with its fallback; the
    // size passed has no effect on that.
    const QStringList probe = formatListArguments(inputArguments(device, LiveSize, std::nullopt).last());
    const ProcessResult listing = co_await FFmpegProgram::run(probe, ModeProbeTimeout);
    if (!listing.started || listing.timedOut)
        co_return QList<CaptureMode>{};
    co_return CaptureMode::parseV4l2(QString::fromUtf8(listing.standardError));
}

// Makes ffmpeg print the formats the device offers on standard error, where both callers read
// them.
QStringList V4l2Backend::formatListArguments(const QString &input)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-f"),
            QStringLiteral("v4l2"),
            QStringLiteral("-list_formats"),
            QStringLiteral("all"),
            QStringLiteral("-i"),
            input};
}

bool V4l2Backend::offersMjpeg(const QString &formatList, QSize size)
{
    // The same reading as the camera's list of capture modes, where Motion-JPEG wins a size it shares.
    const QList<CaptureMode> modes = CaptureMode::parseV4l2(formatList);
    // The size has to match exactly: a camera with Motion-JPEG only at 1920x1080 gives false for
    // 1280x720.
    return std::any_of(modes.cbegin(), modes.cend(),
                       [size](const CaptureMode &mode) { return mode.isMotionJpeg() && mode.size == size; });
}

// --- test pattern -------------------------------------------------------------------------------------

namespace {

struct Pattern
{
    const char *name;
    // The lavfi source's name, put before "=size=" in the input text.
    const char *source;
};

constexpr Pattern patterns[] = {
    {"Test Pattern 1", "testsrc2"},
    {"Test Pattern 2", "testsrc"},
};

} // namespace

// Makes the list up without any ffmpeg output, so both arguments are ignored.
QList<CameraDevice> TestPatternBackend::parseListing(const QString &, const QString &) const
{
    // Two patterns unless CAMLOOM_TEST_PATTERNS asks for more (screenshots and benchmarks of big grids).
    bool ok = false;
    int count = qEnvironmentVariableIntValue("CAMLOOM_TEST_PATTERNS", &ok);
    // Unset, not a number, zero and negative all end up as 2; the line after the check caps the
    // rest, so 100 becomes 64.
    if (!ok || count < 1)
        count = 2;
    count = qMin(count, 64);
    QList<CameraDevice> devices;
    for (int index = 0; index < count; ++index) {
        // The sources take turns: the third device has index 2 and shows testsrc2 again, under the
        // name "Test Pattern 3".
        const Pattern &pattern = patterns[index % std::size(patterns)];
        const QString name = QStringLiteral("Test Pattern %1").arg(index + 1);
        devices.append(CameraDevice{CameraDevice::IdPrefix + QString::number(index), name, index,
                                    QString::fromLatin1(pattern.source),
                                    QStringLiteral("testpattern:") + name});
    }
    return devices;
}

QStringList TestPatternBackend::inputArguments(const CameraDevice &device, QSize size,
                                               std::optional<double> frameRate) const
{
    const int index = device.ffmpegIndex.value_or(0);
    const int count = int(std::size(patterns));
    // The double remainder keeps the result in range for a negative index too: -1 % 2 is -1, plus
    // 2 is 1, which selects testsrc.
    const QString source = QString::fromLatin1(patterns[((index % count) + count) % count].source);
    // -re paces the generator like a real camera; without it lavfi produces frames as fast as it can.
    return {QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("%1=size=%2:rate=%3")
                .arg(source, CaptureMode::sizeText(size),
                     CaptureMode::rateText(frameRate.value_or(LiveFrameRate)))};
}

// The list is fixed, so no ffmpeg is run and nothing suspends.
QCoro::Task<QList<CaptureMode>> TestPatternBackend::captureModes(CameraDevice) const
{
    co_return CaptureMode::testPatternModes();
}

} // namespace camloom
