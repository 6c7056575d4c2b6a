#pragma once

// The program's entry routine: brings up the services, runs the batch mode or the window, tears down.
int PwMain(int argc, char** argv);

// True when the command line was handled completely (batch mode); failures leave as exceptions.
bool ProcessCommandLine();

// Imports the JSON order, codes it, prints "Ok" and saves when a project path is given.
bool RunAutoMode();
