#pragma once

#include <QString>
#include <QStringList>

// The fixed instructions sent as the system message of every chat request:
// the reply schema the provider parses, the Photoshop action names and the
// preferred workflow recipes.
const QString &assistantSystemPrompt();

// The computer_use action names the text assistant may request: all of them
// except the two imported-image actions, which only the voice session uses.
QStringList assistantActionNames();
