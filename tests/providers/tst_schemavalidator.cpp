/*
 * Checks a schema validator against a table of chat-completion request bodies, each tagged with
 * the mode it runs in (strict or lenient) and the verdict expected. initTestCase sorts the table
 * by mode, validates each mode's bodies in one call, and stores each case's error text under its
 * name. The data-driven chatRequest only looks up that stored verdict, so it relies on
 * initTestCase having run first. The other slots check the single-instance, all-at-once and
 * by-index entry points, and that an unknown schema name gives a failure rather than an empty
 * result.
 */
#include "schemavalidator.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// The validator is the yardstick for what the program sends to OpenAI, so it
// has to reject what the real API would reject and accept what it accepts.
namespace {

// One table row: name is both the QTest data tag and the key into m_chatVerdicts, so names must be
// unique; strict picks the batch the body goes into, and valid is the expected outcome.
struct ChatCase {
    const char *name;
    QByteArray json;
    bool strict;
    bool valid;
};

QList<ChatCase> chatCases()
{
    // Body of the first row; singleInstance reads it through chatCases().first(), so it must stay
    // first.
    const QByteArray good = R"({"model":"gpt-4o","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"response_format":{"type":"json_object"}})";
    return {
        {"minimal strict", good, true, true},
        {"nullable member as null",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"temperature":null})", true, true},
        {"free-form metadata map",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"metadata":{"a":"b"}})", true, true},
        {"undeclared top-level member, strict",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"bogus":1})", true, false},
        {"undeclared top-level member, lenient",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"bogus":1})", false, true},
        {"undeclared member inside a message",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u","zz":1}]})", true, false},
        {"undeclared member inside response_format",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"response_format":{"type":"json_object","x":1}})",
         true, false},
        {"unknown role", R"({"model":"gpt-4o","messages":[{"role":"robot","content":"u"}]})", false, false},
        {"no messages", R"({"model":"gpt-4o"})", false, false},
        {"wrong response format type",
         R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"response_format":{"type":"yaml"}})", false,
         false},
    };
}

} // namespace

// The validator is the yardstick for what the program sends to OpenAI, so it
// has to reject what the real API would reject and accept what it accepts.
class TestSchemaValidator : public QObject
{
    Q_OBJECT

    // The table's verdicts, found with one validator run per mode: case name
    // -> its errors, empty when valid.
    QHash<QString, QString> m_chatVerdicts;
    // Why the batch check could not run; chatRequest prints it when a case has no stored verdict.
    QString m_chatFailure;

private slots:
    void initTestCase()
    {
        // Strict, then lenient: each mode gets one invalidInstances call over just its rows, 6
        // strict rows and 4 lenient ones in this table.
        for (const bool strict : {true, false}) {
            QList<const ChatCase *> cases;
            QJsonArray instances;
            for (const ChatCase &c : chatCases()) {
                // cases and instances grow together, so position i in the array is the body of
                // cases[i].
                if (c.strict == strict) {
                    cases << &c;
                    instances.append(QJsonDocument::fromJson(c.json).object());
                }
            }
            const auto invalid = SchemaValidator::invalidInstances(QStringLiteral("CreateChatCompletionRequest"),
                                                                   instances, strict, &m_chatFailure);
            // If the check cannot run, no verdicts are stored, and the lenient batch is skipped as
            // well; every chatRequest row then fails its contains check and shows m_chatFailure.
            if (!invalid)
                return;
            // invalid maps the indices that failed to their error text; value(i) on an index that
            // is not there gives an empty string, which chatRequest reads as accepted.
            for (qsizetype i = 0; i < cases.size(); ++i)
                m_chatVerdicts.insert(QString::fromLatin1(cases[i]->name), invalid->value(i));
        }
    }

    void chatRequest_data()
    {
        // Rows carry only the expected verdict; the body is found through the data tag, which is
        // the case name.
        QTest::addColumn<bool>("valid");
        for (const ChatCase &c : chatCases())
            QTest::newRow(c.name) << c.valid;
    }

