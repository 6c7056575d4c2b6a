#pragma once

class QWidget;
class TPwFile;
struct RKey;
struct RLock;

// Asks whether the key (lock) and its links may go, naming both; Enter answers No. True for Yes.
bool ConfirmDeleteKey(QWidget* parent, const TPwFile& project, const RKey& key);
bool ConfirmDeleteLock(QWidget* parent, const TPwFile& project, const RLock& lock);
