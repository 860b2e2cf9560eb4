/*
 * Defines the shared record pointer, null until a reader attaches one.
 */
#include "world/world_events.h"

WorldEventRecord* worldEvents = nullptr;
