#include "schemavalidator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// The validator is the yardstick for what the program sends to OpenAI, so it
// has to reject what the real API would reject and accept what it accepts.
class TestSchemaValidator : public QObject
{
    Q_OBJECT

private slots:
    void chatRequest_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("valid");

        const QByteArray good = R"({"model":"gpt-4o","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"response_format":{"type":"json_object"}})";
        QTest::newRow("minimal strict") << good << true << true;
        QTest::newRow("nullable member as null")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"temperature":null})")
            << true << true;
        QTest::newRow("free-form metadata map")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"metadata":{"a":"b"}})")
            << true << true;
        QTest::newRow("undeclared top-level member, strict")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"bogus":1})")
            << true << false;
        QTest::newRow("undeclared top-level member, lenient")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"bogus":1})")
            << false << true;
        QTest::newRow("undeclared member inside a message")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u","zz":1}]})")
            << true << false;
        QTest::newRow("undeclared member inside response_format")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"response_format":{"type":"json_object","x":1}})")
            << true << false;
        QTest::newRow("unknown role") << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"robot","content":"u"}]})")
                                      << false << false;
        QTest::newRow("no messages") << QByteArray(R"({"model":"gpt-4o"})") << false << false;
        QTest::newRow("wrong response format type")
            << QByteArray(R"({"model":"gpt-4o","messages":[{"role":"user","content":"u"}],"response_format":{"type":"yaml"}})")
            << false << false;
    }

    void chatRequest()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, strict);
        QFETCH(bool, valid);
        QString errors;
        const bool result = SchemaValidator::validate(QStringLiteral("CreateChatCompletionRequest"),
                                                      QJsonDocument::fromJson(json).object(), strict,
                                                      &errors);
        QVERIFY2(result == valid, qPrintable(errors));
        if (!valid)
            QVERIFY(!errors.isEmpty());
    }

    void severalInstancesAtOnce()
    {
        QJsonArray instances;
        instances.append(QJsonDocument::fromJson(R"({"model":"m","messages":[{"role":"user","content":"u"}]})").object());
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
        QCOMPARE(invalid->keys(), (QList<qsizetype>{1, 3}));
        QVERIFY2(invalid->value(1).contains(QStringLiteral("unevaluatedProperties")), qPrintable(invalid->value(1)));
        QVERIFY2(invalid->value(3).contains(QStringLiteral("messages")), qPrintable(invalid->value(3)));

        instances.removeAt(3);
        instances.removeAt(1);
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
        QVERIFY(!SchemaValidator::validate(QStringLiteral("NoSuchSchema"), QJsonObject(), false, &errors));
        QVERIFY(errors.contains(QStringLiteral("NoSuchSchema")));
    }
};

QTEST_GUILESS_MAIN(TestSchemaValidator)
#include "tst_schemavalidator.moc"
