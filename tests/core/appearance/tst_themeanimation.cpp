#include "appearance/fontresolver.h"
#include "appearance/theme.h"
#include "appearance/themenotifier.h"

#include <QAbstractAnimation>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace camloom;

namespace {

const ThemeFamily &family(const char *id)
{
    return *themeById(QString::fromLatin1(id));
}

// True when every channel of c lies between those of a and b (inclusive).
bool between(const QColor &c, const QColor &a, const QColor &b)
{
    const auto inRange = [](int v, int x, int y) { return v >= std::min(x, y) && v <= std::max(x, y); };
    return inRange(c.red(), a.red(), b.red()) && inRange(c.green(), a.green(), b.green()) &&
           inRange(c.blue(), a.blue(), b.blue()) && inRange(c.alpha(), a.alpha(), b.alpha());
}

// Drives the animations of this thread by hand: their time moves only when the test moves it, however
// busy the machine is.
class ManualAnimationClock : public QAnimationDriver
{
public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }

    qint64 elapsed() const override { return m_now; }

    // Lets animations that were just started join the clock (that takes a few queued calls), then moves it
    // on by ms.
    void step(int ms)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        m_now += ms;
        advance();
    }

protected:
    // The animation system counts this clock's time from the moment the clock starts.
    void start() override
    {
        m_now = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_now = 0;
};

} // namespace

class TestThemeAnimation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAtTheStateWithoutAnimating()
    {
        ThemeNotifier notifier;
        notifier.setFamily(QStringLiteral("nord"));
        Theme theme(&notifier);
        QVERIFY(!theme.isAnimating());
        QCOMPARE(theme.background(), family("nord").dark.background);
        QVERIFY(theme.dark());
    }

    // A family or variant change fades: the colours pass through values between the two palettes and
    // land exactly on the new one when the animation's time is up.
    void changeFadesToTheNewPalette()
    {
        ManualAnimationClock clock;
        ThemeNotifier notifier;
        Theme theme(&notifier);
        const QColor from = family("dracula").dark.surface;
        const QColor to = family("nord").light.surface;

        QList<QColor> seen;
        connect(&theme, &Theme::colorsChanged, this, [&] { seen.append(theme.surface()); });
        notifier.setFamily(QStringLiteral("nord"));
        notifier.setVariant(ThemeVariant::light);
        QVERIFY(theme.isAnimating());
        QVERIFY(!theme.dark()); // the look switches at once
        QCOMPARE(theme.surface(), from);

        const int duration = int(Theme::DefaultAnimation.count());
        clock.step(duration / 2);
        QVERIFY(theme.isAnimating());
        const QColor halfway = theme.surface();
        QVERIFY2(halfway != from && halfway != to && between(halfway, from, to), qPrintable(halfway.name()));

        clock.step(duration - duration / 2);
        QVERIFY(!theme.isAnimating());
        QCOMPARE(theme.surface(), to);
        QCOMPARE(theme.shown(), theme.target());
        QCOMPARE(theme.background(), family("nord").light.background);
        QCOMPARE(theme.onPrimary(), QColor(Qt::white));
        for (const QColor &c : seen)
            QVERIFY(between(c, from, to));
    }

    // A second change during a fade starts from what is on screen, so nothing jumps.
    void retargetStartsFromShownColours()
    {
        ManualAnimationClock clock;
        ThemeNotifier notifier;
        Theme theme(&notifier, nullptr, std::chrono::milliseconds(400));
        const QColor dracula = family("dracula").dark.accent;
        const QColor nord = family("nord").dark.accent;
        notifier.setFamily(QStringLiteral("nord"));
        clock.step(200);
        const QColor midway = theme.accent();
        QVERIFY2(midway != dracula && midway != nord && between(midway, dracula, nord),
                 qPrintable(midway.name()));

        notifier.setFamily(QStringLiteral("cyberpunk"));
        QCOMPARE(theme.accent(), midway);
        clock.step(400);
        QVERIFY(!theme.isAnimating());
        QCOMPARE(theme.accent(), family("cyberpunk").dark.accent);
    }

    void scaleAndFontSwitchAtOnce()
    {
        ThemeNotifier notifier;
        Theme theme(&notifier);
        QSignalSpy colours(&theme, &Theme::colorsChanged);
        QSignalSpy scale(&theme, &Theme::uiScaleChanged);

        notifier.setUiScale(1.5);
        QCOMPARE(theme.uiScale(), 1.5);
        QCOMPARE(scale.count(), 1);
        QCOMPARE(colours.count(), 0);
        QVERIFY(!theme.isAnimating());

        notifier.setDyslexiaFont(true);
        QCOMPARE(theme.fontFamily(), QStringLiteral("Atkinson Hyperlegible"));
        notifier.setDyslexiaFont(false);
        QCOMPARE(theme.fontFamily(), QGuiApplication::font().family());
    }

    // The terminal theme's font list becomes one installed family: here, where none of the listed fonts
    // is installed, the system's fixed-pitch font.
    void terminalFontResolvesToAnInstalledFamily()
    {
        ThemeNotifier notifier;
        Theme theme(&notifier);
        notifier.setFamily(QStringLiteral("hacker-terminal"));
        const QString list = *family("hacker-terminal").dark.fontFamily;
        QCOMPARE(theme.fontFamily(), resolveInstalledFontList(list));
        QVERIFY(QFontDatabase::families().contains(theme.fontFamily()) ||
                theme.fontFamily() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

        notifier.setDyslexiaFont(true);
        QCOMPARE(theme.fontFamily(), QStringLiteral("Atkinson Hyperlegible"));
    }

    void textSize_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pixels");
        QTest::newRow("unscaled") << 13.0 << 1.0 << 13;
        QTest::newRow("one and a half") << 12.0 << 1.5 << 18;
        QTest::newRow("half") << 11.0 << 0.5 << 6;
        QTest::newRow("never below one pixel") << 1.0 << 0.1 << 1;
    }

    void textSize()
    {
        QFETCH(double, points);
        QFETCH(double, scale);
        QFETCH(int, pixels);
        ThemeNotifier notifier;
        Theme theme(&notifier);
        QCOMPARE(theme.textSize(points, scale), pixels);
    }
};

QTEST_MAIN(TestThemeAnimation)
#include "tst_themeanimation.moc"
