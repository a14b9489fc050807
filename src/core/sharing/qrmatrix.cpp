/*
 * Encodes text into a square grid of modules through qrcodegen and renders that grid as lines of
 * text. The modules are copied row by row into a flat vector, which the rendering reads back and
 * surrounds with a light border. Empty or overlong text gives a null matrix, which renders as an
 * empty string.
 */
#include "qrmatrix.h"

#include <qrcodegen.hpp>

namespace camloom {

QrMatrix QrMatrix::encode(const QString &text)
{
    QrMatrix matrix;
    if (text.isEmpty())
        return matrix;
    const QByteArray utf8 = text.toUtf8();
    try {
        const std::vector<qrcodegen::QrSegment> segments =
            qrcodegen::QrSegment::makeSegments(utf8.constData());
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, false);
        matrix.m_size = code.getSize();
        matrix.m_modules.resize(std::size_t(matrix.m_size * matrix.m_size));
        for (int y = 0; y < matrix.m_size; ++y) {
            for (int x = 0; x < matrix.m_size; ++x)
                matrix.m_modules[std::size_t(y * matrix.m_size + x)] = code.getModule(x, y);
        }
    } catch (const qrcodegen::data_too_long &) {
        // Longer than any QR code holds: nothing to draw.
        return {};
    }
    return matrix;
}

QString QrMatrix::toHalfBlocks(int quiet, bool ansiColours) const
{
    if (isNull())
        return {};
    const int extent = m_size + 2 * quiet;
    // Converts bordered coordinates to matrix coordinates and reports light outside, so dark()
    // never gets an index out of range.
    const auto darkAt = [&](int x, int y) {
        x -= quiet;
        y -= quiet;
        return x >= 0 && y >= 0 && x < m_size && y < m_size && dark(x, y);
    };
    QString out;
    for (int y = 0; y < extent; y += 2) {
        if (ansiColours)
            out += QStringLiteral("\x1b[30;47m");
        for (int x = 0; x < extent; ++x) {
            const bool top = darkAt(x, y);
            // An odd extent leaves the last line without a lower row: 21 modules and a border of 4
            // give 29 rows in 15 lines.
            const bool bottom = y + 1 < extent && darkAt(x, y + 1);
            out += top && bottom ? QChar(0x2588) : top ? QChar(0x2580) : bottom ? QChar(0x2584) : QChar(' ');
        }
        if (ansiColours)
            out += QStringLiteral("\x1b[0m");
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace camloom
