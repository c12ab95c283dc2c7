// Number words in a command suffix become the digits the command parser reads.
#include "numberwords.h"

#include <QTest>

class TestWakeNumberWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs spoken words with the digit text that numberWordsToDigits is expected to
    // return, with the words around the numbers left as they are.
    void digits_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("digits");
        QTest::newRow("tens and unit") << "set the opacity to twenty five" << "set the opacity to 25";
        QTest::newRow("decimal") << "exposure one point five" << "exposure 1.5";
        QTest::newRow("decimal digits") << "scale three point one four" << "scale 3.14";
        // The words after "point" are read as one number, so "twenty five" gives 1.25.
        QTest::newRow("decimal as a number") << "one point twenty five" << "1.25";
        QTest::newRow("negative") << "rotate minus ten degrees" << "rotate -10 degrees";
        QTest::newRow("negative word") << "hue negative forty" << "hue -40";
        QTest::newRow("hundreds") << "scale to one hundred twenty percent" << "scale to 120 percent";
        QTest::newRow("hundred and") << "two hundred and fifty pixels" << "250 pixels";
        QTest::newRow("thousands") << "two thousand five hundred wide" << "2500 wide";
        // Two two-digit numbers in a row join like a year: nineteen twenty gives 1920, and ten
        // eighty gives 1080.
        QTest::newRow("paired like a year") << "nineteen twenty by ten eighty" << "1920 by 1080";
        QTest::newRow("zero") << "zero" << "0";
        QTest::newRow("two numbers") << "move five ten" << "move 5 10";
        // A unit after a unit, or after a teen, starts a new number instead of adding to the last
        // one.
        QTest::newRow("unit after unit starts anew") << "one two three" << "1 2 3";
        QTest::newRow("teen then unit starts anew") << "fifteen five" << "15 5";
        // "point", "minus" and "hundred" stay words when the number they need is missing, and so
        // does "and" when no number follows it.
        QTest::newRow("point without digits is a word") << "twelve point text" << "12 point text";
        QTest::newRow("minus alone is a word") << "minus the shadow" << "minus the shadow";
        QTest::newRow("hundred alone is a word") << "a hundred layers" << "a hundred layers";
        QTest::newRow("and without a number after it stays")
            << "one hundred and the rest" << "100 and the rest";
        QTest::newRow("no numbers") << "flatten the image" << "flatten the image";
        QTest::newRow("empty") << "" << "";
    }
    void digits()
    {
        QFETCH(QString, words);
        QFETCH(QString, digits);
        // The whole string is compared, so the spacing must match too.
        QCOMPARE(numberWordsToDigits(words), digits);
    }
};

QTEST_GUILESS_MAIN(TestWakeNumberWords)
#include "tst_wakenumberwords.moc"
