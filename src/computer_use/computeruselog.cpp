/*
 * Defines the logging category kelvops.computeruse for computer-use code.
 */
#include "computeruselog.h"

Q_LOGGING_CATEGORY(lcComputerUse, "kelvops.computeruse")
