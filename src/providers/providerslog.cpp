/*
 * Defines the providers' logging category, named kelvops.providers for logging filter rules.
 */
#include "providerslog.h"

Q_LOGGING_CATEGORY(lcProviders, "kelvops.providers")
