/*
 * Maps motion sensitivities to their names and back, with name() as the one table that fromName()
 * searches.
 */
#include "motionsensitivity.h"

namespace camloom::MotionSensitivities {

QString name(MotionSensitivity sensitivity)
{
    switch (sensitivity) {
    case MotionSensitivity::Off:
        return QStringLiteral("off");
    case MotionSensitivity::Low:
        return QStringLiteral("low");
    case MotionSensitivity::Medium:
        return QStringLiteral("medium");
    case MotionSensitivity::High:
        return QStringLiteral("high");
    }
    return {};
}

std::optional<MotionSensitivity> fromName(const QString &text)
{
    for (const MotionSensitivity sensitivity : {MotionSensitivity::Off, MotionSensitivity::Low,
                                                MotionSensitivity::Medium, MotionSensitivity::High}) {
        // The match is exact: "off" gives Off, which is a set value, while "Off" or an empty text
        // gives nullopt.
        if (name(sensitivity) == text)
            return sensitivity;
    }
    return std::nullopt;
}

} // namespace camloom::MotionSensitivities
