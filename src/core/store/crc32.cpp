#include "crc32.h"

#include <array>

namespace camloom {

namespace {

// Eight tables let the loop consume eight bytes per step; opening a box checks every frame, so this is
// the hot path of a large open.
using Tables = std::array<std::array<quint32, 256>, 8>;

constexpr Tables makeTables()
{
    Tables tables{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        tables[0][i] = c;
    }
    for (quint32 i = 0; i < 256; ++i) {
        for (int t = 1; t < 8; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
    return tables;
}

constexpr Tables kTables = makeTables();

constexpr quint32 Polynomial = 0xEDB88320u;

// Product of two polynomials modulo the CRC polynomial, in the reflected form (bit 31 is x^0).
constexpr quint32 multiply(quint32 a, quint32 b)
{
    quint32 product = 0;
    for (quint32 bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ Polynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, for k = 0..63.
using Powers = std::array<quint32, 64>;

constexpr Powers makePowers()
{
    Powers powers{};
    quint32 p = 1u << 30; // x^1
    for (quint32 &power : powers) {
        power = p;
        p = multiply(p, p);
    }
    return powers;
}

constexpr Powers kPowers = makePowers();

} // namespace

quint32 Crc32::compute(QByteArrayView data)
{
    return extend(0xFFFFFFFFu, data) ^ 0xFFFFFFFFu;
}

quint32 Crc32::extendByZeros(quint32 state, quint64 count)
{
    // A zero byte multiplies the register by x^8, so count of them multiply it by x^(8 count): one factor
    // x^(2^k) for each bit k set in 8 count.
    int k = 3;
    for (; count != 0 && k < 64; count >>= 1, ++k) {
        if (count & 1)
            state = multiply(kPowers[size_t(k)], state);
    }
    return state;
}

quint32 Crc32::extend(quint32 state, QByteArrayView data)
{
    quint32 crc = state;
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    qsizetype n = data.size();
    while (n >= 8) {
        const quint32 lo =
            crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
              kTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace camloom
