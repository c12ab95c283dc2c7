#pragma once

#include <QStringList>

class AppServices;

// `kelvops chat [--demo] [--port N]`: a terminal conversation over the same
// AppModel the window uses. Each line of standard input goes through
// submitPrompt, one at a time; every new assistant message (and artifact) is
// printed as it arrives; it ends at end of input once the last request has
// finished. Exit code: 0 every request succeeded, 1 one failed, 2 a usage
// error or the bridge could not start.
int runChatCommand(const QStringList &arguments, AppServices &services);

