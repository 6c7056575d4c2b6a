#pragma once

#include <memory>

#include "data/PwTranslate.h"

namespace pwtest {

// The shipped English phrases in place of the fixture's bare translator, for the texts a user reads.
class TEnglishPhrases
{
public:
    TEnglishPhrases() : FOld(Translator), FOwn(std::make_unique<TPwTranslate>(QStringLiteral(PW_BINARY_DIR "/pwk.lng")))
    {
        FOwn->SetLanguage(QStringLiteral("en-US"));
        Translator = FOwn.get();
    }
    ~TEnglishPhrases() { Translator = FOld; }
    TEnglishPhrases(const TEnglishPhrases&) = delete;
    TEnglishPhrases& operator=(const TEnglishPhrases&) = delete;

private:
    TPwTranslate* FOld;
    std::unique_ptr<TPwTranslate> FOwn;
};

} // namespace pwtest
