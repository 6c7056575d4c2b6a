#include "ui/uAccessibleName.h"

#include "data/PwTranslate.h"
#include "ui/uGuiLayer.h"

void NameByPhrase(QWidget* control, const QString& phraseCode, QWidget* translatedWith)
{
    NameAfterCaptions(control, [phraseCode] { return Translator ? Translator->Translate(phraseCode) : phraseCode; },
                      {translatedWith});
}
