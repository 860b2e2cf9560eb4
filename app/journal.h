// The journal: while a game is recorded, every message that the driver hands to WndProc and every
// step it hands to the world is written into a Recording, together with a checksum of the world
// every simulated second. The driver calls JournalMessage and JournalStep from its two choke
// points (DeliverMessage and SimulateFrame); the game starts and stops the recording.
#pragma once

#include "app/recording.h"

// Starts a recording whose header (program, kind, seed, dt, mode, match settings) is taken from
// header; its frames, checksums and end are filled in as the game plays. Call it once the world
// is set up, before the first message or step of the game.
void StartJournal(const Recording& header);

// A message about to reach WndProc. Only the messages that can change the game are kept (keys,
// characters, the close box; see JournalEntry); nothing is kept while no recording runs.
void JournalMessage(const MSG& msg);

// A step the world has just taken: its dt in a free game, and the checksum of the world every
// simulated second.
void JournalStep(double dt);

// Ends the recording and returns it whole: the messages that came after the last step, the
// number of frames, the checksum of the world after the last step, the counts given.
Recording StopJournal(bool complete, const RecordedCounts& counts);
