#pragma once

#include <cstddef>
#include <cstdint>
#include <QByteArray>
#include <QString>

// Once per process: an offscreen application, a settings folder (HOME) of its own, the system types and the
// global object (no translator).
void FuzzInit();

// Writes the bytes to a fixed file in the private settings folder and returns its name.
QString FuzzWriteFile(const char* name, const uint8_t* data, size_t size);
