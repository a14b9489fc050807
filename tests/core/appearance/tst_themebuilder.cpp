/*
 * Checks how a palette turns into the looks of the components, how two sets of colours blend, and
 * how a font list comes down to one family. The builder cases pick a family by id, pass it with a
 * variant and the dyslexia switch to buildTesselTheme, and compare the result with literal colours
 * or with the palette itself. The blending cases call lerp and lerpColor directly, and the font
 * list cases bring their own installed names. The cases share only constants, so their order does
 * not matter.
 */
#include "appearance/fontresolver.h"
#include "appearance/tesseltheme.h"
#include "appearance/themefamily.h"

#include <QTest>

using namespace camloom;

namespace {

// The id must name an existing family. The result refers to the family that themeById found and is
// not a copy.
const ThemeFamily &family(const char *id)
{
    const ThemeFamily *found = themeById(QString::fromLatin1(id));
    Q_ASSERT(found);
    return *found;
}

// Reads the top byte as alpha. QColor's own constructor from QRgb would ignore that byte and make
// the colour opaque, which would spoil the blending row that starts at alpha 0x00.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Used in two ways: as the exact font text expected from the hacker-terminal palettes and as the
// input of the font list cases. The order of its entries decides the results in fontList_data.
const QString HackerFont =
    QStringLiteral("'JetBrains Mono','IBM Plex Mono',ui-monospace,Menlo,Consolas,monospace");

} // namespace

class TestThemeBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void draculaDark()
    {
        const TesselTheme theme = buildTesselTheme(family("dracula"), ThemeVariant::dark, false);
        QVERIFY(theme.dark);
        QCOMPARE(theme.scaffoldBackground, argb(0xFF282A36));
        QCOMPARE(theme.colorScheme.primary, argb(0xFF50FA7B));
        QCOMPARE(theme.colorScheme.onPrimary, QColor(Qt::black));
        QCOMPARE(theme.colorScheme.error, argb(0xFFFF5555));
        QCOMPARE(theme.colorScheme.onError, QColor(Qt::white));
        QCOMPARE(theme.colorScheme.secondary, argb(0xFFBD93F9));
        QCOMPARE(theme.elevatedButton.foreground, QColor(Qt::black));
        // An empty optional, not an empty string, says that the palette asks for no font of its
        // own.
        QCOMPARE(theme.fontFamily, std::nullopt);
    }

    void draculaLight()
    {
        const TesselTheme theme = buildTesselTheme(family("dracula"), ThemeVariant::light, false);
        QVERIFY(!theme.dark);
        QVERIFY(!theme.colorScheme.dark);
        QCOMPARE(theme.colorScheme.onPrimary, QColor(Qt::white));
        QCOMPARE(theme.elevatedButton.foreground, QColor(Qt::white));
        // The same value that the dark variant has as its secondary colour.
        QCOMPARE(theme.elevatedButton.background, argb(0xFFBD93F9));
        QCOMPARE(theme.cardColor, argb(0xFFFFFFFF));
        QCOMPARE(theme.card.background, argb(0xFFFFFFFF));
    }

    // High contrast reads as a dark look in every family, with black on the accent.
    void highContrastIsDark()
    {
        for (const ThemeFamily &f : themeFamilies()) {
            const TesselTheme theme = buildTesselTheme(f, ThemeVariant::highContrast, false);
            // The message carries the family id, since a failure inside the loop would not show
            // which family it came from.
            QVERIFY2(theme.dark, qPrintable(f.id));
            QCOMPARE(theme.colorScheme.onPrimary, QColor(Qt::black));
            QCOMPARE(theme.extension, TesselThemeExtension::fromColors(f.highContrast));
        }
    }

    void font_data()
    {
        QTest::addColumn<bool>("dyslexia");
        QTest::newRow("palette font") << false;
        QTest::newRow("dyslexia font") << true;
    }

    // The dyslexia switch wins over the palette's font in every family and variant.
    void font()
    {
        QFETCH(bool, dyslexia);
        for (const ThemeFamily &f : themeFamilies()) {
            for (ThemeVariant v : {ThemeVariant::dark, ThemeVariant::light, ThemeVariant::highContrast}) {
                const TesselTheme theme = buildTesselTheme(f, v, dyslexia);
                // Stays empty for the palettes without a font, so a font that turns up where none
                // belongs fails as well.
                std::optional<QString> expected;
                if (dyslexia)
                    expected = QStringLiteral("Atkinson Hyperlegible");
                else if (f.id == QLatin1String("hacker-terminal"))
                    expected = HackerFont;
                QVERIFY2(theme.fontFamily == expected, qPrintable(f.id + u' ' + themeVariantName(v)));
            }
        }
    }

    // The component looks take the palette roles they are meant to.
    void looksFollowRoles()
    {
        const ThemeFamily &nord = family("nord");
        const TesselTheme theme = buildTesselTheme(nord, ThemeVariant::light, false);
        // Taking the palette itself as the expectation checks which role goes where; a changed
        // colour in nord does not break this case.
        const TesselColors &p = nord.light;
        QCOMPARE(theme.extension, TesselThemeExtension::fromColors(p));
        QCOMPARE(theme.appBar.background, p.background);
        QCOMPARE(theme.appBar.foreground, p.text);
        QCOMPARE(theme.dividerColor, p.border);
        QCOMPARE(theme.card.border, p.border);
        QCOMPARE(theme.card.radius, 8);
        QCOMPARE(theme.outlinedButton.foreground, p.accent);
        QCOMPARE(theme.outlinedButton.border, p.border);
        QCOMPARE(theme.outlinedButton.radius, 6);
        QCOMPARE(theme.textButton.foreground, p.accent);
        QCOMPARE(theme.input.fill, p.surface);
        QCOMPARE(theme.input.focusBorder, p.accent);
        QCOMPARE(theme.input.focusBorderWidth, 2);
        QCOMPARE(theme.input.label, p.textMuted);
        QCOMPARE(theme.tabs.indicator, p.accent);
        QCOMPARE(theme.tabs.unselected, p.textMuted);
        QCOMPARE(theme.dialog.background, p.surface);
        QCOMPARE(theme.dialog.radius, 12);
        QCOMPARE(theme.toolTip.radius, 4);
        QCOMPARE(theme.toolTip.textSize, 12);
        QCOMPARE(theme.titleLarge.weight, 700);
        QCOMPARE(theme.titleMedium.weight, 600);
        QCOMPARE(theme.bodySmall.color, p.textMuted);
        QCOMPARE(theme.labelLarge.color, p.text);
        // Scroll bars replace the alpha rather than multiplying it.
        QCOMPARE(theme.scrollBar.thumb.rgba(), (p.textMuted.rgba() & 0x00FFFFFF) | (102u << 24));
        // The mask drops the border's own alpha before the new one goes in: 51 of 255 is 0.2, and
        // the thumb's 102 is 0.4.
        QCOMPARE(theme.scrollBar.track.rgba(), (p.border.rgba() & 0x00FFFFFF) | (51u << 24));
    }

    void lerpEnds()
    {
        const auto from = TesselThemeExtension::fromColors(family("dracula").dark);
        const auto to = TesselThemeExtension::fromColors(family("nord").light);
        // The ends must be exact, with no rounding left over. Without a target the start comes
        // back unchanged, whatever t is.
        QCOMPARE(from.lerp(&to, 0.0), from);
        QCOMPARE(from.lerp(&to, 1.0), to);
        QCOMPARE(from.lerp(nullptr, 0.7), from);
    }

    void lerpChannels_data()
    {
        QTest::addColumn<QColor>("from");
        QTest::addColumn<QColor>("to");
        QTest::addColumn<double>("t");
        QTest::addColumn<QColor>("expected");

        // Red goes from 40 to 236, so half way is 138 (0x8A). Green, from 42 to 239, gives 140.5
        // and is rounded up to 141 (0x8D).
        QTest::newRow("half way") << argb(0xFF282A36) << argb(0xFFECEFF4) << 0.5 << argb(0xFF8A8D95);
        // 255 less a quarter is 191.25, which rounds to 191 (0xBF).
        QTest::newRow("quarter, downwards")
            << argb(0xFFFFFFFF) << argb(0xFF000000) << 0.25 << argb(0xFFBFBFBF);
        // Half of 255 is 127.5, rounded to 128 (0x80). The other channels stay put because they
        // are not multiplied by the alpha.
        QTest::newRow("alpha moves too") << argb(0x00102030) << argb(0xFF102030) << 0.5 << argb(0x80102030);
        // 1.2 times 255 would be 306, so the channel has to be held at 255.
        QTest::newRow("overshoot stays in range")
            << argb(0xFF000000) << argb(0xFFFFFFFF) << 1.2 << argb(0xFFFFFFFF);
    }

    // Each channel on its own, never through another colour space.
    void lerpChannels()
    {
        QFETCH(QColor, from);
        QFETCH(QColor, to);
        QFETCH(double, t);
        QFETCH(QColor, expected);
        // Compares the 8-bit channels; QColor itself keeps 16 bits for each and could differ below
        // what is visible here.
        QCOMPARE(lerpColor(from, to, t).rgba(), expected.rgba());
    }

    void fontList_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");

        // The order of the list counts, not that of the installed fonts: Menlo is installed first
        // but listed later.
        QTest::newRow("first installed wins") << QStringList{"Menlo", "IBM Plex Mono"} << "IBM Plex Mono";
        // The match ignores case, and the name returned is the installed one.
        QTest::newRow("installed spelling kept") << QStringList{"jetbrains mono"} << "jetbrains mono";
        QTest::newRow("only a later entry") << QStringList{"DejaVu Sans", "Consolas"} << "Consolas";
        // The generic entry monospace does not match a font that merely has Mono in its name, so
        // the fallback is used.
        QTest::newRow("none installed") << QStringList{"DejaVu Sans Mono"} << "Fallback Mono";
    }

    void fontList()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        QCOMPARE(resolveFontList(HackerFont, installed, QStringLiteral("Fallback Mono")), expected);
    }
};

// Runs without a QGuiApplication. A case that asks QFontDatabase for fonts would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestThemeBuilder)
#include "tst_themebuilder.moc"
