/*
 * Finds motion by comparing each blurred picture with a background that slowly follows the scene.
 * feed() drives it all: it blurs, measures the change outside the mask, updates the background,
 * then either relearns, settles or judges motion, and last opens or closes an event. m_smoothed,
 * m_background and m_ignored are indexed alike, so they must have the same size; a new picture
 * size rebuilds them together.
 */
#include "motiondetector.h"

#include <algorithm>
#include <cmath>

namespace camloom {

namespace {

// How fast the background follows the picture, per picture at ten a second: something that stops moving
// becomes background in about a second and a half.
constexpr float Follow = 0.15f;

// A 3x3 box blur: sensor noise and JPEG's block edges move single pixels, motion moves areas.
void smooth(const GreyPicture &in, std::vector<std::uint8_t> &out)
{
    const int w = in.width;
    const int h = in.height;
    out.resize(in.pixels.size());
    const std::uint8_t *p = in.pixels.data();
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - 1);
        const int y1 = std::min(h - 1, y + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - 1);
            const int x1 = std::min(w - 1, x + 1);
            int sum = 0;
            for (int yy = y0; yy <= y1; ++yy) {
                for (int xx = x0; xx <= x1; ++xx)
                    sum += p[yy * w + xx];
            }
            // Divides by the pixels really summed: 9 inside, 6 along an edge and 4 in a corner, so
            // borders do not come out darker.
            out[std::size_t(y * w + x)] = std::uint8_t(sum / ((y1 - y0 + 1) * (x1 - x0 + 1)));
        }
    }
}

} // namespace

MotionDetector::MotionDetector(MotionSensitivity sensitivity) : m_sensitivity(sensitivity) {}

int MotionDetector::threshold(MotionSensitivity sensitivity)
{
    switch (sensitivity) {
    case MotionSensitivity::High:
        return 14;
    case MotionSensitivity::Medium:
        return 24;
    case MotionSensitivity::Low:
        return 40;
    case MotionSensitivity::Off:
        break;
    }
    // Two 8-bit levels differ by at most 255, so 256 is out of reach.
    return 256;
}

// The share of unmasked pixels that must change. Of 14400 pixels (160x90) with no mask, High needs
// 44, Medium 144 and Low 432.
double MotionDetector::minimumArea(MotionSensitivity sensitivity)
{
    switch (sensitivity) {
    case MotionSensitivity::High:
        return 0.003;
    case MotionSensitivity::Medium:
        return 0.01;
    case MotionSensitivity::Low:
        return 0.03;
    case MotionSensitivity::Off:
        break;
    }
    // A share cannot exceed 1, so this is never met.
    return 2.0;
}

void MotionDetector::setSensitivity(MotionSensitivity sensitivity)
{
    m_sensitivity = sensitivity;
    if (sensitivity == MotionSensitivity::Off)
        reset();
}

void MotionDetector::setMask(const QList<QRectF> &mask)
{
    m_mask = mask;
    // The mask is kept as fractions of the picture, so feed() can build it again for each new
    // size.
    buildMask();
}

// Emptying the background makes the next feed() start over. A running event is dropped without a
// result, so feed() reads m_active before calling this.
void MotionDetector::reset()
{
    m_size = QSize();
    m_background.clear();
    m_previousMoving = false;
    m_active = false;
    m_settle = 0;
}

void MotionDetector::buildMask()
{
    const int count = m_size.width() * m_size.height();
    m_ignored.assign(std::size_t(std::max(count, 0)), 0);
    for (const QRectF &rect : std::as_const(m_mask)) {
        // Clipping to the unit square keeps the fill below inside m_ignored.
        const QRectF part = rect.normalized() & QRectF(0, 0, 1, 1);
        if (part.isEmpty())
            continue;
        // Every pixel the rectangle touches is ignored: a clock's edge must not peek out.
        const int left = int(std::floor(part.left() * m_size.width()));
        // On a picture 160 wide, a rectangle from 0.33 to 0.5 covers columns 52 to 79: the left
        // edge 52.8 is rounded down, the right edge 80 is exclusive.
        const int top = int(std::floor(part.top() * m_size.height()));
        const int right = std::min(m_size.width(), int(std::ceil(part.right() * m_size.width())));
        const int bottom = std::min(m_size.height(), int(std::ceil(part.bottom() * m_size.height())));
        for (int y = top; y < bottom; ++y)
            std::fill_n(m_ignored.begin() + y * m_size.width() + left, std::max(0, right - left), 1);
    }
    // Counted from the finished map, so overlapping rectangles do not count a pixel twice.
    m_counted = int(std::count(m_ignored.cbegin(), m_ignored.cend(), 0));
}

