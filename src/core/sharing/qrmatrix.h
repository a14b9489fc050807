#pragma once

#include <QString>

#include <vector>

namespace camloom {

// The modules of a QR code for a text: error correction L exactly (never raised), the smallest version
// that holds the text, the mask chosen by the encoder.
class QrMatrix
{
public:
    static QrMatrix encode(const QString &text);

    bool isNull() const { return m_size == 0; }
    int size() const { return m_size; }
    bool dark(int x, int y) const { return m_modules[std::size_t(y * m_size + x)]; }

    // For a terminal: two module rows per line in UTF-8 half blocks, dark modules as ink, with a quiet
    // zone of `quiet` light modules around. With `ansiColours`, black on white whatever the terminal's
    // own colours are.
    QString toHalfBlocks(int quiet = 4, bool ansiColours = false) const;

private:
    int m_size = 0;
    std::vector<bool> m_modules;
};

} // namespace camloom
