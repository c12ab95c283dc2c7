// The realtime session configuration as data, checked member by member and
// validated strictly against OpenAI's published event schema.
#include "computerusetoolschema.h"
#include "schemavalidator.h"

#include <QJsonArray>
#include <QtTest>

// Qt Test fixture: each private slot runs as one test function, and a slot ending in _data
// supplies the rows for the slot of the same name without that suffix.
class TestComputerUseToolSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void actionNamesInOrder()
    {
        // Checking both the list size and the set size at 92 proves that no name repeats, because
        // a duplicate would shrink the set to 91.
        const QStringList &names = computerUseActionNames();
        QCOMPARE(names.size(), 92);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 92);
        QCOMPARE(names.first(), QStringLiteral("ps_get_status"));
        // mid(90) takes the last two of the 92 entries, so the test pins the order at both ends
        // and not only which names are present.
        QCOMPARE(names.mid(90), (QStringList{"ps_open_selected_images", "ps_place_selected_images"}));
        for (const QString &n : names)
            QVERIFY2(n.startsWith(u"ps_"), qPrintable(n));
    }

    void toolSchema()
    {
        const QJsonObject tool = computerUseTool();
        QCOMPARE(tool.value("type").toString(), QStringLiteral("function"));
        QCOMPARE(tool.value("name").toString(), QStringLiteral("computer_use"));
        QVERIFY(tool.value("description").toString().startsWith(QStringLiteral("Control Adobe Photoshop only.")));
        const QJsonObject params = tool.value("parameters").toObject();
        QCOMPARE(params.value("type").toString(), QStringLiteral("object"));
        // Only action is required, so every other property stays optional for the model.
        QCOMPARE(params.value("required").toArray(), QJsonArray{QStringLiteral("action")});
        // isBool comes first because toBool also returns false for a missing key, so an absent
        // additionalProperties would otherwise pass.
        QVERIFY(params.value("additionalProperties").isBool());
        QCOMPARE(params.value("additionalProperties").toBool(), false);
        const QJsonObject props = params.value("properties").toObject();
        const QStringList propNames = props.keys();
        QCOMPARE(QSet<QString>(propNames.begin(), propNames.end()),
                 (QSet<QString>{"action", "app_name", "url", "target_name", "text", "key", "query", "script_code", "value"}));
        QCOMPARE(props.value("value").toObject().value("type").toString(), QStringLiteral("number"));
        QStringList enumNames;
        for (const QJsonValue &v : props.value("action").toObject().value("enum").toArray())
            enumNames << v.toString();
        // This is a list comparison, so the enum must keep the order of computerUseActionNames()
        // as well as its members.
        QCOMPARE(enumNames, computerUseActionNames());
    }

    void sessionObjects()
    {
        const QJsonObject text = realtimeSessionObject(RealtimeSessionMode::text);
        const QStringList members = text.keys();
        // The set comparison ignores key order but fails on any extra or missing member of the
        // text-mode session.
        QCOMPARE(QSet<QString>(members.begin(), members.end()),
                 (QSet<QString>{"type", "instructions", "tools", "tool_choice"}));
        QCOMPARE(text.value("type").toString(), QStringLiteral("realtime"));
        QCOMPARE(text.value("tool_choice").toString(), QStringLiteral("auto"));
        QCOMPARE(text.value("tools").toArray(), QJsonArray{computerUseTool()});

        const QJsonObject voice = realtimeSessionObject(RealtimeSessionMode::voice);
        QJsonObject voiceWithoutAudio = voice;
        voiceWithoutAudio.remove("audio");
        // The voice session may differ from the text session only by its audio member, so removing
        // that member must leave an equal object.
        QCOMPARE(voiceWithoutAudio, text);
        const QJsonObject input = voice.value("audio").toObject().value("input").toObject();
        QCOMPARE(voice.value("audio").toObject().keys(), QStringList{"input"});
        const QJsonValue rate = input.value("format").toObject().value("rate");
        QVERIFY(rate.isDouble());
        // QJsonValue reports every number as a double, so only the variant's type id shows whether
        // the rate was stored as an integer.
        QCOMPARE(rate.toVariant().typeId(), QMetaType::LongLong); // an integer, not 24000.0
        QCOMPARE(rate.toInt(), 24000);
        QCOMPARE(input.value("format").toObject().value("type").toString(), QStringLiteral("audio/pcm"));
        QCOMPARE(input.value("transcription").toObject(), (QJsonObject{{"model", "gpt-4o-mini-transcribe"}}));
        QCOMPARE(input.value("turn_detection").toObject(),
                 (QJsonObject{{"type", "server_vad"}, {"create_response", true}}));
    }

    void operatorInstructions()
    {
        const QString &text = computerUseOperatorInstructions();
        QVERIFY(text.startsWith(QStringLiteral("You are KelvoPS, a Mac computer-use operator.")));
        qInfo("operator instructions: %lld characters", qlonglong(text.size()));
        QStringList headings;
        for (const QString &line : text.split(u'\n')) {
            // A heading is a line that ends in a colon and is not a bullet, so a rule such as "-
            // Example:" is not counted.
            if (line.endsWith(u':') && !line.startsWith(u'-'))
                headings << line;
        }
        // This is an exact list, so the three headings must appear in this order and no other
        // non-bullet line may end in a colon.
        QCOMPARE(headings, (QStringList{"UI Interaction Guidelines:", "Action Routing Rules:", "Behavior:"}));
        for (const char *rule : {"- Be brief and action-focused.", "- Do not speak before execution.",
                                 "- Let the local computer-use result confirm what happened.",
                                 "[ARTIFACT:spreadsheet|path_to_file|Title|content]", "\"Keynote\"",
                                 "ALWAYS use `ps_adjust_layer` with the opacity `value` from 0 to 100."})
            QVERIFY2(text.contains(QString::fromUtf8(rule)), rule);
        // Every offered Photoshop action is named in the routing rules.
        for (const QString &name : computerUseActionNames())
            QVERIFY2(text.contains(name), qPrintable(name));
    }

    void sessionUpdateValidatesStrictly_data()
    {
        // The mode travels as an int and is turned back into the enum with
        // RealtimeSessionMode(mode) in the test.
        QTest::addColumn<int>("mode");
        QTest::newRow("voice") << int(RealtimeSessionMode::voice);
        QTest::newRow("text") << int(RealtimeSessionMode::text);
    }
    void sessionUpdateValidatesStrictly()
    {
        QFETCH(int, mode);
        const QJsonObject event = realtimeSessionUpdateEvent(RealtimeSessionMode(mode));
        QString errors;
        // The third argument asks for strict validation, and on failure the collected errors
        // become the failure message.
        QVERIFY2(SchemaValidator::validate(QStringLiteral("RealtimeClientEventSessionUpdate"), event, true, &errors),
                 qPrintable(errors));
    }

    // The validator must be able to say no, or the check above proves nothing.
    void strictValidationRejectsAnUndeclaredMember()
    {
        QJsonObject event = realtimeSessionUpdateEvent(RealtimeSessionMode::text);
        QJsonObject session = event.value("session").toObject();
        // The session schema does not declare this member, so a strict validator has to reject the
        // event.
        session.insert("temperature_boost", 2);
        // toObject() returned a copy, so the changed session must be put back, or the event would
        // still be valid.
        event.insert("session", session);
        QString errors;
        QVERIFY(!SchemaValidator::validate(QStringLiteral("RealtimeClientEventSessionUpdate"), event, true, &errors));
    }
};

// Builds a main() that runs every private slot in declaration order without creating a GUI
// application.
QTEST_GUILESS_MAIN(TestComputerUseToolSchema)
#include "tst_computerusetoolschema.moc"
