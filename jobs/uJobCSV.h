#pragma once

class QIODevice;
class TPwJob;

// The copies of a job as CSV: one record per copy, lines in the job's array order, copies in natural
// order. Keys: number, description, cuts as stored, stamping. Locks: number, description, stamping and
// the part number of the line's hardware.
void WriteJobKeysCSV(const TPwJob& job, QIODevice& out);
void WriteJobLocksCSV(const TPwJob& job, QIODevice& out);
