#pragma once

#include "sharing/qrmatrix.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace camloom {

// A QR code for `text`, black modules on white with a fixed quiet margin, the same in every theme so
// that any phone can scan it.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void marginChanged();

private:
    QString m_text;
    qreal m_margin = 10;
    QrMatrix m_matrix;
};

} // namespace camloom
