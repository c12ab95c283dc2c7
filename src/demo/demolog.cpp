/*
 * Defines the lcDemo logging category, named kelvops.demo, that the demo simulator logs through.
 */
#include "demolog.h"

Q_LOGGING_CATEGORY(lcDemo, "kelvops.demo")
