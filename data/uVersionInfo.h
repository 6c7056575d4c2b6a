#pragma once

#include <QDate>
#include <QString>

// The program's version as four numbers "major.minor.release.build", from the version the build
// compiled in; "No build information available" when none was.
QString GetFileVersion();
// The same from a version text of up to four dot-separated numbers (missing ones are 0); empty text or
// one that is not numbers gives "No build information available".
QString FileVersionFromText(const QString& version);
// The day the program was compiled (invalid when the compiler gave none).
QDate BuildDate();
