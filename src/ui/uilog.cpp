/*
 * Defines the lcUi logging category under the name kelvops.ui.
 */
#include "uilog.h"

Q_LOGGING_CATEGORY(lcUi, "kelvops.ui")