    void chatRequest()
    {
        QFETCH(bool, valid);
        const QString name = QString::fromUtf8(QTest::currentDataTag());
        QVERIFY2(m_chatVerdicts.contains(name), qPrintable(m_chatFailure));
        const QString errors = m_chatVerdicts.value(name);
        // On a mismatch the message shows the errors, or "accepted" when there were none.
        QVERIFY2(errors.isEmpty() == valid, qPrintable(errors.isEmpty() ? QStringLiteral("accepted") : errors));
    }

    // The single-instance form says the same as the table.
    void singleInstance()
    {
        QString errors;
        // The first row is a strict body expected to pass, so a single call must agree with the
        // table.
        QVERIFY2(SchemaValidator::validate(QStringLiteral("CreateChatCompletionRequest"),
                                           QJsonDocument::fromJson(chatCases().first().json).object(), true, &errors),
                 qPrintable(errors));
    }

    void severalInstancesAtOnce()
    {
        QJsonArray instances;
        instances.append(QJsonDocument::fromJson(R"({"model":"m","messages":[{"role":"user","content":"u"}]})").object());
        // Same body plus an undeclared "x" in strict mode; only this second instance may be named
        // in the errors.
        instances.append(QJsonDocument::fromJson(R"({"model":"m","messages":[{"role":"user","content":"u"}],"x":1})").object());
        QString errors;
        QVERIFY(!SchemaValidator::validateAll(QStringLiteral("CreateChatCompletionRequest"), instances, true, &errors));
        QVERIFY2(errors.contains(QStringLiteral("instance 1")), qPrintable(errors));
        QVERIFY(!errors.contains(QStringLiteral("instance 0")));
    }

    // Which instances failed, by index, so a caller that collected them from
    // many places can name the place.
    void invalidInstancesByIndex()
    {
        QJsonArray instances;
        // Index 1 carries an undeclared member and index 3 lacks messages; indices 0 and 2 are
        // valid.
        const char *const bodies[] = {
            R"({"model":"m","messages":[{"role":"user","content":"u"}]})",
            R"({"model":"m","messages":[{"role":"user","content":"u"}],"x":1})",
            R"({"model":"m","messages":[{"role":"user","content":"u"}]})",
            R"({"model":"m"})",
        };
        for (const char *body : bodies)
            instances.append(QJsonDocument::fromJson(body).object());
        QString failure;
        const auto invalid = SchemaValidator::invalidInstances(QStringLiteral("CreateChatCompletionRequest"), instances,
                                                               true, &failure);
        QVERIFY2(invalid, qPrintable(failure));
        // Only the failing indices appear, in ascending order.
        QCOMPARE(invalid->keys(), (QList<qsizetype>{1, 3}));
        QVERIFY2(invalid->value(1).contains(QStringLiteral("unevaluatedProperties")), qPrintable(invalid->value(1)));
        QVERIFY2(invalid->value(3).contains(QStringLiteral("messages")), qPrintable(invalid->value(3)));

        // Remove the higher index first, so that index 1 still points at the "x" body when it is
        // removed.
        instances.removeAt(3);
        instances.removeAt(1);
        // Called without a failure string; an all-valid batch gives a present but empty map.
        const auto valid = SchemaValidator::invalidInstances(QStringLiteral("CreateChatCompletionRequest"), instances, true);
        QVERIFY(valid);
        QVERIFY(valid->isEmpty());

        // A check that cannot run is no "all valid".
        QVERIFY(!SchemaValidator::invalidInstances(QStringLiteral("NoSuchSchema"), instances, true, &failure));
        QVERIFY(failure.contains(QStringLiteral("NoSuchSchema")));
    }

    void unknownSchemaIsAnError()
    {
        QString errors;
        // Even in lenient mode and on an empty object, an unknown name must fail and appear in the
        // error text.
        QVERIFY(!SchemaValidator::validate(QStringLiteral("NoSuchSchema"), QJsonObject(), false, &errors));
        QVERIFY(errors.contains(QStringLiteral("NoSuchSchema")));
    }
};

QTEST_GUILESS_MAIN(TestSchemaValidator)
#include "tst_schemavalidator.moc"
