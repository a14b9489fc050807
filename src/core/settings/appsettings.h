#pragma once

#include <QMetaType>
#include <QString>

namespace camloom {

// The application settings. autoUpdate decides the check at start and renderer how the next start draws
// its window ("auto", "gpu" or "software"); the other two are loaded and carried, and nothing changes them.
class AppSettings
{
    Q_GADGET
    Q_PROPERTY(bool autoLaunch MEMBER autoLaunch CONSTANT)
    Q_PROPERTY(bool minimizeToTray MEMBER minimizeToTray CONSTANT)
    Q_PROPERTY(bool autoUpdate MEMBER autoUpdate CONSTANT)
    Q_PROPERTY(QString renderer MEMBER renderer CONSTANT)

public:
    static inline const QString AutoLaunchKey = QStringLiteral("autoLaunch");
    static inline const QString MinimizeToTrayKey = QStringLiteral("minimizeToTray");
    static inline const QString AutoUpdateKey = QStringLiteral("autoUpdate");
    static inline const QString RendererKey = QStringLiteral("renderer");

    bool autoLaunch = false;
    bool minimizeToTray = false;
    bool autoUpdate = true;
    QString renderer = QStringLiteral("auto");

    AppSettings copyWith(bool newAutoUpdate) const
    {
        AppSettings next = *this;
        next.autoUpdate = newAutoUpdate;
        return next;
    }

    bool operator==(const AppSettings &other) const = default;
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::AppSettings)
