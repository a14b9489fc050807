// Every colour pair the controls draw, in every theme family and variant, stands out as WCAG asks: text
// by 4.5:1, the marks of a control's state (selection outlines, tab lines, tracks, focus) by 3:1.

#include "appearance/contrast.h"
#include "appearance/controlcolors.h"
#include "appearance/tesseltheme.h"
#include "appearance/themefamily.h"

#include <QTest>

using namespace camloom;

// The data function makes a row for each family and variant, and the test builds that row's theme
// and measures all its pairs. A failure therefore names the theme in its row and the colours in
// its message.
class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPairStandsOut_data()
    {
        QTest::addColumn<QString>("familyId");
        // The variant travels as an int and is cast back in the test, so the enum needs no place
        // in a data column.
        QTest::addColumn<int>("variant");
        // Rows come from the family list itself, so a family added there is tested without a
        // change here.
        for (const ThemeFamily &family : themeFamilies()) {
            for (const auto &[variant, name] :
                 {std::pair{ThemeVariant::dark, "dark"}, std::pair{ThemeVariant::light, "light"},
                  std::pair{ThemeVariant::highContrast, "high contrast"}})
                QTest::addRow("%s %s", qPrintable(family.id), name) << family.id << int(variant);
        }
    }

    void everyPairStandsOut()
    {
        QFETCH(QString, familyId);
        QFETCH(int, variant);
        const TesselTheme theme = buildTesselTheme(*themeById(familyId), ThemeVariant(variant), false);
        const TesselThemeExtension &p = theme.extension;
        const ControlColors c = ControlColors::of(p, theme.dark);
        // The top bar lies over the pictures at 90 %: over black it is darkest.
        const QColor bar =
            ControlColors::over(QColor::fromRgbF(float(p.surface.redF()), float(p.surface.greenF()),
                                                 float(p.surface.blueF()), 0.9f),
                                Qt::black);
        // The selected aspect's fill is a translucent accent lying on the bar. Contrast is
        // measured between opaque colours, so the fill is blended onto the already blended bar
        // first.
        QColor barFill = p.accent;
        barFill.setAlphaF(float(ControlColors::SelectedFillAlpha));
        barFill = ControlColors::over(barFill, bar);

        struct Pair
        {
            const char *what;
            QColor foreground;
            QColor background;
            double minimum;
        };
        // The limits come from the class that supplies the control colours, so the test holds it
        // to its own figures.
        const double text = ControlColors::TextMinimum;
        const double mark = ControlColors::ControlMinimum;
        // A colour is measured on each ground it is drawn on: the accent mark has three entries,
        // for the surface, the background and the top bar. A new pairing in the controls is
        // covered only once it has an entry here.
        const QList<Pair> pairs{
            {"text on the surface", p.text, p.surface, text},
            {"text on the background", p.text, p.background, text},
            {"muted text on the surface", c.mutedText, p.surface, text},
            {"muted text on the background", c.mutedText, p.background, text},
            {"accent text (active tab, text button) on the surface", c.accentText, p.surface, text},
            {"accent text on the background", c.accentText, p.background, text},
            {"error text on the surface", c.dangerText, p.surface, text},
            {"selected choice's label on its fill", c.selectedText, c.selectedFill, text},
            {"selected aspect's label on the top bar", c.selectedText, barFill, text},
            {"accent mark (outline, tab line, track) on the surface", c.accentMark, p.surface, mark},
            {"accent mark on the background", c.accentMark, p.background, mark},
            {"accent mark on the top bar", c.accentMark, bar, mark},
            {"label on an accent fill", c.onAccent, p.accent, text},
            {"snack bar text", c.snackText, c.snackBackground, text},
            {"snack bar action", c.snackAction, c.snackBackground, text},
        };
        // Failing pairs are collected rather than stopping at the first, so one run lists all of a
        // theme's weak pairs.
        QStringList failing;
        for (const Pair &pair : pairs) {
            const double ratio = Contrast::ratio(pair.foreground, pair.background);
            // The unrounded ratio decides and only the message rounds: against a limit of 4.5, a
            // ratio of 4.496 fails although it prints as 4.50:1.
            if (ratio < pair.minimum)
                failing << QStringLiteral("%1: %2 on %3 is %4:1")
                               .arg(QLatin1String(pair.what), pair.foreground.name(), pair.background.name())
                               .arg(ratio, 0, 'f', 2);
        }
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(QStringLiteral("; "))));
    }
};

// Colour values need no window or screen, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestContrast)
#include "tst_contrast.moc"
