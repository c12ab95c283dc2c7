// End to end: the executor against the host simulator running the real
// plug-in script, and the `kelvops do` / `kelvops explain` command line as a
// person or a script uses it.
#include "maccomputeruseservice.h"
#include "photoshopservice.h"
#include "programrunner.h"
#include "simulatedphotoshop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

using Run = ProgramRunner::Result;

class TestDoEndToEnd : public QObject
{
    Q_OBJECT

    ProgramRunner m_runner;

    Run kelvops(const QStringList &arguments) { return m_runner.run(arguments); }

    // The test command installs node and the simulator and builds the
    // program: a missing one is a broken install, not a reason to skip.
    void requireProgram() { QVERIFY2(ProgramRunner::isBuilt(), qPrintable(ProgramRunner::program())); }

    void requireSimulator()
    {
        QVERIFY2(SimulatedPhotoshop::isAvailable(), "node or the Photoshop simulator is missing: run scripts/npm-install.sh");
    }

private Q_SLOTS:
    // The executor with a real bridge and the simulator: prompts and tool
    // actions change the simulated document; refusals change nothing.
    void executorAgainstSimulator()
    {
        requireSimulator();
        SimulatedPhotoshop photoshop;
        QVERIFY2(photoshop.start(), qPrintable(photoshop.errorString()));
        PsSimulator &sim = photoshop.simulator();

        const MacComputerUseService service(&photoshop.bridge());
        const auto run = [&](const QString &prompt) { return QCoro::waitFor(service.execute(prompt)).summary; };

        QCOMPARE(run(QStringLiteral("create text saying 'Hi' size 30")), QStringLiteral("Photoshop: Created text layer \"Hi\""));
        QCOMPARE(run(QStringLiteral("set the text size to 48 pt")), QStringLiteral("Photoshop: Set text size to 48 pt"));
        QCOMPARE(sim.layerNamed(QStringLiteral("Hi")).value("text").toObject().value("size").toDouble(), 48.0);
        const int historyBefore = sim.historyNames().size();
        QCOMPARE(run(QStringLiteral("play some jazz")), ComputerUseTexts::photoshopOnly);
        QCOMPARE(run(QStringLiteral("open Safari")), ComputerUseTexts::photoshopOnly);
        QCOMPARE(sim.historyNames().size(), historyBefore);

        ComputerUseActionArguments opacity;
        opacity.action = QStringLiteral(" PS_ADJUST_LAYER ");
        opacity.text = QStringLiteral("35");
        const QString summary = QCoro::waitFor(service.executeAction(opacity)).summary;
        QVERIFY2(summary.startsWith(QStringLiteral("Photoshop: ")), qPrintable(summary));
        QCOMPARE(sim.activeLayer().value("opacity").toDouble(), 35.0);

        // A preset runs every step, on a pixel layer.
        QVERIFY(sim.control(QStringLiteral("setActiveLayer"), {{QStringLiteral("name"), QStringLiteral("Background")}})
                    .value(QStringLiteral("ok")).toBool(true));
        const QString preset = run(QStringLiteral("apply the soft glow preset"));
        QCOMPARE(preset.count(QStringLiteral("Photoshop: ")), 4);
        QVERIFY2(!preset.contains(QStringLiteral("Could not")), qPrintable(preset));
        QCOMPARE(sim.activeLayer().value("blendMode").toString(), QStringLiteral("softLight"));
        QCOMPARE(sim.activeLayer().value("opacity").toDouble(), 55.0);
    }

    // The command a new user types first.
    void doDemo()
    {
        requireProgram();
        requireSimulator();
        const Run r = kelvops({QStringLiteral("do"), QStringLiteral("--demo"),
                               QStringLiteral("create text saying 'Hi' size 30"),
                               QStringLiteral("set the text size to 48 pt"), QStringLiteral("play some jazz")});
        // The last prompt is refused, and a refusal is not a success.
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
        // Results come in order on standard output.
        const qsizetype a = r.out.indexOf(QStringLiteral("Photoshop: Created text layer \"Hi\"\n"));
        const qsizetype b = r.out.indexOf(QStringLiteral("Photoshop: Set text size to 48 pt\n"));
        const qsizetype c = r.out.indexOf(QStringLiteral("KelvoPS can only control Adobe Photoshop.\n"));
        QVERIFY2(a >= 0 && b > a && c > b, qPrintable(r.out));
    }

