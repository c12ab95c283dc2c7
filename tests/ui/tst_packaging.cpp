// What `cmake --install` puts on a system: the program, its launcher entry
// with the three actions, D-Bus activation, the icon and the software-centre
// description, each accepted by the desktop's own validators.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// exitCode stays -1 when the process times out or crashes, so a check for 0 fails in both cases.
struct Run {
    int exitCode = -1;
    QString output;
};

// Output and errors are merged into one channel, so output holds a validator's messages for the
// failure text.
Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // If the process runs longer than 120 seconds, the result is the default Run: -1 and empty
    // output.
    if (!p.waitForFinished(120000))
        return {};
    // A crash is reported as -1, whatever exit code the process left behind.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty string, so later contains() checks fail
    // instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestPackaging : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;

    // Maps a path that is relative to the install prefix into the temporary prefix.
    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private Q_SLOTS:
    // Installs the build tree once into the temporary prefix, and every later test reads the files
    // from there; the install output becomes the failure message.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run r = run(QStringLiteral(KELVOPS_CMAKE_COMMAND),
                          {QStringLiteral("--install"), QStringLiteral(KELVOPS_BINARY_DIR), QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    }

    void filesInPlace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << QStringLiteral("bin/kelvops");
        QTest::newRow("launcher") << QStringLiteral("share/applications/org.kelvops.KelvoPS.desktop");
        QTest::newRow("activation") << QStringLiteral("share/dbus-1/services/org.kelvops.KelvoPS.service");
        QTest::newRow("description") << QStringLiteral("share/metainfo/org.kelvops.KelvoPS.metainfo.xml");
        QTest::newRow("icon") << QStringLiteral("share/icons/hicolor/scalable/apps/org.kelvops.KelvoPS.svg");
    }
    void filesInPlace()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    void launcherEntryIsValidAndOffersTheActions()
    {
        const QString desktop = installed(QStringLiteral("share/applications/org.kelvops.KelvoPS.desktop"));
        const Run r = run(QStringLiteral("desktop-file-validate"), {desktop});
        // Both the exit status and the text are checked, so messages that do not change the exit
        // status still fail the test.
        QVERIFY2(r.exitCode == 0 && !r.output.contains(QStringLiteral("error")), qPrintable(r.output));

        // The launcher file is read as INI, so keys are addressed as "group/key".
        QSettings entry(desktop, QSettings::IniFormat);
        const QString program = installed(QStringLiteral("bin/kelvops"));
        // Exec must be the absolute path of the installed program, which shows that the prefix was
        // applied.
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(), program);
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(), QStringLiteral("org.kelvops.KelvoPS"));
        const QList<std::pair<QString, QString>> actions = {
            {QStringLiteral("new-note"), QStringLiteral("New Note")},
            {QStringLiteral("open-chat"), QStringLiteral("Open Chat")},
            {QStringLiteral("open-search"), QStringLiteral("Open Search")},
        };
        const QString listed = readAll(desktop);
        // The action list is checked on the raw text, so its order and trailing semicolon are
        // checked as well.
        QVERIFY(listed.contains(QStringLiteral("Actions=new-note;open-chat;open-search;")));
        for (const auto &[id, name] : actions) {
            const QString group = QStringLiteral("Desktop Action ") + id;
            QCOMPARE(entry.value(group + QStringLiteral("/Name")).toString(), name);
            // Each action runs the installed program followed by a space and its own arguments.
            QVERIFY(entry.value(group + QStringLiteral("/Exec")).toString().startsWith(program + u' '));
        }
    }

    void activationStartsTheInstalledProgram()
    {
        const QString text = readAll(installed(QStringLiteral("share/dbus-1/services/org.kelvops.KelvoPS.service")));
        QVERIFY(text.contains(QStringLiteral("[D-BUS Service]")));
        QVERIFY(text.contains(QStringLiteral("Name=org.kelvops.KelvoPS\n")));
        // The newline pins the end of the value, so a longer path that merely starts the same way
        // does not match.
        QVERIFY(text.contains(QStringLiteral("Exec=") + installed(QStringLiteral("bin/kelvops")) + u'\n'));
    }

    void descriptionIsValid()
    {
        const QString metainfo = installed(QStringLiteral("share/metainfo/org.kelvops.KelvoPS.metainfo.xml"));
        // --no-net keeps the validation offline.
        const Run r = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // The description must name the launcher's id, which links the two files.
        QVERIFY(readAll(metainfo).contains(QStringLiteral("<launchable type=\"desktop-id\">org.kelvops.KelvoPS.desktop</launchable>")));
    }

    // The validators must be able to say no before their yes counts.
    void validatorsRejectBrokenFiles()
    {
        QTemporaryDir dir;
        const QString desktop = dir.filePath(QStringLiteral("broken.desktop"));
        QFile d(desktop);
        QVERIFY(d.open(QIODevice::WriteOnly));
        // The entry lists an action with no matching group.
        d.write("[Desktop Entry]\nType=Application\nActions=missing;\n");
        d.close();
        QVERIFY(run(QStringLiteral("desktop-file-validate"), {desktop}).exitCode != 0);

        const QString metainfo = dir.filePath(QStringLiteral("broken.metainfo.xml"));
        QFile m(metainfo);
        QVERIFY(m.open(QIODevice::WriteOnly));
        // The component holds only a name.
        m.write("<?xml version=\"1.0\"?>\n<component type=\"desktop-application\"><name>x</name></component>\n");
        m.close();
        QVERIFY(run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}).exitCode != 0);
    }

    void iconIsAnImage()
    {
        const QString svg = readAll(installed(QStringLiteral("share/icons/hicolor/scalable/apps/org.kelvops.KelvoPS.svg")));
        QVERIFY(svg.startsWith(QStringLiteral("<svg")));
        // The icon must be SVG with a 128 by 128 view box.
        QVERIFY(svg.contains(QStringLiteral("viewBox=\"0 0 128 128\"")));
    }
};

// The GUI-less main is enough, since these tests only run processes and read files.
QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
