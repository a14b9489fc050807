/*
 * Checks the record of theme choices, the map it is stored as, and the notifier that holds it. A
 * ThemeNotifier starts with the defaults; a setter changes one field, while loadFromPrefs replaces
 * the whole record, and both announce it through stateChanged. Loading is strict about the type of
 * each value and refuses scales that are not above zero, but the setters take what they are given.
 * An unknown family id stays in the record and is resolved to the fallback only when its palettes
 * are asked for.
 */
#include "appearance/themenotifier.h"
#include "appearance/themestate.h"

#include <QSignalSpy>
#include <QTest>

using namespace camloom;

namespace {

// Spells out all four fields, so an expected value does not lean on the defaults under test.
ThemeState state(const QString &familyId, ThemeVariant variant, bool dyslexia, double scale)
{
    ThemeState s;
    s.familyId = familyId;
    s.variant = variant;
    s.dyslexiaFont = dyslexia;
    s.uiScale = scale;
    return s;
}

const QString Dracula = QStringLiteral("dracula");

} // namespace

namespace camloom {

// A failed comparison names both states.
char *toString(const ThemeState &s)
{
    // Has to be in the same namespace as ThemeState, where QCOMPARE finds it by the argument's
    // type. The text is allocated by QTest::toString and freed by Qt Test.
    return QTest::toString(QStringLiteral("%1 %2 dyslexia=%3 scale=%4")
                               .arg(s.familyId, s.variantName())
                               .arg(s.dyslexiaFont)
                               .arg(s.uiScale));
}

} // namespace camloom

