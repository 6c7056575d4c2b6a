#pragma once

#include <QString>
#include <QVariantList>

class QWidget;

// A refused entry (empty or duplicate number, invalid bitting, duplicate part) shows on a red
// background, QColor(255, 0, 0); accepted entries go back to the style's own colour.
void SetEditRefused(QWidget* edit, bool refused);
// What a refusal says: the translated phrase filled in with its arguments.
QString TrFormat(const QString& code, const QVariantList& args = {});
