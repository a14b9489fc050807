#include "mediafilename.h"

#include "camera/device/cameraconfig.h"

namespace camloom {

namespace {

bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace

QString mediaBaseName(const QString &deviceName)
{
    QString name;
    name.reserve(deviceName.size() + 30);
    for (qsizetype i = 0; i < deviceName.size(); ++i) {
        const QChar c = deviceName.at(i);
        if (isWordCharacter(c)) {
            name.append(c);
            continue;
        }
        // One underscore per character, also for one outside the BMP (two UTF-16 units).
        if (c.isHighSurrogate() && i + 1 < deviceName.size() && deviceName.at(i + 1).isLowSurrogate())
            ++i;
        name.append(QLatin1Char('_'));
    }
    // File names end at 255 bytes; the name part is all ASCII by now and leaves room for the time.
    name.truncate(CameraConfig::MaxNameLength);
    return name;
}

QString mediaFileName(const QString &deviceName, const QDateTime &localTime, const QString &extension)
{
    return mediaBaseName(deviceName) + QLatin1Char('_') +
           localTime.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + QLatin1Char('.') + extension;
}

} // namespace camloom