class TestThemeState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialState()
    {
        ThemeNotifier notifier;
        QCOMPARE(notifier.state(), state(Dracula, ThemeVariant::dark, false, 1.0));
    }

    void loadFromPrefs_data()
    {
        QTest::addColumn<QVariantMap>("prefs");
        QTest::addColumn<ThemeState>("expected");

        // ThemeState{} is the expectation wherever a value is absent or refused: that field goes
        // back to its default.
        QTest::newRow("nothing stored") << QVariantMap{} << ThemeState{};
        // A key that is present with an invalid QVariant counts the same as a missing key.
        QTest::newRow("all nulls") << QVariantMap{{"themeFamily", QVariant()},
                                                  {"themeVariant", QVariant()},
                                                  {"dyslexiaFont", QVariant()},
                                                  {"uiScale", QVariant()}}
                                   << ThemeState{};
        QTest::newRow("everything stored") << QVariantMap{{"themeFamily", "nord"},
                                                          {"themeVariant", "highContrast"},
                                                          {"dyslexiaFont", true},
                                                          {"uiScale", 1.25}}
                                           << state("nord", ThemeVariant::highContrast, true, 1.25);
        QTest::newRow("light") << QVariantMap{{"themeVariant", "light"}}
                               << state(Dracula, ThemeVariant::light, false, 1.0);
        // Variant names are matched with their case, so HighContrast is unknown and the variant
        // falls back to dark.
        QTest::newRow("variant name in other case")
            << QVariantMap{{"themeVariant", "HighContrast"}} << ThemeState{};
        QTest::newRow("unknown variant") << QVariantMap{{"themeVariant", "sepia"}} << ThemeState{};
        // Unlike the variant, which must become one of the enum's values, the family is plain text
        // and can be carried along unresolved.
        QTest::newRow("unknown family id is kept")
            << QVariantMap{{"themeFamily", "from-a-later-version"}}
            << state("from-a-later-version", ThemeVariant::dark, false, 1.0);
        QTest::newRow("integer scale")
            << QVariantMap{{"uiScale", 2}} << state(Dracula, ThemeVariant::dark, false, 2.0);
        QTest::newRow("scale outside the slider range is kept")
            << QVariantMap{{"uiScale", 3.5}} << state(Dracula, ThemeVariant::dark, false, 3.5);
        // Values this program never writes.
        QTest::newRow("number as family") << QVariantMap{{"themeFamily", 7}} << ThemeState{};
        // QVariant would convert the text "true" to a bool by itself, so this passes only if the
        // stored type is checked first.
        QTest::newRow("text as flag") << QVariantMap{{"dyslexiaFont", "true"}} << ThemeState{};
        QTest::newRow("text as scale") << QVariantMap{{"uiScale", "1.5"}} << ThemeState{};
        QTest::newRow("zero scale") << QVariantMap{{"uiScale", 0.0}} << ThemeState{};
        QTest::newRow("negative scale") << QVariantMap{{"uiScale", -1.0}} << ThemeState{};
        // Each ordered comparison with NaN is false, so a test such as scale <= 0 would let it
        // through; the check has to ask whether the scale is above zero.
        QTest::newRow("nan scale") << QVariantMap{{"uiScale", qQNaN()}} << ThemeState{};
    }

    void loadFromPrefs()
    {
        QFETCH(QVariantMap, prefs);
        QFETCH(ThemeState, expected);

        ThemeNotifier notifier;
        notifier.setFamily(QStringLiteral("nord")); // loading replaces the whole record
        // Created after setFamily, so that the spy counts only the signal of the load.
        QSignalSpy published(&notifier, &ThemeNotifier::stateChanged);
        notifier.loadFromPrefs(prefs);
        // One signal for the whole record, however many fields it changes.
        QCOMPARE(published.count(), 1);
        QCOMPARE(notifier.state(), expected);
    }

    void integerScaleLoadsAsDouble()
    {
        ThemeNotifier notifier;
        notifier.loadFromPrefs({{QStringLiteral("uiScale"), 1}});
        // The integer 1 went in, but it must be stored as a double, so the type in the settings
        // does not depend on how the value once arrived.
        QCOMPARE(notifier.toPrefs().value(QStringLiteral("uiScale")).typeId(), QMetaType::Double);
    }

    // What the Theme tab stores after a change, and that it loads back to the same state.
    void toPrefsRoundTrip()
    {
        ThemeNotifier notifier;
        // All four values differ from the defaults, so a field lost on the way shows up when the
        // fresh notifier is compared below.
        notifier.setVariant(ThemeVariant::highContrast);
        notifier.setFamily(QStringLiteral("solarpunk"));
        notifier.setDyslexiaFont(true);
        notifier.setUiScale(1.35);

        const QVariantMap prefs = notifier.toPrefs();
        QCOMPARE(prefs.size(), 4);
        QCOMPARE(prefs.value("themeFamily"), QVariant(QStringLiteral("solarpunk")));
        QCOMPARE(prefs.value("themeVariant"), QVariant(QStringLiteral("highContrast")));
        QCOMPARE(prefs.value("dyslexiaFont"), QVariant(true));
        QCOMPARE(prefs.value("uiScale"), QVariant(1.35));
        // QStringList compares in order, so the order of the keys is fixed here too.
        QCOMPARE(ThemeState::prefKeys(),
                 (QStringList{"themeFamily", "themeVariant", "dyslexiaFont", "uiScale"}));

        ThemeNotifier reloaded;
        reloaded.loadFromPrefs(prefs);
        QCOMPARE(reloaded.state(), notifier.state());
    }

    // Each setter replaces only its own field and publishes once, with no check of the value.
    void setters()
    {
        ThemeNotifier notifier;
        QSignalSpy published(&notifier, &ThemeNotifier::stateChanged);

        notifier.setFamily(QStringLiteral("no-such-family"));
        QCOMPARE(notifier.state(), state("no-such-family", ThemeVariant::dark, false, 1.0));
        notifier.setVariant(ThemeVariant::light);
        notifier.setDyslexiaFont(true);
        notifier.setUiScale(0.5);
        QCOMPARE(notifier.state(), state("no-such-family", ThemeVariant::light, true, 0.5));
        // Four setter calls, four signals; changes are not gathered into one.
        QCOMPARE(published.count(), 4);
    }

    // An unknown id shows dracula's palettes but stays the stored id.
    void familyFallsBack()
    {
        ThemeNotifier notifier;
        notifier.setFamily(QStringLiteral("Nord"));
        // The lookup respects case: Nord is not nord, so the palettes shown are dracula's.
        QCOMPARE(notifier.state().family().id, Dracula);
        QCOMPARE(notifier.state().familyId, QStringLiteral("Nord"));
        QCOMPARE(notifier.toPrefs().value("themeFamily"), QVariant(QStringLiteral("Nord")));
        QCOMPARE(notifier.state().themeData().extension,
                 TesselThemeExtension::fromColors(fallbackThemeFamily().dark));

        // Once the id is a known one, the family is found again; the earlier fallback leaves no
        // trace.
        notifier.setFamily(QStringLiteral("nord"));
        QCOMPARE(notifier.state().family().id, QStringLiteral("nord"));
    }

    void familyMenu()
    {
        ThemeNotifier notifier;
        const QVariantList items = notifier.families();
        // Adding or removing a family means changing this count, and the first and last entries
        // are pinned as well, so the order of the menu matters.
        QCOMPARE(items.size(), 13);
        const QVariantMap first = items.first().toMap();
        QCOMPARE(first.value("value"), QVariant(QStringLiteral("hacker-terminal")));
        QCOMPARE(first.value("label"), QVariant(QStringLiteral("Hacker Terminal")));
        QCOMPARE(items.last().toMap().value("label"), QVariant(QStringLiteral("Nord")));
    }
};

QTEST_GUILESS_MAIN(TestThemeState)
#include "tst_themestate.moc"
