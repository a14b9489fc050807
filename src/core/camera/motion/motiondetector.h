#pragma once

#include "camera/device/motionsensitivity.h"

#include <QList>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <vector>

namespace camloom {

// A small grey picture, one byte a pixel, rows packed.
struct GreyPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool isNull() const { return width <= 0 || height <= 0 || pixels.size() != std::size_t(width * height); }
};

// Finds motion in a camera's small grey pictures, fed at most about ten a second.
//
// Each picture is compared with a running average of the ones before (the background). A pixel has
// changed when it differs from the background by more than the sensitivity's threshold, after the whole
// picture's mean change is taken out, so a slowly brightening sky or an exposure that drifts does not
// count. Motion is when the changed pixels outside the mask cover at least the sensitivity's area in two
// pictures in a row (a single noisy or torn picture is not motion). When most of the picture changes at
// once (lights switched, a camera's infrared switching, auto exposure jumping), the background is taken
// afresh from the new picture and nothing fires for a moment while the camera settles.
//
// An event starts with the first motion and ends once the picture has been still for the quiet time; its
// end is the time of the last moving picture.
class MotionDetector
{
public:
    struct Result
    {
        double changedArea = 0; // the changed share of the unmasked picture, 0..1
        bool moving = false;    // this picture counts as motion
        bool started = false;   // an event started with this picture
        bool ended = false;     // the event ended (its end is lastMotionMs())
        bool recalibrated = false;
    };

    static constexpr qint64 QuietMs = 2000;
    // Pictures after a recalibration that only teach the background.
    static constexpr int SettlePictures = 5;

    explicit MotionDetector(MotionSensitivity sensitivity = MotionSensitivity::Medium);

    void setSensitivity(MotionSensitivity sensitivity);
    MotionSensitivity sensitivity() const { return m_sensitivity; }
    // Rectangles in parts of the picture (0..1 on both axes) where motion is ignored.
    void setMask(const QList<QRectF> &mask);

    // ms: when the picture was taken, on any clock that does not go back.
    Result feed(const GreyPicture &picture, qint64 ms);
    // Forgets the background and any event in progress (the camera restarted).
    void reset();

    bool isActive() const { return m_active; }
    qint64 eventStartMs() const { return m_startMs; }
    qint64 lastMotionMs() const { return m_lastMotionMs; }
    // The largest changed area of the current (or just ended) event.
    double largestArea() const { return m_largest; }

    // The changed-pixel threshold (0..255) and the least area (0..1) of each sensitivity.
    static int threshold(MotionSensitivity sensitivity);
    static double minimumArea(MotionSensitivity sensitivity);
    // Share of the picture whose change makes a recalibration instead of motion.
    static constexpr double SuddenChange = 0.5;

private:
    void learn();
    void buildMask();

    MotionSensitivity m_sensitivity;
    QList<QRectF> m_mask;
    QSize m_size;
    std::vector<float> m_background;
    std::vector<std::uint8_t> m_smoothed;
    std::vector<std::uint8_t> m_ignored; // 1 where the mask covers the pixel
    int m_counted = 0;                   // pixels outside the mask
    int m_settle = 0;
    bool m_previousMoving = false;
    bool m_active = false;
    qint64 m_startMs = 0;
    qint64 m_firstOverMs = 0;
    qint64 m_lastMotionMs = 0;
    double m_largest = 0;
};

} // namespace camloom
