// Workflow presets end to end: the preset runner over the real bridge against
// the host simulator running the real plug-in, asserted on the simulated
// document, its history and the plug-in's replies.
#include "awaitwithin.h"
#include "photoshopcommand.h"
#include "photoshopservice.h"
#include "photoshopworkflowpreset.h"
#include "simulatedphotoshop.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

class TestPresetsE2E : public QObject
{
    Q_OBJECT

private:
    SimulatedPhotoshop m_photoshop;
    PhotoshopService &m_bridge = m_photoshop.bridge();
    PsSimulator &m_sim = m_photoshop.simulator();
    QStringList m_bridgeLog;

    ComputerUseResult runPreset(const QString &name, const QString &request = {})
    {
        const auto preset = PhotoshopWorkflowPresetParser::preset(name, request);
        Q_ASSERT(preset);
        return awaitWithin(executePhotoshopWorkflowPreset(m_bridge, *preset));
    }

    QString execute(const PhotoshopCommand &command) { return awaitWithin(m_bridge.execute(command)).summary; }

    // The replies the bridge received that carry this text.
    QStringList repliesWith(const QString &text) const
    {
        return m_bridgeLog.filter(QStringLiteral("Photoshop Bridge received message: ")).filter(text);
    }

    void reset(const QJsonObject &options = {})
    {
        QVERIFY(m_sim.control(QStringLiteral("reset"), options).value(QStringLiteral("ok")).toBool());
        if (!m_bridge.isPluginConnected())
            QVERIFY(m_sim.waitForConnected(m_bridge));
        m_bridgeLog.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        connect(&m_bridge, &PhotoshopService::logLine, this, [this](const QString &line) { m_bridgeLog.append(line); });
        // node and the simulator come with the README's test command: a missing
        // one is a broken install, and this fails rather than skips.
        QVERIFY2(m_photoshop.start(), qPrintable(m_photoshop.errorString()));
    }

    void init() { reset(); }

    // The plug-in's undo stacks outlive a simulator reset; empty them on a
    // fresh document so that no test inherits another's set-ups or groups.
    void cleanup()
    {
        reset();
        for (int i = 0; i < 30; ++i) {
            const QString reply = execute(PhotoshopCommand(PhotoshopCommandCase::undo));
            if (!reply.startsWith(QStringLiteral("Photoshop: Undid ")) || reply.contains(QStringLiteral("last Photoshop action")))
                break;
        }
    }

    void cleanupTestCase()
    {
        m_photoshop.stop();
    }

