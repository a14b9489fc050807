// The events box: events kept across runs, replaced when they end, the oldest let go past the limit.
#include "camera/eventstore.h"
#include "log/loggingservice.h"
#include "settings/storageservice.h"
#include "store/box.h"

#include <QTemporaryDir>
#include <QTest>

using namespace camloom;

namespace {

// The same arguments give equal events, so a stored event can be compared with a freshly made one.
// An endMs of 0 stands for motion that is still going on. The area of 0.125 is exact in binary, so
// it compares equal after being stored.
MotionEvent makeEvent(const QString &camera, qint64 startMs, qint64 endMs = 0)
{
    MotionEvent e;
    e.cameraId = camera;
    e.cameraName = QStringLiteral("Name of ") + camera;
    e.startMs = startMs;
    e.endMs = endMs;
    e.largestArea = 0.125;
    e.thumbnail = QByteArray("\xff\xd8 not really a picture \xff\xd9");
    e.file = QStringLiteral("/recordings/") + camera + QStringLiteral(".mp4");
    return e;
}

// The keys in the store's own order, so a comparison checks the order as well as the contents. A
// key is the start time and the camera, as in 3000/ffmpeg_1.
QStringList keys(const EventStore &store)
{
    QStringList out;
    for (const MotionEvent &e : store.events())
        out << e.key();
    return out;
}

} // namespace

// The first two tests play two runs of the program: an inner block writes and flushes, then a
// second StorageService on the same folder reads back what reached the disk.
class TestEventStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventsOutliveTheRun()
    {
        QTemporaryDir folder;
        LoggingService log;
        {
            StorageService storage;
            QVERIFY(storage.init(folder.path()).ok());
            EventStore store(&storage, &log);
            QVERIFY(store.load());
            store.put(makeEvent(QStringLiteral("ffmpeg_0"), 1000));
            store.put(makeEvent(QStringLiteral("ffmpeg_1"), 3000));
            // The end comes later and replaces the open event.
            store.put(makeEvent(QStringLiteral("ffmpeg_0"), 1000, 2500));
            store.put(makeEvent(QStringLiteral("ffmpeg_0"), 2000, 2100));
            // Four puts leave three events, because 1000/ffmpeg_0 came twice and the second
            // replaced the first. The newest start comes first, whatever the order of the puts.
            QCOMPARE(keys(store),
                     (QStringList{QStringLiteral("3000/ffmpeg_1"), QStringLiteral("2000/ffmpeg_0"),
                                  QStringLiteral("1000/ffmpeg_0")}));
            store.remove(QStringLiteral("2000/ffmpeg_0"));
            // Something this version does not read stays where it is.
            storage.openBox(EventStore::BoxName)->put(QStringLiteral("other"), QStringLiteral("kept"));
            // Waits until the box is written, as the second run below reads the same folder.
            storage.openBox(EventStore::BoxName)->flush().waitForFinished();
        }
        StorageService storage;
        QVERIFY(storage.init(folder.path()).ok());
        EventStore store(&storage, &log);
        QVERIFY(store.load());
        QCOMPARE(keys(store),
                 (QStringList{QStringLiteral("3000/ffmpeg_1"), QStringLiteral("1000/ffmpeg_0")}));
        // The oldest event comes last. Comparing all of it shows that the end time of 2500 was
        // stored, not just the key.
        QCOMPARE(store.events().last(), makeEvent(QStringLiteral("ffmpeg_0"), 1000, 2500));
        QCOMPARE(storage.openBox(EventStore::BoxName)->get(QStringLiteral("other")).toString(),
                 QStringLiteral("kept"));
    }

    void theOldestGoPastTheLimit()
    {
        QTemporaryDir folder;
        LoggingService log;
        {
            StorageService storage;
            QVERIFY(storage.init(folder.path()).ok());
            EventStore store(&storage, &log);
            // Set before load, so the limit already holds for whatever the box contains.
            store.setLimit(3);
            QVERIFY(store.load());
            // Not in the order they happened: what goes is the oldest, not the first written.
            for (const qint64 start : {5000, 1000, 4000, 2000, 3000})
                store.put(makeEvent(QStringLiteral("ffmpeg_0"), start));
            QCOMPARE(keys(store),
                     (QStringList{QStringLiteral("5000/ffmpeg_0"), QStringLiteral("4000/ffmpeg_0"),
                                  QStringLiteral("3000/ffmpeg_0")}));
            storage.openBox(EventStore::BoxName)->flush().waitForFinished();
        }
        StorageService storage;
        QVERIFY(storage.init(folder.path()).ok());
        // Counted in the box before any EventStore opens it in this run: the two events past the
        // limit were deleted from storage too, not just left out of the list.
        QCOMPARE(storage.openBox(EventStore::BoxName)->size(), 3);
        // A smaller limit in a later run lets the oldest go at once.
        EventStore store(&storage, &log);
        // Three events are stored and two may stay, so load itself drops 3000/ffmpeg_0 without
        // waiting for a put.
        store.setLimit(2);
        QVERIFY(store.load());
        QCOMPARE(keys(store),
                 (QStringList{QStringLiteral("5000/ffmpeg_0"), QStringLiteral("4000/ffmpeg_0")}));
    }

    // The storage is never given a folder, so load reports failure. The store still has to take
    // events and keep them in memory for the current run.
    void unopenedSettingsKeepNothing()
    {
        StorageService storage;
        LoggingService log;
        EventStore store(&storage, &log);
        QVERIFY(!store.load());
        store.put(makeEvent(QStringLiteral("ffmpeg_0"), 1000));
        QCOMPARE(store.events().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEventStore)
#include "tst_eventstore.moc"
