#pragma once

#include <QString>

#include <optional>

namespace camloom {

// How readily a camera's picture counts as motion.
enum class MotionSensitivity { Off, Low, Medium, High };

namespace MotionSensitivities {

// "off", "low", "medium", "high": the stored and command-line names.
QString name(MotionSensitivity sensitivity);
std::optional<MotionSensitivity> fromName(const QString &name);

} // namespace MotionSensitivities

} // namespace camloom
