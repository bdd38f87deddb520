/*
 * Defines the shared group table, constant-initialised before any dynamic initialiser runs.
 */
#include "models/GroupRecord.h"

GroupRecord GroupTable[GroupCount];