void MotionDetector::learn()
{
    m_background.assign(m_smoothed.cbegin(), m_smoothed.cend());
}

MotionDetector::Result MotionDetector::feed(const GreyPicture &picture, qint64 ms)
{
    Result result;
    if (m_sensitivity == MotionSensitivity::Off || picture.isNull())
        return result;
    const QSize size(picture.width, picture.height);
    smooth(picture, m_smoothed);
    if (size != m_size || m_background.empty()) {
        // A new picture size is a new camera mode: start over from this picture.
        const bool wasActive = m_active;
        reset();
        // The size must be set before buildMask(), which takes its dimensions from it.
        m_size = size;
        buildMask();
        learn();
        m_settle = SettlePictures;
        result.ended = wasActive;
        return result;
    }
    const std::size_t count = m_smoothed.size();
    const std::uint8_t *pixels = m_smoothed.data();
    float *background = m_background.data();
    const std::uint8_t *ignored = m_ignored.data();

    // The mean change over the counted pixels: a change of the whole picture's level is not motion.
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ignored[i])
            sum += double(pixels[i]) - double(background[i]);
    }
    // Avoids dividing by zero when the mask covers the whole picture.
    const int counted = std::max(m_counted, 1);
    const float shift = float(sum / counted);
    const float limit = float(threshold(m_sensitivity));

    int changed = 0;
    int changedRaw = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (ignored[i])
            continue;
        // If the whole picture rises by 20 at Medium (limit 24), a pixel up 30 counts as raw
        // change, but only 10 is left after the shift and it is not counted as motion.
        const float difference = float(pixels[i]) - background[i];
        changedRaw += std::fabs(difference) > limit;
        changed += std::fabs(difference - shift) > limit;
    }
    // Done after the comparison, which would otherwise see a smaller difference. A lasting step of
    // 100 shrinks to 85, then 72, and on the tenth picture to about 23, under Medium's limit.
    // Masked pixels follow too, so they are current if the mask is lifted.
    for (std::size_t i = 0; i < count; ++i)
        background[i] += Follow * (float(pixels[i]) - background[i]);

    // The raw count catches an even jump of the whole picture, which taking off the shift would
    // hide; the corrected count catches uneven ones.
    if (m_counted > 0 && std::max(changedRaw, changed) > SuddenChange * m_counted) {
        // Lights, infrared or exposure: the new picture is the background, and the camera settles first.
        learn();
        m_settle = SettlePictures;
        m_previousMoving = false;
        result.recalibrated = true;
    } else if (m_settle > 0) {
        // While settling, each picture replaces the background and no motion is judged.
        --m_settle;
        learn();
    } else {
        result.changedArea = m_counted > 0 ? double(changed) / m_counted : 0;
        const bool over = result.changedArea >= minimumArea(m_sensitivity);
        // Motion needs two pictures in a row over the minimum. If those at 1000 and 1100 ms are
        // over, the second reports motion and the event starts at 1000.
        if (over && !m_previousMoving)
            m_firstOverMs = ms;
        result.moving = over && m_previousMoving;
        m_previousMoving = over;
    }

    if (result.moving) {
        if (!m_active) {
            m_active = true;
            m_startMs = m_firstOverMs;
            m_largest = 0;
            result.started = true;
        }
        m_lastMotionMs = ms;
        m_largest = std::max(m_largest, result.changedArea);
    } else if (m_active && ms - m_lastMotionMs >= QuietMs) {
        // Also reached by recalibrating and settling pictures, so an event can end during them.
        // Time is checked only when a picture arrives.
        m_active = false;
        result.ended = true;
    }
    return result;
}

} // namespace camloom
