#include "audiolisting.h"

#include <QHash>
#include <QRegularExpression>

namespace camloom::AudioListing {

namespace {

// "  name [description] (none)", the system's default marked with "*".
QList<std::pair<QString, QString>> deviceLines(const QString &standardOutput)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*\\*?\\s*(\\S+)\\s+\\[(.*)\\](?:\\s+\\(.*\\))?\\s*$"));
    QList<std::pair<QString, QString>> found;
    const QStringList lines = standardOutput.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Auto-detected")))
            continue;
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        QString description = match.captured(2).trimmed();
        found.append({name, description.isEmpty() ? name : description});
    }
    return found;
}

ListedAudioDevice listed(const QString &system, const QString &name, const QString &label, bool input)
{
    return ListedAudioDevice{AudioDevice{system + QLatin1Char(':') + name, label, input, !input},
                             AudioEndpoint{system, name}};
}

} // namespace

QList<ListedAudioDevice> parsePulse(const QString &standardOutput, bool inputs)
{
    QList<ListedAudioDevice> devices;
    for (const auto &[name, label] : deviceLines(standardOutput)) {
        if (inputs && name.endsWith(QLatin1String(".monitor")))
            continue;
        devices.append(listed(QStringLiteral("pulse"), name, label, inputs));
    }
    return devices;
}

QList<ListedAudioDevice> parseAlsa(const QString &standardOutput, bool inputs)
{
    QList<ListedAudioDevice> devices;
    for (const auto &[name, label] : deviceLines(standardOutput)) {
        if (!name.startsWith(QLatin1String("sysdefault:CARD=")))
            continue;
        // "HDA Intel PCH, ALC3246 Analog" -> the card's name; the device part repeats for every PCM.
        devices.append(
            listed(QStringLiteral("alsa"), name, label.section(QLatin1Char(','), 0, 0).trimmed(), inputs));
    }
    return devices;
}

QList<ListedAudioDevice> parseAvFoundation(const QString &standardError)
{
    static const QRegularExpression devicePattern(QStringLiteral("\\[(\\d+)\\]\\s+(.+)"));
    QList<ListedAudioDevice> devices;
    QHash<QString, int> seen; // name -> how often it came up so far
    bool inAudio = false;
    const QStringList lines = standardError.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.contains(QLatin1String("AVFoundation audio devices:"))) {
            inAudio = true;
            continue;
        }
        if (line.contains(QLatin1String("AVFoundation video devices:"))) {
            inAudio = false;
            continue;
        }
        if (!inAudio)
            continue;
        const QRegularExpressionMatch match = devicePattern.match(line);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(2).trimmed();
        // The index opens it: AVFoundation matches a name by its beginning, so "USB Mic" would also open
        // "USB Mic 2". The id keeps the name, which outlives a change of order.
        // Two microphones of one model are told apart by their turn among those of that name.
        const int occurrence = ++seen[name];
        const QString id = QStringLiteral("avfoundation:") + name +
                           (occurrence > 1 ? QStringLiteral("#%1").arg(occurrence) : QString());
        devices.append(ListedAudioDevice{AudioDevice{id, name, true, false},
                                         AudioEndpoint{QStringLiteral("avfoundation"), match.captured(1)}});
    }
    return devices;
}

bool listingFailed(const QString &standardOutput, const QString &standardError)
{
    return standardOutput.contains(QLatin1String("Cannot list")) ||
           standardError.contains(QLatin1String("Cannot list"));
}

} // namespace camloom::AudioListing
