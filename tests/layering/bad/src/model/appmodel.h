/*
 * An empty model class whose header includes the core layer's records.
 */
#pragma once
#include "records.h"
class AppModel {};
