// The host's part of start-up: which facilities it registers, in which order, and what a failing one does.
#include "facilities.h"
#include "platform/platformregistry.h"
#include "platform/screeninfo.h"
#include "platform/urllauncher.h"
#include "platform/windowmanager.h"

#include <QTest>

#include <stdexcept>

using namespace camloom;

class TestHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registersTheThreeFacilitiesInOrder()
    {
        PlatformRegistry registry;
        registerPlatformFacilities(registry);
        QCOMPARE(registry.registered(),
                 (QStringList{QStringLiteral("screen information"), QStringLiteral("URL launcher"),
                              QStringLiteral("window manager")}));
        QVERIFY(registry.screenInfo());
        QVERIFY(registry.urlLauncher());
        QVERIFY(registry.windowManager());
        QVERIFY(!registry.screenInfo()->availableGeometry().isEmpty());
    }

    void aFailingRegistrationLeavesTheOthers()
    {
        PlatformRegistry registry;
        QVERIFY(!registry.registerFacility(QStringLiteral("screen information"), [](PlatformRegistry &) {
            throw std::runtime_error("no screen");
        }));
        QVERIFY(registry.registerFacility(QStringLiteral("URL launcher"), [](PlatformRegistry &r) {
            r.setUrlLauncher(std::make_unique<QtUrlLauncher>());
        }));
        QCOMPARE(registry.registered(), QStringList{QStringLiteral("URL launcher")});
        QVERIFY(!registry.screenInfo());
        QVERIFY(registry.urlLauncher());
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
