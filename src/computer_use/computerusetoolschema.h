#pragma once

#include <QStringList>

// The 79 `ps_*` action names of the computer_use tool, in order. Shared by the
// executor, the realtime session and the text provider's system prompt.
const QStringList &computerUseActionNames();
