// `kelvops listen --file`: the command line our own checks drive the wake
// phrase listener through. Speech is made now with flite and sox.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString kelvops() { return QStringLiteral(KELVOPS_BINARY_DIR "/src/app/kelvops"); }

struct Result {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Result listen(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(kelvops(), QStringList{QStringLiteral("listen")} + arguments);
    Result r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.errors = QStringLiteral("timed out");
        return r;
    }
    r.exitCode = p.exitCode();
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestWakeListenCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // "text" spoken by flite's rms voice, written as a WAV with sox options.
    QString speech(const QString &name, const QString &text, const QStringList &soxFormat)
    {
        const QString raw = m_dir.filePath(name + QStringLiteral(".raw.wav"));
        const QString out = m_dir.filePath(name + QStringLiteral(".wav"));
        if (QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("rms"), QStringLiteral("-t"), text,
                                                        QStringLiteral("-o"), raw})
            != 0)
            return {};
        if (QProcess::execute(QStringLiteral("sox"), QStringList{raw} + soxFormat + QStringList{out, QStringLiteral("pad"),
                                                                                            QStringLiteral("0.3"), QStringLiteral("0.8")})
            != 0)
            return {};
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // All of these come with the README's test command: a missing one is a
        // broken install, not a reason to skip.
        QVERIFY2(QFileInfo(kelvops()).isExecutable(), "the kelvops program is not built");
        for (const char *tool : {"flite", "sox"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap.sh installs it)").arg(tool)));
        }
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us/mdef")),
                 "the pocketsphinx-en-us model is not installed");
    }

    void printsOneLinePerWake_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::newRow("16 kHz mono") << QStringList{QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                    QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16")};
        QTest::newRow("44.1 kHz stereo float") << QStringList{QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                                              QStringLiteral("2"), QStringLiteral("-e"), QStringLiteral("floating-point"),
                                                              QStringLiteral("-b"), QStringLiteral("32")};
    }
    void printsOneLinePerWake()
    {
        QFETCH(QStringList, format);
        const QString wav = speech(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'),
                                   QStringLiteral("Hey Kelvo, make the layer brighter by twenty."), format);
        QVERIFY(!wav.isEmpty());
        const Result r = listen({QStringLiteral("--file"), wav});
        QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(r.lines.size(), 1);
        const QJsonObject line = QJsonDocument::fromJson(r.lines.first().toUtf8()).object();
        QCOMPARE(line.value(QStringLiteral("phrase")).toString(), QStringLiteral("hey kelvo"));
        QCOMPARE(line.value(QStringLiteral("suffix")).toString(), QStringLiteral("make the layer brighter by 20"));
        const double at = line.value(QStringLiteral("at")).toDouble();
        QVERIFY2(at > 0.3 && at < 2.5, qPrintable(QString::number(at)));
    }

    void loneWakePhraseWakesOnce()
    {
        const QString wav = speech(QStringLiteral("alone"), QStringLiteral("Hey Kelvo."),
                                   {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1")});
        QVERIFY(!wav.isEmpty());
        const Result r = listen({QStringLiteral("--file"), wav});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 1);
        // The suffix is not checked here: the decoder may still put a short word
        // into the trailing silence. A null suffix is covered with a fake recogniser.
        QCOMPARE(QJsonDocument::fromJson(r.lines.first().toUtf8()).object().value(QStringLiteral("phrase")).toString(),
                 QStringLiteral("hey kelvo"));
    }

    void badInputIsReported()
    {
        const QString text = m_dir.filePath(QStringLiteral("notes.wav"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some notes\n");
        f.close();
        Result r = listen({QStringLiteral("--file"), text});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.errors.contains(QStringLiteral("not a WAV file")), qPrintable(r.errors));

        r = listen({QStringLiteral("--file"), m_dir.filePath(QStringLiteral("missing.wav"))});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.errors.contains(QStringLiteral("no such file")), qPrintable(r.errors));

        r = listen({QStringLiteral("--nonsense")});
        QCOMPARE(r.exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestWakeListenCommand)
#include "tst_wakelistencommand.moc"
