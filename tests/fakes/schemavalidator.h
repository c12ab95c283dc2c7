#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Validates JSON the program sends (or a fake server answers) against a named
// schema of the OpenAI API description in the shared fixtures, through the
// node script in tools/schema-check (ajv, JSON Schema 2020-12).
//
// strict: members a schema does not declare are errors; use it for what the
// program sends. Lenient (strict = false) for what fake servers answer.
// The schemas are the copy in tests/data/openai.
class SchemaValidator
{
public:
    static bool validate(const QString &schemaName, const QJsonObject &instance, bool strict,
                         QString *errors = nullptr);
    // Every element of `instances` on its own, with one node start-up.
    static bool validateAll(const QString &schemaName, const QJsonArray &instances, bool strict,
                            QString *errors = nullptr);

    static QString scriptPath();
    static QString openApiPath();

private:
    static bool run(const QString &schemaName, const QByteArray &input, bool strict, bool many,
                    QString *errors);
};
