/*
 * Checks how the app picks between GPU and software drawing, and how the user's wish gets there.
 * The table tests feed RendererChoice with driver names and with combinations of command line,
 * environment, setting and OpenGL driver, and compare the choice, its reason and whether the
 * driver was asked. The command line test covers the parsing that supplies the first of these
 * inputs. The last test follows the setting through SettingsNotifier and StorageService, across a
 * reopen of the same folder.
 */
#include "app/appoptions.h"
#include "settings/rendererchoice.h"
#include "settings/settingsnotifier.h"
#include "settings/storageservice.h"

#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;

namespace {

// One driver name that counts as a CPU rasteriser and one that does not, shared by both tables so
// that they agree on what each name means.
const QString Llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
const QString Intel = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");

} // namespace

class TestRendererChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cpuRasterisers_data()
    {
        QTest::addColumn<QString>("glRenderer");
        QTest::addColumn<bool>("cpu");
        QTest::newRow("llvmpipe") << Llvmpipe << true;
        QTest::newRow("softpipe") << QStringLiteral("softpipe") << true;
        // The name is found inside a longer text and regardless of case: "SWRAST" in capitals at
        // the end counts like "softpipe" alone.
        QTest::newRow("swrast") << QStringLiteral("Gallium 0.4 on SWRAST") << true;
        QTest::newRow("classic Mesa") << QStringLiteral("Software Rasterizer") << true;
        QTest::newRow("Windows WARP") << QStringLiteral("Microsoft Basic Render Driver") << true;
        QTest::newRow("Windows GL 1.1") << QStringLiteral("GDI Generic") << true;
        QTest::newRow("Intel") << Intel << false;
        QTest::newRow("Apple") << QStringLiteral("Apple M1") << false;
        // The NVIDIA name ends in "SSE2", a CPU instruction set, and must still count as a GPU.
        QTest::newRow("NVIDIA") << QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
    }

    void cpuRasterisers()
    {
        QFETCH(QString, glRenderer);
        QFETCH(bool, cpu);
        QCOMPARE(RendererChoice::isCpuRasteriser(glRenderer), cpu);
    }

    // Strongest first: command line, QT_QUICK_BACKEND, setting, the OpenGL driver. The driver is asked only
    // when nothing else decided.
    void decides_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("gl"); // "-" for no OpenGL at all
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("probed");
        QTest::addColumn<bool>("clearEnvironment");
        QTest::addColumn<QString>("reason");

        // The four texts of a row are command line, environment, setting and driver; the three
        // flags are software, probed and clearEnvironment. Here nothing is asked for, so the
        // driver is probed, and llvmpipe leads to software.
        QTest::newRow("auto on llvmpipe") << ""
                                          << ""
                                          << "" << Llvmpipe << true << true << false
                                          << "automatic: OpenGL is " + Llvmpipe + ", a CPU rasteriser";
        QTest::newRow("auto on a GPU")
            << ""
            << ""
            << "auto" << Intel << false << true << false << "automatic: OpenGL is " + Intel;
        QTest::newRow("auto without OpenGL") << ""
                                             << ""
                                             << ""
                                             << "-" << true << true << false << "automatic: no OpenGL";
        // A plain "gpu" is obeyed even on llvmpipe, where the automatic choice would be software.
        // The driver is not asked, so the reason does not mention it.
        QTest::newRow("setting gpu on llvmpipe")
            << ""
            << ""
            << "gpu" << Llvmpipe << false << false << false << "setting: gpu";
        QTest::newRow("setting software on a GPU")
            << ""
            << ""
            << "software" << Intel << true << false << false << "setting: software";
        // A setting with an unknown name is treated like "auto" and not as an error; the same name
        // on the command line is refused, as the commandLine test shows.
        QTest::newRow("unknown setting is automatic")
            << ""
            << ""
            << "vulkan" << Intel << false << true << false << "automatic: OpenGL is " + Intel;
        QTest::newRow("command line wins over the setting")
            << "software"
            << ""
            << "gpu" << Intel << true << false << false << "--renderer software";
        QTest::newRow("environment wins over the setting")
            << ""
            << "software"
            << "gpu" << Intel << true << false << false << "QT_QUICK_BACKEND=software";
        // The setting and the driver both point to software, yet the environment decides. Its
        // value is neither judged nor cleared but left for Qt to act on.
        QTest::newRow("other environment values are Qt's")
            << ""
            << "rhi"
            << "software" << Llvmpipe << false << false << false << "QT_QUICK_BACKEND=rhi";
        // Qt Quick reads QT_QUICK_BACKEND itself, so choosing the GPU is not enough: unless the
        // variable is cleared, Qt would still draw in software.
        QTest::newRow("command line gpu over environment software")
            << "gpu"
            << "software"
            << "" << Llvmpipe << false << false << true << "--renderer gpu";
        // "auto" on the command line is a decision too: it sets the environment aside, so the
        // variable is cleared, and the driver is asked. Intel then gives the GPU.
        QTest::newRow("command line auto over environment software")
            << "auto"
            << "software"
            << "" << Intel << false << true << true << "automatic: OpenGL is " + Intel;
        // Both say software, so there is nothing to clear.
        QTest::newRow("command line software keeps environment software")
            << "software"
            << "software"
            << "" << Intel << true << false << false << "--renderer software";
    }

    void decides()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(QString, gl);
        QFETCH(bool, software);
        QFETCH(bool, probed);
        QFETCH(bool, clearEnvironment);
        QFETCH(QString, reason);
        // Counts the calls of the probe below, which stands in for asking the real driver.
        int probes = 0;
        const RendererChoice choice =
            RendererChoice::decide({commandLine, environment, setting}, [&]() -> std::optional<QString> {
                ++probes;
                // An empty optional tells decide() that there is no OpenGL at all, which is
                // different from a driver with an unknown name.
                return gl == QLatin1String("-") ? std::nullopt : std::optional(gl);
            });
        QCOMPARE(choice.software(), software);
        QCOMPARE(probes, probed ? 1 : 0);
        QCOMPARE(choice.clearEnvironment, clearEnvironment);
        QCOMPARE(choice.reason, reason);
        // The log line repeats the reason in brackets, for example "Renderer: GPU (setting: gpu)".
        QCOMPARE(choice.logLine(),
                 QStringLiteral("Renderer: %1 (%2)").arg(software ? "Software" : "GPU", reason));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QString>("error");
        QTest::newRow("not given") << QStringList{} << ""
                                   << "";
        QTest::newRow("gpu") << QStringList{"--renderer", "gpu"} << "gpu"
                             << "";
        // The value may follow as its own argument, as in the row above, or after an equals sign.
        QTest::newRow("software") << QStringList{"--renderer=software"} << "software"
                                  << "";
        // The refused name stays in the renderer field as given, next to the error text that
        // quotes it.
        QTest::newRow("unknown") << QStringList{"--renderer", "vulkan"} << "vulkan"
                                 << "Unknown renderer: vulkan (choose one of auto, gpu, software)";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, renderer);
        QFETCH(QString, error);
        // The list starts with the program name, as an application's argument list does, so the
        // options begin at the second element.
        const AppOptions options = AppOptions::parse(QStringList{"camloom"} + arguments);
        QCOMPARE(options.renderer, renderer);
        QCOMPARE(options.errorText, error);
        QCOMPARE(options.mode, error.isEmpty() ? AppOptions::Mode::Window : AppOptions::Mode::Error);
    }

    // The About tab's choice publishes at once, is stored, and is what the next start reads; a name the
    // app does not know is refused and a stored one reads as automatic.
    void settingIsStoredForTheNextStart()
    {
        QTemporaryDir dir;
        {
            StorageService storage;
            QVERIFY(storage.init(dir.path()).ok());
            SettingsNotifier notifier(&storage);
            notifier.loadFromStorage();
            QCOMPARE(notifier.renderer(), QStringLiteral("auto"));
            // The write is not awaited yet: the next line checks that the new name is visible
            // while the write is still pending.
            QCoro::Task<BoxResult> write = notifier.setRendererAsync(QStringLiteral("software"));
            QCOMPARE(notifier.renderer(), QStringLiteral("software"));
            QVERIFY(QCoro::waitFor(write).ok());
            QVERIFY(!QCoro::waitFor(notifier.setRendererAsync(QStringLiteral("vulkan"))).ok());
            // The refused name has replaced neither the published value nor, as the reopen below
            // shows, the stored one.
            QCOMPARE(notifier.renderer(), QStringLiteral("software"));
        }
        {
            StorageService storage;
            QVERIFY(storage.init(dir.path()).ok());
            // Read through SettingKeys::renderer, while the write below goes through
            // AppSettings::RendererKey. Both have to name the same entry, or the notifier would
            // load "software" at the end.
            QCOMPARE(storage.value(SettingKeys::renderer).toString(), QStringLiteral("software"));
            // Goes straight to the storage, which does not check renderer names. That puts an
            // unknown name in the file, as setRendererAsync() would not.
            QVERIFY(
                QCoro::waitFor(storage.setSetting(AppSettings::RendererKey, QStringLiteral("vulkan"))).ok());
            SettingsNotifier notifier(&storage);
            notifier.loadFromStorage();
            QCOMPARE(notifier.renderer(), QStringLiteral("auto"));
        }
    }
};

QTEST_GUILESS_MAIN(TestRendererChoice)
#include "tst_rendererchoice.moc"