    void doDemoAction()
    {
        requireProgram();
        requireSimulator();
        const Run r = kelvops({QStringLiteral("do"), QStringLiteral("--demo"), QStringLiteral("--action"),
                               QStringLiteral("ps_gaussian_blur"), QStringLiteral("--value"), QStringLiteral("12")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(r.out.contains(QStringLiteral("Photoshop: ")), qPrintable(r.out));
    }

    // No plug-in answers: the summary holds "not connected", exit code 1,
    // and the prompts after it are not run.
    void doWithoutPluginFails()
    {
        requireProgram();
        const Run r = kelvops({QStringLiteral("do"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--wait"),
                               QStringLiteral("0"), QStringLiteral("undo"), QStringLiteral("help")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.toLower().contains(QStringLiteral("not connected")), qPrintable(r.out));
        QVERIFY(!r.out.contains(QStringLiteral("## Start With An Image")));
        QVERIFY(r.err.contains(QStringLiteral("Stopped after prompt 1 of 2")));
    }

    void doPortTaken()
    {
        requireProgram();
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const Run r = kelvops({QStringLiteral("do"), QStringLiteral("--port"), QString::number(holder.serverPort()),
                               QStringLiteral("undo")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("already in use")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Prompts that never reach Photoshop still work while the port is held.
        const Run help = kelvops({QStringLiteral("do"), QStringLiteral("--port"), QString::number(holder.serverPort()),
                                  QStringLiteral("what can I do?")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("## Start With An Image")));
    }

    void explainSaysWhereAPromptGoes()
    {
        requireProgram();
        const Run r = kelvops({QStringLiteral("explain"), QStringLiteral("Set the active layer opacity to 50%"),
                               QStringLiteral("apply matte film"), QStringLiteral("stop the music"),
                               QStringLiteral("duplicate the layer and then rotate it 90 degrees"), QStringLiteral("help"),
                               QStringLiteral("duplicate the layer and then make it look vintage")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray all = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(all.size(), 6);
        QCOMPARE(all[0]["route"].toString(), QStringLiteral("photoshop_command"));
        QCOMPARE(all[0]["payload"].toObject(), PhotoshopCommand::setLayerOpacity(50).pluginPayload());
        QCOMPARE(all[1]["route"].toString(), QStringLiteral("preset"));
        QCOMPARE(all[1]["steps"].toArray().size(), 5);
        QCOMPARE(all[2]["route"].toString(), QStringLiteral("refused"));
        QCOMPARE(all[2]["desktopCommand"]["music"]["case"].toString(), QStringLiteral("pause"));
        // Two requests read one by one run as steps, in order; with a part
        // that is not read, all of it goes to the text assistant.
        QCOMPARE(all[3]["route"].toString(), QStringLiteral("preset"));
        QCOMPARE(all[3]["steps"].toArray(), (QJsonArray{PhotoshopCommand(PhotoshopCommandCase::duplicateActiveLayer).pluginPayload(),
                                                        PhotoshopCommand::rotate(90).pluginPayload()}));
        QCOMPARE(all[4]["route"].toString(), QStringLiteral("help"));
        QCOMPARE(all[5]["route"].toString(), QStringLiteral("text_assistant"));

        const Run action = kelvops({QStringLiteral("explain"), QStringLiteral("--action"), QStringLiteral("ps_set_blend_mode"),
                                    QStringLiteral("--target"), QStringLiteral("multiply")});
        QCOMPARE(action.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(action.out.toUtf8()).object();
        QCOMPARE(o["summary"].toString(), QStringLiteral("Invalid or missing blend mode."));
    }
};

QTEST_GUILESS_MAIN(TestDoEndToEnd)
#include "tst_do_e2e.moc"