    void proRetouchStackCompletesAsOneGroup()
    {
        const QStringList before = m_sim.layerNames();
        const ComputerUseResult result = runPreset(QStringLiteral("Pro Retouch Stack"));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::ok));
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Created frequency separation layers (8px radius)\n"
                                                "Photoshop: Created dodge and burn layers\n"
                                                "Photoshop: Created eye brightening layer\n"
                                                "Photoshop: Created teeth whitening adjustment layer\n"
                                                "Photoshop: Created shine reduction layer"));
        const QStringList after = m_sim.layerNames();
        for (const char *name : {"Low Frequency", "High Frequency", "Burn - Paint Black", "Dodge - Paint White",
                                 "Eyes Brighten - Paint White Mask", "Teeth Whitening - Paint Mask",
                                 "Shine Reduction - Paint White Mask"})
            QVERIFY2(after.contains(QLatin1StringView(name)), name);
        QCOMPARE(after.size(), before.size() + 7);
        QCOMPARE(repliesWith(QStringLiteral("Recorded undo group for Pro Retouch Stack")).size(), 1);

        // One undo takes the whole preset back, set-ups included. The set-ups
        // left on the plug-in's stack are stale now: the next undo skips them
        // and brings none of their layers back.
        QCOMPARE(execute(PhotoshopCommand(PhotoshopCommandCase::undo)), QStringLiteral("Photoshop: Undid Pro Retouch Stack"));
        QCOMPARE(m_sim.layerNames(), before);
        execute(PhotoshopCommand(PhotoshopCommandCase::undo));
        QCOMPARE(m_sim.layerNames(), before);
    }

    // The undo group holds exactly the preset's steps: one undo removes all
    // four adjustment layers and keeps the user's own earlier edit.
    void oneUndoTakesBackExactlyThePreset()
    {
        QCOMPARE(execute(PhotoshopCommand::setLayerOpacity(40)).left(10), QStringLiteral("Photoshop:"));
        QCOMPARE(m_sim.activeLayer().value(QStringLiteral("opacity")).toDouble(), 40.0);
        const QStringList before = m_sim.layerNames();
        const QStringList historyBefore = m_sim.historyNames();

        const ComputerUseResult result = runPreset(QStringLiteral("Cinematic Grade"));
        QCOMPARE(result.summary.split(u'\n').size(), 4);
        QVERIFY2(!result.summary.contains(QStringLiteral("rror")), qPrintable(result.summary));
        QCOMPARE(m_sim.layerNames().size(), before.size() + 4);
        QCOMPARE(repliesWith(QStringLiteral("Recorded undo group for Cinematic Grade")).size(), 1);

        QCOMPARE(execute(PhotoshopCommand(PhotoshopCommandCase::undo)), QStringLiteral("Photoshop: Undid Cinematic Grade"));
        QCOMPARE(m_sim.layerNames(), before);
        QCOMPARE(m_sim.historyNames(), historyBefore);
        QCOMPARE(m_sim.layerNamed(QStringLiteral("Background")).value(QStringLiteral("opacity")).toDouble(), 40.0);
    }

    // Undo takes back what was done last: an edit made after a preset is
    // undone alone, by one step, and the preset as a whole only after it.
    void anEditAfterThePresetIsUndoneFirst()
    {
        const QStringList before = m_sim.layerNames();
        runPreset(QStringLiteral("Cinematic Grade"));
        const QStringList withPreset = m_sim.layerNames();
        QCOMPARE(withPreset.size(), before.size() + 4);
        const QStringList historyWithPreset = m_sim.historyNames();

        QCOMPARE(execute(PhotoshopCommand::setLayerOpacity(30)).left(10), QStringLiteral("Photoshop:"));
        QCOMPARE(execute(PhotoshopCommand(PhotoshopCommandCase::undo)), QStringLiteral("Photoshop: Undid the last Photoshop action"));
        QCOMPARE(m_sim.layerNames(), withPreset);
        QCOMPARE(m_sim.historyNames(), historyWithPreset);

        QCOMPARE(execute(PhotoshopCommand(PhotoshopCommandCase::undo)), QStringLiteral("Photoshop: Undid Cinematic Grade"));
        QCOMPARE(m_sim.layerNames(), before);
    }

    void secondStepFailureRecordsNothing()
    {
        // Dodge and burn fills its layers with neutral gray; frequency separation never fills.
        QVERIFY(m_sim.control(QStringLiteral("fault"),
                              {{QStringLiteral("kind"), QStringLiteral("failDescriptor")},
                               {QStringLiteral("event"), QStringLiteral("fill")},
                               {QStringLiteral("message"), QStringLiteral("The command failed because of a program error.")}})
                    .value(QStringLiteral("ok")).toBool());
        const ComputerUseResult result = runPreset(QStringLiteral("Pro Retouch Stack"));
        const QStringList lines = result.summary.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("Photoshop: Created frequency separation layers (8px radius)"));
        QVERIFY2(lines.last().contains(QStringLiteral("failed")), qPrintable(lines.last()));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::failed));
        QVERIFY(repliesWith(QStringLiteral("Recorded undo group")).isEmpty());
        // The later steps never ran.
        QVERIFY(!m_sim.layerNames().contains(QStringLiteral("Eyes Brighten - Paint White Mask")));
    }

    // Skipped steps made no history state, so no undo group is recorded for
    // them: one "undo" must not step back past what the preset did.
    void safeguardSkippedStepsAreNotCounted()
    {
        reset({{QStringLiteral("noDocument"), true}});
        const ComputerUseResult result = runPreset(QStringLiteral("Subject Mask"));
        const QString skipped = QStringLiteral("Photoshop: Open or import an image in Photoshop before running this command.");
        QCOMPARE(result.summary, QStringList({skipped, skipped, skipped}).join(u'\n'));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::refused));
        // Nothing but the status probes reached the plug-in.
        QVERIFY(repliesWith(QStringLiteral("Recorded undo group")).isEmpty());
        QVERIFY(m_sim.activeDocument().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPresetsE2E)
#include "tst_presets_e2e.moc"
