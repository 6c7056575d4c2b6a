#include "data/PwTranslate.h"

TPwTranslate* Translator = nullptr;
