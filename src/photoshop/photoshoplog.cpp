/*
 * Defines the lcBridge logging category that the bridge's log lines use.
 */
#include "photoshoplog.h"

Q_LOGGING_CATEGORY(lcBridge, "kelvops.photoshop")
