/*
 * Gives a control a phrase-based accessible name that is formatted afresh through TrFormat.
 */
#include "ui/uAccessibleName.h"

#include "data/PwTranslate.h"
#include "ui/uGuiLayer.h"

void NameByPhrase(QWidget* control, const QString& phraseCode, QWidget* translatedWith)
{
    NameAfterCaptions(control, [phraseCode] { return TrFormat(phraseCode); }, {translatedWith});
}
