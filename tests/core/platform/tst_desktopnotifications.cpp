// Desktop notifications against a real session bus of the test's own (dbus-daemon), with the notification
// service played by an object of this test on a second connection.
#include "platform/desktopnotifications.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

using namespace camloom;
using camloom::test::waitUntil;

namespace {

class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList summaries;
    QStringList bodies;

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        summaries << summary;
        bodies << body;
        return uint(summaries.size());
    }
};

} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return m_bus.canReadLine(); }, 5000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }

    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void reachesTheServiceAsPlainText()
    {
        QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("server"));
        QVERIFY(server.isConnected());
        FakeNotifications service;
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(QString::fromLatin1(DesktopNotifications::Service)));

        QVERIFY(
            DesktopNotifications::notify(QStringLiteral("Motion"), QStringLiteral("<b>Porch</b> & door")));
        QVERIFY(waitUntil([&] { return !service.bodies.isEmpty(); }, 5000));
        QCOMPARE(service.summaries, QStringList{QStringLiteral("Motion")});
        // A server that reads markup shows the name as it was written.
        QCOMPARE(service.bodies, QStringList{QStringLiteral("&lt;b&gt;Porch&lt;/b&gt; &amp; door")});

        server.unregisterService(QString::fromLatin1(DesktopNotifications::Service));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }

    void nothingHappensWithoutAService()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(DesktopNotifications::Service)));
        // Sent and forgotten: nothing waits for an answer that will not come.
        QVERIFY(DesktopNotifications::notify(QStringLiteral("Motion"), QStringLiteral("Porch")));
    }

    // On macOS the texts are osascript's own arguments after a fixed script: a name written as AppleScript
    // stays a name.
    void macTextsStayOutOfTheScript()
    {
        const QString hostile = QStringLiteral("Porch\" & (do shell script \"touch /tmp/owned\") & \"");
        const QStringList arguments =
            DesktopNotifications::appleScriptArguments(QStringLiteral("Motion"), hostile);
        QCOMPARE(arguments.mid(arguments.size() - 2), (QStringList{QStringLiteral("Motion"), hostile}));
        for (const QString &part : arguments.first(arguments.size() - 2))
            QVERIFY2(!part.contains(QLatin1String("Porch")) && !part.contains(QLatin1String("Motion")),
                     qPrintable(part));
    }

private:
    QProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
