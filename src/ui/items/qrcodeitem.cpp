/*
 * Paints a QR code as filled rectangles from a matrix that is rebuilt when the text changes. The
 * text setter stores the text, encodes it, asks for a repaint and then signals, so listeners
 * already see the new state. Painting reads the kept matrix and margin without encoding again.
 */
#include "qrcodeitem.h"

#include <QPainter>

#include <cmath>

namespace camloom {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(150, 150);
    setAntialiasing(false);
    // Opaque painting promises that every pixel gets covered, which paint() keeps by filling the
    // whole area white first, even when there is no matrix.
    setOpaquePainting(true);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_matrix = QrMatrix::encode(text);
    update();
    Q_EMIT textChanged();
}

void QrCodeItem::setMargin(qreal margin)
{
    if (qFuzzyCompare(margin, m_margin))
        return;
    m_margin = margin;
    update();
    Q_EMIT marginChanged();
}

void QrCodeItem::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    painter->fillRect(area, Qt::white);
    if (m_matrix.isNull())
        return;
    const QRectF symbol = area.adjusted(m_margin, m_margin, -m_margin, -m_margin);
    const qreal side = std::min(symbol.width(), symbol.height());
    if (side <= 0)
        return;
    const int n = m_matrix.size();
    // Side 130 with 25 modules gives 5.2: from an origin of 10 the edges round to 10, 15, 20 and
    // 26, so modules are 5, 5 and 6 wide.
    const qreal module = side / n;
    // Module edges are rounded once, so neighbours share an edge: no hairline gaps, no overlaps, even
    // when a module is not a whole number of pixels.
    const auto edge = [&](qreal origin, int index) { return std::round(origin + index * module); };
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < n; ++y) {
        const qreal top = edge(symbol.top(), y);
        const qreal bottom = edge(symbol.top(), y + 1);
        for (int x = 0; x < n; ++x) {
            if (!m_matrix.dark(x, y))
                continue;
            const qreal left = edge(symbol.left(), x);
            const qreal right = edge(symbol.left(), x + 1);
            painter->fillRect(QRectF(left, top, right - left, bottom - top), Qt::black);
        }
    }
}

} // namespace camloom
