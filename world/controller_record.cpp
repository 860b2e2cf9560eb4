/*
 * Defines the shared record pointer, null until a reader attaches a record.
 */
#include "world/controller_record.h"

ControllerRecord* controllerRecord = nullptr;
