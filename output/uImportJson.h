#pragma once

#include <QString>

// Builds a new, unsaved in-memory project from a JSON order file (preset, client details, hardware,
// keys, locks and links). Cuts and pinnings are not generated. Failures leave as exceptions.
void ImportJsonOrder(const QString& fileName);
