#pragma once

#include "records.h"

#include <QJsonObject>
#include <QStringList>

class AppServices;

// `kelvops ask ...` and `kelvops search ...`; arguments after the sub-command.
// Return the process exit code. Nothing is executed: `ask` prints the parsed
// response (message, artifacts, action, actions) as JSON, `search` prints the
// results as the JSON a search artifact stores.
int runAskCommand(const QStringList &arguments, AppServices &services);
int runSearchCommand(const QStringList &arguments, AppServices &services);

QJsonObject assistantResponseToJson(const AssistantResponse &response);
