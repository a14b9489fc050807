/*
 * Checks the built-in theme families against a table kept in a text file: their order, ids and
 * names, the nine colours of each variant and the optional font. The table is parsed once, on
 * first use, and shared by the tests; a missing file or an odd line aborts the whole program.
 * Colours are compared as eight-digit hex text, so a mismatch can be read straight from the test
 * output. Looking up a family by id and the fallback family are tested against values written in
 * the code.
 */
#include "appearance/themefamily.h"

#include <QFile>
#include <QTest>

using namespace camloom;

namespace {

struct Fixture
{
    QList<QPair<QString, QString>> families; // id, name in menu order
    QList<QStringList> palettes;             // id, variant, nine colours
    QMap<QString, QString> fonts;            // id -> font text
};

// The quotes come off after the outer blanks are trimmed, so blanks inside the quotes survive.
QString unquote(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    return text;
}

const Fixture &fixture()
{
    // A static local is filled on the first call and reused, so the data functions and tests read
    // the same parsed table.
    static const Fixture data = [] {
        Fixture result;
        QFile file(QStringLiteral(CAMLOOM_SOURCE_DIR "/tests/core/fixtures/theme-palettes.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("theme palette fixture missing");
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            QStringList cells = line.split(u'|');
            // A row "| a | b | c |" splits into five pieces, the first and last empty; mid(1, 3)
            // keeps the three real cells.
            cells = cells.mid(1, cells.size() - 2); // drop the outer empty cells
            for (QString &cell : cells)
                cell = unquote(cell);
            // Font rows and family rows both have three cells, so the font marker has to be tested
            // first; a three-cell row with another first cell is taken as a family.
            if (cells.size() == 3 && cells[0] == QLatin1String("font"))
                result.fonts.insert(cells[1], cells[2]);
            else if (cells.size() == 3)
                result.families.append({cells[1], cells[2]});
            else if (cells.size() == 11)
                result.palettes.append(cells);
            else
                qFatal("unexpected fixture line: %s", qPrintable(line));
        }
        return result;
    }();
    return data;
}

// A miss is logged with its id and returned as null; the caller has to end the test itself.
const ThemeFamily *familyOrFail(const QString &id)
{
    const ThemeFamily *family = themeById(id);
    if (!family)
        qWarning("no family %s", qPrintable(id));
    return family;
}

// rgba() puts alpha on top, giving AARRGGBB: opaque #282A36 becomes "FF282A36". The padding
// restores leading zeros, which number() drops when alpha is below 0x10.
QString hex(const QColor &color)
{
    return QString::number(color.rgba(), 16).toUpper().rightJustified(8, u'0');
}

} // namespace

class TestThemePalettes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void familiesInMenuOrder()
    {
        const QList<ThemeFamily> &families = themeFamilies();
        // The count is fixed here as well, so that a table and a list that both lost a family
        // would not pass as equal.
        QCOMPARE(fixture().families.size(), 13);
        QCOMPARE(families.size(), fixture().families.size());
        for (int i = 0; i < families.size(); ++i) {
            QCOMPARE(families[i].id, fixture().families[i].first);
            QCOMPARE(families[i].name, fixture().families[i].second);
        }
    }

    void palette_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<ThemeVariant>("variant");
        QTest::addColumn<QStringList>("colours");
        // 13 families with 3 variants make 39 rows.
        QCOMPARE(fixture().palettes.size(), 39);
        for (const QStringList &row : fixture().palettes) {
            const std::optional<ThemeVariant> variant = themeVariantFromName(row[1]);
            QVERIFY2(variant, qPrintable(row[1]));
            QTest::addRow("%s %s", qPrintable(row[0]), qPrintable(row[1]))
                << row[0] << *variant << row.mid(2);
        }
    }

    // Every colour of every palette, against the table; also the font list, which only one family has.
    void palette()
    {
        QFETCH(QString, id);
        QFETCH(ThemeVariant, variant);
        QFETCH(QStringList, colours);

        const ThemeFamily *family = familyOrFail(id);
        QVERIFY(family);
        const TesselColors &p = family->palette(variant);
        // The order has to follow the table's colour columns, since the two lists are compared
        // position by position.
        const QStringList actual{hex(p.background), hex(p.text),    hex(p.surface),
                                 hex(p.textMuted),  hex(p.accent),  hex(p.border),
                                 hex(p.success),    hex(p.warning), hex(p.danger)};
        QCOMPARE(actual, colours);

        // A family without a font row must have no value at all; an empty string would not compare
        // equal.
        const std::optional<QString> expectedFont =
            fixture().fonts.contains(id) ? std::optional<QString>(fixture().fonts.value(id)) : std::nullopt;
        QCOMPARE(p.fontFamily, expectedFont);
    }

    void lookupById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("index"); // -1: not found

        QTest::newRow("first") << "hacker-terminal" << 0;
        QTest::newRow("last") << "nord" << 12;
        QTest::newRow("dracula") << "dracula" << 11;
        QTest::newRow("display name is not an id") << "Nord" << -1;
        QTest::newRow("case matters") << "NORD" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("whole text only") << "nord " << -1;
        QTest::newRow("prefix is not a match") << "dra" << -1;
    }

    void lookupById()
    {
        QFETCH(QString, id);
        QFETCH(int, index);
        const ThemeFamily *family = themeById(id);
        if (index < 0) {
            QVERIFY(!family);
        } else {
            QVERIFY(family);
            // Compares addresses: the lookup must point into the shared list, not at a copy with
            // equal content.
            QCOMPARE(family, &themeFamilies()[index]);
        }
    }

    void fallbackIsDracula()
    {
        const ThemeFamily &fallback = fallbackThemeFamily();
        QCOMPARE(fallback.id, QStringLiteral("dracula"));
        QCOMPARE(hex(fallback.dark.background), QStringLiteral("FF282A36"));
    }
};

QTEST_GUILESS_MAIN(TestThemePalettes)
#include "tst_themepalettes.moc"
