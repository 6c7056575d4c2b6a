#pragma once

#include <functional>

#include <QStringList>
#include <QtGlobal>

// The program's entry routine: brings up the services, runs the batch mode or the window, tears down.
int PwMain(int argc, char** argv);

// The shut-down's first steps: the open project is closed (its file free again), then the update state is
// stopped and freed, which may wait for its thread.
void CloseProjectAndStopUpdates();

// True when the command line was handled completely (batch mode); failures leave as exceptions.
bool ProcessCommandLine();

// Imports the JSON order, codes it, prints "Ok" and saves when a project path is given.
// Returns true; failures leave as exceptions.
bool RunAutoMode();

// The program's parameters (without the program name), as the entry routine took them.
QStringList CommandLineParams();
// Replaces the parameters; for callers that drive the command line without a process.
void SetCommandLineParams(const QStringList& params);

// How long one key's search may go on in the batch mode, in milliseconds of processor time, before the coding is
// stopped (10 s; negative: no bound), and the clock of that processor time (empty: the process's own); for tests.
void SetBatchStallLimit(qint64 milliseconds);
void SetBatchProcessorClock(std::function<qint64()> clock);

// A message as the batch mode prints it: one line, its line breaks turned into spaces.
QString BatchLine(const QString& message);
// The window mode's report of a failure before the main window exists (services not started).
void ShowStartFailure(const QString& message);
