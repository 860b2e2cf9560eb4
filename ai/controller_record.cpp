/*
 * Holds the shared record pointer; while null, controllers record nothing.
 */
#include "ai/controller_record.h"

ControllerRecord* controllerRecord = nullptr;
