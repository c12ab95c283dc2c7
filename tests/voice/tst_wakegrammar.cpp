// What the wake listener can hear, checked against what the parsers read and
// against the decoder's file formats.
#include "photoshopcommandparser.h"
#include "wakewordgrammar.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestWakeGrammar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyParserWordCanBeHeard()
    {
        const QStringList &words = WakeWordGrammar::words();
        const QSet<QString> heard(words.begin(), words.end());
        static const QRegularExpression nonLetters(QStringLiteral("[^a-z]+"));
        for (const QString &phrase : PhotoshopCommandParser::vocabularyPhrases()) {
            for (const QString &w : phrase.toLower().split(nonLetters, Qt::SkipEmptyParts)) {
                if (w.size() > 1)
                    QVERIFY2(heard.contains(w), qPrintable(QStringLiteral("\"%1\" of \"%2\"").arg(w, phrase)));
            }
        }
        QVERIFY(!heard.contains(QStringLiteral("kelvo"))); // the wake name is a step of its own
    }

    void dictionaryUsesOurPronunciationsFirst()
    {
        const QString cmudict = QStringLiteral("hey HH EY\nkelvin K EH L V AH N\nkelvin(2) K EH L V IH N\n"
                                               "layer L EY ER\nlayer(2) L EH R\n");
        QStringList missing;
        const QString dict = WakeWordGrammar::dictionaryText(cmudict, &missing);
        QVERIFY(dict.contains(QStringLiteral("\nkelvo K EH L V OW\n")));
        // Ours replace the dictionary's for the same word; the rest are kept with their variants numbered.
        QVERIFY(dict.contains(QStringLiteral("\nkelvin(3) K EH L V EH N\n")));
        QVERIFY(dict.contains(QStringLiteral("\nlayer L EY ER\nlayer(2) L EH R\n")));
        // Without the full dictionary most words have no sound, and say so.
        QVERIFY(missing.contains(QStringLiteral("opacity")));
        QVERIFY(!missing.contains(QStringLiteral("layer")));
    }

    void languageModelIsWellFormed()
    {
        const QString arpa = WakeWordGrammar::commandLanguageModel(WakeWordGrammar::words());
        const QStringList lines = arpa.split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("\\data\\"));
        QVERIFY(arpa.endsWith(QStringLiteral("\\end\\\n")));
        // The declared counts match the sections, and every probability is a probability.
        static const QRegularExpression declared(QStringLiteral("^ngram (\\d)=(\\d+)$"));
        QMap<int, int> counts, found;
        int section = 0;
        for (const QString &line : lines) {
            if (const auto m = declared.match(line); m.hasMatch()) {
                counts[m.captured(1).toInt()] = m.captured(2).toInt();
            } else if (line == u"\\1-grams:" || line == u"\\2-grams:") {
                section = line.at(1).digitValue();
            } else if (section > 0 && !line.isEmpty() && !line.startsWith(u'\\')) {
                const QStringList f = line.split(u' ');
                QVERIFY2(f.size() == section + 1 || f.size() == section + 2, qPrintable(line));
                QVERIFY2(f.first().toDouble() <= 0, qPrintable(line));
                ++found[section];
            }
        }
        QCOMPARE(found, counts);
        QVERIFY(counts.value(2) > 100);
    }

    void requestsAreCountedAfterTheWakePhrase()
    {
        const QStringList sentences = WakeWordGrammar::commandSentences();
        QVERIFY(sentences.contains(QStringLiteral("hey kelvo")));
        QVERIFY(sentences.contains(QStringLiteral("hey kelvo add a drop shadow")));
        for (const QString &s : sentences)
            QVERIFY2(s.startsWith(QStringLiteral("hey kelvo")) && !s.contains(u'%'), qPrintable(s));
        // The same text on every run: recognition must not change between starts.
        QCOMPARE(WakeWordGrammar::commandSentences(), sentences);
    }
};

QTEST_GUILESS_MAIN(TestWakeGrammar)
#include "tst_wakegrammar.moc"
