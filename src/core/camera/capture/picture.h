#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>

namespace camloom {

// A decoded camera picture as the decoder writes it: planar YUV 4:2:0 (I420), the brightness plane of
// width x height bytes followed by the two chroma planes of a quarter of that each, in video range, with
// the colour matrix its camera said (BT.601 unless the stream says BT.709).
// A third of the bytes of 32-bit RGB: the pictures of every camera pass through a pipe, and copying them is
// most of what the app spends on a decoded camera. Width and height are even. Copies share their bytes.
class Picture
{
public:
    enum class Matrix { Bt601, Bt709 };

    Picture() = default;
    // Uninitialised bytes; an odd or empty size makes a null picture.
    explicit Picture(QSize size);

    static qsizetype byteCount(QSize size);
    // Made from an RGB image (snapshots of tests, stand-ins); an odd width or height loses its last column
    // or row.
    static Picture fromImage(const QImage &image);

    bool isNull() const { return m_bytes.isEmpty(); }
    Matrix matrix() const { return m_matrix; }
    void setMatrix(Matrix matrix) { m_matrix = matrix; }
    QSize size() const { return m_size; }
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }
    const std::uint8_t *luma() const { return reinterpret_cast<const std::uint8_t *>(m_bytes.constData()); }
    const std::uint8_t *blueChroma() const { return luma() + qsizetype(width()) * height(); }
    const std::uint8_t *redChroma() const { return blueChroma() + qsizetype(width() / 2) * (height() / 2); }
    // For the one writer that fills a picture nobody else holds yet: no copy is made.
    char *bytesToFill() { return const_cast<char *>(m_bytes.constData()); }
    qsizetype bytes() const { return m_bytes.size(); }
    // No other copy shares the bytes (a buffer that can be written over).
    bool isDetached() const { return m_bytes.isDetached(); }

    // 32-bit RGB of the same size, written into buffer when it is of that size and not shared.
    QImage toImage(QImage buffer = {}) const;

private:
    QSize m_size;
    QByteArray m_bytes;
    Matrix m_matrix = Matrix::Bt601;
};

} // namespace camloom
