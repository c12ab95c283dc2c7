/*
 * Defines the logging category for the command-line diagnostics.
 */
#include "clilog.h"

Q_LOGGING_CATEGORY(lcCli, "kelvops.cli")
