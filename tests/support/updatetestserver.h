/*
 * Plays the update server for a test inside the test's own event loop, so requests are answered
 * only while that loop runs. Received bytes gather per socket until the request's header is
 * complete; then its first line is recorded and the current response is scheduled. The response
 * and delay should be set before the request arrives.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A small HTTP server on 127.0.0.1 for the update check: it records each request line and answers every
// request with the same raw response, after an optional delay, or never.
class UpdateTestServer : public QObject
{
public:
    UpdateTestServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            }
        });
        // No port is given, so the system picks a free one and baseUrl() reports it.
        m_server.listen(QHostAddress::LocalHost);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // "GET /path?query HTTP/1.1" of every request so far.
    const QList<QByteArray> &requests() const { return m_requests; }

    void answer(int status, const QByteArray &contentType, const QByteArray &body)
    {
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
        if (!contentType.isEmpty())
            response += "Content-Type: " + contentType + "\r\n";
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        m_response = response + body;
    }
    void answerJson(const QByteArray &body) { answer(200, "application/json", body); }
    void delayAnswers(int ms) { m_delayMs = ms; }
    void neverAnswer() { m_delayMs = -1; }

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A request can arrive in several pieces; nothing is recorded until the blank line that
        // ends its header.
        if (!buffer.contains("\r\n\r\n"))
            return;
        m_requests.append(buffer.left(buffer.indexOf("\r\n")));
        buffer.clear();
        // The request is already recorded, and the connection stays open without an answer.
        if (m_delayMs < 0)
            return;
        // The client may hang up during the delay and the socket may be gone when the timer fires.
        QPointer<QTcpSocket> guard(socket);
        // Copied now, so a later answer() does not change a reply already on its way.
        const QByteArray response = m_response;
        QTimer::singleShot(m_delayMs, this, [guard, response] {
            if (!guard)
                return;
            guard->write(response);
            guard->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
    QByteArray m_response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    int m_delayMs = 0;
};
