/*
 * Checks the record types. It covers the text each enumeration case converts to and from, that
 * equality and hashing take every field into account, and that new Artifact and Project values
 * each get their own id. Conversions are exact and case-sensitive: fromString returns nothing for
 * the other spellings tried here.
 */
#include "records.h"

#include <QSet>
#include <QTest>

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValues()
    {
        QStringList kinds;
        for (ArtifactKind k : allCases<ArtifactKind>())
            kinds << toString(k);
        // The expected list fixes the order in which allCases yields the cases, not just the set
        // of names.
        QCOMPARE(kinds, (QStringList{"markdown", "note", "diagram", "image", "record", "progress", "search", "presentation"}));
        QCOMPARE(toString(ArtifactStatus::needsReview), QStringLiteral("needs review"));
        QVERIFY(fromString<ArtifactStatus>(u"needs review") == ArtifactStatus::needsReview);
        // Only the spaced text converts back, and the identifier spelling is rejected.
        QVERIFY(!fromString<ArtifactStatus>(u"needsReview"));
        QVERIFY(!fromString<ArtifactKind>(u"Markdown"));
        QVERIFY(fromString<AssistantProviderKind>(u"openAI") == AssistantProviderKind::openAI);
        QVERIFY(!fromString<AssistantProviderKind>(u"openai"));
        QVERIFY(!fromString<AssistantProviderKind>(u"applefoundationmodels"));
        QCOMPARE(toString(AssistantProviderKind::appleFoundationModels), QStringLiteral("appleFoundationModels"));
        QCOMPARE(toString(InputMode::voice), QStringLiteral("voice"));
        QVERIFY(allCases<InputMode>()[0] == InputMode::quiet);
        QCOMPARE(toString(SidebarSection::search), QStringLiteral("search"));
        QCOMPARE(toString(ConversationRole::assistant), QStringLiteral("assistant"));
    }

    void equalityIsByAllFields()
    {
        Artifact a;
        a.title = QStringLiteral("Notes");
        a.body = QStringLiteral("one");
        Artifact b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.body = QStringLiteral("two");
        QVERIFY(a != b); // same id, different body

        ConversationMessage withoutMode;
        withoutMode.content = QStringLiteral("hi");
        ConversationMessage quiet = withoutMode;
        quiet.mode = InputMode::quiet;
        // A message with no mode set differs from one set to quiet, both in equality and in hash.
        QVERIFY(withoutMode != quiet);
        QVERIFY(qHash(withoutMode) != qHash(quiet));

        ImportedImageAsset img{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), QStringLiteral("a")};
        ImportedImageAsset renamed = img;
        renamed.displayName = QStringLiteral("b");
        QVERIFY(img != renamed);
        // img is listed twice but counted once, while the renamed copy adds a second entry.
        QSet<ImportedImageAsset> set{img, renamed, img};
        QCOMPARE(set.size(), 2);
    }

    void newRecordsGetFreshIdentities()
    {
        // Each default-constructed record draws a new id, so two made in a row differ.
        QVERIFY(Artifact().id != Artifact().id);
        QVERIFY(Project().id != Project().id);
        ComputerUseResult r{QStringLiteral("done"), std::nullopt};
        // ComputerUseResult compares by value: two built from the same text and an empty optional
        // are equal.
        QCOMPARE(r, (ComputerUseResult{QStringLiteral("done"), std::nullopt}));
    }
};

// The generated main runs this class's slots, and the .moc include adds its meta-object code.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
